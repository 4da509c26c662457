/*
 * Checks connection strings in both directions: parsing text into two maps, one with decoded
 * values and one with the values as written, and building text from such a map or from a map of
 * settings to browse. Expected results are kept in tables and compared as ordered lists of key and
 * value, so the maps' order is tested too. The last test closes the circle by quoting random
 * values, parsing them and comparing them with the originals. The fixture sets up the platform
 * layer once for the whole suite, before the first string is parsed.
 */
#include "Support/ConnectionSettingParser.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/Platform.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn::Support;

namespace {

// Standard strings in a vector, which the framework can compare and whose order counts.
typedef std::vector<std::pair<std::wstring, std::wstring>> ParsedEntries;

class ConnectionSettingParserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Platform::InitializePlatform(false)); }
    static void TearDownTestSuite() { Platform::UninitializePlatform(); }
};

// Keeps the order in which the map iterates, which is that of its keys and not of the text:
// "dsn=1;driver=2" gives driver first.
ParsedEntries ToParsedEntries(const DSIConnSettingRequestMap& in_map)
{
    ParsedEntries entries;
    for (const auto& entry : in_map)
        entries.emplace_back(entry.first.GetAsPlatformWString(),
                             entry.second.GetWStringValue().GetAsPlatformWString());
    return entries;
}

}

TEST_F(ConnectionSettingParserTest, ParsesTheDocumentedForms)
{
    struct Case {
        // The settings hold values with the outer braces removed and doubled closing braces
        // reduced to one; asWritten keeps both. The flag is the expected return value of the
        // parser.
        const wchar_t* text;
        ParsedEntries settings;
        ParsedEntries asWritten;
        bool isDriver;
    };
    // The flag is true only if Driver comes before DSN in the text. Keys ignore case and the first
    // occurrence wins, so "a=1;A=2" keeps a=1. In "{a}}b;c}" the doubled brace stands for one and
    // the semicolon is part of the value, giving "a}b;c". A single closing brace ends the value
    // even without a semicolon: in "A={1}x;B=2" the next key starts at x and runs up to the equals
    // sign, so it is "x;B".
    const Case CASES[] = {
        {L"DSN=a;UID=b", {{L"DSN", L"a"}, {L"UID", L"b"}}, {{L"DSN", L"a"}, {L"UID", L"b"}}, false},
        {L" ;; Driver = {My Driver} ; DSN=x;",
         {{L"Driver", L"My Driver"}, {L"DSN", L"x"}},
         {{L"Driver", L"{My Driver}"}, {L"DSN", L"x"}},
         true},
        {L"Desc={a}}b;c}", {{L"Desc", L"a}b;c"}}, {{L"Desc", L"{a}}b;c}"}}, false},
        // Blanks around a value are not part of it, blanks inside are; braces keep them all.
        {L"A= x y \t;B=2 ", {{L"A", L"x y"}, {L"B", L"2"}}, {{L"A", L"x y"}, {L"B", L"2"}}, false},
        {L"A={ x y } ;B= { 2 }",
         {{L"A", L" x y "}, {L"B", L" 2 "}},
         {{L"A", L"{ x y }"}, {L"B", L"{ 2 }"}},
         false},
        {L"A={1}B=2", {{L"A", L"1"}, {L"B", L"2"}}, {{L"A", L"{1}"}, {L"B", L"2"}}, false},
        {L"A={1}x;B=2", {{L"A", L"1"}, {L"x;B", L"2"}}, {{L"A", L"{1}"}, {L"x;B", L"2"}}, false},
        {L"a=1;A=2", {{L"a", L"1"}}, {{L"a", L"1"}}, false},
        {L"A=", {{L"A", L""}}, {{L"A", L""}}, false},
        {L"A=;", {{L"A", L""}}, {{L"A", L""}}, false},
        {L"A={}", {{L"A", L""}}, {{L"A", L"{}"}}, false},
        {L"dsn=1;driver=2;DSN=3", {{L"driver", L"2"}, {L"dsn", L"1"}},
         {{L"driver", L"2"}, {L"dsn", L"1"}}, false},
        {L"", {}, {}, false},
        // Only the blanks skipped between entries are trimmed from a key.
        {L"A=1;\u2003 =2", {{L"A", L"1"}, {L"\u2003", L"2"}}, {{L"A", L"1"}, {L"\u2003", L"2"}},
         false},
        {L"\x1d;b=H", {{L"\x1d;b", L"H"}}, {{L"\x1d;b", L"H"}}, false},
    };
    for (const Case& c : CASES)
    {
        DSIConnSettingRequestMap settings;
        DSIConnSettingRequestMap asWritten;
        EXPECT_EQ(c.isDriver,
                  ConnectionSettingParser::ParseConnectionString(c.text, settings, asWritten))
            << c.text;
        EXPECT_EQ(c.settings, ToParsedEntries(settings)) << c.text;
        EXPECT_EQ(c.asWritten, ToParsedEntries(asWritten)) << c.text;
    }
}

