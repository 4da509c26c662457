// Reading driver-identity files made by the test, with OpenSSL as the encrypting side.
#include "DriverIDWriter.h"
#include "TempDirectory.h"

#include "DriverSupport/DriverID.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using Quarn::DriverSupport::DriverID;
using Quarn::Support::quarn_wstring;

namespace {

// Keeps a NULL string apart from an empty one in the tables: "" is a value that was found, ABSENT
// means there is none.
const char* const ABSENT = nullptr;

// Names the encoding outright, because keys such as "n\xC3\xA9v" hold bytes outside ASCII.
quarn_wstring Utf8Text(const char* in_text)
{
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text), quarn_wstring::NTS,
                         Quarn::Support::ENC_UTF8);
}

// The value the file at in_path gives for in_key; "<NULL>" for a NULL string.
std::string Lookup(const std::string& in_path, const char* in_key)
{
    // A new DriverID for each lookup, so nothing read from an earlier file can answer. The result
    // is held by reference, so it is turned into a std::string while driverID still exists.
    DriverID driverID{quarn_wstring(in_path)};
    const quarn_wstring& value = DriverID::GetDriverIDValue(quarn_wstring(in_path), Utf8Text(in_key),
                                                            &driverID);
    return value.IsNull() ? "<NULL>" : value.GetAsUTF8();
}

// One row: the document to encrypt, the key to ask for and the value expected back. m_name only
// labels a failure.
struct DocumentCase {
    const char* m_name;
    std::string m_document;
    const char* m_key;
    const char* m_expected;  // ABSENT for a NULL string
};

class DriverIDDocuments : public ::testing::Test {
protected:
    QuarnTest::TempDirectory m_directory;
};

// Each row makes the full round trip: the document is encrypted into a file by the test's writer,
// then read back through the driver's own lookup.
TEST_F(DriverIDDocuments, ReadsEntriesAsTheFormatSays)
{
    // 47 characters of document and one line break make 48: a whole number of blocks, so the
    // file ends with a block of padding alone.
    const std::string wholeBlocks = "<r><k>abcdefghijklmnopqrstuvwxyz0123456</k></r>\n";
    // Guards the premise of the last row. If the text were edited to another length, its padding
    // would share a block with the document and the case would no longer test what it is for.
    ASSERT_EQ(0u, wholeBlocks.size() % 16);

    // Three rows separate NULL from empty: no text, or line breaks alone, gives NULL, while a
    // single blank is trimmed to "". Text standing before a child is carried into the child's
    // value, so "pre" and "v" give "prev". In the parse error rows </r> arrives while <b> is open:
    // "a" was already complete and stays, "b" never completes. The Latin-1 byte E9 has to come
    // back as the UTF-8 pair C3 A9.
    const DocumentCase cases[] = {
        {"later duplicate wins", "<r><a>1</a><a>2</a></r>", "a", "2"},
        {"value trimmed", "<r>\n  <a>  x y  </a>\n</r>", "a", "x y"},
        {"text before a child prefixes it", "<r>pre<a>v</a></r>", "a", "prev"},
        {"single element is one entry", "<a>only</a>", "a", "only"},
        {"root gives no entry", "<r><a>1</a></r>", "r", ABSENT},
        {"empty element is NULL", "<r><a></a></r>", "a", ABSENT},
        {"line breaks only are NULL", "<r><a>\n\n</a></r>", "a", ABSENT},
        {"one blank is empty", "<r><a> </a></r>", "a", ""},
        {"keys are case sensitive", "<r><Vendor>x</Vendor></r>", "vendor", ABSENT},
        {"attributes are ignored", "<r><a x=\"1\">v</a></r>", "a", "v"},
        {"entries before a parse error stay", "<r><a>1</a><b>2</r>", "a", "1"},
        {"entry cut by a parse error is lost", "<r><a>1</a><b>2</r>", "b", ABSENT},
        {"names and values are UTF-8", "<r><n\xC3\xA9v>\xC3\xA9rt\xC3\xA9k</n\xC3\xA9v></r>",
         "n\xC3\xA9v", "\xC3\xA9rt\xC3\xA9k"},
        {"declared Latin-1 is decoded", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>\xE9</a></r>",
         "a", "\xC3\xA9"},
        {"last entry of whole blocks", wholeBlocks, "k", "abcdefghijklmnopqrstuvwxyz0123456"},
    };
    int index = 0;
    for (const DocumentCase& c : cases)
    {
        // The running index gives each row its own file: case0.did, case1.did and so on.
        const std::string path = m_directory / ("case" + std::to_string(index++) + ".did");
        QuarnTest::WriteDriverIDFile(path, c.m_document);
        // ABSENT is turned into the mark that Lookup returns for a NULL string, so both sides
        // compare as text.
        EXPECT_EQ(c.m_expected ? c.m_expected : "<NULL>", Lookup(path, c.m_key)) << c.m_name;
    }
}

