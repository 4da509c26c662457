/*
 * Checks the string wrapper's handling of NULL against empty text, its comparison orders,
 * searching, regular expressions, encodings, joining and behaviour when memory runs out. Many
 * tests are tables of cases run through one loop, and ICU itself serves as the oracle where the
 * wrapper takes a shortcut. Two scoped helpers bring on shortages: one makes ICU's allocations
 * fail, the other lowers the address space limit. Several tests change process-wide state, such as
 * ICU's default locale, the application encoding and environment variables, and some expect its
 * starting values. Such tests depend on running in a process of their own.
 */
#include "Support/quarn_wstring.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/ICU/ICUStartup.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/Platform.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/uclean.h>
#include <unicode/ucnv.h>
#include <unicode/uregex.h>
#include <unicode/unistr.h>

#include <sys/resource.h>

#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <ostream>

#include <list>
#include <map>
#include <string>
#include <vector>

using Quarn::Support::ENC_CP1252;
using Quarn::Support::ENC_INVALID;
using Quarn::Support::ENC_LATIN1;
using Quarn::Support::ENC_SJIS;
using Quarn::Support::ENC_UTF16_BE;
using Quarn::Support::ENC_UTF16_LE;
using Quarn::Support::ENC_UTF32_BE;
using Quarn::Support::ENC_UTF32_LE;
using Quarn::Support::ENC_UTF8;
using Quarn::Support::EncodingType;
using Quarn::Support::ErrorException;
using Quarn::Support::Platform;
using Quarn::Support::quarn_wstring;

namespace Quarn {
namespace Support {

// Readable failure messages.
void PrintTo(const quarn_wstring& in_string, std::ostream* out_stream) {
    // NULL is printed without quotes and text within them, so a failure message tells a NULL
    // string from an empty one and from the text NULL.
    if (in_string.IsNull())
        *out_stream << "NULL";
    else
        *out_stream << '"' << in_string.GetAsUTF8() << '"';
}

} // namespace Support
} // namespace Quarn

namespace {

// The two constants stand for the two states that the tests keep apart: a string with no text
// object, and a string of length zero. Both are built before main, so their constructors run
// before any test has set up a platform or a locale.
const quarn_wstring NULL_STRING;
const quarn_wstring EMPTY(L"");

// Runs in_action, which must throw ErrorException with the key and the parameters.
template <typename Action>
void ExpectError(Action in_action, const char* in_key,
                 const std::vector<std::string>& in_params = {}) {
    // The state key and the component are the same for the errors expected here, so they are
    // checked in one place. An exception of another type is not caught and fails the test through
    // GoogleTest.
    try {
        in_action();
        ADD_FAILURE() << "no exception, expected " << in_key;
    } catch (const ErrorException& e) {
        EXPECT_EQ(in_key, e.GetMessageKeyOrText().GetAsUTF8());
        EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, e.GetStateKey());
        EXPECT_EQ(Quarn::Support::SUPPORT_ERROR, e.GetComponentId());
        std::vector<std::string> params;
        for (const quarn_wstring& param : e.GetMessageParams())
            params.push_back(param.GetAsUTF8());
        // The parameters are compared only when the caller names some. A call without them checks
        // the key alone and accepts whatever parameters the exception carries.
        if (!in_params.empty()) {
            EXPECT_EQ(in_params, params);
        }
    }
}

// The length is passed explicitly, so zero bytes inside the text would be kept instead of ending
// it.
quarn_wstring FromUtf8(const std::string& in_text) {
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.data()),
                         static_cast<int>(in_text.size()), ENC_UTF8);
}

} // namespace

TEST(QuarnWString, NullIsNotEmpty) {
    EXPECT_TRUE(NULL_STRING.IsNull());
    EXPECT_FALSE(EMPTY.IsNull());
    EXPECT_EQ(0, NULL_STRING.GetLength());
    EXPECT_EQ(0, EMPTY.GetLength());
    EXPECT_FALSE(NULL_STRING == EMPTY);
    EXPECT_TRUE(NULL_STRING != EMPTY);
    // NULL sorts before empty text, and two NULL strings are equal. This gives a strict order,
    // which ordered containers need when NULL can be a key.
    EXPECT_TRUE(NULL_STRING < EMPTY);
    EXPECT_FALSE(EMPTY < NULL_STRING);
    EXPECT_FALSE(NULL_STRING < NULL_STRING);
    EXPECT_TRUE(NULL_STRING == quarn_wstring());
    // The exact, case-insensitive and Turkish fold comparisons must agree on where NULL stands, so
    // each overload is asked at least once with a NULL operand.
    EXPECT_EQ(-1, NULL_STRING.Compare(EMPTY));
    EXPECT_EQ(1, EMPTY.Compare(NULL_STRING, quarn_wstring::CI_BEHAVIOUR_TURKISH_FOLD));
    EXPECT_EQ(0, NULL_STRING.Compare(NULL_STRING, false));
    EXPECT_FALSE(NULL_STRING.IsEqual(EMPTY, false));
    EXPECT_TRUE(NULL_STRING.IsEqual(NULL_STRING, false));
    EXPECT_EQ(nullptr, NULL_STRING.GetConstBuffer());

    // Null pointers give NULL; zero lengths and empty objects give empty text.
    EXPECT_TRUE(quarn_wstring(static_cast<const char*>(nullptr)).IsNull());
    // The null pointer decides before the length does: a length of 3 with no text gives NULL and
    // reads nothing.
    EXPECT_TRUE(quarn_wstring(static_cast<const wchar_t*>(nullptr), 3).IsNull());
    EXPECT_TRUE(quarn_wstring(static_cast<const unsigned char*>(nullptr), 3, ENC_UTF8).IsNull());
    EXPECT_EQ(EMPTY, quarn_wstring("abc", 0));
    EXPECT_EQ(EMPTY, quarn_wstring(std::string()));
    EXPECT_EQ(EMPTY, quarn_wstring(std::wstring()));
    EXPECT_EQ(EMPTY, quarn_wstring(L"abc", 0));
}

TEST(QuarnWString, ConcatenationKeepsNullApart) {
    // NULL is the neutral element of concatenation. Only NULL + NULL stays NULL; as soon as one
    // side is empty text, the result is empty text.
    EXPECT_TRUE((NULL_STRING + NULL_STRING).IsNull());
    EXPECT_EQ(EMPTY, NULL_STRING + EMPTY);
    EXPECT_EQ(EMPTY, EMPTY + NULL_STRING);
    EXPECT_EQ(quarn_wstring(L"ab"), quarn_wstring(L"a") + quarn_wstring(L"b"));
    EXPECT_EQ(quarn_wstring(L"xy"), "x" + quarn_wstring(L"y"));
    EXPECT_EQ(quarn_wstring(L"xy"), L"x" + quarn_wstring(L"y"));
    EXPECT_EQ(quarn_wstring(L"y"), static_cast<const char*>(nullptr) + quarn_wstring(L"y"));

    // Appending NULL must neither turn a NULL string into an empty one nor disturb text already
    // there. The steps go NULL, NULL, a, a, ab.
    quarn_wstring s;
    s += NULL_STRING;
    EXPECT_TRUE(s.IsNull());
    s += quarn_wstring(L"a");
    s += NULL_STRING;
    s += quarn_wstring(L"b");
    EXPECT_EQ(quarn_wstring(L"ab"), s);
}

