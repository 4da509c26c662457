// The common connection: the frame around connecting, resetting and updating settings, the
// identifier limits, the transaction switch and the keys blurred in logs.
#include "ConnectionTestSupport.h"
#include "RecordingLogger.h"

#include "DSI/DSIDriverSingleton.h"
#include "DriverSupport/DSCommonConnection.h"
#include "DriverSupport/DSLogger.h"
#include "DriverSupport/DSLoggerFactory.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Quarn::DSI::DSIConnPropertyKey;
using Quarn::DriverSupport::DSConnectionSettingProperties;
using Quarn::DriverSupport::DSSettingsMap;
using Quarn::Support::DSIConnSettingResponseMap;
using Quarn::Support::quarn_wstring;

namespace {

// A request held in memory, built from key and value pairs. Values are passed on as text, as a
// connection string would give them, so the code under test does its own parsing of numbers and
// switches.
class SettingsRequest : public Quarn::DSI::ConnectionSettingsRequest {
public:
    explicit SettingsRequest(
        std::initializer_list<std::pair<const char*, const char*>> in_entries = {})
    {
        // A key named twice keeps its last value. The virtual call resolves to this class's own
        // override, even inside the constructor.
        for (const auto& entry : in_entries)
            AddOrUpdateConnectionSetting(quarn_wstring(entry.first),
                                         Quarn::Support::Variant(quarn_wstring(entry.second)));
    }
    const DSSettingsMap& GetSettings() const override { return m_settings; }
    void AddOrUpdateConnectionSetting(const quarn_wstring& in_key,
                                      const Quarn::Support::Variant& in_value) override
    {
        m_settings[in_key] = in_value;
    }

private:
    DSSettingsMap m_settings;
};

// Records each step of the frame it sees; its log keeps every line.
class FakeConnection : public Quarn::DriverSupport::DSCommonConnection {
public:
    explicit FakeConnection(Quarn::DSI::IEnvironment* in_environment)
        : DSCommonConnection(in_environment)
    {
    }

    // No test here needs a statement, so a call that does arrive is refused with an exception.
    Quarn::Support::AutoPtr<Quarn::DSI::IStatement> CreateStatement() override
    {
        Quarn::DSI::DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
    }
    // HandleConnect opens nothing, so there is nothing to close.
    void Disconnect() override {}
    // The lines of Connect go to m_log until a test sets m_dsLogger; from then on they go there
    // and m_log receives none of them.
    Quarn::Support::ILogger* GetLog() override
    {
        return m_dsLogger ? static_cast<Quarn::Support::ILogger*>(m_dsLogger.get()) : &m_log;
    }

    std::vector<std::string> WarningLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_log.m_lines)
            if (0 == line.compare(0, 4, "WARN"))
                lines.push_back(line);
        return lines;
    }

    QuarnTest::RecordingLogger m_log;
    // When set, the connection's log, configured by the connection settings.
    std::unique_ptr<Quarn::DriverSupport::DSLogger> m_dsLogger;
    // The hooks in the order they were called. Tests compare the whole list or its last entry, and
    // clear it first when an earlier call must not count.
    std::vector<std::string> m_steps;
    // Makes HandleConnect throw, which stands for a server that cannot be reached.
    bool m_failConnect = false;
    // Set by the driver while connecting, as a driver reporting its own limit would.
    int m_driverCatalogLimit = -1;