TEST_F(DriverIDDocuments, UnreadableFilesHoldNoValues)
{
    // These 23 characters are padded to two blocks of 16. The first block is "<r><a>1</a><b>2<":
    // it holds the whole of "a" but not the end of "b", which is what the cut files below depend
    // on.
    const std::string document = "<r><a>1</a><b>2</b></r>";
    const std::string wrongKey = m_directory / "wrong-key.did";
    QuarnTest::WriteFile(wrongKey,
                         QuarnTest::EncryptDriverID(document, "another pass phrase of 32 chars!"));
    const std::string encrypted = QuarnTest::EncryptDriverID(document);
    const std::string truncated = m_directory / "truncated.did";
    // Leaves 27 of 32 bytes, one whole block and a piece of the second, so "a" can still be read.
    QuarnTest::WriteFile(truncated, encrypted.substr(0, encrypted.size() - 5));
    const std::string lastBlockMissing = m_directory / "last-block-missing.did";
    // Leaves exactly one block, which is now the last one. It ends in "<", which is not valid
    // padding, and here not even "a" is expected.
    QuarnTest::WriteFile(lastBlockMissing, encrypted.substr(0, encrypted.size() - 16));
    const std::string empty = m_directory / "empty.did";
    QuarnTest::WriteFile(empty, "");
    // A FIFO no one writes to would hold the reader for good: it is passed over at once.
    const std::string fifo = m_directory / "fifo.did";
    // Must succeed, or the path would just be one more missing file and the case would show
    // nothing about a FIFO.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));

    // A cut file keeps the entries of the blocks before the cut; a wrong key decrypts to
    // bytes that are not XML.
    const struct {
        std::string m_path;
        const char* m_a;
    } cases[] = {{wrongKey, "<NULL>"},          {truncated, "1"},
                 {lastBlockMissing, "<NULL>"},  {empty, "<NULL>"},
                 {m_directory / "missing.did", "<NULL>"}, {m_directory.Path(), "<NULL>"},
                 {fifo, "<NULL>"},              {"", "<NULL>"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.m_a, Lookup(c.m_path, "a")) << c.m_path;
        // "b" is NULL for the truncated file too, since its closing tag lies in the block that was
        // cut.
        EXPECT_EQ("<NULL>", Lookup(c.m_path, "b")) << c.m_path;
    }
}

// An independent derivation (Python's hashlib) and encryption (the openssl command) make a
// file that the driver must read.
TEST_F(DriverIDDocuments, ReadsAFileMadeByTheOpensslCommand)
{
    const std::string script = m_directory / "derive.py";
    {
        // The stream is closed at the end of this block, so the whole script is on disk before
        // python3 runs it.
        std::ofstream out(script);
        // Each round hashes the previous block, the pass phrase and the salt, then rehashes the
        // result until the iteration count is reached. SHA-1 gives 20 bytes, so three rounds make
        // 60; the first 32 are the key, the next 16 the IV, and the rest is dropped.
        out << "import hashlib, sys\n"
               "data = sys.argv[1].encode('ascii'); salt = bytes.fromhex(sys.argv[2])\n"
               "out = b''; block = b''\n"
               "while len(out) < 48:\n"
               "    block = hashlib.sha1(block + data + salt).digest()\n"
               "    for _ in range(int(sys.argv[3]) - 1):\n"
               "        block = hashlib.sha1(block).digest()\n"
               "    out += block\n"
               "print(out[:32].hex(), out[32:48].hex())\n";
    }
    std::ostringstream salt;
    // bytes.fromhex in the script needs two digits a byte, hence the leading zero: 10 becomes
    // "0a". Without the cast the stream would write the byte as a character.
    for (unsigned char byte : Quarn::DriverSupport::DID_SALT)
        salt << std::hex << (byte < 16 ? "0" : "") << static_cast<int>(byte);
    const std::string keyFile = m_directory / "key-iv.txt";
    // The arguments follow the order in which the script reads them: pass phrase, salt in hex,
    // iteration count.
    const std::string derive = "python3 '" + script + "' '" +
                               Quarn::DriverSupport::DID_PASS_PHRASE + "' " + salt.str() + " " +
                               std::to_string(Quarn::DriverSupport::DID_KEY_ITERATIONS) + " > '" +
                               keyFile + "'";
    ASSERT_EQ(0, std::system(derive.c_str()));
    std::string key;
    std::string iv;
    std::ifstream(keyFile) >> key >> iv;
    // Two hex digits a byte: 64 for the 32-byte key and 32 for the 16-byte IV. This also catches a
    // script that printed nothing.
    ASSERT_EQ(64u, key.size());
    ASSERT_EQ(32u, iv.size());

    const std::string plain = m_directory / "plain.xml";
    QuarnTest::WriteFile(plain, "<?xml version=\"1.0\"?>\n<driver-id>\n"
                                "  <vendor-name>Radado Labs</vendor-name>\n"
                                "  <min-tls>1.2</min-tls>\n</driver-id>\n");
    const std::string path = m_directory / "openssl.did";
    // Given the key and IV directly, openssl derives nothing and writes no salt header, so the
    // file is bare ciphertext, as EncryptDriverID makes it.
    const std::string encrypt = "openssl enc -aes-256-cbc -K " + key + " -iv " + iv + " -in '" +
                                plain + "' -out '" + path + "'";
    ASSERT_EQ(0, std::system(encrypt.c_str()));

    EXPECT_EQ("Radado Labs", Lookup(path, "vendor-name"));
    EXPECT_EQ("1.2", Lookup(path, "min-tls"));
    // The root element encloses the entries and is not one itself.
    EXPECT_EQ("<NULL>", Lookup(path, "driver-id"));
}

}  // namespace
