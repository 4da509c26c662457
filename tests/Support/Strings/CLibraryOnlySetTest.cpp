// The sets of the C library's locales that ICU has no converter for (TCVN5712-1, ARMSCII-8,
// GEORGIAN-PS, PT154, RK1048, KOI8-T): each is its locale's narrow set and can be named by each
// of the C library's names, and its text is the C library's bytes both ways, over every
// character of the first plane, by the rule of every legacy set: bytes that read back as the
// same character, else '?'. No locale the C library supports is left with a set that nothing
// converts.
#include "Support/EncodingInfo.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/quarn_wstring.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <iconv.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using Quarn::Support::ENC_INVALID;
using Quarn::Support::ENC_UTF8;
using Quarn::Support::EncodingInfo;
using Quarn::Support::EncodingType;
using Quarn::Support::ICUUtils;
using Quarn::Support::quarn_wstring;

namespace {

// A locale whose set ICU lacks, the set as its locale names it, and the C library's other
// names for it: its converters' (iconv -l) and its character map's aliases.
struct CLibrarySet {
    const char* m_locale;
    const char* m_set;
    std::vector<const char*> m_names;
};

void PrintTo(const CLibrarySet& in_set, std::ostream* out_stream) {
    *out_stream << in_set.m_locale;
}

const CLibrarySet SETS[] = {
    {"vi_VN.TCVN", "TCVN5712-1", {"tcvn5712-1", "TCVN", "tcvn", "TCVN-5712", "TCVN5712-1:1993"}},
    {"hy_AM.ARMSCII-8", "ARMSCII-8", {"armscii-8", "ARMSCII8"}},
    {"ka_GE.GEORGIAN-PS", "GEORGIAN-PS", {"georgian-ps"}},
    {"kk_KZ.PT154", "PT154", {"pt154", "Cyrillic-Asian"}},
    {"kk_KZ.RK1048", "RK1048", {"rk1048", "STRK1048-2002"}},
    {"tg_TJ.KOI8-T", "KOI8-T", {"koi8-t"}},
};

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

// An application under the locale of a set that ICU lacks.
class CLibraryOnlySetTest : public testing::TestWithParam<CLibrarySet> {
protected:
    void SetUp() override { EnterLocale(GetParam().m_locale); }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    void EnterLocale(const char* in_locale) {
#ifdef QUARN_NARROW_LOCPATH
        ::setenv("LOCPATH", QUARN_NARROW_LOCPATH, 1);
#endif
        if (nullptr == std::setlocale(LC_ALL, in_locale))
            GTEST_SKIP() << "no " << in_locale << " locale";
        std::string reason = "stale";
        m_encoding = ICUUtils::GetDefaultAnsiEncoding(&reason);
        EXPECT_EQ("", reason);
    }

