// Connections of the ODBC layer over a scripted DSI connection: which settings it still needs,
// how its connect ends, whether it can prompt, and how its transactions go; plus an environment
// with a private odbc.ini read through unixODBC's installer.
#ifndef QUARN_TESTS_ODBC_CONNECTIONTESTSUPPORT_H
#define QUARN_TESTS_ODBC_CONNECTIONTESTSUPPORT_H

#include "DriverFixture.h"
#include "LibraryPath.h"

#include "Attributes/ConnectionAttributes.h"
#include "Connection/Connection.h"
#include "Connection/ConnectionState.h"
#include "Connection/ODBCIniReader.h"
#include "DSI/DSIConnection.h"
#include "DSI/DSIPropertyUtilities.h"
#include "DSI/IStatement.h"
#include "DSI/ITransactionStateListener.h"
#include "Support/ConnectionSetting.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace Quarn {
namespace ODBCTest {

// How the next scripted DSI connections behave.
struct ConnectionScript {
    // CONNECT_AUTH_FAILS and CONNECT_THROWS leave Connect by an exception. CONNECT_POSTS_ERROR
    // only posts an error on the warning listener and returns normally, so the layer above has to
    // notice the posted record.
    enum ConnectOutcome { CONNECT_OK, CONNECT_AUTH_FAILS, CONNECT_POSTS_ERROR, CONNECT_THROWS };

    // Reported as required (or optional) while absent or empty.
    std::vector<std::string> m_required;
    std::vector<std::string> m_optional;
    // A key whose presence makes the settings check post 01S00.
    std::string m_invalidKey;
    // CanPrompt answers with this whatever the request holds.
    bool m_canPrompt = true;
    // PromptDialog: false refuses; true fills every required key with "prompted".
    bool m_promptAnswers = false;
    ConnectOutcome m_connect = CONNECT_OK;
    // Published as a property by the constructor. For support to be absent before the first
    // connect, a script with m_transactionsAfterConnect has to set this to false as well, or
    // DSI_TC_ALL stands from the start.
    bool m_supportsTransactions = true;
    // The data source reports transaction support only once connected.
    bool m_transactionsAfterConnect = false;
    bool m_multipleTransactions = false;
    // Read at each call, as m_failCommit is, so a test may switch it on a live connection through
    // Scripted().
    bool m_failBegin = false;
    bool m_failCommit = false;
    // One flag for both ends of a transaction: it sets the commit and the rollback behaviour
    // alike.
    bool m_preserveCursors = false;
};

// Plays the data source from its own copy of the script, taken at construction. A later change to
// NextScript() does not reach it; a test changes m_script through Scripted() instead. The counters
// and m_connected record what the ODBC layer called.
class ScriptedConnection : public DSI::DSIConnection {
public:
    ScriptedConnection(DSI::IEnvironment* in_environment, const ConnectionScript& in_script)
        : DSI::DSIConnection(in_environment), m_script(in_script)
    {
        // Reads m_script, which the initialiser list has filled by now.
        ApplyProperties();
    }

    // Turns the script's transaction and cursor flags into connection properties. They are not
    // looked at again here, so a test that changes them in m_script later has to call this once
    // more.
    void ApplyProperties()
    {
        DSI::DSIPropertyUtilities::SetTransactionSupport(
            this, m_script.m_supportsTransactions ? DSI::DSI_TC_ALL : DSI::DSI_TC_NONE);
        DSI::DSIPropertyUtilities::SetReadOnly(this, false);
        SetProperty(DSI::DSI_CONN_MULTIPLE_ACTIVE_TXN,
                    Support::AttributeData::MakeNewWStringAttributeData(
                        Support::quarn_wstring(m_script.m_multipleTransactions ? L"Y" : L"N")));
        const std::uint16_t behaviour = m_script.m_preserveCursors ? SQL_CB_PRESERVE : SQL_CB_CLOSE;
        SetProperty(DSI::DSI_CONN_CURSOR_COMMIT_BEHAVIOR,
                    Support::AttributeData::MakeNewUInt16AttributeData(behaviour));
        SetProperty(DSI::DSI_CONN_CURSOR_ROLLBACK_BEHAVIOR,
                    Support::AttributeData::MakeNewUInt16AttributeData(behaviour));
    }

    Support::AutoPtr<DSI::IStatement> CreateStatement() override
    {
        return MakeTestStatement(this);
    }