TEST_F(ConnectionSettingParserTest, MalformedStringsThrowAndKeepEarlierEntries)
{
    const std::wstring longKey(65536, L'k');
    const std::wstring longValue(65536, L'v');
    // In order: an empty key, a key without an equals sign, the same after a good entry, and an
    // unclosed brace. In "{abc}}" the two closing braces read as one literal brace, so that value
    // is unclosed as well. The last three exceed the length limit by one character, for a key, a
    // plain value and a braced value.
    const std::wstring cases[] = {L"=1", L"A", L"A=1;B", L"A={1", L"A={abc}}",
                                  longKey + L"=1", L"A=" + longValue, L"A={" + longValue + L"}"};
    for (const std::wstring& text : cases)
    {
        DSIConnSettingRequestMap settings;
        DSIConnSettingRequestMap asWritten;
        try
        {
            ConnectionSettingParser::ParseConnectionString(text.c_str(), settings, asWritten);
            // Prints the length rather than the text, which can be more than 65536 characters
            // long.
            ADD_FAILURE() << text.size();
        }
        catch (const SupportException& e)
        {
            EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetStateKey());
            EXPECT_EQ(SUPPORT_ERROR, e.GetComponentId());
            EXPECT_EQ(quarn_wstring(L"InvalidConnStr"), e.GetMessageKeyOrText());
        }
    }
    DSIConnSettingRequestMap settings;
    DSIConnSettingRequestMap asWritten;
    // A null string is an error, unlike the empty string, which parses to no entries.
    EXPECT_THROW(ConnectionSettingParser::ParseConnectionString(quarn_wstring(), settings, asWritten),
                 SupportException);
    EXPECT_THROW(ConnectionSettingParser::ParseConnectionString(L"A=1;B", settings, asWritten),
                 SupportException);
    // A was stored before the parser reached the B without an equals sign, and the exception does
    // not take it back.
    EXPECT_EQ((ParsedEntries{{L"A", L"1"}}), ToParsedEntries(settings));
    // Just under the limit still parses.
    const std::wstring longest(65535, L'v');
    EXPECT_NO_THROW(ConnectionSettingParser::ParseConnectionString((L"K=" + longest).c_str(),
                                                                   settings, asWritten));
}

TEST_F(ConnectionSettingParserTest, BuildsWithDriverOrDsnFirst)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* built;
    };
    // The flag returned by the parser decides which key leads. In the second row DSN came before
    // DRIVER, so DSN is moved to the front and the rest stays in key order. In the last row
    // neither key occurs and plain key order remains. Every entry ends with a semicolon.
    const Case CASES[] = {{L"UID=u;DRIVER={d};Host=h", L"DRIVER={d};Host=h;UID=u;"},
                          {L"UID=u;DSN=s;DRIVER={d}", L"DSN=s;DRIVER={d};UID=u;"},
                          {L"B=2;A=1", L"A=1;B=2;"}};
    for (const Case& c : CASES)
    {
        DSIConnSettingRequestMap settings;
        DSIConnSettingRequestMap asWritten;
        const bool isDriver =
            ConnectionSettingParser::ParseConnectionString(c.text, settings, asWritten);
        // Builds from the map as written, since the braces around d would be lost in the decoded
        // one.
        EXPECT_EQ(quarn_wstring(c.built),
                  ConnectionSettingParser::BuildConnectionString(asWritten, isDriver));
    }
    EXPECT_EQ(quarn_wstring(L""),
              ConnectionSettingParser::BuildConnectionString(DSIConnSettingRequestMap(), true));

    // A NUL inside a value keeps the entries after it in the completed string.
    DSIConnSettingRequestMap settings;
    DSIConnSettingRequestMap asWritten;
    // The length is given because a wide string built from a bare pointer would end at the NUL.
    // The text has 11 characters, and 12 in the result with the closing semicolon.
    ConnectionSettingParser::ParseConnectionString(quarn_wstring(std::wstring(L"A={x\0y};B=2", 11)),
                                                   settings, asWritten);
    EXPECT_EQ(quarn_wstring(std::wstring(L"A={x\0y};B=2;", 12)),
              ConnectionSettingParser::BuildConnectionString(asWritten, false));
}

