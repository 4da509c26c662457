// Keys and keywords ignore ASCII case alone, the same under every locale: the C library's and
// ICU's folding under tr_TR.UTF-8 are the oracle of what goes wrong without it.
#include "Support/AsciiCase.h"
#include "Support/quarn_wstring.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

using namespace Quarn::Support;

namespace {

TEST(AsciiCase, ComparesAndFoldsAsciiLettersAlone) {
    EXPECT_TRUE(EqualsIgnoringAsciiCase("Select", "SELECT"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("abc", "abcd"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("abc", "abd"));
    EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
    EXPECT_FALSE(EqualsIgnoringAsciiCase(std::string("a\0b", 3), "a"));
    EXPECT_TRUE(StartsWithIgnoringAsciiCase("SELECT x", "select"));
    EXPECT_FALSE(StartsWithIgnoringAsciiCase("sel", "select"));
    EXPECT_TRUE(StartsWithIgnoringAsciiCase("sel", ""));
    // Bytes beyond ASCII are themselves: UTF-8 of capital and small e acute differ.
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));
    EXPECT_EQ("MIXED CASE 1_\xE9[`{@", ToAsciiUpper("mixed Case 1_\xE9[`{@"));
    EXPECT_EQ("mixed case 1_\xC9[`{@", ToAsciiLower("MIXED Case 1_\xC9[`{@"));
    // A total order: '_' lies between the capitals and the small letters in ASCII; folded it
    // sorts before every letter.
    EXPECT_LT(CompareIgnoringAsciiCase("A_", "AB"), 0);
    EXPECT_GT(CompareIgnoringAsciiCase("ab", "A"), 0);
    EXPECT_LT(CompareIgnoringAsciiCase("\x7F", "\x80"), 0);
    EXPECT_TRUE(EqualsIgnoringAsciiCase(u"Trust\u0130", u"tRUST\u0130"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase(u"I", u"\u0131"));
}

TEST(AsciiCase, KeysMatchUnderATurkishLocale) {
#ifdef QUARN_TURKISH_LOCPATH
    ::setenv("LOCPATH", QUARN_TURKISH_LOCPATH, 1);
#endif
    if (nullptr == std::setlocale(LC_ALL, "tr_TR.UTF-8"))
        GTEST_SKIP() << "no tr_TR.UTF-8 locale";
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // The oracle: both libraries' own folding keeps I and i apart here (toupper, as the
    // sanitizers' strcasecmp is their own).
    ASSERT_EQ('i', std::toupper('i'));
    ASSERT_NE(0, quarn_wstring("Driver").Compare(quarn_wstring("DRIVER"), false));

    for (const char* key : {"DRIVER", "driver", "QUERYTIMEOUT", "info", "DIRECT", "plain"}) {
        const std::string lower = ToAsciiLower(key);
        EXPECT_TRUE(EqualsIgnoringAsciiCase(key, ToAsciiUpper(key))) << key;
        EXPECT_EQ(0, quarn_wstring(key).Compare(quarn_wstring(lower.c_str()),
                                               quarn_wstring::CI_BEHAVIOUR_ASCII))
            << key;
        quarn_wstring upper(lower.c_str());
        EXPECT_EQ(ToAsciiUpper(key), upper.ToAsciiUpper().GetAsUTF8()) << key;
    }
    // The default key comparator of case-insensitive maps is the ASCII one.
    const quarn_wstring::CaseInsensitiveComparator less;
    EXPECT_FALSE(less(quarn_wstring("Timestamptzdisplaytimezone"),
                      quarn_wstring("TIMESTAMPTZDISPLAYTIMEZONE")));
    EXPECT_FALSE(less(quarn_wstring("TIMESTAMPTZDISPLAYTIMEZONE"),
                      quarn_wstring("Timestamptzdisplaytimezone")));
    std::setlocale(LC_ALL, "C");
}

}  // namespace