    void UpdateConnectionSettings(const Support::DSIConnSettingRequestMap& in_settings,
                                  Support::DSIConnSettingResponseMap& out_settings) override
    {
        ++m_updates;
        // Only the presence of the key counts, not its value. The warning does not end the check:
        // missing settings are still reported below.
        if (!m_script.m_invalidKey.empty() &&
            in_settings.count(Support::quarn_wstring(m_script.m_invalidKey)))
            GetWarningListener()->PostWarning(
                Support::DIAG_INVALID_CONN_STR_ATTR, Support::ODBC_ERROR, L"GenErr1",
                std::vector<Support::quarn_wstring>{L"invalid attribute"}, -1, -1);
        Report(in_settings, m_script.m_required, Support::SETTING_REQUIRED, out_settings);
        // Runs second, so a key listed as both required and optional ends up optional: Report
        // replaces the entry made just before.
        Report(in_settings, m_script.m_optional, Support::SETTING_OPTIONAL, out_settings);
    }

    bool CanPrompt(const DSI::ConnectionSettingsRequest&) override { return m_script.m_canPrompt; }

    bool PromptDialog(Support::DSIConnSettingResponseMap& in_required,
                      Support::DSIConnSettingRequestMap& io_settings, void*,
                      DSI::PromptType) override
    {
        // Counted before the refusal, so a refused prompt counts too.
        ++m_prompts;
        if (!m_script.m_promptAnswers)
            return false;
        // Optional entries stay unfilled. With Role required, io_settings gains Role=prompted, and
        // a settings check given that map no longer reports Role as missing.
        for (const auto& entry : in_required)
            if (entry.second->IsRequired())
                io_settings[entry.first] = Support::Variant(Support::quarn_wstring(L"prompted"));
        return true;
    }

    void Connect(const Support::DSIConnSettingRequestMap& in_settings) override
    {
        // Recorded before the outcome is chosen, so failed attempts are kept too and the size is
        // the number of connects tried.
        m_connected.push_back(in_settings);
        switch (m_script.m_connect)
        {
            case ConnectionScript::CONNECT_AUTH_FAILS:
                throw Support::ErrorException(Support::DIAG_INVALID_AUTH_SPEC, Support::ODBC_ERROR,
                                              L"GenErr1",
                                              std::vector<Support::quarn_wstring>{L"bad password"});
            case ConnectionScript::CONNECT_POSTS_ERROR:
                GetWarningListener()->PostError(
                    Support::DIAG_UNABLE_TO_CONNECT, Support::ODBC_ERROR, L"GenErr1",
                    std::vector<Support::quarn_wstring>{L"server said no"}, -1, -1);
                // Leaves the switch, not the method: after a posted error the transaction support
                // and m_dsn are still updated, while the throwing outcomes skip both.
                break;
            case ConnectionScript::CONNECT_THROWS:
                throw Support::ErrorException(Support::DIAG_COMM_LINK_FAILURE, Support::ODBC_ERROR,
                                              L"GenErr1",
                                              std::vector<Support::quarn_wstring>{L"link down"});
            default:
                break;
        }
        if (m_script.m_transactionsAfterConnect)
            DSI::DSIPropertyUtilities::SetTransactionSupport(this, DSI::DSI_TC_ALL);
        auto dsn = in_settings.find(Support::quarn_wstring(L"DSN"));
        // A connect without a DSN key, such as one by DRIVER alone, clears the name left by an
        // earlier connect.
        m_dsn = (in_settings.end() == dsn) ? Support::quarn_wstring(L"") : dsn->second.GetWStringValue();
    }

    const Support::quarn_wstring& GetDataSourceName() override { return m_dsn; }

    void Disconnect() override
    {
        ++m_disconnects;
        // Takes back what Connect announced, so that a reconnect finds the support missing again
        // until it is connected.
        if (m_script.m_transactionsAfterConnect)
            DSI::DSIPropertyUtilities::SetTransactionSupport(this, DSI::DSI_TC_NONE);
    }

    void RegisterTransactionStateListener(DSI::ITransactionStateListener* in_listener) override
    {
        // Kept so that a test can report a transaction the data source began by itself, as by
        // m_listener->NotifyBegin(). The pointer is borrowed; nothing here deletes it.
        m_listener = in_listener;
        DSI::DSIConnection::RegisterTransactionStateListener(in_listener);
    }

    void BeginTransaction() override
    {
        // Counts attempts, not successes: a refused begin raises it as well.
        ++m_begins;
        if (m_script.m_failBegin)
            throw Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                                          L"GenErr1",
                                          std::vector<Support::quarn_wstring>{L"begin refused"});
    }

