// Starts the ODBC driver object over the test DSI driver the way the entry points do, and
// stands in for the connection unit with connections that only record what is done to them.
#ifndef QUARN_TESTS_ODBC_DRIVERFIXTURE_H
#define QUARN_TESTS_ODBC_DRIVERFIXTURE_H

#include "FakeMessageSource.h"
#include "TempDirectory.h"
#include "TestDSIDriver.h"

#include "DSI/IConnection.h"
#include "Driver/Driver.h"
#include "Environment/Environment.h"
#include "Environment/IConnectionFactory.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Support/Security/ICredentials.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <string>
#include <vector>

namespace Quarn {
namespace ODBCTest {

// What the environment may do with a connection, recorded.
struct FakeConnection {
    // The source and the two empty strings go straight into m_diag. Members are built in
    // declaration order, so m_source has to stay declared above m_diag: it then exists when m_diag
    // is handed it, and is destroyed after it.
    explicit FakeConnection(Support::AutoPtr<DSI::IConnection> in_dsiConnection)
        : m_dsiConnection(std::move(in_dsiConnection)), m_diag(m_source, L"", L"")
    {
    }
    Support::AutoPtr<DSI::IConnection> m_dsiConnection;
    FakeMessageSource m_source;
    ODBC::DiagManager m_diag;
    // IsTransactionInProgress answers with this flag as the test set it. EndTransaction leaves it
    // alone, so a connection marked here stays in a transaction until the test says otherwise.
    bool m_inTransaction = false;
    SQLRETURN m_endResult = SQL_SUCCESS;
    // The completion types passed to EndTransaction, oldest first, recorded whatever m_endResult
    // says. An empty list means the environment skipped this connection.
    std::vector<SQLSMALLINT> m_ended;
};

class FakeConnectionFactory : public ODBC::IConnectionFactory {
public:
    // Undoes the cast made in CreateConnection. The pointer must have come from this factory: no
    // ODBC::Connection lies behind it, so it may be passed around and compared but not used as
    // one.
    static FakeConnection& Of(ODBC::Connection* in_connection)
    {
        return *reinterpret_cast<FakeConnection*>(in_connection);
    }

    ODBC::Connection* CreateConnection(ODBC::Environment*,
                                       Support::AutoPtr<DSI::IConnection> in_dsiConnection,
                                       Support::AutoPtr<Support::ICredentials>) override
    {
        FakeConnection* made = new FakeConnection(std::move(in_dsiConnection));
        // The list keeps creation order, which lets a test pick a connection by index.
        // DeleteConnection does not take the pointer out again, so an entry must not be followed
        // once its connection is freed.
        s_made.push_back(made);
        return reinterpret_cast<ODBC::Connection*>(made);
    }

    void DeleteConnection(ODBC::Connection* in_connection) override
    {
        // No handle may still lead to a connection being deleted.
        ODBC::Driver* driver = ODBC::Driver::GetDriverUnchecked();
        // Handles are small numbers counted from 1, so trying 1 to 63 covers the few a test
        // allocates. A test that goes past 63 handles needs a higher bound here, or a mapping left
        // behind would go uncounted.
        for (std::uintptr_t h = 1; h < 64; ++h)
            if (in_connection ==
                driver->GetConnectionHandleMap().MapConnectionHandle(reinterpret_cast<void*>(h)))
                ++s_deletedWhileMapped;
        ++s_deleted;
        delete &Of(in_connection);
    }

    ODBC::DiagManager& GetDiagManager(ODBC::Connection& in_connection) override
    {
        return Of(&in_connection).m_diag;
    }
    bool IsTransactionInProgress(ODBC::Connection& in_connection) override
    {
        return Of(&in_connection).m_inTransaction;
    }
    bool IsTransactionsSupported(ODBC::Connection&) override { return true; }
    bool SupportsMultipleActiveTransactions(ODBC::Connection&) override { return s_multiple; }
    SQLRETURN EndTransaction(ODBC::Connection& in_connection, SQLSMALLINT in_type) override
    {
        Of(&in_connection).m_ended.push_back(in_type);
        return Of(&in_connection).m_endResult;
    }

