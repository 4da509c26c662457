#include "Support/EncodingInfo.h"
#include "Support/ICU/ICUUtils.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/quarn_wstring.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>

using Quarn::Support::ENC_CP1252;
using Quarn::Support::ENC_INVALID;
using Quarn::Support::ENC_MAX;
using Quarn::Support::ENC_US_ASCII;
using Quarn::Support::ENC_UTF16_BE;
using Quarn::Support::ENC_UTF16_LE;
using Quarn::Support::ENC_UTF32_BE;
using Quarn::Support::ENC_UTF32_LE;
using Quarn::Support::ENC_UTF8;
using Quarn::Support::EncodingInfo;
using Quarn::Support::EncodingType;
using Quarn::Support::ErrorException;
using Quarn::Support::ICUUtils;

namespace {

struct ConverterCloser {
    void operator()(UConverter* in_converter) const { ucnv_close(in_converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter Open(const char* in_name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(in_name, &status));
    if (U_FAILURE(status))
        converter.reset();
    return converter;
}

bool IsDatabaseSpecific(int in_encoding) {
    return 0 == std::strncmp(ICUUtils::GetEncoding(static_cast<EncodingType>(in_encoding)), "td_",
                             3);
}

std::string Upper(std::string in_text) {
    for (char& c : in_text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return in_text;
}

} // namespace

TEST(Encodings, NameMapHoldsEveryTableNameAndTheAliases) {
    EXPECT_EQ(152u, ICUUtils::EncodingNameMap().size());
    for (int i = 0; i <= ENC_MAX; ++i) {
        const EncodingType encoding = static_cast<EncodingType>(i);
        const std::string name = ICUUtils::GetEncoding(encoding);
        EXPECT_EQ(encoding, ICUUtils::EncodingNameMap().at(Upper(name))) << name;
        EXPECT_EQ(name, EncodingInfo::GetEncodingName(encoding));
    }
    for (const auto& entry : ICUUtils::EncodingNameMap())
        EXPECT_EQ(Upper(entry.first), entry.first);
}

TEST(Encodings, LookupByNameAndAlias) {
    struct LookupCase {
        const char* name;
        EncodingType expected;
    } cases[] = {
        {"utf-8", ENC_UTF8},
        {"UTF-8", ENC_UTF8},
        {"Utf-8", ENC_UTF8},
        {"shift-jis", Quarn::Support::ENC_SJIS},
        {"jis_encoding", Quarn::Support::ENC_ISO_2022_JP_1},
        {"windows-874", Quarn::Support::ENC_WINDOWS_874},
        {"iso_2022,locale=ja,version=1", Quarn::Support::ENC_ISO_2022_JP_1},
        {"TD_KANJIEUC_0U", Quarn::Support::ENC_TD_KANJIEUC_0U},
        {"cesu-8", Quarn::Support::ENC_CESU_8},
    };
    for (const LookupCase& c : cases) {
        EXPECT_EQ(c.expected, ICUUtils::GetEncodingEnum(c.name)) << c.name;
        EXPECT_EQ(c.expected, ICUUtils::GetEncodingEnum_Internal(c.name)) << c.name;
    }

    // Names only ICU knows resolve to a table entry for the same ICU converter.
    for (const char* name : {"windows-1252", "ISO-8859-1", "csASCII", "utf8", "ibm-943_P15A-2003"}) {
        SCOPED_TRACE(name);
        const EncodingType found = ICUUtils::GetEncodingEnum(name);
        ASSERT_NE(ENC_INVALID, found);
        UErrorCode status = U_ZERO_ERROR;
        // Alias 0 is ICU's canonical converter name.
        EXPECT_STREQ(ucnv_getAlias(name, 0, &status),
                     ucnv_getAlias(ICUUtils::GetEncoding(found), 0, &status));
    }
    EXPECT_EQ(ENC_INVALID, ICUUtils::GetEncodingEnum_Internal("windows-1252"));

    // ICU lists its aliases in a fixed order and the first one in the map wins, even where a
    // later alias names a different entry for the same converter ("cp1252" would give 6).
    EXPECT_EQ(Quarn::Support::ENC_IBM_5348, ICUUtils::GetEncodingEnum("windows-1252"));
    EXPECT_EQ(Quarn::Support::ENC_LATIN1, ICUUtils::GetEncodingEnum("ISO-8859-1"));
}

// TIS-620, which ICU takes as a name of windows-874, keeps its own name and so the C library's
// table of TIS-620, in any spelling; windows-874's names still give windows-874.
TEST(Encodings, TisSixTwentyIsNotWidenedToWindows874) {
    for (const char* name : {"TIS-620", "tis-620", "TIS620"}) {
        SCOPED_TRACE(name);
        const EncodingType found = ICUUtils::GetEncodingEnum(name);
        EXPECT_NE(Quarn::Support::ENC_WINDOWS_874, found);
        EXPECT_TRUE(ICUUtils::IsLocaleEncoding(found));
        EXPECT_EQ(0, ucnv_compareNames("TIS-620", ICUUtils::GetEncoding(found)));
    }
    for (const char* name : {"windows-874", "x-windows-874"})
        EXPECT_EQ(Quarn::Support::ENC_WINDOWS_874, ICUUtils::GetEncodingEnum(name)) << name;
}

// The lookup tells the developer trace which names it missed and which alias it took.
TEST(Encodings, LookupTracesMissesAndAliases) {
    TraceCapture capture("1");
    EXPECT_EQ(Quarn::Support::ENC_IBM_5348, ICUUtils::GetEncodingEnum("windows-1252"));
    EXPECT_THROW(ICUUtils::GetEncodingEnum("no-such-charset"), ErrorException);
    const std::string trace = capture.Read();
    for (const char* line : {"Invalid converter name: windows-1252",
                             "Invalid converter name: ibm-5348_P100-1997",
                             "Found alias \"ibm-5348\"/ibm-5348",
                             "Invalid converter name: no-such-charset"})
        EXPECT_NE(std::string::npos, trace.find(line)) << line << "\n" << trace;
    // The alias search stops at the first hit: alias 2, "windows-1252" itself, is never tried.
    const std::string direct = "Invalid converter name: windows-1252";
    EXPECT_EQ(std::string::npos, trace.find(direct, trace.find(direct) + 1)) << trace;
}

TEST(Encodings, UnknownNameIsNotRecognised) {
    for (const char* name : {"no-such-charset", "", "UTF-7"}) {
        try {
            ICUUtils::GetEncodingEnum(name);
            ADD_FAILURE() << name;
        } catch (const ErrorException& e) {
            EXPECT_EQ("EncodingNotRecog", e.GetMessageKeyOrText().GetAsUTF8());
            EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, e.GetStateKey());
            EXPECT_EQ(Quarn::Support::SUPPORT_ERROR, e.GetComponentId());
        }
    }
}

// The character set of the locale in force at each call: UTF-8 for the C and POSIX locales,
// whose set is ASCII, whatever ICU's default converter says.
TEST(Encodings, DefaultAnsiEncodingIsTheCurrentLocales) {
#ifdef QUARN_TURKISH_LOCPATH
    ::setenv("LOCPATH", QUARN_TURKISH_LOCPATH, 1);
#endif
    const struct {
        const char* m_locale;
        EncodingType m_encoding;
    } cases[] = {{"tr_TR.ISO-8859-9", Quarn::Support::ENC_ISO_8859_9},
                 {"C", ENC_UTF8},
                 {"tr_TR.UTF-8", ENC_UTF8},
                 {"POSIX", ENC_UTF8},
                 {"tr_TR.ISO-8859-9", Quarn::Support::ENC_ISO_8859_9}};
    for (const auto& c : cases) {
        if (nullptr == std::setlocale(LC_ALL, c.m_locale))
            GTEST_SKIP() << "no " << c.m_locale << " locale";
        EXPECT_EQ(c.m_encoding, ICUUtils::GetDefaultAnsiEncoding()) << c.m_locale;
    }
    std::setlocale(LC_ALL, "C");
}

// A locale's set that the table lacks is still the locale's set where ICU converts it, under a
// number of its own that keeps it for the process and sizes buffers by ICU's own bound, or where
// the C library alone converts it (PT154), one byte each; a set that neither converts (NEXTSTEP)
// gives UTF-8 and a reason, never an error.
TEST(Encodings, DefaultAnsiEncodingOfSetsOutsideTheTable) {
#ifdef QUARN_NARROW_LOCPATH
    ::setenv("LOCPATH", QUARN_NARROW_LOCPATH, 1);
#endif
    enum Converts { ICU, C_LIBRARY, NEITHER };
    const struct {
        const char* m_locale;
        const char* m_set;
        Converts m_converts;
    } cases[] = {{"zh_CN.GB18030", "GB18030", ICU},
                 {"zh_HK.BIG5-HKSCS", "BIG5-HKSCS", ICU},
                 {"uk_UA.KOI8-U", "KOI8-U", ICU},
                 {"kk_KZ.PT154", "PT154", C_LIBRARY},
                 {"en_US.NEXTSTEP", "NEXTSTEP", NEITHER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_locale);
        if (nullptr == std::setlocale(LC_ALL, c.m_locale))
            GTEST_SKIP() << "no " << c.m_locale << " locale";
        std::string reason = "stale";
        const EncodingType found = ICUUtils::GetDefaultAnsiEncoding(&reason);
        if (NEITHER == c.m_converts) {
            EXPECT_EQ(ENC_UTF8, found);
            EXPECT_NE(std::string::npos, reason.find(c.m_set)) << reason;
            continue;
        }
        EXPECT_EQ("", reason);
        ASSERT_TRUE(ICUUtils::IsLocaleEncoding(found)) << found;
        EXPECT_STREQ(c.m_set, ICUUtils::GetEncoding(found));
        EXPECT_EQ(found, ICUUtils::GetDefaultAnsiEncoding());
        EXPECT_EQ(C_LIBRARY == c.m_converts, ICUUtils::IsCLibraryOnlySet(found));
        if (C_LIBRARY == c.m_converts) {
            EXPECT_EQ(1, EncodingInfo::GetMaxBytesInCodePoint(found));
            continue;
        }
        Converter converter = Open(c.m_set);
        ASSERT_TRUE(converter);
        EXPECT_EQ(ucnv_getMaxCharSize(converter.get()), EncodingInfo::GetMaxBytesInCodePoint(found));
    }
    std::setlocale(LC_ALL, "C");
}

TEST(EncodingsDeathTest, GetEncodingRefusesValuesOutsideTable) {
    EXPECT_DEATH(ICUUtils::GetEncoding(static_cast<EncodingType>(ENC_MAX + 1)),
                 "Assertion Failed: ENC_MAX >= in_encType");
    EXPECT_DEATH(ICUUtils::GetEncoding(ENC_INVALID),
                 "Assertion Failed: 0 <= static_cast<quarn_int32>\\(in_encType\\)");
}

// Every converter of the table opens in ICU, except the database-specific ones, which the
// system's ICU data does not carry.
TEST(Encodings, IcuOpensEveryStandardConverter) {
    for (int i = 0; i <= ENC_MAX; ++i) {
        const char* name = ICUUtils::GetEncoding(static_cast<EncodingType>(i));
        EXPECT_EQ(!IsDatabaseSpecific(i), static_cast<bool>(Open(name))) << i << " " << name;
    }
}

// The size table must bound what ICU itself may write for one UTF-16 code unit, or buffers
// sized from it overflow.
TEST(Encodings, SizeTableBoundsIcuCharacterSizes) {
    for (int i = 0; i <= ENC_MAX; ++i) {
        const EncodingType encoding = static_cast<EncodingType>(i);
        Converter converter = Open(ICUUtils::GetEncoding(encoding));
        if (!converter)
            continue;
        SCOPED_TRACE(ICUUtils::GetEncoding(encoding));
        EXPECT_LE(ucnv_getMaxCharSize(converter.get()), EncodingInfo::GetMaxBytesInCodePoint(encoding));
        EXPECT_EQ(ucnv_getMinCharSize(converter.get()), EncodingInfo::GetNumBytesInCodeUnit(encoding));
    }
    EXPECT_EQ(4, EncodingInfo::GetMaxBytesInCodePoint(ENC_UTF8));
    EXPECT_EQ(4, EncodingInfo::GetMaxBytesInCodePoint(ENC_UTF16_LE));
    EXPECT_EQ(4, EncodingInfo::GetMaxBytesInCodePoint(ENC_UTF32_BE));
    EXPECT_EQ(8, EncodingInfo::GetMaxCodeUnitsInCodePoint(Quarn::Support::ENC_ISO_2022_KR));
    EXPECT_EQ(2, EncodingInfo::GetMaxCodeUnitsInCodePoint(Quarn::Support::ENC_ISO_8859_10));
    EXPECT_EQ(2, EncodingInfo::GetMaxCodeUnitsInCodePoint(ENC_INVALID));
    EXPECT_EQ(2, EncodingInfo::GetMaxCodeUnitsInCodePoint(static_cast<EncodingType>(141)));
    EXPECT_EQ(1, EncodingInfo::GetNumBytesInCodeUnit(ENC_INVALID));
}

// Whatever the table calls ASCII-compatible must decode NUL, the line controls and the printable
// ASCII bytes as themselves. (ICU's IBM PC code pages swap a few other control codes.)
TEST(Encodings, AsciiCompatibleEncodingsDecodeAsciiUnchanged) {
    char ascii[128];
    for (int b = 0; b < 128; ++b)
        ascii[b] = static_cast<char>(b);
    int compatible = 0;
    for (int i = 0; i <= ENC_MAX; ++i) {
        const EncodingType encoding = static_cast<EncodingType>(i);
        if (!EncodingInfo::IsAsciiCompatible(encoding))
            continue;
        ++compatible;
        Converter converter = Open(ICUUtils::GetEncoding(encoding));
        ASSERT_TRUE(converter) << i;
        UChar decoded[128];
        UErrorCode status = U_ZERO_ERROR;
        ASSERT_EQ(128, ucnv_toUChars(converter.get(), decoded, 128, ascii, 128, &status));
        for (int b = 0; b < 128; ++b) {
            if (b == 0 || b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b < 0x7F)) {
                ASSERT_EQ(b, decoded[b]) << ICUUtils::GetEncoding(encoding);
            }
        }
    }
    EXPECT_EQ(59, compatible);
    EXPECT_TRUE(EncodingInfo::IsAsciiCompatible(ENC_US_ASCII));
    EXPECT_FALSE(EncodingInfo::IsAsciiCompatible(ENC_UTF16_LE));
    EXPECT_FALSE(EncodingInfo::IsAsciiCompatible(Quarn::Support::ENC_CP1253));
    EXPECT_FALSE(EncodingInfo::IsAsciiCompatible(Quarn::Support::ENC_WINDOWS_31J));
    EXPECT_FALSE(EncodingInfo::IsAsciiCompatible(ENC_INVALID));
}

TEST(Encodings, MaxBytesAfterConversion) {
    const std::size_t MAX = std::numeric_limits<std::size_t>::max();
    struct SizeCase {
        std::size_t bytes;
        EncodingType source;
        EncodingType target;
        std::size_t expected;
    } cases[] = {
        {7, ENC_UTF8, ENC_UTF16_LE, 28},
        {7, ENC_UTF16_LE, ENC_UTF8, 14},
        {10, ENC_UTF8, ENC_UTF32_LE, 40},
        {7, ENC_UTF32_LE, ENC_UTF8, 7},
        {3, ENC_UTF32_LE, ENC_UTF16_LE, 3},
        {5, ENC_CP1252, ENC_CP1252, 5},
        {MAX, ENC_UTF8, ENC_UTF8, MAX},
        {std::size_t(1) << 63, ENC_UTF16_LE, ENC_UTF32_LE, MAX},
        {std::size_t(1) << 62, ENC_UTF16_LE, ENC_UTF32_LE, std::size_t(1) << 63},
        {0, ENC_UTF8, Quarn::Support::ENC_ISO_2022_CN, 0},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(c.expected, EncodingInfo::GetMaxBytesAfterConversion(c.bytes, c.source, c.target))
            << c.bytes << " " << c.source << "->" << c.target;
}

TEST(Encodings, NullTerminatedLength) {
    struct LengthCase {
        std::string bytes;
        EncodingType encoding;
        std::size_t expected;
    } cases[] = {
        {std::string("a\0b\0\0\0", 6), ENC_UTF16_LE, 4},
        {std::string("\0\x01\0\0", 4), ENC_UTF16_LE, 2},
        {std::string("\0a\0b\0\0", 6), ENC_UTF16_BE, 4},
        {std::string("a\0\0\0\0\x01\0\0\0\0\0\0", 12), ENC_UTF32_LE, 8},
        {std::string("\0\0\0a\0\0\0\0", 8), ENC_UTF32_BE, 4},
        {std::string("ab\0", 3), ENC_CP1252, 2},
        {std::string("\0", 1), ENC_UTF8, 0},
    };
    for (const LengthCase& c : cases)
        EXPECT_EQ(c.expected, EncodingInfo::GetNullTerminatedStringLength(c.bytes.data(), c.encoding))
            << c.encoding;
}