    void Commit() override
    {
        // Counted before the scripted failure, so a test can tell a commit that was refused from
        // one that was never sent.
        ++m_commits;
        if (m_script.m_failCommit)
            throw Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                                          L"GenErr1",
                                          std::vector<Support::quarn_wstring>{L"commit refused"});
    }

    // Has no scripted failure, so a test can still end its transaction by a rollback after a
    // refused commit.
    void Rollback() override { ++m_rollbacks; }

    ConnectionScript m_script;
    std::vector<Support::DSIConnSettingRequestMap> m_connected;
    DSI::ITransactionStateListener* m_listener = nullptr;
    Support::quarn_wstring m_dsn{L""};
    int m_updates = 0;
    int m_prompts = 0;
    int m_disconnects = 0;
    int m_begins = 0;
    int m_commits = 0;
    int m_rollbacks = 0;

protected:
    void DoReset() override {}

private:
    // Adds an entry for each key that is absent or empty. For the key Role, settings of Host=h or
    // an empty Role report it, while Role=r does not.
    static void Report(const Support::DSIConnSettingRequestMap& in_settings,
                       const std::vector<std::string>& in_keys,
                       Support::ConnectionSettingStatus in_status,
                       Support::DSIConnSettingResponseMap& out_settings)
    {
        for (const std::string& key : in_keys)
        {
            const Support::quarn_wstring name(key);
            auto given = in_settings.find(name);
            if ((in_settings.end() != given) && !given->second.GetWStringValue().IsEmpty())
                continue;
            Support::ConnectionSetting* setting = new Support::ConnectionSetting(in_status);
            setting->SetLabel(name);
            setting->InsertValue(Support::Variant(Support::quarn_wstring(L"?")));
            // The map holds raw pointers, so the setting being replaced must be deleted first. For
            // a new name operator[] inserts null, and deleting null does nothing.
            delete out_settings[name];
            out_settings[name] = setting;
        }
    }
};

// The script the next connection takes.
inline ConnectionScript& NextScript()
{
    // A static in an inline function is one object for the whole program, so the test files and
    // the fixture's factory see the same script.
    static ConnectionScript s_script;
    return s_script;
}

// Wide text of the tests, 16-bit as unixODBC's SQLWCHAR.
inline std::vector<SQLWCHAR> W(const std::string& in_text)
{
    // Widens char by char without decoding, so the text has to be ASCII.
    std::vector<SQLWCHAR> text(in_text.begin(), in_text.end());
    // Callers pass SQL_NTS as the length, which needs this terminator.
    text.push_back(0);
    return text;
}

// Cuts each unit to one char, so it suits ASCII only, and it stops at the first zero, which the
// buffer must contain.
inline std::string Narrow(const SQLWCHAR* in_text)
{
    std::string text;
    for (; *in_text; ++in_text)
        text += static_cast<char>(*in_text);
    return text;
}