TEST(QuarnWString, AssignmentCopiesAndNullFrees) {
    quarn_wstring s(L"abc");
    quarn_wstring copy(s);
    // The original changes after the copy was taken, so the next check fails if the two still
    // shared text that an append writes to.
    s += quarn_wstring(L"d");
    EXPECT_EQ(quarn_wstring(L"abc"), copy);

    s = NULL_STRING;
    EXPECT_TRUE(s.IsNull());
    s = copy;
    EXPECT_EQ(copy, s);
    // Self-assignment must not free the text before reading it.
    s = s;
    EXPECT_EQ(copy, s);
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsNull());
    s = "xyz";
    EXPECT_EQ(quarn_wstring(L"xyz"), s);
    s = static_cast<const wchar_t*>(nullptr);
    EXPECT_TRUE(s.IsNull());
    s = std::string();
    EXPECT_EQ(EMPTY, s);

    quarn_wstring a(L"a");
    quarn_wstring b;
    // Swapping with a NULL string moves the text across and leaves NULL behind, so both directions
    // are seen in one call.
    a.Swap(b);
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(quarn_wstring(L"a"), b);
    b.Clear();
    EXPECT_TRUE(b.IsNull());
    // The test allocates the UnicodeString and never deletes it, so the string is the one left
    // holding it. Passing a null pointer afterwards returns the string to NULL.
    b.SetImpl(new icu::UnicodeString(u"set"));
    EXPECT_EQ(quarn_wstring(L"set"), b);
    b.SetImpl(nullptr);
    EXPECT_TRUE(b.IsNull());
}

TEST(QuarnWString, ExactOrderIsByCodeUnit) {
    // U+FF5E sorts after U+1F600 by code point but before it by UTF-16 code unit (D83D).
    const quarn_wstring fullwidthTilde(L"\uFF5E");
    const quarn_wstring grinning(L"\U0001F600");
    // The code unit D83D is less than FF5E, so the emoji comes first, although its code point
    // 1F600 is the greater. Sorting by code point would reverse the results here.
    EXPECT_TRUE(grinning < fullwidthTilde);
    EXPECT_EQ(-1, grinning.Compare(fullwidthTilde));
    EXPECT_EQ(1, fullwidthTilde.Compare(grinning, true));
    EXPECT_EQ(0, quarn_wstring(L"abc").Compare(quarn_wstring(L"abc")));
    EXPECT_EQ(1, quarn_wstring(L"b").Compare(quarn_wstring(L"abc")));
    EXPECT_EQ(-1, quarn_wstring(L"ab").Compare(quarn_wstring(L"abc")));

    // Part of this string against the whole of the other; out-of-range values are clamped.
    const quarn_wstring text(L"xabcx");
    // The numbers are a start and a length within xabcx. Start 1 and length 3 select abc. Length
    // 100 is cut to the 4 units that remain, giving abcx. With length 3 against abcx, the selected
    // abc is a mere prefix and so compares as less.
    EXPECT_EQ(0, text.Compare(quarn_wstring(L"abc"), 1, 3));
    EXPECT_EQ(0, text.Compare(quarn_wstring(L"abcx"), 1, 100));
    EXPECT_EQ(-1, text.Compare(quarn_wstring(L"abcx"), 1, 3));
    EXPECT_EQ(-1, NULL_STRING.Compare(EMPTY, 0, 0));

    EXPECT_TRUE(text.StartsWith(quarn_wstring(L"xa")));
    // Empty text is a prefix of text, but NULL is a prefix of nothing, and a NULL string starts
    // with nothing, not even empty text.
    EXPECT_TRUE(text.StartsWith(EMPTY));
    EXPECT_FALSE(text.StartsWith(quarn_wstring(L"xb")));
    EXPECT_FALSE(text.StartsWith(NULL_STRING));
    EXPECT_FALSE(NULL_STRING.StartsWith(EMPTY));
}

TEST(QuarnWString, CaseInsensitiveCompareInNonTurkishLocale) {
    UErrorCode status = U_ZERO_ERROR;
    // The locale is set before the first case-insensitive comparison, because the string class
    // reads it once per process and keeps to it from then on.
    icu::Locale::setDefault(icu::Locale::getUS(), status);
    EXPECT_TRUE(quarn_wstring(L"FILE").IsEqual(quarn_wstring(L"file"), false));
    EXPECT_FALSE(quarn_wstring(L"FILE").IsEqual(quarn_wstring(L"file"), true));
    // Full folding: sharp s equals "ss".
    EXPECT_EQ(0, quarn_wstring(L"STRASSE").Compare(quarn_wstring(L"stra\u00DFe"), false));
    EXPECT_EQ(-1, quarn_wstring(L"apple").Compare(quarn_wstring(L"BANANA"), false));

    // The Turkish fold makes I, i and capital I with dot one letter; dotless i stays apart.
    const auto TURKISH = quarn_wstring::CI_BEHAVIOUR_TURKISH_FOLD;
    EXPECT_EQ(0, quarn_wstring(L"\u0130STANBUL").Compare(quarn_wstring(L"istanbul"), TURKISH));
    EXPECT_EQ(0, quarn_wstring(L"ISTANBUL").Compare(quarn_wstring(L"istanbul"), TURKISH));
    EXPECT_NE(0, quarn_wstring(L"\u0131stanbul").Compare(quarn_wstring(L"istanbul"), TURKISH));

    // With the case-insensitive comparator Driver and DRIVER are one key, so the second assignment
    // overwrites 1 with 2 and the map holds two entries. Looking up driver finds that entry and
    // adds none.
    std::map<quarn_wstring, int, quarn_wstring::CaseInsensitiveComparator> keys;
    keys[quarn_wstring(L"Driver")] = 1;
    keys[quarn_wstring(L"DRIVER")] = 2;
    keys[quarn_wstring(L"uid")] = 3;
    EXPECT_EQ(2u, keys.size());
    EXPECT_EQ(2, keys[quarn_wstring(L"driver")]);
}

// Settings keys are mostly ASCII and ordered by a shortcut; ICU's own case-insensitive order
// is the oracle, for texts that are ASCII, that turn non-ASCII at, before or after the first
// difference, and that differ only in length.
TEST(QuarnWString, CaseInsensitiveOrderMatchesIcu) {
    UErrorCode status = U_ZERO_ERROR;
    // The oracle below folds with ICU's default rules, so the locale must not be a Turkic one, or
    // the two orders would differ at the letter I.
    icu::Locale::setDefault(icu::Locale::getUS(), status);
    // The characters [ and _ lie between the upper-case and lower-case letters in ASCII. Folding
    // to lower case puts a (61 hex) after [ (5B hex), while folding to upper case would put A (41
    // hex) before it, so these entries catch a shortcut that folds the wrong way.
    const wchar_t* const TEXTS[] = {L"",        L"a",          L"A",        L"[",
                                    L"_",       L"@",          L"Driver",   L"DRIVER",
                                    L"driverx", L"DriverX",    L"uid",      L"UID2",
                                    L"Port",    L"port\u00DF", L"PORTSS",  L"portss",
                                    L"stra\u00DFe", L"STRASSE", L"z\u0130", L"ZI",
                                    L"\u00E9t\u00E9", L"\u00C9T\u00C9", L"a\U0001F600", L"A~"};
    // The 24 texts give 576 ordered pairs. Each pair is seen from both sides, and each text also
    // meets itself, so a comparison that is not symmetric shows up too.
    for (const wchar_t* left : TEXTS) {
        for (const wchar_t* right : TEXTS) {
            // The buffer belongs to a temporary string that lives until the end of this statement.
            // This UnicodeString constructor copies the units, so the oracle's text stays valid
            // afterwards.
            const icu::UnicodeString l(quarn_wstring(left).GetConstBuffer(),
                                       quarn_wstring(left).GetLength());
            const icu::UnicodeString r(quarn_wstring(right).GetConstBuffer(),
                                       quarn_wstring(right).GetLength());
            const int expected = l.caseCompare(r, U_FOLD_CASE_DEFAULT);
            const int order = quarn_wstring(left).Compare(quarn_wstring(right), false);
            // ICU promises only the sign of its result, so both results are reduced to -1, 0 or 1
            // before they are compared.
            EXPECT_EQ((expected > 0) - (expected < 0), (order > 0) - (order < 0))
                << "\"" << quarn_wstring(left).GetAsUTF8() << "\" against \""
                << quarn_wstring(right).GetAsUTF8() << "\"";
        }
    }
}

