// Resolving one setting across the identity file, the connection settings and the driver-wide
// configuration.
#include "IdentityBesideLibrary.h"
#include "RecordingLogger.h"
#include "TempDirectory.h"

#include "DriverSupport/DSConnectionUtils.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnSettingReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using Quarn::DriverSupport::DSConnectionSettingProperties;
using Quarn::DriverSupport::DSConnectionUtils;
using Quarn::DriverSupport::DSSettingAliasMap;
using Quarn::DriverSupport::DSSettingsMap;
using Quarn::Support::quarn_wstring;

namespace {

// Typed as a const char* so that it can stand beside a literal in a braced list, as in {NONE,
// "Alt"}; with a bare nullptr there the element type could not be deduced. In the cases it means
// no alternative key, or a setting that is not found.
const char* const NONE = nullptr;

// Each test calls Prepare first, which puts the driver-wide file and the test's own identity
// document in place, and then reads settings through DSConnectionUtils. gtest makes a new fixture
// object for every test, so the directory and the identity document do not carry over.
class SettingResolution : public ::testing::Test {
protected:
    // in_identity: the identity file's document; the driver-wide configuration is always there.
    void Prepare(const char* in_identity)
    {
        ::setenv("HOME", m_directory.Path().c_str(), 1);
        // HOME, this file name and the environment variable below all point into the same
        // temporary directory, so the outcome does not rest on the home directory of whoever runs
        // the test. The last argument of setenv, 1, replaces what an earlier test left behind.
        Quarn::Support::QuarnSettingReader::SetConfigurationIniFile(quarn_wstring("ds-test.ini"));
        // WideKey is in no other source. Both is also in the identity document or the connection
        // settings of some cases. Empty shows that an empty connection value still hides a filled
        // one here, and WideAlias is reached only as an alias of Wide.
        QuarnTest::WriteFile(m_directory / "ds-test.ini",
                             "[Driver]\nWideKey=wide\nBoth=wide\nEmpty=wide\nWideAlias=aliased\n");
        ::setenv("QUARNQUARNINI", (m_directory / "ds-test.ini").c_str(), 1);
        // The document is known only when the test runs, hence a pointer; the fixture keeps the
        // object so that it lasts through the reads that follow.
        m_identity.reset(new QuarnTest::IdentityBesideLibrary(in_identity));
    }

    // Builds the connection settings of one read from literals. A key given twice would keep its
    // later value, since each entry is assigned through operator[].
    static DSSettingsMap Settings(const std::vector<std::pair<const char*, const char*>>& in_entries)
    {
        DSSettingsMap settings;
        for (const auto& entry : in_entries)
            settings[quarn_wstring(entry.first)] = Quarn::Support::Variant(quarn_wstring(entry.second));
        return settings;
    }