// Order matters to a subclass: m_encoding and m_installer have to be set before this SetUp, which
// writes them into the settings, and NextScript() after it, because it resets the script.
class ConnectionFixture : public DriverFixture {
protected:
    void SetUp() override
    {
        // The handle is never closed, so this library stays loaded across the unload in each
        // TearDown. Being static, it is opened once per process; a failed open is ignored here.
        static void* const s_keptLoaded = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        (void)s_keptLoaded;
        NextScript() = ConnectionScript();
        WriteOdbcIni("[Sales]\nHost=sales.example.org\nUID=ini-user\nPWD=ini-secret\nPort=31010\n"
                     "[ODBC]\nTrace=No\n");
        // An absolute path is taken as it stands; a bare library name is looked up first.
        const std::string installer =
            ('/' == m_installer[0]) ? m_installer : QuarnTest::LibraryPath(m_installer);
        Settings("DriverManagerEncoding=" + m_encoding + "\nODBCInstLib=" + installer + "\n");
        // NextScript() is read when a connection is made, not now, so each connection takes the
        // script as it stands at that moment.
        g_knobs.m_makeConnection = [](DSI::IEnvironment* in_environment) -> DSI::IConnection* {
            return new ScriptedConnection(in_environment, NextScript());
        };
        m_envHandle = AllocEnvOrFail();
        m_env = Env(m_envHandle);
        // ODBC refuses to allocate a connection before the version is declared. The integer value
        // travels in the pointer itself.
        ASSERT_EQ(SQL_SUCCESS, m_env->SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION,
                                                    reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
    }

    void TearDown() override
    {
        // Connections go before their environment, as ODBC demands. A test that frees one itself
        // has to take its handle out of m_connections, or it is freed twice.
        for (SQLHANDLE handle : m_connections)
            EXPECT_EQ(SQL_SUCCESS, m_env->SQLFreeHandle(SQL_HANDLE_DBC, handle));
        EXPECT_TRUE(FreeEnv(m_envHandle));
        ODBC::ODBCIniReader::UnloadODBCInstLib();
    }

    // Replaces the whole file, so a test calling it after SetUp loses the default entries.
    void WriteOdbcIni(const std::string& in_text)
    {
        const std::string ini = m_directory / "odbc.ini";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // anything reads it.
        std::ofstream(ini) << in_text;
        std::ofstream(m_directory / "odbcinst.ini") << "";
        ::setenv("ODBCINI", ini.c_str(), 1);
        ::setenv("ODBCSYSINI", m_directory.Path().c_str(), 1);
        ::setenv("SYSODBCINI", ini.c_str(), 1);
    }

    ODBC::Connection* NewConnection()
    {
        SQLHANDLE handle = nullptr;
        EXPECT_EQ(SQL_SUCCESS, m_env->SQLAllocHandle(SQL_HANDLE_DBC, m_envHandle, &handle));
        m_connections.push_back(handle);
        return ODBC::Driver::GetDriver()->GetConnectionHandleMap().MapConnectionHandle(handle);
    }

    // Needs a connection made by this fixture's factory, since the cast result is dereferenced
    // unchecked.
    static ScriptedConnection& Scripted(ODBC::Connection* in_connection)
    {
        return *dynamic_cast<ScriptedConnection*>(in_connection->GetDSIConnection());
    }

    static SQLRETURN DriverConnect(ODBC::Connection* in_connection, const std::string& in_text,
                                   SQLUSMALLINT in_completion = SQL_DRIVER_NOPROMPT,
                                   std::vector<SQLWCHAR>* out_text = nullptr)
    {
        std::vector<SQLWCHAR> text = W(in_text);
        std::vector<SQLWCHAR> buffer(256, 0);
        SQLSMALLINT length = 0;
        const SQLRETURN rc = in_connection->SQLDriverConnectW(
            nullptr, text.data(), SQL_NTS, buffer.data(), static_cast<SQLSMALLINT>(buffer.size()),
            &length, in_completion);
        // Hands over all 256 units, trailing zeros included, and does so after a failed call too.
        if (nullptr != out_text)
            *out_text = buffer;
        return rc;
    }

    // One step of a browse sequence. With Role required, "DRIVER={Raziv};Host=h" returns
    // SQL_NEED_DATA, and a second call with "Role=r" on the same connection completes it.
    static SQLRETURN Browse(ODBC::Connection* in_connection, const std::string& in_text,
                            std::string* out_text = nullptr)
    {
        std::vector<SQLWCHAR> text = W(in_text);
        std::vector<SQLWCHAR> buffer(256, 0);
        SQLSMALLINT length = 0;
        const SQLRETURN rc = in_connection->SQLBrowseConnectW(
            text.data(), SQL_NTS, buffer.data(), static_cast<SQLSMALLINT>(buffer.size()),
            &length);
        if (nullptr != out_text)
            *out_text = Narrow(buffer.data());
        return rc;
    }

    // For integer attributes only: the value is passed in the pointer itself, with a length of 0.
    static SQLRETURN SetAttr(ODBC::Connection* in_connection, SQLINTEGER in_attribute,
                             std::uintptr_t in_value)
    {
        return in_connection->SQLSetConnectAttr(in_attribute,
                                                reinterpret_cast<SQLPOINTER>(in_value), 0);
    }

    // The connection's current state, by its number.
    static int StateOf(ODBC::Connection* in_connection)
    {
        ODBC::ConnectionState* state = in_connection->GetStateManager().GetCurrentState();
        if (dynamic_cast<ODBC::ConnectionState2*>(state))
            return 2;
        if (dynamic_cast<ODBC::ConnectionState3*>(state))
            return 3;
        if (dynamic_cast<ODBC::ConnectionState4*>(state))
            return 4;
        if (dynamic_cast<ODBC::ConnectionState5*>(state))
            return 5;
        // A state of none of these types, or a null one, gives 0, which matches no expected state.
        return dynamic_cast<ODBC::ConnectionState6*>(state) ? 6 : 0;
    }

    // The driver manager's wide encoding: UTF-16 (unixODBC) or UTF-32 (iODBC).
    std::string m_encoding = "UTF-16";
    // The installer library the data-source entries are read through.
    std::string m_installer = "libodbcinst.so.2";
    SQLHANDLE m_envHandle = nullptr;
    ODBC::Environment* m_env = nullptr;
    // Handles still to be freed by TearDown, the newest at the back.
    std::vector<SQLHANDLE> m_connections;
};

}
}

#endif