// Wide literals reach the strings as UTF-32 and take a shortcut to UTF-16; ICU converts the
// same bytes as the oracle, scalar values and broken ones alike.
TEST(QuarnWString, Utf32TextMatchesIcu) {
    // The valid values include edges: 7F ends ASCII, FFFF ends the basic plane, 10000 is the first
    // value that needs a surrogate pair, and 10FFFF is the last of Unicode.
    const std::vector<std::vector<std::uint32_t>> TEXTS = {
        {},
        {u'a', u'B', 0x7F},
        {0xE9, 0x20AC, 0xFFFD, 0xFFFF},
        {0x1F600, u'x', 0x10FFFF, 0x10000},
        {u'a', 0xD800, u'b'},    // a lone surrogate
        {0x110000, u'c'},        // beyond Unicode
        {0xFFFFFFFFu}};
    for (const std::vector<std::uint32_t>& units : TEXTS) {
        std::string bytes;
        // Each value is written with its lowest byte first, whatever the byte order of the
        // machine. For example, 20AC becomes the bytes AC 20 00 00.
        for (std::uint32_t unit : units)
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<char>((unit >> shift) & 0xFF));
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open("UTF-32LE", &status);
        ASSERT_TRUE(U_SUCCESS(status));
        const icu::UnicodeString expected(bytes.data(), static_cast<int32_t>(bytes.size()),
                                          converter, status);
        ucnv_close(converter);
        const quarn_wstring text(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()), ENC_UTF32_LE);
        EXPECT_EQ(expected, icu::UnicodeString(text.GetConstBuffer(), text.GetLength()))
            << units.size() << " code units";
    }
}

// Text of the basic plane is widened unit by unit, the rest by the converter: both read as
// ICU's UTF-32 of the same units.
TEST(QuarnWString, PlatformWideTextMatchesIcu) {
    // D7FF and E000 are the neighbours on either side of the surrogate range. They must still
    // count as basic plane text, so a range check that is off by one shows here.
    const std::vector<std::u16string> TEXTS = {u"",
                                               u"DRIVER=x;Port=1;",
                                               {0xE9, 0x20AC, 0xFFFD, 0xFFFF, 0xD7FF, 0xE000},
                                               {u'a', 0xD83D, 0xDE00, u'b'},  // a pair
                                               {u'a', 0xD800, u'b'},          // a lone high
                                               {0xDC00, u'c'}};               // a lone low
    for (const std::u16string& units : TEXTS) {
        const icu::UnicodeString source(units.data(), static_cast<int32_t>(units.size()));
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open("UTF-32LE", &status);
        ASSERT_TRUE(U_SUCCESS(status));
        // A UTF-16 unit gives at most four bytes of UTF-32, and a surrogate pair gives four for
        // its two units. The four bytes on top leave room behind the text and keep the buffer from
        // being empty when the text is.
        std::string bytes(units.size() * 4 + 4, '\0');
        const int32_t written = source.extract(&bytes[0], static_cast<int32_t>(bytes.size()),
                                               converter, status);
        ucnv_close(converter);
        ASSERT_TRUE(U_SUCCESS(status));
        // The byte count is divided by four because the wide character is taken to be a UTF-32
        // unit. The copy below depends on the same size.
        std::wstring expected(static_cast<std::size_t>(written) / 4, L'\0');
        std::memcpy(&expected[0], bytes.data(), expected.size() * 4);
        // Written in place: a converter from bytes would replace a lone surrogate on the way in.
        quarn_wstring text;
        // The writable buffer is sized and released in bytes, not in code units, hence the factor
        // of two.
        const int byteSize = static_cast<int>(units.size() * 2);
        UChar* buffer = text.GetWritableBuffer(byteSize);
        if (!units.empty())
            std::memcpy(buffer, units.data(), units.size() * 2);
        text.ReleaseWritableBuffer(byteSize);
        // This makes sure that the input arrived unchanged, lone surrogates included. Without it,
        // a mismatch below could come from writing the text and not from widening it.
        ASSERT_EQ(source, icu::UnicodeString(text.GetConstBuffer(), text.GetLength()));
        EXPECT_EQ(expected, text.GetAsPlatformWString()) << units.size() << " code units";
    }
}

TEST(QuarnWString, CaseInsensitiveCompareInTurkishLocale) {
    UErrorCode status = U_ZERO_ERROR;
    // Here too the locale must be in force before the first comparison in the process. A process
    // that has already compared under the US locale would keep the US folding and fail this test.
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Turkic folding maps I to dotless i, so it no longer matches small i.
    EXPECT_FALSE(quarn_wstring(L"FILE").IsEqual(quarn_wstring(L"file"), false));
    EXPECT_TRUE(quarn_wstring(L"F\u0130LE").IsEqual(quarn_wstring(L"file"), false));
    EXPECT_EQ(0, quarn_wstring(L"\u0130STANBUL")
                     .Compare(quarn_wstring(L"istanbul"),
                              quarn_wstring::CI_BEHAVIOUR_TURKISH_FOLD));
    EXPECT_EQ(0, quarn_wstring(L"FILE").Compare(quarn_wstring(L"file"),
                                                quarn_wstring::CI_BEHAVIOUR_TURKISH_FOLD));

    // The locale is read once per process.
    icu::Locale::setDefault(icu::Locale::getUS(), status);
    EXPECT_FALSE(quarn_wstring(L"FILE").IsEqual(quarn_wstring(L"file"), false));
}

TEST(QuarnWString, CaseMappingUsesLocaleAndFullMapping) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    // The text has two letters that a unit-by-unit mapping in a fixed locale gets wrong: i becomes
    // the dotted capital in Turkish, and sharp s becomes SS. The upper-case text therefore grows
    // from 8 to 9 units.
    quarn_wstring s(L"i stra\u00DFe");
    // The calls work on temporary copies, so s keeps its lower-case text for the next line.
    EXPECT_EQ(quarn_wstring(L"\u0130 STRASSE"), quarn_wstring(s).ToUpper());
    EXPECT_EQ(quarn_wstring(L"I STRASSE"), quarn_wstring(s).ToUpper(quarn_wstring::LOCALE_EN_US));
    EXPECT_EQ(quarn_wstring(L"\u0131"), quarn_wstring(L"I").ToLower());
    EXPECT_EQ(quarn_wstring(L"i"), quarn_wstring(L"I").ToLower(quarn_wstring::LOCALE_EN_US));
    quarn_wstring null;
    EXPECT_TRUE(null.ToUpper().ToLower().IsNull());
}

TEST(QuarnWString, SearchAndSubstrings) {
    const quarn_wstring abc(L"abc");
    const quarn_wstring abab(L"abab");
    // For both searches the start is the lowest index at which a match may begin. FindLast
    // therefore finds a in abab from 1 at index 2, but nothing from 3, where a search backwards
    // from the start would have found one. A negative start counts as 0, a start past the end
    // finds nothing, and an empty needle is never found in this table.
    struct FindCase {
        const quarn_wstring* text;
        const wchar_t* needle;
        int start;
        int find;
        int findLast;
    } cases[] = {
        {&abc, L"", 0, -1, -1},
        {&abc, L"b", -4, 1, 1},
        {&abc, L"b", 2, -1, -1},
        {&abc, L"c", 99, -1, -1},
        {&abab, L"a", 1, 2, 2},
        {&abab, L"a", 3, -1, -1},
        {&abab, L"ab", 0, 0, 2},
        {&abab, L"bab", 0, 1, 1},
        {&NULL_STRING, L"a", 0, -1, -1},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "needle " << quarn_wstring(c.needle).GetAsUTF8()
                                        << " start " << c.start);
        EXPECT_EQ(c.find, c.text->Find(quarn_wstring(c.needle), c.start));
        EXPECT_EQ(c.findLast, c.text->FindLast(quarn_wstring(c.needle), c.start));
    }
    EXPECT_EQ(-1, abc.Find(NULL_STRING));

    // Reaching past the end cuts the length down to what is there. A negative start moves to 0
    // without shortening the length, so Substr(-1, 2) gives ab and not a. A start beyond the end
    // gives empty text, not NULL.
    EXPECT_EQ(quarn_wstring(L"c"), abc.Substr(2, 10));
    EXPECT_EQ(quarn_wstring(L"ab"), abc.Substr(-1, 2));
    EXPECT_EQ(EMPTY, abc.Substr(5));
    EXPECT_EQ(quarn_wstring(L"bc"), abc.Substr(1));
    EXPECT_TRUE(NULL_STRING.Substr(0, 1).IsNull());
    EXPECT_TRUE(NULL_STRING.Substr(0).IsNull());
}

