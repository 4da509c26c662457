// TCVN5712-1, the set of vi_VN.TCVN, which ICU has no converter for: it is the locale's narrow
// set and can be named by each of the C library's names, and its text is the C library's bytes
// both ways, over every character of the first plane, by the rule of every legacy set: bytes
// that read back as the same character, else '?'.
#include "Support/ICU/ICUUtils.h"
#include "Support/quarn_wstring.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <iconv.h>

#include <clocale>
#include <cstdlib>
#include <string>

using Quarn::Support::ENC_INVALID;
using Quarn::Support::ENC_UTF8;
using Quarn::Support::EncodingType;
using Quarn::Support::ICUUtils;
using Quarn::Support::quarn_wstring;

namespace {

const char* const SET = "TCVN5712-1";

// The whole of in_text converted by the C library, its held state flushed; false when it
// refuses any of it.
bool Iconv(const char* in_to, const char* in_from, const std::string& in_text,
           std::string& out_text) {
    const iconv_t conversion = iconv_open(in_to, in_from);
    if (reinterpret_cast<iconv_t>(-1) == conversion)
        return false;
    char buffer[64];
    char* in = const_cast<char*>(in_text.data());
    std::size_t inLeft = in_text.size();
    char* out = buffer;
    std::size_t outLeft = sizeof(buffer);
    const bool converted = (static_cast<std::size_t>(-1) !=
                            iconv(conversion, &in, &inLeft, &out, &outLeft)) &&
                           (0 == inLeft) &&
                           (static_cast<std::size_t>(-1) !=
                            iconv(conversion, nullptr, nullptr, &out, &outLeft));
    iconv_close(conversion);
    out_text.assign(buffer, static_cast<std::size_t>(out - buffer));
    return converted;
}

std::string Utf8(UChar32 in_codePoint) {
    std::string text;
    icu::UnicodeString(in_codePoint).toUTF8String(text);
    return text;
}

// The text of in_utf8 in the set.
std::string Written(const std::string& in_utf8, EncodingType in_encoding) {
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_utf8.data()),
                         static_cast<int>(in_utf8.size()), ENC_UTF8)
        .GetAsAnsiString(in_encoding);
}

class TcvnTest : public testing::Test {
protected:
    void SetUp() override {
#ifdef QUARN_NARROW_LOCPATH
        ::setenv("LOCPATH", QUARN_NARROW_LOCPATH, 1);
#endif
        if (nullptr == std::setlocale(LC_ALL, "vi_VN.TCVN"))
            GTEST_SKIP() << "no vi_VN.TCVN locale";
        std::string reason = "stale";
        m_encoding = ICUUtils::GetDefaultAnsiEncoding(&reason);
        EXPECT_EQ("", reason);
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    EncodingType m_encoding = ENC_INVALID;
};

TEST_F(TcvnTest, TheLocalesSetIsItsOwnByEveryName) {
    ASSERT_NE(ENC_UTF8, m_encoding);
    ASSERT_TRUE(ICUUtils::IsCLibraryOnlySet(m_encoding)) << m_encoding;
    EXPECT_STREQ(SET, ICUUtils::GetEncoding(m_encoding));
    for (const char* name : {"TCVN5712-1", "tcvn5712-1", "TCVN", "tcvn", "TCVN-5712",
                             "TCVN5712-1:1993"}) {
        std::string reason;
        EXPECT_EQ(m_encoding, ICUUtils::FindNamedSet(name, reason)) << name << ": " << reason;
    }
    // Only the C library's names for it.
    std::string reason;
    EXPECT_EQ(ENC_INVALID, ICUUtils::FindNamedSet("TCVN-9999", reason));
    EXPECT_NE("", reason);
}

// Each character alone: the C library's bytes where they read back as it, else '?'. The bytes
// of a letter and of an accent it joins with are written apart, so an accent alone reads back.
TEST_F(TcvnTest, EveryCharacterIsTheCLibrarysBytesOrAQuestionMark) {
    ASSERT_NE(ENC_UTF8, m_encoding);
    int held = 0;
    for (UChar32 c = 1; c < 0x10000; ++c) {
        if (U_IS_SURROGATE(c))
            continue;
        std::string bytes;
        std::string read;
        const bool holds = Iconv(SET, "UTF-8", Utf8(c), bytes) &&
                           Iconv("UTF-8", SET, bytes, read) && (read == Utf8(c));
        held += holds ? 1 : 0;
        const std::string expected = holds ? bytes : std::string("?");
        const std::string written = Written(Utf8(c), m_encoding);
        ASSERT_EQ(expected, written) << "U+" << std::hex << c;
    }
    // The ASCII letters and Vietnamese's, its accents, those written as a letter and an accent.
    EXPECT_GT(held, 300);
    EXPECT_EQ("?", Written(Utf8(0x1F600), m_encoding));
}

// Every byte reads as the C library reads it, a letter at the end of the text too, and a letter
// and the accent after it as the one character the C library makes of them.
TEST_F(TcvnTest, EveryByteReadsAsTheCLibraryReadsIt) {
    ASSERT_NE(ENC_UTF8, m_encoding);
    for (int byte = 1; byte < 0x100; ++byte) {
        for (const std::string& text :
             {std::string(1, static_cast<char>(byte)), "x" + std::string(1, static_cast<char>(byte)),
              std::string(1, static_cast<char>(byte)) + "\xb3"}) {
            std::string expected;
            ASSERT_TRUE(Iconv("UTF-8", SET, text, expected)) << byte;
            const quarn_wstring read(reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()), m_encoding);
            EXPECT_EQ(expected, read.GetAsUTF8()) << std::hex << byte;
        }
    }
}

// Text whose characters the C library would join on reading: an accent after a letter it joins
// with cannot be written apart, so it becomes '?'; after a character it does not join with, or
// on its own, it keeps its byte. What is written without a '?' reads back as the text.
TEST_F(TcvnTest, AnAccentThatWouldJoinTheLetterBeforeItIsAQuestionMark) {
    ASSERT_NE(ENC_UTF8, m_encoding);
    std::string accent;
    ASSERT_TRUE(Iconv(SET, "UTF-8", "\u0301", accent));
    std::string aAcute;
    ASSERT_TRUE(Iconv(SET, "UTF-8", "\u00E1", aAcute));
    const struct {
        const char* m_text;
        std::string m_expected;
    } cases[] = {
        {"a\u0301", "a?"},
        {"\u00E1", aAcute},
        {"\u0301", accent},
        {"1\u0301", "1" + accent},
        {"a\u0301\u0301", "a?" + accent},
    };
    for (const auto& c : cases) {
        const std::string written =
            Written(c.m_text, m_encoding);
        EXPECT_EQ(c.m_expected, written) << c.m_text;
        std::string read;
        ASSERT_TRUE(Iconv("UTF-8", SET, written, read));
        if (std::string::npos == written.find('?'))
            EXPECT_EQ(c.m_text, read);
    }
}

}  // namespace
