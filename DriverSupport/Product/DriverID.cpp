/*
 * Decrypts the identity file into memory, parses the XML with Expat and answers key lookups from
 * the resulting map. The first GetDriverIDValue call without an explicit instance builds the
 * process-wide one: its constructor runs Decrypt, which fills m_decryptedText, and then Parse,
 * which fills m_values through three Expat handlers sharing a ParseContext. Failures on the way
 * leave fewer entries or none and are not retried. After construction the map is only read, so
 * lookups search it without the lock.
 */
#include "DriverSupport/DriverID.h"

#include "DriverSupport/DSErrors.h"
#include "DriverSupport/DriverIDSecret.h"
#include "Support/AsciiWString.h"
#include "Support/AutoPtr.h"
#include "Support/BinaryFile.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <expat.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <vector>

namespace Quarn {
namespace DriverSupport {

using Support::quarn_wstring;

const quarn_wstring& DID_VENDOR_NAME_KEY()
{
    static const Support::NeverDestroyed<quarn_wstring> s_key(
        Support::MakeAsciiWString("vendor-name"));
    return s_key.Get();
}

const quarn_wstring& DID_DRIVER_NAME_KEY()
{
    static const Support::NeverDestroyed<quarn_wstring> s_key(
        Support::MakeAsciiWString("driver-name"));
    return s_key.Get();
}

const quarn_wstring& DID_VERSION_NUMBER_KEY()
{
    static const Support::NeverDestroyed<quarn_wstring> s_key(
        Support::MakeAsciiWString("version-number"));
    return s_key.Get();
}

const quarn_wstring& DID_ACCESS_MODE_KEY()
{
    static const Support::NeverDestroyed<quarn_wstring> s_key(
        Support::MakeAsciiWString("access-mode"));
    return s_key.Get();
}

namespace {

const std::size_t AES_BLOCK = 16;

// Function-local so that lookups made while other libraries load still find them built.
Support::CriticalSection& GetCriticalSection()
{
    static Support::NeverDestroyed<Support::ForkGuardedCriticalSection> s_lock(
        Support::MADE_BY, [] { return Support::ForkGuardedCriticalSection{"DriverID"}; });
    return s_lock.Get();
}

// Empty until the first lookup; read and set only while GetCriticalSection's lock is held.
std::unique_ptr<DriverID>& GetInstance()
{
    static Support::NeverDestroyed<std::unique_ptr<DriverID>> s_instance;
    return s_instance.Get();
}

// A NULL string with static lifetime, so that a failed lookup can return a reference too.
const quarn_wstring& GetNotFound()
{
    static const Support::NeverDestroyed<quarn_wstring> s_notFound;
    return s_notFound.Get();
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* in_context) const { EVP_CIPHER_CTX_free(in_context); }
};

// Expat hands out UTF-8 whatever the document's declared encoding.
quarn_wstring FromUtf8(const char* in_text, int in_length)
{
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text), in_length,
                         Support::ENC_UTF8);
}

struct ParseContext {
    std::map<quarn_wstring, quarn_wstring>* m_values;
    quarn_wstring m_currentName;
    quarn_wstring m_text;
};

void StartElementHandler(void* in_context, const XML_Char* in_name, const XML_Char**)
{
    ParseContext* context = static_cast<ParseContext*>(in_context);
    // The collected text is kept: text before a child element prefixes the child's value.
    context->m_currentName = FromUtf8(in_name, quarn_wstring::NTS);
}

void CharacterDataHandler(void* in_context, const XML_Char* in_text, int in_length)
{
    // Expat delivers every line break as a piece of its own.
    if (in_length <= 0 || '\n' == in_text[0])
        return;
    ParseContext* context = static_cast<ParseContext*>(in_context);
    // Expat may split one run of text over several calls, so the pieces are joined. As line breaks
    // are dropped, "ab", a break and "cd" give "abcd".
    context->m_text += FromUtf8(in_text, in_length);
}

// With a root r around a child a that holds "x", the end of a stores "x" under a and clears the
// name, so the end of r stores nothing. A repeated element overwrites the earlier value.
void EndElementHandler(void* in_context, const XML_Char*)
{
    ParseContext* context = static_cast<ParseContext*>(in_context);
    if (!context->m_currentName.IsEmpty())
    {
        quarn_wstring value = context->m_text;
        value.Trim();
        (*context->m_values)[context->m_currentName] = value;
    }
    context->m_currentName.Clear();
    context->m_text.Clear();
}

}