TEST(QuarnWString, ReplaceAndShrink) {
    // Inserted text is not searched again.
    EXPECT_EQ(quarn_wstring(L"aaaaaa"),
              quarn_wstring(L"aaa").Replace(quarn_wstring(L"a"), quarn_wstring(L"aa")));
    // Matches are taken from the left and do not overlap: the first two letters become x, and the
    // single a that remains is no match.
    EXPECT_EQ(quarn_wstring(L"xa"),
              quarn_wstring(L"aaa").Replace(quarn_wstring(L"aa"), quarn_wstring(L"x")));
    EXPECT_EQ(quarn_wstring(L"abc"),
              quarn_wstring(L"abc").Replace(EMPTY, quarn_wstring(L"x")));
    EXPECT_EQ(quarn_wstring(L"abc"),
              quarn_wstring(L"abc").Replace(quarn_wstring(L"b"), NULL_STRING));
    // Empty and NULL replacements differ: empty text deletes the match, while the NULL one above
    // leaves the text as it was.
    EXPECT_EQ(quarn_wstring(L"ac"), quarn_wstring(L"abc").Replace(quarn_wstring(L"b"), EMPTY));

    // The units are a, NUL, b, NUL, c. The explicit length of 5 takes the NUL units in as text.
    const wchar_t withNuls[] = {L'a', 0, L'b', 0, L'c'};
    EXPECT_EQ(quarn_wstring(L"a"), quarn_wstring(withNuls, 5).ShrinkToNullChar());
    // The argument is the index at which the search begins. From 2 the first NUL is at index 3, so
    // three units remain and the NUL at index 1 stays within them.
    EXPECT_EQ(3, quarn_wstring(withNuls, 5).ShrinkToNullChar(2).GetLength());
    EXPECT_EQ(quarn_wstring(L"abc"), quarn_wstring(L"abc").ShrinkToNullChar(-5));
    quarn_wstring null;
    EXPECT_TRUE(null.ShrinkToNullChar().Replace(EMPTY, EMPTY).IsNull());
}

TEST(QuarnWString, Trimming) {
    // Trim takes Unicode white space off both ends, including line feeds and the em space U+2003,
    // but leaves the no-break space U+00A0. RTrim strips only blanks and tabs at the end here, so
    // it stops at once at a final line feed or em space and leaves the blank before that in place.
    struct TrimCase {
        const wchar_t* text;
        const wchar_t* trimmed;
        const wchar_t* rtrimmed;
    } cases[] = {
        {L"a \t ", L"a", L"a"},
        {L"a\n", L"a", L"a\n"},
        {L" \na \u2003", L"a", L" \na \u2003"},
        {L" \t", L"", L""},
        {L"", L"", L""},
        {L"\u00A0a b\t", L"\u00A0a b", L"\u00A0a b"},
    };
    for (const TrimCase& c : cases) {
        EXPECT_EQ(quarn_wstring(c.trimmed), quarn_wstring(c.text).Trim());
        EXPECT_EQ(quarn_wstring(c.rtrimmed), quarn_wstring(c.text).RTrim());
    }
    quarn_wstring null;
    EXPECT_TRUE(null.Trim().RTrim().IsNull());
}

TEST(QuarnWString, TokenizeSplitsOnDelimiter) {
    // The position is both input and output: a call reads from it and leaves the index just after
    // the delimiter it found, or -1 when the text is used up. These steps list the token and
    // position expected after each call.
    struct Step {
        const wchar_t* token;  // null: a NULL token
        int position;
    };
    // In a,b,,c the two adjacent commas give an empty token, and the position goes 2, 4, 5, -1. A
    // delimiter at the very end gives no last empty token: after a, the position is 2, and the
    // next call returns NULL. A longer delimiter is skipped whole, so TABLE ends at 5 and the
    // position becomes 7.
    struct TokenizeCase {
        const wchar_t* text;
        const wchar_t* delimiter;
        std::vector<Step> steps;
    } cases[] = {
        {L"a,b,,c", L",", {{L"a", 2}, {L"b", 4}, {L"", 5}, {L"c", -1}, {nullptr, -1}}},
        {L"a,", L",", {{L"a", 2}, {nullptr, -1}}},
        {L",a", L",", {{L"", 1}, {L"a", -1}}},
        {L"TABLE::VIEW", L"::", {{L"TABLE", 7}, {L"VIEW", -1}}},
        {L"abc", L"", {{L"abc", -1}}},
        // An escaped delimiter does not end the token.
        {L"a\\,b,c", L",", {{L"a,b", 5}, {L"c", -1}}},
        {L"a\\,b", L",", {{L"a,b", -1}}},
    };
    for (const TokenizeCase& c : cases) {
        const quarn_wstring text(c.text);
        // The position is carried from step to step and not reset, as a caller's loop would do.
        // The last step of some cases calls with -1, which must give NULL and stay at -1.
        int position = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(text.GetAsUTF8());
            const quarn_wstring token = text.Tokenize(position, quarn_wstring(c.delimiter));
            if (step.token)
                EXPECT_EQ(quarn_wstring(step.token), token) << token.GetAsUTF8();
            else
                EXPECT_TRUE(token.IsNull());
            EXPECT_EQ(step.position, position);
        }
    }

    int position = 0;
    EXPECT_TRUE(NULL_STRING.Tokenize(position, quarn_wstring(L",")).IsNull());
    EXPECT_EQ(-1, position);
    // A start beyond the end is treated as used up: it gives NULL and sets the position to -1, and
    // it is not an error.
    position = 7;
    EXPECT_TRUE(quarn_wstring(L"abc").Tokenize(position, quarn_wstring(L",")).IsNull());
    EXPECT_EQ(-1, position);
    // A backslash before the position does not escape a delimiter found right at it.
    position = 2;
    // The text is a, backslash, comma, b, so index 2 is the comma itself. The token between the
    // position and the delimiter is empty, and the next one begins at 3.
    EXPECT_EQ(EMPTY, quarn_wstring(L"a\\,b").Tokenize(position, quarn_wstring(L",")));
    EXPECT_EQ(3, position);
}