TEST_F(ConnectionSettingParserTest, BrowseConnectForm)
{
    ConnectionSetting uid(SETTING_REQUIRED);
    uid.SetLabel(L"User");
    uid.InsertValue(Variant(L"?"));
    // Left in its default state, which makes it optional and gives it the leading asterisk in the
    // built string. Its null value in the middle is skipped, so the list reads {a,b}.
    ConnectionSetting mode;
    mode.InsertValue(Variant(L"a"));
    mode.InsertValue(Variant());
    mode.InsertValue(Variant(L"b"));
    ConnectionSetting none(SETTING_REQUIRED);
    // A processed setting is written with its first value only and without an asterisk, giving
    // Port=x although it holds x and y.
    ConnectionSetting settled(SETTING_PROCESSED);
    settled.InsertValue(Variant(L"x"));
    settled.InsertValue(Variant(L"y"));
    DSIConnSettingResponseMap map;
    // The map stores addresses of the locals above, so they have to live as long as it is used.
    map[L"UID"] = &uid;
    map[L"Mode"] = &mode;
    EXPECT_EQ(quarn_wstring(L"*Mode={a,b};UID:User=?;"),
              ConnectionSettingParser::BuildConnectionString(map));
    map[L"Zone"] = &none;
    map[L"Port"] = &settled;
    // A single value stands without braces and a label follows the key after a colon, as in
    // UID:User=?. A required setting without values is written as an empty list.
    EXPECT_EQ(quarn_wstring(L"*Mode={a,b};Port=x;UID:User=?;Zone={};"),
              ConnectionSettingParser::BuildConnectionString(map));

    ConnectionSetting target;
    target.SetAllowEmpty(false);
    // Assignment takes over from uid that the setting is required, while target keeps its own
    // refusal of empty values.
    target = uid;
    EXPECT_FALSE(target.AllowsEmpty());
    EXPECT_TRUE(target.IsRequired());
}

TEST_F(ConnectionSettingParserTest, FormatAttrValueQuotesOnlyWhatParsingWouldChange)
{
    // Blanks inside a value stay unquoted, but a blank or tab at either end needs braces because
    // parsing would trim it. A closing brace is doubled within them, so "x}y" becomes "{x}}y}".
    // The empty string stays as it is.
    const std::pair<const wchar_t*, const wchar_t*> CASES[] = {
        {L"abc", L"abc"},      {L"a b", L"a b"},       {L"a;b", L"{a;b}"},
        {L"x}y", L"{x}}y}"},   {L"x?y", L"{x?y}"},     {L" pw", L"{ pw}"},
        {L"\tpw", L"{\tpw}"},  {L"pw ", L"{pw }"},     {L"", L""},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(quarn_wstring(c.second), ConnectionSettingParser::FormatAttrValue(c.first));
    EXPECT_EQ(quarn_wstring(L""), ConnectionSettingParser::FormatAttrValue(quarn_wstring()));
}

// Values made of the special characters and blanks survive quoting, building and parsing.
TEST_F(ConnectionSettingParserTest, QuotedValuesRoundTrip)
{
    // The escape is a tab followed by the letters a and b, so ordinary characters are mixed with
    // the special ones.
    const std::wstring alphabet = L"!()*,;=?@[]{} \tab\u00E9";
    // The fixed seed repeats the same values from run to run, so a failure can be reproduced.
    std::mt19937 random(17);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // Length 0 is included, so empty values are tested along with the others.
    std::uniform_int_distribution<int> length(0, 8);
    for (int round = 0; round < 300; ++round)
    {
        DSIConnSettingRequestMap expected;
        std::wstring text;
        for (int k = 0; k < 4; ++k)
        {
            std::wstring value;
            for (int n = length(random); n > 0; --n)
                value += alphabet[pick(random)];
            // Values with blanks at either end come back whole: they are written in braces.
            const std::wstring key = L"K" + std::to_wstring(k);
            // The expected map receives the raw value, while the text receives the quoted one. The
            // keys K0 to K3 are distinct, so no entry is dropped as a duplicate.
            expected.emplace(key.c_str(), Variant(value.c_str()));
            text += key + L"=" +
                    ConnectionSettingParser::FormatAttrValue(value.c_str()).GetAsPlatformWString() +
                    L";";
        }
        DSIConnSettingRequestMap settings;
        DSIConnSettingRequestMap asWritten;
        ConnectionSettingParser::ParseConnectionString(text.c_str(), settings, asWritten);
        // Compares the decoded map, as the written one still has the braces. Stops at the first
        // round that differs and prints its text.
        ASSERT_EQ(ToParsedEntries(expected), ToParsedEntries(settings)) << std::string(text.begin(), text.end());
    }
}