protected:
    // Like the Read overrides below, this notes its step and then runs the base code, so the order
    // is observed without changing what the connection does.
    Quarn::Support::AutoPtr<DSConnectionSettingProperties> GetConnectionSettingProperties(
        const DSSettingsMap& in_settings) override
    {
        m_steps.push_back("properties");
        return DSCommonConnection::GetConnectionSettingProperties(in_settings);
    }
    Quarn::DriverSupport::DSLogger* GetDSLogger() override
    {
        // The step records whether anything had been logged when the logger was asked for. That
        // puts the order of two different things, configuring the log and writing to it, into one
        // list that a test can compare.
        m_steps.push_back(m_log.m_lines.empty() ? "logger, nothing logged" : "logger, too late");
        // Null unless a test has set m_dsLogger, so connecting has to work without such a logger.
        return m_dsLogger.get();
    }
    void HandleConnect(const DSSettingsMap&) override
    {
        m_steps.push_back("HandleConnect");
        // A negative value means that the driver reports no limit. Otherwise the property is set
        // while connecting, before the limits from the settings are applied over it.
        if (m_driverCatalogLimit >= 0)
            SetProperty(Quarn::DSI::DSI_CONN_MAX_CATALOG_NAME_LEN,
                        Quarn::Support::AttributeData::MakeNewUInt16AttributeData(
                            static_cast<std::uint16_t>(m_driverCatalogLimit)));
        // Thrown last, so the step and a driver limit are already in place when the connect fails.
        if (m_failConnect)
            throw std::runtime_error("no server");
    }
    void HandleDoReset() override { m_steps.push_back("HandleDoReset"); }
    void HandleUpdateConnectionSettings(const DSSettingsMap&,
                                        DSIConnSettingResponseMap& io_response) override
    {
        // The count shows what the base class had put into the response before it called this
        // hook.
        m_steps.push_back("HandleUpdateConnectionSettings with " +
                          std::to_string(io_response.size()) + " entries");
    }
    void ReadIgnoreTransactions(const DSSettingsMap& in_settings,
                                const DSConnectionSettingProperties& in_properties) override
    {
        m_steps.push_back("IgnoreTransactions");
        DSCommonConnection::ReadIgnoreTransactions(in_settings, in_properties);
    }
    void ReadMaxCatalogNameLen(const DSSettingsMap& in_settings,
                               const DSConnectionSettingProperties& in_properties) override
    {
        m_steps.push_back("catalog");
        DSCommonConnection::ReadMaxCatalogNameLen(in_settings, in_properties);
    }
    void ReadMaxColumnNameLen(const DSSettingsMap& in_settings,
                              const DSConnectionSettingProperties& in_properties) override
    {
        m_steps.push_back("column");
        DSCommonConnection::ReadMaxColumnNameLen(in_settings, in_properties);
    }
    void ReadMaxSchemaNameLen(const DSSettingsMap& in_settings,
                              const DSConnectionSettingProperties& in_properties) override
    {
        m_steps.push_back("schema");
        DSCommonConnection::ReadMaxSchemaNameLen(in_settings, in_properties);
    }
    void ReadMaxTableNameLen(const DSSettingsMap& in_settings,
                             const DSConnectionSettingProperties& in_properties) override
    {
        m_steps.push_back("table");
        DSCommonConnection::ReadMaxTableNameLen(in_settings, in_properties);
    }
    // Reached both from Connect, after HandleConnect, and from Reset, after HandleDoReset. The
    // spelling of the name is the base class's, and the override has to keep it.
    void SetIdentiferMaxNameLenProperies() override
    {
        m_steps.push_back("apply limits");
        DSCommonConnection::SetIdentiferMaxNameLenProperies();
    }
};

// A registered driver whose messages give the warnings their English error text.
class CommonConnection : public ::testing::Test {
protected:
    // The comma expression runs UseSettings and yields true. Members are built in the order of
    // their declaration, so m_directory exists by then and m_driver does not yet. Moving m_ready
    // in the class would change when the settings are read.
    CommonConnection()
        : m_ready((DSICoreTest::UseSettings(m_directory, "ErrorMessagesPath=" QUARN_MESSAGES_DIR),
                   true)),
          m_environment(&m_driver)
    {
        // Registered in the constructor's body, when the driver and the environment are complete.
        Quarn::DSI::DSIDriverSingleton::SetDSIDriver(&m_driver);
    }
    // The destructor's body runs before the members are destroyed, so the singleton does not keep
    // pointing to a driver that is gone.
    ~CommonConnection() override { Quarn::DSI::DSIDriverSingleton::SetDSIDriver(nullptr); }

    std::uint16_t Limit(FakeConnection& in_connection, DSIConnPropertyKey in_key)
    {
        // Limits are held as 16-bit properties, whose greatest value is 65535.
        return in_connection.GetProperty(in_key)->GetUInt16Value();
    }

    DSICoreTest::TempDir m_directory;
    // The settings first: reading them again drops every listener of the driver's messages.
    bool m_ready;
    DSICoreTest::TestDriver m_driver;
    DSICoreTest::TestEnvironment m_environment;
};