TEST(QuarnWString, RegexReplace) {
    const quarn_wstring text(L"caaab aab");
    // Flags of 0 replace every match, and the call below stops after the first one, so its second
    // word keeps aab.
    EXPECT_EQ(quarn_wstring(L"cxb xb"),
              quarn_wstring(text).RegexReplace(quarn_wstring(L"a+"), quarn_wstring(L"x"), 0));
    EXPECT_EQ(quarn_wstring(L"cxb aab"),
              quarn_wstring(text).RegexReplace(quarn_wstring(L"a+"), quarn_wstring(L"x"),
                                               quarn_wstring::REGEX_REPLACE_FIRST));
    // The optional c belongs to the match but not to the group, so caaa is replaced by [aaa] and
    // the c disappears.
    EXPECT_EQ(quarn_wstring(L"[aaa]b [aa]b"),
              quarn_wstring(text).RegexReplace(quarn_wstring(L"c?(a+)"),
                                               quarn_wstring(L"[$1]")));
    // The bit 40000000 hex beside the case flag does not make RegexReplace fail. RegexMatch is
    // stricter and stops the process on a flag outside its mask, as the death test below checks.
    EXPECT_EQ(quarn_wstring(L"-b -b"),
              quarn_wstring(L"CAb ab").RegexReplace(quarn_wstring(L"c?a"), quarn_wstring(L"-"),
                                                    UREGEX_CASE_INSENSITIVE | 0x40000000u));

    quarn_wstring unchanged(text);
    // The error parameter is the pattern, not the text. The string must come through untouched,
    // both when the pattern does not compile and when the replacement fails later.
    ExpectError([&] { unchanged.RegexReplace(quarn_wstring(L"("), quarn_wstring(L"x")); },
                "ICURegexError", {"("});
    EXPECT_EQ(text, unchanged);
    // A replacement naming a group that does not exist fails while replacing.
    ExpectError([&] { unchanged.RegexReplace(quarn_wstring(L"a"), quarn_wstring(L"$7")); },
                "ICURegexError", {"a"});
    EXPECT_EQ(text, unchanged);
}

TEST(QuarnWString, RegexMatch) {
    // The capture is set up before the failing calls, because their messages are read from it at
    // the end of the test.
    TraceCapture capture("1");
    const quarn_wstring text(L"abba");
    // The start is where the search begins on the way in and where the match begins on the way
    // out. The length is output only, so it starts at -1 to show whether the call wrote to it.
    int start = 0;
    int length = -1;
    EXPECT_TRUE(text.RegexMatch(quarn_wstring(L"b+"), start, length, 0));
    EXPECT_EQ(1, start);
    EXPECT_EQ(2, length);

    // A search that finds nothing must leave both variables alone, so a caller can go on using its
    // own start.
    start = 3;
    length = -1;
    EXPECT_FALSE(text.RegexMatch(quarn_wstring(L"b+"), start, length));
    EXPECT_EQ(3, start);
    EXPECT_EQ(-1, length);

    start = 0;
    EXPECT_TRUE(
        text.RegexMatch(quarn_wstring(L"B"), start, length, UREGEX_CASE_INSENSITIVE));
    EXPECT_EQ(1, start);

    // A start of 5 lies beyond the 4 units of abba. It is reported as an error and not as a
    // missing match, so callers cannot take a bad index for a plain false.
    start = 5;
    ExpectError([&] { text.RegexMatch(quarn_wstring(L"b+"), start, length); }, "ICURegexError",
                {"b+"});
    start = 0;
    ExpectError([&] { text.RegexMatch(quarn_wstring(L"[b"), start, length); }, "ICURegexError",
                {"[b"});
    // Each failure names ICU's status in the developer trace.
    const std::string trace = capture.Read();
    EXPECT_NE(std::string::npos, trace.find("ICURegexError = U_INDEX_OUTOFBOUNDS_ERROR")) << trace;
    EXPECT_NE(std::string::npos, trace.find("ICURegexError = U_REGEX_MISSING_CLOSE_BRACKET"))
        << trace;
}

// Every allocation of ICU fails while it lives (ICU's memory functions stay the test's own).
class IcuOutOfMemory {
public:
    IcuOutOfMemory()
    {
        UErrorCode status = U_ZERO_ERROR;
        u_setMemoryFunctions(nullptr, &Allocate, &Reallocate, &Free, &status);
        // The shortage begins only once the functions are in place. The flag is shared by all
        // instances, so two of them must not overlap: the first one destroyed would end the
        // shortage for the other.
        s_isShort = true;
    }
    // Only the flag is reset. The functions stay installed, so blocks that ICU obtained through
    // them are still released by the matching Free.
    ~IcuOutOfMemory() { s_isShort = false; }

private:
    static void* Allocate(const void*, size_t in_size)
    {
        return s_isShort ? nullptr : std::malloc(in_size);
    }
    static void* Reallocate(const void*, void* io_block, size_t in_size)
    {
        // A failed reallocation returns null and leaves the old block valid, as the C function
        // does. Freeing it here would make ICU release it twice.
        return s_isShort ? nullptr : std::realloc(io_block, in_size);
    }
    static void Free(const void*, void* io_block) { std::free(io_block); }

    static bool s_isShort;
};

bool IcuOutOfMemory::s_isShort = false;

// Without a platform ICU converts directly: a shortage there is one, never a NULL string in
// place of the text.
TEST(QuarnWString, BytesConvertedShortOfMemoryFailAsAShortage)
{
    // With a platform present the conversion would take another road, so this precondition keeps
    // the test on the direct one.
    ASSERT_EQ(nullptr, Platform::GetInstance());
    // ICU's data is loaded first, as the driver's start does: ICU would keep a failure of that
    // load for the rest of the process.
    Quarn::Support::ICUStartup::Prepare();
    const unsigned char bytes[] = {'a', 0xE9, 'b'};
    {
        IcuOutOfMemory shortage;
        EXPECT_THROW(quarn_wstring(bytes, 3, ENC_CP1252), std::bad_alloc);
    }
    // The same conversion succeeds once memory is back, so the failure was not remembered.
    EXPECT_EQ(quarn_wstring(L"a\u00E9b"), quarn_wstring(bytes, 3, ENC_CP1252));
}

// Every change or new text that ICU cannot allocate throws the shortage: none leaves a NULL, an
// empty or a cut text in place of its result, and none aborts. A string being changed is left as
// it was or NULL.
TEST(QuarnWString, ChangesShortOfMemoryFailAsAShortage)
{
    // The length matters: a UnicodeString holds short text within itself, and such text would need
    // no separate buffer from ICU and might not meet the shortage.
    const quarn_wstring longText(L"a text longer than the string's own inline room, by far");
    const std::vector<quarn_wstring> parts{longText, longText};
    struct Case {
        const char* m_name;
        quarn_wstring m_before;
        std::function<void(quarn_wstring&)> m_change;
    };
    // The actions hold references to longText and parts, which are built before the shortage and
    // outlive the table. The name goes into the trace, so a failing row can be told apart.
    const Case cases[] = {
        {"copy", quarn_wstring(), [&](quarn_wstring&) { quarn_wstring copy(longText); }},
        {"assign to NULL", quarn_wstring(), [&](quarn_wstring& io_text) { io_text = longText; }},
        {"append", quarn_wstring(L"short"), [&](quarn_wstring& io_text) { io_text += longText; }},
        {"concatenate", quarn_wstring(L"short"),
         [&](quarn_wstring& io_text) { quarn_wstring joined = io_text + longText; }},
        {"substring", longText, [&](quarn_wstring& io_text) { io_text.Substr(2, 30); }},
        {"replace", longText,
         [&](quarn_wstring& io_text) { io_text.Replace(quarn_wstring(L"t"), longText); }},
        {"join", quarn_wstring(),
         [&](quarn_wstring& io_text) {
             io_text = quarn_wstring::Join(parts.begin(), parts.end(), quarn_wstring(L" or "));
         }},
        {"writable buffer", quarn_wstring(),
         [&](quarn_wstring& io_text) { io_text.GetWritableBuffer(400); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // The working copy is made before the shortage starts, since copying needs memory itself.
        // The inner block then ends the shortage before the checks, which build strings of their
        // own.
        quarn_wstring text(c.m_before);
        {
            IcuOutOfMemory shortage;
            EXPECT_THROW(c.m_change(text), std::bad_alloc);
        }
        // Two outcomes are accepted after a failure, the old text or NULL. Half-changed text, such
        // as a cut append, is neither and fails here.
        EXPECT_TRUE(text.IsNull() || (c.m_before == text)) << text.GetAsUTF8();
        // Memory back, the same change succeeds.
        text = c.m_before;
        EXPECT_NO_THROW(c.m_change(text));
    }
}

// The process's address space limited to what it uses now and in_margin more, while it lives.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::size_t in_margin)
    {
        // The limits in force are saved first, so that the destructor can put back exactly these.
        getrlimit(RLIMIT_AS, &m_saved);
        std::ifstream status("/proc/self/status");
        std::string line;
        std::size_t size = 0;
        while (std::getline(status, line))
        {
            // The kernel reports the size in kB. The text after the seven characters of the label
            // is parsed up to the unit, so a value of 20480 becomes 20,971,520 bytes.
            if (0 == line.rfind("VmSize:", 0))
                size = std::stoul(line.substr(7)) * 1024;
        }
        rlimit lowered = m_saved;
        // Only the soft limit is lowered. The hard limit keeps its value, which lets an
        // unprivileged process raise the soft one again at the end.
        lowered.rlim_cur = size + in_margin;
        setrlimit(RLIMIT_AS, &lowered);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_saved); }

private:
    rlimit m_saved{};
};

