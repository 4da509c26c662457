// Test-only writer of driver-identity files: the same key derivation as the driver, then
// AES-256-CBC with PKCS#7 padding. Never installed: the driver itself only reads such files.
#ifndef QUARN_TESTS_DRIVERSUPPORT_DRIVERIDWRITER_H
#define QUARN_TESTS_DRIVERSUPPORT_DRIVERIDWRITER_H

#include "DriverSupport/DriverIDSecret.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace QuarnTest {

// in_passPhrase replaces the driver's own pass phrase to make a file the driver cannot read.
inline std::string EncryptDriverID(const std::string& in_plain,
                                   const std::string& in_passPhrase =
                                       Quarn::DriverSupport::DID_PASS_PHRASE)
{
    // The key and IV sizes of AES-256-CBC; EVP_BytesToKey fills both in one derivation.
    unsigned char key[32];
    unsigned char iv[16];
    // Returns the key length, or 0 on failure. It reads eight bytes of salt, so DID_SALT must have
    // at least that many.
    if (0 == EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), Quarn::DriverSupport::DID_SALT,
                            reinterpret_cast<const unsigned char*>(in_passPhrase.data()),
                            static_cast<int>(in_passPhrase.size()),
                            Quarn::DriverSupport::DID_KEY_ITERATIONS, key, iv))
        throw std::runtime_error("EVP_BytesToKey failed");
    // Frees the context on every way out, including the throw below.
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(),
                                                                       &EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so 32 spare bytes are always enough.
    std::string out(in_plain.size() + 32, '\0');
    int written = 0;
    int last = 0;
    // The calls must run in this order, and the first failure skips the rest; the context is
    // tested for null before it is used.
    if (!context || 1 != EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv) ||
        1 != EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(&out[0]), &written,
                               reinterpret_cast<const unsigned char*>(in_plain.data()),
                               static_cast<int>(in_plain.size())) ||
        1 != EVP_EncryptFinal_ex(context.get(),
                                 reinterpret_cast<unsigned char*>(&out[0]) + written, &last))
        throw std::runtime_error("AES-256-CBC encryption failed");
    // Cuts the spare room off: 23 bytes of input give 16 from the update and 16 from the final
    // call, 32 in all.
    out.resize(written + last);
    return out;
}

inline void WriteFile(const std::string& in_path, const std::string& in_bytes)
{
    // Binary mode writes the encrypted bytes unchanged, and an existing file is replaced.
    std::FILE* file = std::fopen(in_path.c_str(), "wb");
    if (nullptr == file)
        throw std::runtime_error("cannot write " + in_path);
    std::fwrite(in_bytes.data(), 1, in_bytes.size(), file);
    std::fclose(file);
}

// Uses the driver's own pass phrase, by way of the default argument, so the driver can read the
// result.
inline void WriteDriverIDFile(const std::string& in_path, const std::string& in_plain)
{
    WriteFile(in_path, EncryptDriverID(in_plain));
}

}  // namespace QuarnTest

#endif