TEST_F(CommonConnection, ConnectReadsTheSettingsBeforeTheDriverAndAppliesTheLimitsAfter)
{
    FakeConnection connection(&m_environment);
    connection.Connect(SettingsRequest());
    // The whole list is compared, so a step that is added, lost or called twice fails the test
    // just as a changed order does.
    const std::vector<std::string> expected = {
        "logger, nothing logged", "properties", "catalog", "column", "schema", "table",
        "IgnoreTransactions", "HandleConnect", "apply limits"};
    EXPECT_EQ(expected, connection.m_steps);
    EXPECT_EQ("TRACE Connect: +++++ enter +++++", connection.m_log.m_lines.at(0));

    FakeConnection failing(&m_environment);
    failing.m_failConnect = true;
    // The value before connecting is taken as the reference, so the test does not depend on what
    // the default is.
    const std::uint16_t before = Limit(failing, Quarn::DSI::DSI_CONN_MAX_CATALOG_NAME_LEN);
    // The 30 is read before the driver connects but applied after it. When HandleConnect throws,
    // "apply limits" is not reached and the property keeps its earlier value.
    EXPECT_THROW(failing.Connect(SettingsRequest({{"MaxCatalogNameLen", "30"}})),
                 std::runtime_error);
    EXPECT_EQ("HandleConnect", failing.m_steps.back());
    EXPECT_EQ(before, Limit(failing, Quarn::DSI::DSI_CONN_MAX_CATALOG_NAME_LEN));
}

// The settings configure the connection's log before Connect writes its first line.
TEST_F(CommonConnection, SettingsConfigureTheLogBeforeConnectLogs)
{
    FakeConnection connection(&m_environment);
    // The connection owns this logger from here on, and both GetLog and GetDSLogger hand it out.
    connection.m_dsLogger.reset(
        Quarn::DriverSupport::DSLoggerFactory::CreateLogger(quarn_wstring("fake_connection.log")));
    // Until Connect reads "LogLevel", the settings file leaves the log switched off.
    const std::string directory = m_directory.Path();
    connection.Connect(SettingsRequest({{"LogLevel", "TRACE"}, {"LogPath", directory.c_str()}}));
    EXPECT_EQ(Quarn::Support::LOG_TRACE, connection.m_dsLogger->GetLogLevel());
    // The logger is destroyed before the file is read, so nothing is still waiting to be written.
    connection.m_dsLogger.reset();

    // The file name is appended directly, so the directory's path has to end in a separator.
    std::ifstream file(directory + "fake_connection.log");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("Connect: +++++ enter +++++")) << text.str();
}

// A later connect whose keys name no level, or one that is empty or unknown, logs as the
// settings file says: the earlier connect's level and folder are not kept.
TEST_F(CommonConnection, ALaterConnectWithoutALogLevelLogsAsTheSettingsFileSays)
{
    FakeConnection connection(&m_environment);
    connection.m_dsLogger.reset(
        Quarn::DriverSupport::DSLoggerFactory::CreateLogger(quarn_wstring("fake_connection.log")));
    // The level before any connect is the reference for each round, whatever the settings file
    // makes it.
    const Quarn::Support::LogLevel asMade = connection.m_dsLogger->GetLogLevel();
    const std::string directory = m_directory.Path();
    const std::string file = directory + "fake_connection.log";
    // The null pointer stands for a request without the key, which is not the same as a key with
    // an empty value.
    const char* const levels[] = {nullptr, "", "chatty"};
    // The rounds share one connection object. Each raises the level to TRACE first, so there is an
    // earlier level that could wrongly be kept.
    for (const char* level : levels)
    {
        const char* name = level ? level : "<absent>";
        connection.Connect(
            SettingsRequest({{"LogLevel", "TRACE"}, {"LogPath", directory.c_str()}}));
        // An ASSERT, because the rest of the round would prove nothing if the level had not been
        // raised.
        ASSERT_EQ(Quarn::Support::LOG_TRACE, connection.m_dsLogger->GetLogLevel());
        // The size is taken between the two connects. If it is unchanged afterwards, the second
        // connect wrote nothing to the first one's file.
        const auto written = std::filesystem::file_size(file);
        connection.Connect(level ? SettingsRequest({{"LogLevel", level}}) : SettingsRequest());
        EXPECT_EQ(asMade, connection.m_dsLogger->GetLogLevel()) << name;
        EXPECT_EQ(written, std::filesystem::file_size(file)) << name;
    }
}