// Short of memory at the process's first pattern (when ICU would build its data for patterns)
// and at a later new one: the call fails as a shortage or succeeds, never as a bad pattern, and
// the same call succeeds once memory is back.
TEST(QuarnWString, RegexAfterAShortageOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space far beyond any limit set here";
#else
    const quarn_wstring text(L"select 1 -- note\n  from t");
    // A margin of 0 leaves no new address space at all, and 65,536 bytes leave a little, so the
    // shortage can strike at different depths of the call.
    for (std::size_t margin : {std::size_t(0), std::size_t(64) << 10})
    {
        SCOPED_TRACE("margin " + std::to_string(margin));
        // The margin is added to the pattern as a last alternative, x0 or x65536. It matches
        // nothing in the text, but it makes the second round's pattern a new one.
        const quarn_wstring pattern(
            (L"((--)(.)*(\r\n|\n)+(\\s)*)|(/\\*(.)*?\\*/)|x" + std::to_wstring(margin)).c_str());
        int start = 0;
        int length = 0;
        quarn_wstring replaced(text);
        {
            AddressSpaceLimit limit(margin);
            // Both success and bad_alloc are accepted. An ErrorException for a bad pattern is not
            // caught, so it leaves the test and fails it.
            try
            {
                text.RegexMatch(pattern, start, length);
                replaced.RegexReplace(pattern, quarn_wstring(L""));
            }
            catch (const std::bad_alloc&)
            {
            }
        }
        // The attempt under the limit may have succeeded and moved the start to 9, so it is reset
        // before the search is repeated.
        start = 0;
        ASSERT_TRUE(text.RegexMatch(pattern, start, length));
        // The comment begins after the 9 units of select 1 and its blank. It covers the 7 units of
        // -- note, the line feed and the two blanks after it, 10 in all.
        EXPECT_EQ(9, start);
        EXPECT_EQ(10, length);
        replaced = text;
        EXPECT_EQ(quarn_wstring(L"select 1 from t"),
                  replaced.RegexReplace(pattern, quarn_wstring(L"")));
    }
#endif
}

// A suite name ending in DeathTest makes GoogleTest run these tests ahead of the others, since a
// death test forks and is best done while the process has few threads.
TEST(QuarnWStringDeathTest, RegexMatchRefusesFlagsOutsideMask) {
    int start = 0;
    int length = 0;
    EXPECT_DEATH(quarn_wstring(L"a").RegexMatch(quarn_wstring(L"a"), start, length,
                                                quarn_wstring::REGEX_REPLACE_FIRST),
                 "QUARN_REGEX_VALID_FLAGS");
}

TEST(QuarnWString, CodeUnitAccess) {
    // The emoji takes two units, so the text has 4 units and 8 bytes: a, D83D, DE00, b. The code
    // point functions give 1F600 from either half, while CodeUnitAt gives the half itself.
    const quarn_wstring text(L"a\U0001F600b");
    ASSERT_EQ(4, text.GetLength());
    EXPECT_EQ(8, text.GetLengthInBytes());
    EXPECT_EQ(0xD83D, text.CodeUnitAt(1));
    EXPECT_EQ(0xDE00, text.CodeUnitAt(2));
    EXPECT_EQ(0x1F600, text.Char32At(1));
    EXPECT_EQ(0x1F600, text.CharAt(2));
    EXPECT_EQ(U'b', text.Char32At(3));
    // An unpaired surrogate gives itself.
    quarn_wstring lone;
    // The string is set through its implementation object, so no converter can replace the
    // unpaired surrogate before it is read back.
    lone.SetImpl(new icu::UnicodeString(u"\xD800x", 2));
    EXPECT_EQ(0xD800, lone.Char32At(0));
    EXPECT_EQ(u'a', text.GetConstBuffer()[0]);
}

TEST(QuarnWStringDeathTest, CodeUnitAccessChecksIndex) {
    const quarn_wstring text(L"ab");
    // These patterns match the wording of the assertions, so renaming the parameter or the member
    // they mention means changing them here as well.
    EXPECT_DEATH(text.CodeUnitAt(2), "in_index < m_string->length");
    EXPECT_DEATH(text.Char32At(-1), "in_index >= 0");
    EXPECT_DEATH(NULL_STRING.CodeUnitAt(0), "m_string");
}

TEST(QuarnWString, WritableBuffer) {
    quarn_wstring s;
    // The size is in bytes and need not be even. Three units are written, and releasing with 6
    // bytes sets the length to exactly those three.
    UChar* buffer = s.GetWritableBuffer(7);
    buffer[0] = u'h';
    buffer[1] = u'i';
    buffer[2] = u'!';
    s.ReleaseWritableBuffer(6);
    EXPECT_EQ(quarn_wstring(L"hi!"), s);

    // Existing text stays; NTS measures up to the first NUL unit.
    buffer = s.GetWritableBuffer(20);
    EXPECT_EQ(u'h', buffer[0]);
    // The new character goes over the end of the old text at index 3 and the NUL after it at index
    // 4, so measuring finds four units.
    buffer[3] = u'?';
    buffer[4] = 0;
    s.ReleaseWritableBuffer(quarn_wstring::NTS);
    EXPECT_EQ(quarn_wstring(L"hi!?"), s);

    quarn_wstring null;
    // Releasing a buffer that was never requested must not create text: a NULL string stays NULL.
    null.ReleaseWritableBuffer(4);
    EXPECT_TRUE(null.IsNull());
}

TEST(QuarnWString, BytesInEncodings) {
    // Rows with zero bytes give their length explicitly, since a plain literal would end at the
    // first zero. The byte 80 tells two similar encodings apart: it is U+0080 in Latin-1 but the
    // euro sign in cp1252.
    struct BytesCase {
        EncodingType encoding;
        std::string bytes;
        const wchar_t* text;
    } cases[] = {
        {ENC_UTF8, "\xC3\xA9\xF0\x9F\x98\x80", L"\u00E9\U0001F600"},
        {ENC_UTF16_LE, std::string("\xE9\x00\x3D\xD8\x00\xDE", 6), L"\u00E9\U0001F600"},
        {ENC_UTF16_BE, std::string("\x00\xE9\xD8\x3D\xDE\x00", 6), L"\u00E9\U0001F600"},
        {ENC_UTF32_LE, std::string("\xE9\x00\x00\x00\x00\xF6\x01\x00", 8), L"\u00E9\U0001F600"},
        {ENC_UTF32_BE, std::string("\x00\x00\x00\xE9\x00\x01\xF6\x00", 8), L"\u00E9\U0001F600"},
        {ENC_LATIN1, "\xE9\x80", L"\u00E9\u0080"},
        {ENC_CP1252, "\xE9\x80", L"\u00E9\u20AC"},
        {ENC_SJIS, "\x82\xA0", L"\u3042"},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(Quarn::Support::ICUUtils::GetEncoding(c.encoding));
        const quarn_wstring text(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                 static_cast<int>(c.bytes.size()), c.encoding);
        EXPECT_EQ(quarn_wstring(c.text), text);
        // The way back is tested only for encodings with one-byte code units, because
        // GetAsAnsiString stops the process for the wider ones.
        if (c.encoding != ENC_UTF16_LE && c.encoding != ENC_UTF16_BE &&
            c.encoding != ENC_UTF32_LE && c.encoding != ENC_UTF32_BE) {
            EXPECT_EQ(c.bytes, text.GetAsAnsiString(c.encoding));
        }
    }
    EXPECT_EQ(std::wstring(L"\u00E9\U0001F600"),
              quarn_wstring(L"\u00E9\U0001F600").GetAsPlatformWString());
    // Standard strings have no NULL state, so here NULL and empty text both come out as empty.
    EXPECT_EQ(std::wstring(), NULL_STRING.GetAsPlatformWString());
    EXPECT_EQ(std::string(), NULL_STRING.GetAsAnsiString(ENC_UTF8));
    EXPECT_EQ(std::string(), EMPTY.GetAsAnsiString(ENC_CP1252));

    // Undecodable input and unmappable characters are substituted, not reported.
    EXPECT_EQ(quarn_wstring(L"a\uFFFDb"), FromUtf8("a\xFF" "b"));
    EXPECT_EQ("a?", quarn_wstring(L"a\u3042").GetAsAnsiString(ENC_LATIN1));
}