    // Declared before m_identity and so destroyed after it, as members go in reverse order.
    QuarnTest::TempDirectory m_directory;
    // Null until Prepare has run.
    std::unique_ptr<QuarnTest::IdentityBesideLibrary> m_identity;
};

// One row: the flags that choose the sources, the connection settings, the key or keys asked for,
// and the outcome. A new case needs only a new row.
struct ResolutionCase {
    const char* m_name;
    bool m_useDriverWide;
    // Set only in rows that also set m_useDriverWide. It swaps which of the two sources is asked
    // first; the other is still asked when the first has nothing.
    bool m_driverWideFirst;
    bool m_useDriverID;
    std::vector<std::pair<const char*, const char*>> m_settings;
    const char* m_key;
    const char* m_alternativeKey;
    bool m_isRequired;
    // An empty text is not the same as NONE: it means the setting was found and its value is
    // empty.
    const char* m_expected;  // NONE: not found
};

TEST_F(SettingResolution, FollowsTheFlagsSourcesAliasesAndAlternativeKey)
{
    // Both is here and in the driver-wide file, so a case that also adds it to the connection
    // shows which source wins. BlankDid holds one space and is expected back as an empty text,
    // still counted as found.
    Prepare("<r><DidKey>file</DidKey><Both>file</Both><BlankDid> </BlankDid></r>");
    // B stands before C, so with both present A takes the value b. The list is found by the exact
    // spelling of the key: asking for "a" with only B set finds nothing, although a setting stored
    // as "a" does answer a request for "A".
    DSSettingAliasMap aliases;
    aliases[quarn_wstring("A")] = {quarn_wstring("B"), quarn_wstring("C")};
    // WideAlias is only in the driver-wide file, so this entry shows that aliases are tried there
    // as well as in the connection settings.
    aliases[quarn_wstring("Wide")] = {quarn_wstring("WideAlias")};

    // Take "driver-wide first, then connection": Only is missing from the driver-wide file, which
    // is asked first, so the connection gives "conn". In the row before it the flags are the same
    // but Both is in the two places, and the result is "wide". With m_driverWideFirst off, the
    // same Both gives "conn".
    const ResolutionCase cases[] = {
        {"connection value", false, false, false, {{"key", "v"}}, "KEY", NONE, false, "v"},
        {"empty value counts", true, false, false, {{"Empty", ""}}, "Empty", NONE, false, ""},
        {"absent without driver-wide", false, false, false, {}, "WideKey", NONE, false, NONE},
        {"driver-wide after connection", true, false, false, {}, "WideKey", NONE, false, "wide"},
        {"connection before driver-wide", true, false, false, {{"Both", "conn"}}, "Both", NONE, false, "conn"},
        {"driver-wide first", true, true, false, {{"Both", "conn"}}, "Both", NONE, false, "wide"},
        {"driver-wide first, then connection", true, true, false, {{"Only", "conn"}}, "Only", NONE, false, "conn"},
        {"driver-wide alias", true, false, false, {}, "Wide", NONE, false, "aliased"},
        {"identity file is a default", false, false, true, {{"Both", "conn"}}, "Both", NONE, false, "conn"},
        {"identity file alone", false, false, true, {}, "DidKey", NONE, true, "file"},
        {"identity file ignored without flag", false, false, false, {}, "DidKey", NONE, false, NONE},
        {"identity blank is empty", false, false, true, {}, "BlankDid", NONE, false, ""},
        {"identity keys match exactly", false, false, true, {}, "didkey", NONE, false, NONE},
        {"alias matched ignoring case", false, false, false, {{"c", "small c"}}, "A", NONE, false, "small c"},
        {"first alias wins", false, false, false, {{"B", "b"}, {"C", "c"}}, "A", NONE, false, "b"},
        {"key before aliases", false, false, false, {{"a", "a"}, {"B", "b"}}, "A", NONE, false, "a"},
        {"aliases of the key only", false, false, false, {{"B", "b"}}, "a", NONE, false, NONE},
        {"alternative key", false, false, false, {{"Alt", "alt"}}, "Main", "Alt", true, "alt"},
        {"key before alternative", false, false, false, {{"Alt", "alt"}, {"Main", "m"}}, "Main", "Alt", true, "m"},
        {"neither, not required", false, false, false, {}, "Main", "Alt", false, NONE},
    };
    for (const ResolutionCase& c : cases)
    {
        // Built anew for each row because the flags differ. The alias map is shared by all rows,
        // so an alias added to it can change the rows that ask for A or Wide.
        const DSConnectionSettingProperties properties(c.m_useDriverWide, c.m_driverWideFirst,
                                                       aliases, false, c.m_useDriverID);
        // A text that no source holds, so that a miss which wrote to the output would show.
        quarn_wstring value("untouched");
        QuarnTest::RecordingLogger log;
        const bool found = DSConnectionUtils::ReadSetting(
            quarn_wstring(c.m_key), Settings(c.m_settings), value, &log, c.m_isRequired,
            properties, c.m_alternativeKey ? quarn_wstring(c.m_alternativeKey) : quarn_wstring());
        // The return value and the output are compared apart: a setting with an empty value
        // returns true, while a miss returns false and leaves the output as it was.
        EXPECT_EQ(nullptr != c.m_expected, found) << c.m_name;
        EXPECT_EQ(c.m_expected ? c.m_expected : "untouched", value.GetAsUTF8()) << c.m_name;
    }
}

// A required setting that no source holds ends in an exception, not in a false return. Both
// passes, without and with an alternative key, expect the same error, so the message names Main
// even where Alt would have done.
TEST_F(SettingResolution, RequiredSettingErrorNamesThePrimaryKey)
{
    Prepare(nullptr);
    const DSConnectionSettingProperties properties(false, false, DSSettingAliasMap(), false, false);
    for (const char* alternative : {NONE, "Alt"})
    {
        quarn_wstring value;
        try
        {
            // The logger is null here, so logging has to stay optional on the error path too.
            DSConnectionUtils::ReadSetting(quarn_wstring("Main"), DSSettingsMap(), value, nullptr,
                                           true, properties,
                                           alternative ? quarn_wstring(alternative) : quarn_wstring());
            // Reached only when ReadSetting returns instead of throwing. ADD_FAILURE records the
            // failure and lets the loop go on to the other alternative.
            ADD_FAILURE() << "no error";
        }
        catch (const Quarn::Support::ErrorException& e)
        {
            EXPECT_EQ(2, e.GetComponentId());
            EXPECT_EQ("DSIReqSettingNotFound", e.GetMessageKeyOrText().GetAsUTF8());
            // Fatal, unlike the comparisons around it, because the next line indexes the list and
            // must not run when it is empty.
            ASSERT_EQ(1u, e.GetMessageParams().size());
            EXPECT_EQ("Main", e.GetMessageParams()[0].GetAsUTF8());
        }
    }
}

// Pins the wording and order of the debug lines for a read that succeeds through an alias. The
// lines name the alias as the alias map spells it, B, although the connection setting is stored as
// "b".
TEST_F(SettingResolution, LogsEachStepAtDebug)
{
    Prepare(nullptr);
    DSSettingAliasMap aliases;
    aliases[quarn_wstring("A")] = {quarn_wstring("B")};
    // The driver-wide source is on, yet no expected line mentions it: the alias is found in the
    // connection settings, and the search ends there.
    const DSConnectionSettingProperties properties(true, false, aliases, false, false);
    QuarnTest::RecordingLogger log(Quarn::Support::LOG_DEBUG);
    quarn_wstring value;
    EXPECT_TRUE(DSConnectionUtils::ReadSetting(quarn_wstring("A"), Settings({{"b", "x"}}), value,
                                               &log, false, properties, quarn_wstring()));
    const std::vector<std::string> expected = {
        "DEBUG ReadSettingInternal: Reading A from connection string/DSN.",
        "DEBUG ReadConnectionSetting: A not available from connection string/DSN. Trying the aliases if any.",
        "DEBUG ReadConnectionSetting: Attempting to read alias B of A from connection string/DSN.",
        "DEBUG ReadConnectionSetting: Successfully read alias B of A from connection string/DSN.",
    };
    // The whole list is compared, so a missing, extra or reordered line fails. No lock is needed
    // for m_lines, as the one call that logs here has returned.
    EXPECT_EQ(expected, log.m_lines);
}

// WideKey is only in the driver-wide file and the properties leave that source off, so the read
// can succeed only because the identity document switches it on.
TEST_F(SettingResolution, IdentityFileSwitchesDriverWideOnWithExactlyOne)
{
    Prepare("<r><UseDriverWideConfigurations>1</UseDriverWideConfigurations></r>");
    // The identity flag, the last argument, is off as well: it governs whether settings are taken
    // from the identity document, not whether this switch in it is obeyed.
    const DSConnectionSettingProperties properties(false, false, DSSettingAliasMap(), false, false);
    quarn_wstring value;
    EXPECT_TRUE(DSConnectionUtils::ReadSetting(quarn_wstring("WideKey"), DSSettingsMap(), value,
                                               nullptr, false, properties, quarn_wstring()));
    EXPECT_EQ("wide", value.GetAsUTF8());
}

// The same flags and key as in the test above, with another text in the switch. The switch is not
// read like a boolean setting: "True" is a yes in BooleanSettings, but "true" here leaves the
// driver-wide source off.
TEST_F(SettingResolution, IdentityFileTrueDoesNotSwitchDriverWideOn)
{
    Prepare("<r><UseDriverWideConfigurations>true</UseDriverWideConfigurations></r>");
    const DSConnectionSettingProperties properties(false, false, DSSettingAliasMap(), false, false);
    quarn_wstring value;
    EXPECT_FALSE(DSConnectionUtils::ReadSetting(quarn_wstring("WideKey"), DSSettingsMap(), value,
                                                nullptr, false, properties, quarn_wstring()));
}

// The return value says whether the setting is present and the output says what it is; a text that
// is neither yes nor no is an exception. The three parts of the test take these outcomes in turn.
TEST_F(SettingResolution, BooleanSettings)
{
    Prepare(nullptr);
    const DSConnectionSettingProperties properties(false, false, DSSettingAliasMap(), false, false);
    // Letter case and a leading blank do not matter, and an empty text is a present setting that
    // reads as no.
    const struct {
        const char* m_text;
        bool m_expected;
    } cases[] = {{"True", true}, {"TRUE", true}, {"1", true}, {"yes", true},
                 {"on", true},   {"0", false},   {"", false}, {" 1", true}, {"Off", false}};
    for (const auto& c : cases)
    {
        // Starts at the opposite of the expected value, so a read that returns true without
        // storing anything fails. For "Off" it starts as true and has to become false.
        bool value = !c.m_expected;
        // The key is asked for in mixed case and stored in lower case, so these rows also rely on
        // the key lookup ignoring case.
        EXPECT_TRUE(DSConnectionUtils::ReadBooleanSetting(
            quarn_wstring("IgnoreTransactions"), Settings({{"ignoretransactions", c.m_text}}), value,
            false, nullptr, properties, quarn_wstring()));
        EXPECT_EQ(c.m_expected, value) << c.m_text;
    }
    // Neither yes nor no: refused, naming the key.
    bool refused = true;
    try
    {
        DSConnectionUtils::ReadBooleanSetting(quarn_wstring("IgnoreTransactions"),
                                              Settings({{"IgnoreTransactions", "-1"}}), refused,
                                              false, nullptr, properties, quarn_wstring());
        ADD_FAILURE() << "-1 was read";
    }
    catch (const Quarn::Support::ErrorException& error)
    {
        EXPECT_EQ("DSInvalidYesNoValue", error.GetMessageKeyOrText().GetAsUTF8());
        // With an empty list, at() throws and so fails the test, where operator[] would be
        // undefined behaviour.
        EXPECT_EQ("the key IgnoreTransactions", error.GetMessageParams().at(0).GetAsUTF8());
    }
    // It began as true and the text was refused, so the output must be as it was.
    EXPECT_TRUE(refused);
    bool untouched = true;
    EXPECT_FALSE(DSConnectionUtils::ReadBooleanSetting(quarn_wstring("IgnoreTransactions"),
                                                       DSSettingsMap(), untouched, false, nullptr,
                                                       properties, quarn_wstring()));
    // An absent setting leaves the variable alone, so a caller can put its default there
    // beforehand.
    EXPECT_TRUE(untouched);
}

// A number setting: a whole decimal number in its range, blanks around it set aside; anything
// else is refused naming the setting and the value as written, never wrapped or cut.
TEST(WholeNumber, ReadsOnlyWholeNumbersInTheirRange)
{
    // Kept in 64 bits, like the bounds and results of the table, so that a number one past either
    // end can still be told from the end itself.
    const std::int64_t INT32_LOW = std::numeric_limits<std::int32_t>::min();
    const std::int64_t INT32_HIGH = std::numeric_limits<std::int32_t>::max();
    // The three refused rows with a sum beside them would come back as 39863, inside 1 to 65535,
    // if the number were cut to 16, 32 or 64 bits, so the range has to be judged on the number as
    // written. "-0" is read as 0 where the minimum is negative but refused where the minimum is 0,
    // so the sign counts as well as the value. In refused rows m_value has no meaning.
    const struct {
        const char* m_text;
        std::int64_t m_min;
        std::int64_t m_max;
        bool m_isRead;
        std::int64_t m_value;
    } cases[] = {
        {"39863", 1, 65535, true, 39863},
        {" 39863 ", 1, 65535, true, 39863},
        {"+39863", 1, 65535, true, 39863},
        {"65535", 1, 65535, true, 65535},
        {"\t0001\n", 1, 65535, true, 1},
        {"-2147483648", INT32_LOW, INT32_HIGH, true, INT32_LOW},
        {"2147483647", INT32_LOW, INT32_HIGH, true, INT32_HIGH},
        {"-0", INT32_LOW, INT32_HIGH, true, 0},
        {"65536", 1, 65535, false, 0},
        {"105399", 1, 65535, false, 0},  // 39863 + 65536
        {"4295007159", 1, 65535, false, 0},  // 39863 + 2^32
        {"18446744073709591479", 1, 65535, false, 0},  // 39863 + 2^64
        {"0", 1, 65535, false, 0},
        {"-1", 0, 65535, false, 0},
        {"-0", 0, 65535, false, 0},
        {"2147483648", INT32_LOW, INT32_HIGH, false, 0},
        {"-2147483649", INT32_LOW, INT32_HIGH, false, 0},
        {"abc", 1, 65535, false, 0},
        {"", 1, 65535, false, 0},
        {"+", 1, 65535, false, 0},
        {"1 2", 1, 65535, false, 0},
        {"1.0", 1, 65535, false, 0},
        {"0x10", 1, 65535, false, 0},
        {"1e3", 1, 65535, false, 0},
        {"+-3", INT32_LOW, INT32_HIGH, false, 0},
    };
    for (const auto& c : cases)
    {
        try
        {
            const std::int64_t value = DSConnectionUtils::ReadWholeNumber(
                quarn_wstring("the key Port"), c.m_text, c.m_min, c.m_max);
            // A row meant to be refused fails here if it is read; a row meant to be read fails in
            // the handler if it throws.
            EXPECT_TRUE(c.m_isRead) << c.m_text << " read as " << value;
            EXPECT_EQ(c.m_value, value) << c.m_text;
        }
        catch (const Quarn::Support::ErrorException& error)
        {
            EXPECT_FALSE(c.m_isRead) << c.m_text;
            EXPECT_EQ("DSInvalidNumberValue", error.GetMessageKeyOrText().GetAsUTF8());
            std::vector<std::string> params;
            for (const quarn_wstring& param : error.GetMessageParams())
                params.push_back(param.GetAsUTF8());
            // The second parameter is the raw text, blanks included, and the bounds follow in
            // decimal: for "65536" the list is "the key Port", "65536", "1", "65535". The extra
            // parentheses keep the macro from splitting the braced list at its commas.
            EXPECT_EQ((std::vector<std::string>{"the key Port", c.m_text,
                                                std::to_string(c.m_min), std::to_string(c.m_max)}),
                      params);
        }
    }
}

// A word from a list, blanks around it and ASCII letter case set aside; any other text is
// refused naming the setting, the value and the words.
TEST(WordFromAList, ReadsOnlyTheWordsOfTheList)
{
    // Positions in this list are the results, 0 for Direct and 1 for ZooKeeper, so reordering it
    // changes the numbers expected below.
    const std::vector<const char*> words = {"Direct", "ZooKeeper"};
    EXPECT_EQ(0u, DSConnectionUtils::ReadWord(quarn_wstring("the key ConnectionType"), " DIRECT ",
                                              words));
    // FindWord reports a miss as -1, hence the signed comparison; ReadWord reports one by
    // throwing.
    EXPECT_EQ(1, DSConnectionUtils::FindWord("zookeeper", words));
    for (const char* text : {"Direkt", "", "Direct;", "D\xC4\xB0RECT"})
    {
        EXPECT_EQ(-1, DSConnectionUtils::FindWord(text, words)) << text;
        try
        {
            DSConnectionUtils::ReadWord(quarn_wstring("the key ConnectionType"), text, words);
            ADD_FAILURE() << text << " was read";
        }
        catch (const Quarn::Support::ErrorException& error)
        {
            EXPECT_EQ("DSInvalidWordValue", error.GetMessageKeyOrText().GetAsUTF8());
            ASSERT_EQ(3u, error.GetMessageParams().size());
            EXPECT_EQ(text, error.GetMessageParams()[1].GetAsUTF8());
            EXPECT_EQ("Direct or ZooKeeper", error.GetMessageParams()[2].GetAsUTF8());
        }
    }
}

// Order and number count as well as the names, so a password key added to the driver's list has to
// be added here in the same place.
TEST(SettingsToBlur, ListsThePasswordKeys)
{
    // The raw pointer comes with ownership; the unique_ptr deletes the vector whether or not the
    // comparison holds.
    std::unique_ptr<std::vector<std::string>> keys(DSConnectionUtils::GetSettingsToBlur());
    const std::vector<std::string> expected = {"PWD", "PASSWORD", "ProxyPWD", "ClientPrivateKeyPWD",
                                               "KerberosPassword"};
    EXPECT_EQ(expected, *keys);
}

}  // namespace