TEST_F(CommonConnection, EachLimitReachesItsProperty)
{
    // The keys are written in differing case on purpose: they must be recognised in each of these
    // forms.
    const struct {
        const char* m_key;
        DSIConnPropertyKey m_property;
    } limits[] = {
        {"MaxCatalogNameLen", Quarn::DSI::DSI_CONN_MAX_CATALOG_NAME_LEN},
        {"maxschemanamelen", Quarn::DSI::DSI_CONN_MAX_SCHEMA_NAME_LEN},
        {"MaxTableNameLen", Quarn::DSI::DSI_CONN_MAX_TABLE_NAME_LEN},
        {"MAXCOLUMNNAMELEN", Quarn::DSI::DSI_CONN_MAX_COLUMN_NAME_LEN},
    };
    for (const auto& limit : limits)
    {
        FakeConnection connection(&m_environment);
        connection.Connect(SettingsRequest({{limit.m_key, "17"}}));
        // Both loops refer to the same array, so equal addresses mean the same limit. The property
        // must be 17 for the key that was given and something else for the others, which catches a
        // key wired to the wrong property. This relies on 17 not being a default.
        for (const auto& other : limits)
            EXPECT_EQ(&other == &limit, 17 == Limit(connection, other.m_property))
                << limit.m_key << " -> " << other.m_key;
    }
}

// A limit is a whole number from 0 to 65535, blanks around it ignored; any other value is
// refused before the driver connects, naming the key and the value; an empty one gives no word.
TEST_F(CommonConnection, LimitsThatAreNoLengthAreRefusedNamingTheKey)
{
    // Both marks are negative, so they cannot be mistaken for an expected length.
    const int REFUSED = -1;
    const int UNCHANGED = -2;
    // The refused values include those a careless conversion would let through: 65536 would become
    // 0 in 16 bits, 99999999999999999999 does not fit in 64 bits, and "1e3" and "0x10" begin with
    // valid digits. "-0" is refused for its sign, though "+40" is accepted.
    const struct {
        const char* m_value;
        int m_expected;
    } cases[] = {
        {"0", 0},
        {"+40", 40},
        {"65535", 65535},
        {"00012", 12},
        {" 12", 12},
        {"12 ", 12},
        {"", UNCHANGED},
        {" ", UNCHANGED},
        {"65536", REFUSED},
        {"99999999999999999999", REFUSED},
        {"-1", REFUSED},
        {"-0", REFUSED},
        {"+", REFUSED},
        {"1e3", REFUSED},
        {"0x10", REFUSED},
    };
    for (const auto& c : cases)
    {
        // A new connection for each value, so neither the limit nor the steps of one value reach
        // the next.
        FakeConnection connection(&m_environment);
        const std::uint16_t before = Limit(connection, Quarn::DSI::DSI_CONN_MAX_TABLE_NAME_LEN);
        // CatchError turns the exception into a value, so accepted and refused inputs can share
        // the checks that follow.
        const DSICoreTest::ThrownError error = DSICoreTest::CatchError(
            [&] { connection.Connect(SettingsRequest({{"MaxTableNameLen", c.m_value}})); });
        const std::uint16_t after = Limit(connection, Quarn::DSI::DSI_CONN_MAX_TABLE_NAME_LEN);
        EXPECT_EQ(REFUSED == c.m_expected, error.m_thrown) << c.m_value;
        if (REFUSED != c.m_expected)
        {
            EXPECT_EQ((UNCHANGED == c.m_expected) ? before : c.m_expected, after) << c.m_value;
            continue;
        }
        EXPECT_EQ("DSInvalidNumberValue", error.m_key) << c.m_value;
        // The value is reported exactly as it was given, followed by the bounds. The extra
        // parentheses keep the macro from splitting its arguments at the commas inside the braces.
        EXPECT_EQ((std::vector<std::string>{"the key MaxTableNameLen", c.m_value, "0", "65535"}),
                  error.m_params);
        EXPECT_EQ(before, after) << c.m_value;
        // Not finding the step proves that the refusal came before the driver was asked to
        // connect.
        EXPECT_EQ(connection.m_steps.end(), std::find(connection.m_steps.begin(),
                                                      connection.m_steps.end(), "HandleConnect"))
            << c.m_value;
    }
}