TEST(QuarnWString, NulTerminatedLengthStopsAtFirstZeroCodeUnit) {
    // The rows have more text after the terminator, so reading too far is noticed. In UTF-16 BE
    // the very first byte is zero, yet the first unit is 0061. The third unit is the first that is
    // zero as a whole, so the text is ab.
    struct NtsCase {
        EncodingType encoding;
        std::string bytes;  // includes the terminator and whatever follows it
        const wchar_t* text;
    } cases[] = {
        {ENC_UTF8, std::string("ab\0cd", 5), L"ab"},
        // A zero byte inside a code unit does not end the text.
        {ENC_UTF16_LE, std::string("a\0b\0\0\0c\0", 8), L"ab"},
        {ENC_UTF16_BE, std::string("\0a\0b\0\0\0c", 8), L"ab"},
        {ENC_UTF32_LE, std::string("a\0\0\0\0\0\0\0c\0\0\0", 12), L"a"},
        {ENC_UTF32_BE, std::string("\0\0\0a\0\0\0\0\0\0\0c", 12), L"a"},
    };
    // First ICU converts directly, then the platform's converters do.
    for (const bool platformRoad : {false, true}) {
        // The platform is created only for the second round. The first must run without one, and
        // the order cannot be turned round without taking the platform down in between.
        if (platformRoad) {
            ASSERT_TRUE(Platform::InitializePlatform(false));
        }
        for (const NtsCase& c : cases) {
            SCOPED_TRACE(testing::Message() << Quarn::Support::ICUUtils::GetEncoding(c.encoding)
                                            << (platformRoad ? " platform" : " ICU"));
            EXPECT_EQ(quarn_wstring(c.text),
                      quarn_wstring(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                    quarn_wstring::NTS, c.encoding));
        }
        // The narrow constructor without an encoding has to stop at the NUL on both roads as well.
        EXPECT_EQ(quarn_wstring(L"ab"), quarn_wstring("ab\0cd", quarn_wstring::NTS));
    }
    Platform::UninitializePlatform();
}

TEST(QuarnWString, BadLengthsAndMissingConvertersAreErrors) {
    // NTS is accepted as a length elsewhere in these tests, but other negative values are refused,
    // so a miscalculated length cannot pass for a request to measure the text.
    ExpectError([] { quarn_wstring("abc", -2); }, "InvalidArgument");
    ExpectError([] { quarn_wstring(L"abc", -1); }, "InvalidArgument");
    ExpectError(
        [] {
            quarn_wstring(reinterpret_cast<const unsigned char*>("a"), -4, ENC_UTF8);
        },
        "InvalidArgument");

    // The database-specific converters are not in the system's ICU data: converting with them
    // fails loudly instead of losing the text.
    const unsigned char bytes[] = {0x41};
    // The name of the missing converter is passed as the error's parameter, which tells the reader
    // of the message which encoding was asked for.
    ExpectError([&] { quarn_wstring(bytes, 1, Quarn::Support::ENC_TD_LATIN1_0A); },
                "ICUCreateUConverterErr", {"td_latin1_0a"});
    ExpectError([] { quarn_wstring(L"A").GetAsAnsiString(Quarn::Support::ENC_TD_EBCDIC); },
                "ICUCreateUConverterErr", {"td_ebcdic"});
    // Nothing needs converting for empty text.
    EXPECT_EQ(EMPTY, quarn_wstring(bytes, 0, Quarn::Support::ENC_TD_LATIN1_0A));

    // A failed assignment keeps the old text.
    quarn_wstring s(L"old");
    // The exception is thrown while the right-hand side is being built, before the assignment
    // begins, so the old text is never touched.
    ExpectError([&] { s = quarn_wstring(bytes, -7, ENC_UTF8); }, "InvalidArgument");
    EXPECT_EQ(quarn_wstring(L"old"), s);
}

TEST(QuarnWStringDeathTest, InvalidEnumValuesStop) {
    quarn_wstring text(L"a");
    // The casts make values that the enumerations do not have. The process stops with the value in
    // its message and does not fall back on some default mapping.
    EXPECT_DEATH(text.ToUpper(static_cast<quarn_wstring::Locale>(7)), "Invalid enum value 7");
    EXPECT_DEATH(text.ToLower(static_cast<quarn_wstring::Locale>(5)), "Invalid enum value 5");
    EXPECT_DEATH(text.Compare(text, static_cast<quarn_wstring::CaseInsensitiveBehaviour>(3)),
                 "Invalid enum value 3");
}

TEST(QuarnWStringDeathTest, AnsiStringNeedsOneByteCodeUnits) {
    EXPECT_DEATH(quarn_wstring(L"a").GetAsAnsiString(ENC_UTF16_LE), "GetNumBytesInCodeUnit");
}

TEST(QuarnWString, NarrowTextUsesApplicationEncoding) {
    // The starting value is checked before the test changes it. The narrow constructors and the
    // narrow assignment below then follow the new encoding without being passed one.
    EXPECT_EQ(ENC_UTF8, quarn_wstring::s_appCharEncoding);
    EXPECT_EQ(quarn_wstring(L"\u00E9"), quarn_wstring("\xC3\xA9"));

    quarn_wstring::s_appCharEncoding = ENC_LATIN1;
    EXPECT_EQ(quarn_wstring(L"\u00E9"), quarn_wstring("\xE9"));
    EXPECT_EQ(quarn_wstring(L"\u00E9"), quarn_wstring(std::string("\xE9")));
    // The length of 1 counts bytes, so the z is left out.
    EXPECT_EQ(quarn_wstring(L"\u00E9"), quarn_wstring("\xE9z", 1));
    quarn_wstring assigned;
    assigned = "\xE9";
    EXPECT_EQ(quarn_wstring(L"\u00E9"), assigned);
}

TEST(QuarnWString, ProcessEncodingsStartAsUtf8) {
    // The defaults are read before the setters are called. Each setter is then given a different
    // encoding, so one that writes to the wrong variable is noticed.
    EXPECT_EQ(ENC_UTF8, quarn_wstring::s_driverManagerEncoding);
    EXPECT_EQ(ENC_UTF8, quarn_wstring::s_databaseCharEncoding);
    EXPECT_EQ(ENC_UTF8, quarn_wstring::s_databaseWCharEncoding);
    quarn_wstring::SetDriverManagerEncoding(ENC_UTF16_LE);
    quarn_wstring::SetDatabaseCharEncoding(ENC_LATIN1);
    quarn_wstring::SetDatabaseWCharEncoding(ENC_UTF32_LE);
    EXPECT_EQ(ENC_UTF16_LE, quarn_wstring::s_driverManagerEncoding);
    EXPECT_EQ(ENC_LATIN1, quarn_wstring::s_databaseCharEncoding);
    EXPECT_EQ(ENC_UTF32_LE, quarn_wstring::s_databaseWCharEncoding);
    EXPECT_STREQ("cp1252", quarn_wstring::GetEncodingName(ENC_CP1252));
}

