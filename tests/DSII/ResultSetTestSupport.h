// A DSI statement on the driver's connection, the client adapter on the in-process test server
// and the executor's cancelled flag and lock, for driving result sets directly.
#ifndef QUARN_TESTS_DSII_RESULTSETTESTSUPPORT_H
#define QUARN_TESTS_DSII_RESULTSETTESTSUPPORT_H

#include "OrvanTestSupport.h"
#include "RecordingWarningListener.h"
#include "TempDirectory.h"

#include "API/OrvanClient.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/DSIStatement.h"
#include "DSI/IColumn.h"
#include "DSI/IConnection.h"
#include "DSI/IDataEngine.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "DSI/SharedSingletonManager.h"
#include "DataEngine/DRResultSet.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ResultSetTest {

using Quarn::Support::AutoPtr;
using Quarn::Support::quarn_wstring;

// Lets tests drive a DRResultSet directly, without a data engine, which is why TestStatement
// returns an empty one. Tests adjust m_settings and the server first, then call Make, which
// connects through Client on first use and builds the result set on the fixture's statement,
// client and settings. Those are lent as raw pointers, so a result set must be gone before the
// fixture is torn down. Failure and Key turn a call that throws into an error the test can
// compare.
class TestStatement : public Quarn::DSI::DSIStatement {
public:
    explicit TestStatement(Quarn::DSI::IConnection* in_connection) : DSIStatement(in_connection) {}
    AutoPtr<Quarn::DSI::IDataEngine> CreateDataEngine() override
    {
        return AutoPtr<Quarn::DSI::IDataEngine>();
    }
};

class ResultSetFixture : public ::testing::Test {
protected:
    ResultSetFixture()
    {
        std::ofstream(m_directory / "quarn.korvathen.ini")
            << "[Driver]\nLogPath=" << m_directory.Path()
            << "\nErrorMessagesPath=" QUARN_MESSAGES_DIR "\n";
        ::setenv("QUARNRAZIVINI", (m_directory / "quarn.korvathen.ini").c_str(), 1);
        ::unsetenv("QUARNINI");
        Quarn::DSI::SharedSingletonManager::Initialize(false);
        m_environment = Quarn::DSI::DSIDriverSingleton::GetDSIDriver()->CreateEnvironment();
        // Created but never connected: it serves as the statement's parent and supplies the data
        // factory, while queries travel over m_client.
        m_connection = m_environment->CreateConnection();
        m_statement.reset(new TestStatement(m_connection.Get()));
        // The statement gets a plain pointer to m_warnings, a member that is destroyed before
        // m_statement would be; the reset in the destructor ends the statement while the listener
        // still exists.
        m_statement->RegisterWarningListener(&m_warnings);
        // The server isn't started yet, so a test can still configure it before the first Client
        // or Make call.
        m_server.setBatchRows(10);
    }

    ~ResultSetFixture() override
    {
        // Users go before what they use: the client before the server, the statement before the
        // connection whose pointer it was given, and the environment before the singletons.
        m_client.reset();
        m_server.stop();
        m_statement.reset();
        m_connection = AutoPtr<Quarn::DSI::IConnection>();
        m_environment = AutoPtr<Quarn::DSI::IEnvironment>();
        Quarn::DSI::SharedSingletonManager::Uninitialize();
    }

    // Starts the server (once) and connects the adapter with the settings as they stand.
    Quarn::Orvan::OrvanClient& Client()
    {
        if (!m_server.running())
            m_server.start();
        // Only the first call connects, so settings that matter for connecting must be in place
        // before it.
        if (!m_client)
        {
            // Starts from the direct settings and carries over just five fields. A test's
            // m_queryTimeout survives, for example, but a changed m_hostName is replaced when the
            // result is written back to m_settings.
            Quarn::Orvan::Settings connect = OrvanTest::Direct(m_server.port());
            connect.m_numberOfPrefetchBuffers = m_settings.m_numberOfPrefetchBuffers;
            connect.m_stringColumnLength = m_settings.m_stringColumnLength;
            connect.m_displayTimestampTZInUtc = m_settings.m_displayTimestampTZInUtc;
            connect.m_useLegacyBinaryAndCharacterRetrievalBehavior =
                m_settings.m_useLegacyBinaryAndCharacterRetrievalBehavior;
            connect.m_queryTimeout = m_settings.m_queryTimeout;
            m_settings = connect;
            // Built from the same m_settings object that Make passes on, so the adapter and the
            // result sets start from the same values.
            m_client.reset(new Quarn::Orvan::OrvanClient(nullptr, m_settings));
        }
        return *m_client;
    }