TEST_F(CommonConnection, SettingsLimitWinsOverTheDriverAndSurvivesReset)
{
    FakeConnection connection(&m_environment);
    const std::uint16_t catalogDefault =
        Limit(connection, Quarn::DSI::DSI_CONN_MAX_CATALOG_NAME_LEN);
    const std::uint16_t tableDefault = Limit(connection, Quarn::DSI::DSI_CONN_MAX_TABLE_NAME_LEN);
    // The driver sets 99 during HandleConnect, and the 30 from the settings is applied afterwards
    // and replaces it.
    connection.m_driverCatalogLimit = 99;
    connection.Connect(SettingsRequest({{"MaxCatalogNameLen", "30"}}));
    EXPECT_EQ(30, Limit(connection, Quarn::DSI::DSI_CONN_MAX_CATALOG_NAME_LEN));
    // Stands for a property changed after connecting. Reset must put back the 30 from the
    // settings, not leave the 5.
    connection.SetProperty(Quarn::DSI::DSI_CONN_MAX_CATALOG_NAME_LEN,
                           Quarn::Support::AttributeData::MakeNewUInt16AttributeData(5));
    connection.Reset();
    EXPECT_EQ(30, Limit(connection, Quarn::DSI::DSI_CONN_MAX_CATALOG_NAME_LEN));

    // A later connect reads its own keys alone: an empty value gives no word, and the limit is
    // the default, as on a new connection, not the earlier connect's or its driver's.
    connection.m_driverCatalogLimit = -1;
    // The same object connects again. The catalog limit must be neither 30 nor 99 now, while the
    // schema limit of 8 is there to show that this connect's own keys are read.
    connection.Connect(SettingsRequest({{"MaxCatalogNameLen", ""}, {"MaxSchemaNameLen", "8"}}));
    EXPECT_EQ(catalogDefault, Limit(connection, Quarn::DSI::DSI_CONN_MAX_CATALOG_NAME_LEN));

    // No key was given for this limit, so Reset has no value from the settings to put back in
    // place of the 7.
    connection.SetProperty(Quarn::DSI::DSI_CONN_MAX_TABLE_NAME_LEN,
                           Quarn::Support::AttributeData::MakeNewUInt16AttributeData(7));
    // Cleared so that the next comparison sees the steps of Reset alone.
    connection.m_steps.clear();
    connection.Reset();
    // Reset does not read the settings again: it lets the driver reset first and then applies the
    // limits already known.
    EXPECT_EQ((std::vector<std::string>{"HandleDoReset", "apply limits"}), connection.m_steps);
    EXPECT_EQ(catalogDefault, Limit(connection, Quarn::DSI::DSI_CONN_MAX_CATALOG_NAME_LEN));
    EXPECT_EQ(8, Limit(connection, Quarn::DSI::DSI_CONN_MAX_SCHEMA_NAME_LEN));
    // Not given: back to the default.
    EXPECT_EQ(tableDefault, Limit(connection, Quarn::DSI::DSI_CONN_MAX_TABLE_NAME_LEN));
}