TEST(QuarnWString, InitializeAppCharEncodingFollowsTheLocale) {
    // With no encoding configured, the locale in force decides; the C locale's ASCII is UTF-8.
    quarn_wstring::s_appCharEncoding = ENC_LATIN1;
    std::setlocale(LC_ALL, "C");
    quarn_wstring::InitializeAppCharEncoding();
    EXPECT_EQ(ENC_UTF8, quarn_wstring::s_appCharEncoding);
#ifdef QUARN_TURKISH_LOCPATH
    ::setenv("LOCPATH", QUARN_TURKISH_LOCPATH, 1);
#endif
    // The locale may not be installed, and then the rest is skipped. The search path set above has
    // to come first, because the C library consults it when the locale is loaded.
    if (nullptr == std::setlocale(LC_ALL, "tr_TR.ISO-8859-9"))
        GTEST_SKIP() << "no tr_TR.ISO-8859-9 locale";
    quarn_wstring::InitializeAppCharEncoding();
    EXPECT_EQ(Quarn::Support::ENC_ISO_8859_9, quarn_wstring::s_appCharEncoding);
    EXPECT_EQ(quarn_wstring(L"\u0130\u0131"), quarn_wstring("\xDD\xFD"));
    // Both the C locale and the application encoding are put back, so that later tests in the same
    // process find UTF-8 again.
    std::setlocale(LC_ALL, "C");
    quarn_wstring::s_appCharEncoding = ENC_UTF8;
}

TEST(QuarnWString, InitializeAppCharEncodingTakesConfiguredEncoding) {
    TraceCapture capture("1");
    // The variable is set before the call because it is read during initialisation. With it set,
    // the configured name decides the encoding.
    setenv("QUARN_APP_ANSI_ENCODING", "latin1", 1);
    quarn_wstring::InitializeAppCharEncoding();
    EXPECT_EQ(ENC_LATIN1, quarn_wstring::s_appCharEncoding);
    EXPECT_EQ(quarn_wstring(L"\u00E9"), quarn_wstring("\xE9"));

    // An illegal setting reaches the caller and leaves the encoding as it was.
    setenv("QUARN_APP_ANSI_ENCODING", "no-such-encoding", 1);
    EXPECT_THROW(quarn_wstring::InitializeAppCharEncoding(),
                 Quarn::Support::StartupInitException);
    // The encoding must still be the Latin-1 of the first call. A failed initialisation may
    // neither half-apply the setting nor fall back to UTF-8.
    EXPECT_EQ(ENC_LATIN1, quarn_wstring::s_appCharEncoding);

    quarn_wstring::SetDriverManagerEncoding(ENC_UTF16_LE);
    const std::string trace = capture.Read();
    EXPECT_NE(std::string::npos, trace.find("quarn_wstring::InitializeAnsiEncoding()")) << trace;
    EXPECT_NE(std::string::npos, trace.find("quarn_wstring::SetDriverManagerEncoding()"))
        << trace;
}

TEST(QuarnWString, Join) {
    const quarn_wstring comma(L",");
    std::vector<quarn_wstring> none;
    // A range without elements gives NULL, while one NULL element gives empty text. A caller can
    // therefore tell no elements from elements without text.
    EXPECT_TRUE(quarn_wstring::Join(none.begin(), none.end(), comma).IsNull());

    std::vector<quarn_wstring> oneNull(1);
    const quarn_wstring joinedNull = quarn_wstring::Join(oneNull.begin(), oneNull.end(), comma);
    EXPECT_FALSE(joinedNull.IsNull());
    EXPECT_EQ(EMPTY, joinedNull);

    std::list<quarn_wstring> parts{quarn_wstring(L"a"), NULL_STRING, quarn_wstring(L"b")};
    // A NULL element adds no text but keeps its place, so two separators stand side by side. A
    // NULL separator simply adds nothing between the elements.
    EXPECT_EQ(quarn_wstring(L"a,,b"), quarn_wstring::Join(parts.begin(), parts.end(), comma));
    EXPECT_EQ(quarn_wstring(L"a ::  :: b"),
              quarn_wstring::Join(parts.begin(), parts.end(), quarn_wstring(L" :: ")));
    EXPECT_EQ(quarn_wstring(L"ab"), quarn_wstring::Join(parts.begin(), parts.end(), NULL_STRING));

    std::size_t count = 0;
    // The size is 2 because it counts the units of a and b and leaves out the separators. The NULL
    // element adds nothing to it but still counts as one of the 3 elements.
    EXPECT_EQ(2u, quarn_wstring::GetCombinedSize(parts.begin(), parts.end(), count));
    EXPECT_EQ(3u, count);
}

namespace {

// The same string in_count times, without holding the copies: lets Join see totals beyond what
// a signed 32-bit byte count can hold while the test itself stays small.
class RepeatIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = quarn_wstring;
    using difference_type = std::ptrdiff_t;
    using pointer = const quarn_wstring*;
    using reference = const quarn_wstring&;

    // Only the address of the string is kept, so the string must outlive the iterator.
    RepeatIterator(const quarn_wstring& in_text, std::size_t in_index)
        : m_text(&in_text), m_index(in_index) {}
    reference operator*() const { return *m_text; }
    pointer operator->() const { return m_text; }
    RepeatIterator& operator++() {
        ++m_index;
        return *this;
    }
    // Only the positions are compared. Both ends of a range must therefore be built on the same
    // string, with the end's index giving the number of repetitions.
    bool operator==(const RepeatIterator& in_other) const { return m_index == in_other.m_index; }
    bool operator!=(const RepeatIterator& in_other) const { return m_index != in_other.m_index; }

private:
    const quarn_wstring* m_text;
    std::size_t m_index;
};

} // namespace

// A joined text over 2,147,483,647 bytes stops the process before anything is allocated or
// copied, whether the elements or the separators make it too long.
TEST(QuarnWStringDeathTest, JoinRefusesTextsBeyondSigned32BitBytes) {
    // The element has 1,048,576 units, or 2 MiB. Repeating it 1,024 times gives 2,147,483,648
    // bytes, one more than a signed 32-bit count can hold.
    const quarn_wstring mebi(std::wstring(1 << 20, L'x'));
    const quarn_wstring empty(L"");
    // With 2,048 units per separator, the 1,048,575 separators between 2^20 empty elements take
    // 4,294,963,200 bytes. Cut to a signed 32-bit number, that would be -4,096, which a check made
    // after the overflow would let through.
    const quarn_wstring separator(std::wstring(1 << 11, L','));
    // 1,024 elements of 2^20 units are exactly 2^31 bytes.
    EXPECT_DEATH(quarn_wstring::Join(RepeatIterator(mebi, 0), RepeatIterator(mebi, 1024), empty),
                 "Assertion Failed");
    // 2^20 empty elements with 2^11-unit separators: just under 2^32 bytes of separators.
    EXPECT_DEATH(quarn_wstring::Join(RepeatIterator(empty, 0), RepeatIterator(empty, 1 << 20),
                                     separator),
                 "Assertion Failed");
    // One unit less than the limit of units still joins.
    const quarn_wstring joined =
        quarn_wstring::Join(RepeatIterator(mebi, 0), RepeatIterator(mebi, 3), separator);
    // Three elements and two separators make 3,149,824 units, or 6,299,648 bytes. This is well
    // within the limit, so the same kind of iterator and separator joins normally.
    EXPECT_EQ(3 * (1 << 20) + 2 * (1 << 11), joined.GetLength());
}