    std::unique_ptr<Quarn::Orvan::DRResultSet> Make(
        const std::string& in_sql, bool in_isDirect = true,
        Quarn::Orvan::DRQueryStmtType in_type = Quarn::Orvan::DR_STMT_QUERY,
        Raziv::PreparedStatement* in_prepared = nullptr, bool in_isUsedForMetadataQuery = false)
    {
        // Has to come first, because it rewrites m_settings and creates the client whose address
        // is passed below.
        Quarn::Orvan::OrvanClient& client = Client();
        return std::unique_ptr<Quarn::Orvan::DRResultSet>(new Quarn::Orvan::DRResultSet(
            m_statement.get(), &client, &m_settings, quarn_wstring(in_sql), in_isDirect,
            m_isCanceled, in_prepared, in_isUsedForMetadataQuery, in_type));
    }

    // A value holder for column in_column as the ODBC layer makes one.
    AutoPtr<Quarn::Support::SqlData> DataFor(Quarn::Orvan::DRResultSet& in_resultSet,
                                             std::uint16_t in_column)
    {
        // The column's metadata decides what kind of holder is made, so the column must exist in
        // the result set's select list.
        return m_connection->GetSqlDataFactory()->CreateNewSqlData(
            in_resultSet.GetSelectColumns()->GetColumn(in_column)->GetMetadata());
    }

    static std::string Bytes(Quarn::Support::SqlData& in_data)
    {
        // Copies by length and not up to a terminator, so a value of the bytes 61 00 62 gives a
        // string of size 3. Null values aren't distinguished here.
        return std::string(reinterpret_cast<const char*>(in_data.GetBuffer()), in_data.GetLength());
    }

    bool Next(Quarn::Orvan::DRResultSet& in_resultSet)
    {
        return in_resultSet.Move(Quarn::DSI::DSI_DIR_NEXT, 0);
    }

    void SetCanceled(bool in_isCanceled)
    {
        m_isCanceled = in_isCanceled;
    }

    QuarnTest::TempDirectory m_directory;
    AutoPtr<Quarn::DSI::IEnvironment> m_environment;
    AutoPtr<Quarn::DSI::IConnection> m_connection;
    std::unique_ptr<TestStatement> m_statement;
    QuarnTest::RecordingWarningListener m_warnings;
    Raziv::TestServer::TestServer m_server;
    Quarn::Orvan::Settings m_settings;
    std::unique_ptr<Quarn::Orvan::OrvanClient> m_client;
    // Atomic, so a test may set it from another thread while a result set is working.
    std::atomic<bool> m_isCanceled{false};
};

// The error a call must raise.
template <typename Call>
Quarn::Support::ErrorException Failure(Call in_call)
{
    try
    {
        // Only an ErrorException is caught; an exception of another type passes through to the
        // test.
        in_call();
    }
    catch (const Quarn::Support::ErrorException& error)
    {
        return error;
    }
    // Records the failure without leaving the function, since a value must still be returned.
    ADD_FAILURE() << "no error was raised";
    return Quarn::Support::ErrorException(Quarn::Support::DIAG_GENERAL_ERROR, 0,
                                          quarn_wstring("none"));
}

// Gives the key as UTF-8, so tests can compare it with a plain literal.
inline std::string Key(const Quarn::Support::ErrorException& in_error)
{
    return in_error.GetMessageKeyOrText().GetAsUTF8();
}

}

#endif