TEST_F(CommonConnection, IgnoredTransactionsDoNothing)
{
    // The values cover several words for "on", in differing case and with blanks around them. An
    // empty value counts as off, as an absent key does.
    const struct {
        const char* m_value;  // null: not given
        bool m_ignored;
    } cases[] = {{"TRUE", true}, {"1", true},  {"true", true}, {"yes", true},
                 {" On ", true}, {"0", false}, {"no", false},  {"", false}, {nullptr, false}};
    for (const auto& c : cases)
    {
        const char* name = c.m_value ? c.m_value : "<absent>";
        FakeConnection connection(&m_environment);
        connection.Connect(c.m_value ? SettingsRequest({{"IgnoreTransactions", c.m_value}})
                                     : SettingsRequest());
        EXPECT_EQ(c.m_ignored, connection.IsTransactionIgnored()) << name;
        // The three calls go through the same check by pointer to member. With the switch on they
        // return quietly; with it off each must report that the function is not supported.
        for (void (FakeConnection::*call)() : {&FakeConnection::BeginTransaction,
                                               &FakeConnection::Commit,
                                               &FakeConnection::Rollback})
        {
            const DSICoreTest::ThrownError error =
                DSICoreTest::CatchError([&] { (connection.*call)(); });
            EXPECT_EQ(!c.m_ignored, error.m_thrown) << name;
            if (error.m_thrown)
            {
                EXPECT_EQ("FuncNotSupported", error.m_key) << name;
            }
        }
    }
}

TEST_F(CommonConnection, AbsentSettingsAreReportedAsOptionalAcceptingEmpty)
{
    FakeConnection connection(&m_environment);
    DSIConnSettingResponseMap response;
    // UID is present but is not a key this class reads, so it must not keep the others from being
    // reported.
    connection.UpdateConnectionSettings(SettingsRequest({{"UID", "u"}}), response);
    std::vector<std::string> keys;
    for (const auto& entry : response)
    {
        keys.push_back(entry.first.GetAsUTF8());
        EXPECT_TRUE(entry.second->IsOptional()) << keys.back();
        EXPECT_TRUE(entry.second->AllowsEmpty()) << keys.back();
        // The response map holds plain pointers, so the caller has to delete each entry.
        delete entry.second;
    }
    const std::vector<std::string> expected = {"IgnoreTransactions", "MaxCatalogNameLen",
                                               "MaxColumnNameLen", "MaxSchemaNameLen",
                                               "MaxTableNameLen"};
    EXPECT_EQ(expected, keys);
    // The hook saw 5 entries, so the base class fills in its own keys before the driver adds to
    // the response.
    EXPECT_EQ("HandleUpdateConnectionSettings with 5 entries", connection.m_steps.back());

    // Given, even empty: nothing to report.
    DSIConnSettingResponseMap none;
    // What matters here is that a key is present, not what it holds: "x" is no length, yet it is
    // not reported. The lower-case key counts as given too.
    connection.UpdateConnectionSettings(
        SettingsRequest({{"maxcatalognamelen", ""}, {"MaxColumnNameLen", "1"},
                         {"MaxSchemaNameLen", "x"}, {"MaxTableNameLen", ""},
                         {"IgnoreTransactions", ""}}),
        none);
    EXPECT_TRUE(none.empty());
}

// A plain TEST without the fixture, whose constructor would read settings before the locale below
// is set. The directory, driver and environment are therefore made by hand further down.
TEST(CommonConnectionKeys, PasswordKeysAreSensitiveInAnyCaseAndLocale)
{
    // Before anything compares keys: the process keeps the folding of the first locale it sees.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // In Turkish, "I" and "i" are different letters, so this comparison must report a difference.
    // If it does not, Turkish folding is not in force and the cases below would pass without
    // proving anything.
    ASSERT_NE(0, quarn_wstring("I").Compare(quarn_wstring("i"), quarn_wstring::CI_BEHAVIOUR_LOCALE));

    DSICoreTest::TempDir directory;
    DSICoreTest::UseSettings(directory, "");
    DSICoreTest::TestDriver driver;
    DSICoreTest::TestEnvironment environment(&driver);
    FakeConnection connection(&environment);
    // "CLIENTPRIVATEKEYPWD" and its lower-case form differ in the letter I, so both are recognised
    // only if the comparison does not follow the locale. "PWDX" shows that beginning with a
    // sensitive key is not enough.
    const struct {
        const char* m_key;
        bool m_sensitive;
    } cases[] = {
        {"kerberospassword", true}, {"PWD", true},   {"password", true},
        {"ProxyPwd", true},         {"CLIENTPRIVATEKEYPWD", true},
        {"clientprivatekeypwd", true}, {"User", false}, {"PWDX", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m_sensitive, connection.IsSensitiveAttribute(quarn_wstring(c.m_key))) << c.m_key;
}

}  // namespace
