// Which catalog names given to SQLSetConnectAttr(W) are names: Python's strict codecs are the
// oracle of which bytes are text in each encoding.
#include "CInterface/CatalogName.h"

#include "EncodingFixture.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstdio>
#include <string>
#include <vector>

using Quarn::Support::EncodingType;
using Quarn::Support::ErrorException;
namespace CatalogName = Quarn::ODBC::CatalogName;

namespace {

using Bytes = std::vector<unsigned char>;

std::string Hex(const Bytes& in_bytes)
{
    std::string hex;
    char digits[3];
    for (unsigned char byte : in_bytes)
    {
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        hex += digits;
    }
    return hex;
}

// For each sample, whether Python decodes it strictly in the codec into text without a control
// character: one interpreter answers them all, a digit each.
std::vector<bool> AreNamesForPython(const std::vector<Bytes>& in_samples, const char* in_codec)
{
    std::string samples;
    for (const Bytes& sample : in_samples)
        samples += " " + (sample.empty() ? std::string("-") : Hex(sample));
    const std::string command =
        "python3 -c \"import sys\n"
        "def name(h):\n"
        "    try: t = bytes.fromhex(h).decode(sys.argv[1], 'strict')\n"
        "    except UnicodeDecodeError: return 0\n"
        "    return int(not any(ord(c) < 32 or ord(c) == 127 for c in t))\n"
        "print(''.join(str(name(h)) for h in sys.argv[2:]))\" " +
        std::string(in_codec) + samples;
    std::vector<bool> names;
    FILE* python = ::popen(command.c_str(), "r");
    if (nullptr == python)
        return names;
    for (int c = std::fgetc(python); ('0' == c) || ('1' == c); c = std::fgetc(python))
        names.push_back('1' == c);
    ::pclose(python);
    return names;
}

// Whether the driver takes the bytes as a name.
bool IsName(const Bytes& in_bytes, bool in_isWide)
{
    try
    {
        if (in_isWide)
            CatalogName::CheckWide(in_bytes.data(), static_cast<SQLINTEGER>(in_bytes.size()));
        else
            CatalogName::CheckNarrow(in_bytes.data(), static_cast<SQLINTEGER>(in_bytes.size()));
        return true;
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ("AttrTextNotText", e.GetMessageKeyOrText().GetAsUTF8());
        return false;
    }
}

using CatalogNameTest = Quarn::ODBCTest::EncodingFixture;

}

TEST_F(CatalogNameTest, NarrowNamesAreTextOfTheApplicationsSet)
{
    const struct {
        EncodingType m_encoding;
        const char* m_codec;
    } sets[] = {{Quarn::Support::ENC_UTF8, "utf-8"},
                {Quarn::Support::ENC_EUC_JP, "euc_jp"},
                {Quarn::Support::ENC_LATIN1, "latin-1"}};
    const std::vector<Bytes> samples = {
        {'S', 'a', 'l', 'e', 's'},
        {0xC3, 0x84, 'r', 'z', 't', 'e'},   // Ärzte in UTF-8
        {0xC4, 'r', 'z', 't', 'e'},         // Ärzte in Latin-1
        {0xEF, 0xBF, 0xBD, 'x'},            // U+FFFD written in UTF-8
        {0xED, 0xA0, 0x80},                 // a surrogate's UTF-8 form
        {0xA4, 0xA2, 0xA4, 0xA4},           // two kana in EUC-JP
        {'S', 'a', 0x05, 'l', 'e', 's'},    // a control character
        {'a', 0x7F},                        // DEL
        {0xFF, 0xFE, 'x'},                  // no lead byte of UTF-8 or EUC-JP
    };
    for (const auto& set : sets)
    {
        Use(Quarn::Support::ENC_UTF16_LE, set.m_encoding);
        const std::vector<bool> expected = AreNamesForPython(samples, set.m_codec);
        ASSERT_EQ(samples.size(), expected.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            SCOPED_TRACE(std::string(set.m_codec) + " " + Hex(samples[i]));
            EXPECT_EQ(expected[i], IsName(samples[i], false));
        }
    }
}

TEST_F(CatalogNameTest, WideNamesAreWellFormedText)
{
    const struct {
        EncodingType m_encoding;
        const char* m_codec;
        std::vector<Bytes> m_samples;
    } sets[] = {
        {Quarn::Support::ENC_UTF16_LE,
         "utf-16-le",
         {{'S', 0, 'a', 0},
          {0xFD, 0xFF, 'x', 0},          // U+FFFD itself
          {'S', 0, 0x00, 0xD8, 'a', 0},  // an unpaired high surrogate
          {0x00, 0xDC, 'a', 0},          // an unpaired low surrogate
          {0x3D, 0xD8, 0x00, 0xDE},      // U+1F600 as its pair
          {'S', 0, 0x09, 0}}},           // a tab
        {Quarn::Support::ENC_UTF32_LE,
         "utf-32-le",
         {{'S', 0, 0, 0},
          {0xFD, 0xFF, 0, 0},
          {0x00, 0xD8, 0, 0},            // a surrogate's code point
          {0x00, 0x00, 0x11, 0},         // past U+10FFFF
          {0x00, 0xF6, 0x01, 0}}},       // U+1F600
    };
    for (const auto& set : sets)
    {
        Use(set.m_encoding, Quarn::Support::ENC_UTF8);
        const std::vector<bool> expected = AreNamesForPython(set.m_samples, set.m_codec);
        ASSERT_EQ(set.m_samples.size(), expected.size());
        for (std::size_t i = 0; i < set.m_samples.size(); ++i)
        {
            SCOPED_TRACE(std::string(set.m_codec) + " " + Hex(set.m_samples[i]));
            EXPECT_EQ(expected[i], IsName(set.m_samples[i], true));
        }
    }
}