    // Static so that a test can read the counts without holding the factory it installed. They
    // outlive a single test, which is why the DriverFixture constructor resets them.
    static std::vector<FakeConnection*> s_made;
    static int s_deleted;
    static int s_deletedWhileMapped;
    static bool s_multiple;
};

class DriverFixture : public ::testing::Test {
protected:
    // Runs before a derived SetUp, so each test starts from default knobs, an empty record and the
    // UTF-16 setting, whatever the test before it left in these globals.
    DriverFixture()
    {
        g_knobs = TestDSIDriverKnobs();
        g_record = TestDSIDriverRecord();
        FakeConnectionFactory::s_made.clear();
        FakeConnectionFactory::s_deleted = 0;
        FakeConnectionFactory::s_deletedWhileMapped = 0;
        FakeConnectionFactory::s_multiple = false;
        Settings("");
    }

    // Runs after TearDown, so an environment freed there still finds the test's factory in place,
    // while the next test does not inherit it.
    ~DriverFixture() override { ODBC::IConnectionFactory::SetInstance(nullptr); }

    // The tests' SQLWCHAR buffers are UTF-16 unless the lines name another encoding.
    void Settings(const std::string& in_lines)
    {
        UseDriverSettings(m_directory.Path(), in_lines.empty()
                                                  ? std::string("DriverManagerEncoding=UTF-16")
                                                  : in_lines);
    }

    // As the entry point: a driver without log is taken back and destroyed.
    SQLRETURN AllocEnv(SQLHANDLE& out_handle)
    {
        ODBC::Driver* driver = ODBC::Driver::GetDriver();
        // A missing log is the sign that start-up failed. out_handle is not written on this path,
        // so callers set it to null beforehand.
        if (nullptr == driver->GetDSILog())
        {
            ODBC::Driver::TakeDriver();
            return SQL_ERROR;
        }
        return driver->CreateEnvironment(&out_handle);
    }

    // A failed allocation is recorded but does not stop the test, which goes on with the handle as
    // AllocEnv left it.
    SQLHANDLE AllocEnvOrFail()
    {
        SQLHANDLE handle = nullptr;
        EXPECT_EQ(SQL_SUCCESS, AllocEnv(handle));
        return handle;
    }

    // True when the driver came back and was destroyed.
    bool FreeEnv(SQLHANDLE in_handle, SQLRETURN in_expected = SQL_SUCCESS)
    {
        // Filled when the last environment goes: with handles 1 and 2 allocated, freeing 1 leaves
        // it null and freeing 2 hands the driver over. The driver then dies with this local, so a
        // driver must be running when FreeEnv is called.
        Support::AutoPtr<ODBC::Driver> driver;
        EXPECT_EQ(in_expected, ODBC::Driver::GetDriverUnchecked()->FreeEnvironment(in_handle, driver));
        return !driver.IsNull();
    }

    static ODBC::Environment* Env(SQLHANDLE in_handle)
    {
        return ODBC::Driver::GetDriverUnchecked()->GetEnvironment(in_handle);
    }

    // The SQLSTATEs of the area, in reading order.
    static std::vector<std::string> States(ODBC::DiagManager& io_diag)
    {
        std::vector<std::string> states;
        // Diagnostic records are numbered from 1, and the loop ends only when the area reports
        // SQL_NO_DATA.
        for (SQLSMALLINT i = 1;; ++i)
        {
            // Five characters of SQLSTATE and the terminator. The zeros are skipped below, so they
            // don't end up in the string.
            SQLWCHAR state[6] = {};
            if (SQL_NO_DATA == io_diag.SQLGetDiagRecW(i, state, nullptr, nullptr, 0, nullptr))
                break;
            std::string text;
            for (SQLWCHAR c : state)
                if (c)
                    text += static_cast<char>(c);
            states.push_back(text);
        }
        return states;
    }

    static std::string Message(ODBC::DiagManager& io_diag, SQLSMALLINT in_record)
    {
        // Zeroed, so if nothing is written the result is an empty string. The narrowing below
        // suits ASCII messages only.
        SQLWCHAR text[512] = {};
        io_diag.SQLGetDiagRecW(in_record, nullptr, nullptr, text, 512, nullptr);
        std::string result;
        for (SQLWCHAR* c = text; *c; ++c)
            result += static_cast<char>(*c);
        return result;
    }

    // Built before the constructor body runs, which is why the constructor can already call
    // Settings.
    QuarnTest::TempDirectory m_directory;
};

}
}

#endif