DriverID::DriverID(const quarn_wstring& in_path)
{
    try
    {
        Decrypt(in_path);
    }
    catch (const Support::ErrorException&)
    {
        QUARN_TRACE(2, "%s", "Driver-identity file could not be read completely.");
    }
    // Text decrypted before a failure is still parsed.
    if (!m_decryptedText.empty())
        Parse();
}

DriverID::~DriverID() = default;

void DriverID::Decrypt(const quarn_wstring& in_path)
{
    // Read only when it is a regular file: anything else at the name could hold the caller.
    Support::BinaryFile file(in_path, Support::OPENMODE_READONLY, nullptr, true,
                             Support::REGULAR_FILE_ANY_OWNER);
    if (!file.IsOpen())
        return;

    // AES-256 takes a 32-byte key and CBC a 16-byte initialisation vector, 48 bytes in all. SHA-1
    // yields 20 bytes a round, so EVP_BytesToKey chains three rounds and uses 48 of the 60 bytes.
    // Digest, salt, pass phrase and iteration count must equal those the file was written with.
    unsigned char key[32];
    unsigned char iv[16];
    if (0 == EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), DID_SALT,
                            reinterpret_cast<const unsigned char*>(DID_PASS_PHRASE),
                            sizeof(DID_PASS_PHRASE) - 1, DID_KEY_ITERATIONS, key, iv))
        return;

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context)
    {
        QUARN_THROW(Support::ErrorException(Support::DIAG_GENERAL_ERROR, DS_ERROR,
                                            L"DSOpenSSLOutofMemory",
                                            std::vector<quarn_wstring>(1, "EVP_CIPHER_CTX")));
    }
    if (1 != EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv))
        return;

    unsigned char in[AES_BLOCK];
    // A block more than the input: the cipher may release a held-back block with this one.
    unsigned char out[2 * AES_BLOCK];
    // The cipher holds the latest full block back, since it may carry the padding. A 48-byte file
    // with 5 padding bytes yields 0, 16 and 16 bytes here and 11 from the final call, 43 in all.
    for (;;)
    {
        const std::int64_t read = file.Read(in, AES_BLOCK);
        if (read <= 0)
            break;
        int written = 0;
        if (1 != EVP_DecryptUpdate(context.get(), out, &written, in, static_cast<int>(read)))
            return;
        m_decryptedText.append(reinterpret_cast<const char*>(out), written);
    }
    int written = 0;
    // Fails when the padding is wrong or the input was not a multiple of 16 bytes; the held-back
    // data is then dropped and the text before it kept.
    if (1 == EVP_DecryptFinal_ex(context.get(), out, &written))
        m_decryptedText.append(reinterpret_cast<const char*>(out), written);
}

void DriverID::Parse()
{
    // XML_Parse takes the length as an int.
    if (m_decryptedText.size() > static_cast<std::size_t>(INT_MAX))
        return;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (nullptr == parser)
        return;
    // Can live on the stack because XML_Parse calls the handlers before it returns.
    ParseContext context{&m_values, quarn_wstring(), quarn_wstring()};
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(parser, &StartElementHandler, &EndElementHandler);
    XML_SetCharacterDataHandler(parser, &CharacterDataHandler);
    // A parse error keeps every entry completed before it.
    XML_Parse(parser, m_decryptedText.data(), static_cast<int>(m_decryptedText.size()), 1);
    XML_ParserFree(parser);
}

const quarn_wstring& DriverID::GetDriverIDValue(const quarn_wstring& in_path,
                                                const quarn_wstring& in_key, DriverID* in_driverID)
{
    DriverID* driverID = in_driverID;
    if (nullptr == driverID)
    {
        // Covers the creation only, so that one thread builds the instance; in_path is ignored
        // once it exists.
        Support::CriticalSectionGuard guard(GetCriticalSection());
        std::unique_ptr<DriverID>& instance = GetInstance();
        if (!instance)
            instance.reset(new DriverID(in_path));
        driverID = instance.get();
    }
    std::map<quarn_wstring, quarn_wstring>::const_iterator found = driverID->m_values.find(in_key);
    // A found value is a reference into the map, valid as long as the DriverID that holds it.
    return (driverID->m_values.end() == found) ? GetNotFound() : found->second;
}

}
}