    EncodingType m_encoding = ENC_INVALID;
};

TEST_P(CLibraryOnlySetTest, TheLocalesSetIsItsOwnByEveryName) {
    const char* const set = GetParam().m_set;
    ASSERT_NE(ENC_UTF8, m_encoding);
    ASSERT_TRUE(ICUUtils::IsCLibraryOnlySet(m_encoding)) << m_encoding;
    EXPECT_STREQ(set, ICUUtils::GetEncoding(m_encoding));
    std::vector<const char*> names = GetParam().m_names;
    names.push_back(set);
    for (const char* name : names) {
        std::string reason;
        EXPECT_EQ(m_encoding, ICUUtils::FindNamedSet(name, reason)) << name << ": " << reason;
    }
    // Only the C library's names for it.
    std::string reason;
    EXPECT_EQ(ENC_INVALID, ICUUtils::FindNamedSet(std::string(set) + "-9999", reason));
    EXPECT_NE("", reason);
}

// Each character alone: the C library's bytes where they read back as it, else '?'. The bytes
// of a letter and of an accent it joins with are written apart, so an accent alone reads back.
TEST_P(CLibraryOnlySetTest, EveryCharacterIsTheCLibrarysBytesOrAQuestionMark) {
    const char* const set = GetParam().m_set;
    ASSERT_NE(ENC_UTF8, m_encoding);
    const std::size_t maxBytes = EncodingInfo::GetMaxBytesInCodePoint(m_encoding);
    int held = 0;
    for (UChar32 c = 1; c < 0x10000; ++c) {
        if (U_IS_SURROGATE(c))
            continue;
        std::string bytes;
        std::string read;
        const bool holds = Iconv(set, "UTF-8", Utf8(c), bytes) &&
                           Iconv("UTF-8", set, bytes, read) && (read == Utf8(c));
        held += holds ? 1 : 0;
        const std::string expected = holds ? bytes : std::string("?");
        const std::string written = Written(Utf8(c), m_encoding);
        ASSERT_EQ(expected, written) << "U+" << std::hex << c;
        // Buffers are sized by the set's bound.
        ASSERT_LE(written.size(), maxBytes) << "U+" << std::hex << c;
    }
    // ASCII and the letters of the set, well beyond ASCII's.
    EXPECT_GT(held, 200);
    EXPECT_EQ("?", Written(Utf8(0x1F600), m_encoding));
}

// in_text as the C library reads it; a byte it refuses reads as U+FFFD, as bytes that no
// character has do in every set.
std::string ReadByTheCLibrary(const char* in_set, const std::string& in_text) {
    std::string read;
    if (Iconv("UTF-8", in_set, in_text, read))
        return read;
    read.clear();
    for (const char byte : in_text) {
        std::string one;
        read += Iconv("UTF-8", in_set, std::string(1, byte), one) ? one : Utf8(0xFFFD);
    }
    return read;
}

// Every byte reads as the C library reads it, a letter at the end of the text too, and a letter
// and the byte after it (TCVN5712-1's accent, 0xB3) as what the C library makes of them.
TEST_P(CLibraryOnlySetTest, EveryByteReadsAsTheCLibraryReadsIt) {
    const char* const set = GetParam().m_set;
    ASSERT_NE(ENC_UTF8, m_encoding);
    for (int byte = 1; byte < 0x100; ++byte) {
        const std::string alone(1, static_cast<char>(byte));
        for (const std::string& text : {alone, "x" + alone, alone + "\xb3", alone + "y"}) {
            const quarn_wstring read(reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()), m_encoding);
            EXPECT_EQ(ReadByTheCLibrary(set, text), read.GetAsUTF8()) << std::hex << byte;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, CLibraryOnlySetTest, testing::ValuesIn(SETS),
                         [](const testing::TestParamInfo<CLibrarySet>& in_info) {
                             std::string name;
                             for (const char* c = in_info.param.m_set; '\0' != *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             }
                             return name;
                         });

// Text whose characters the C library would join on reading: an accent after a letter it joins
// with cannot be written apart, so it becomes '?'; after a character it does not join with, or
// on its own, it keeps its byte. What is written without a '?' reads back as the text.
TEST(TcvnTest, AnAccentThatWouldJoinTheLetterBeforeItIsAQuestionMark) {
    const char* const set = "TCVN5712-1";
#ifdef QUARN_NARROW_LOCPATH
    ::setenv("LOCPATH", QUARN_NARROW_LOCPATH, 1);
#endif
    if (nullptr == std::setlocale(LC_ALL, "vi_VN.TCVN"))
        GTEST_SKIP() << "no vi_VN.TCVN locale";
    const EncodingType encoding = ICUUtils::GetDefaultAnsiEncoding();
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(ICUUtils::IsCLibraryOnlySet(encoding)) << encoding;
    std::string accent;
    ASSERT_TRUE(Iconv(set, "UTF-8", "\u0301", accent));
    std::string aAcute;
    ASSERT_TRUE(Iconv(set, "UTF-8", "\u00E1", aAcute));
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
        const std::string written = Written(c.m_text, encoding);
        EXPECT_EQ(c.m_expected, written) << c.m_text;
        std::string read;
        ASSERT_TRUE(Iconv("UTF-8", set, written, read));
        if (std::string::npos == written.find('?')) {
            EXPECT_EQ(c.m_text, read);
        }
    }
}

// The character sets of the locales the C library supports, each once; empty when it keeps no
// such list.
std::set<std::string> SupportedLocaleSets() {
    std::set<std::string> sets;
    std::ifstream supported("/usr/share/i18n/SUPPORTED");
    std::string line;
    while (std::getline(supported, line)) {
        std::istringstream fields(line);
        std::string locale;
        std::string set;
        if ((fields >> locale >> set) && ('#' != locale[0]))
            sets.insert(set);
    }
    return sets;
}

// Each set the C library's supported locales use is converted, by ICU or by the C library:
// none falls back to UTF-8. Each is looked up in a process of its own, so that the numbers a
// process gives sets outside the table last.
TEST(LocaleSetsDeathTest, EverySupportedLocalesSetIsConverted) {
    const std::set<std::string> sets = SupportedLocaleSets();
    if (sets.empty())
        GTEST_SKIP() << "the C library lists no supported locales";
    for (const std::string& set : sets) {
        SCOPED_TRACE(set);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* const converter = ucnv_open(set.c_str(), &status);
        const bool icuConverts = (nullptr != converter) && U_SUCCESS(status);
        ucnv_close(converter);
        EXPECT_EXIT(
            {
                std::string reason;
                const EncodingType found = ICUUtils::FindNamedSet(set, reason);
                if (ENC_INVALID == found) {
                    std::fprintf(stderr, "not converted: %s\n", reason.c_str());
                    std::exit(1);
                }
                // A set ICU lacks is on the C library's list.
                if (!icuConverts && !ICUUtils::IsCLibraryOnlySet(found)) {
                    std::fprintf(stderr, "not on the C library's list\n");
                    std::exit(2);
                }
                std::exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
}

}  // namespace
