// Handles from the driver object for the task tests: a connection opened through the narrow
// connect task over a scripted DSI connection, and a statement on it, with helpers that run a
// task as the exports do and read back diagnostics and the test DSI driver's records.
#ifndef QUARN_TESTS_ODBC_TASKHANDLEFIXTURE_H
#define QUARN_TESTS_ODBC_TASKHANDLEFIXTURE_H

#include "Connection/ConnectionTestSupport.h"

#include "CInterface/ConnectTasks.h"
#include "CInterface/DoTask.h"
#include "DSI/DSIConnPropertyKey.h"
#include "DSI/IConnection.h"
#include "Support/AttributeData.h"

#include "Eventually.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace TaskHandleTest {

using namespace Quarn::ODBC;
using Quarn::ODBCTest::g_statementRecord;
using Quarn::Support::quarn_wstring;

using Arguments = std::vector<std::string>;
using Call = std::pair<int, Arguments>;

const char* const NUL = "<null>";

using Quarn::ODBCTest::W;

// Application text as SQLWCHAR, NUL-terminated.
inline std::vector<SQLWCHAR> Wide(const std::string& in_text)
{
    return W(in_text);
}

// Application text as SQLCHAR, NUL-terminated.
inline std::vector<SQLCHAR> Narrow(const std::string& in_text)
{
    std::vector<SQLCHAR> text(in_text.begin(), in_text.end());
    text.push_back(0);
    return text;
}

class TaskHandleFixture : public Quarn::ODBCTest::ConnectionFixture {
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        g_statementRecord.Reset();
        // Declared before any connection exists.
        ASSERT_EQ(SQL_SUCCESS, m_env->SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION,
                                                    reinterpret_cast<SQLPOINTER>(ODBCVersion()), 0));
        m_connection = NewConnection();
        ASSERT_NE(nullptr, m_connection);
        // Through the narrow connect task, as SQLDriverConnect does.
        std::vector<SQLCHAR> in = Narrow("DRIVER={Test};");
        SQLCHAR out[64] = {};
        SQLSMALLINT outLength = 0;
        SQLDriverConnectTask<false>::TaskParameters connect{
            nullptr, in.data(), SQL_NTS, out, 64, &outLength, SQL_DRIVER_NOPROMPT};
        ASSERT_TRUE(SQL_SUCCEEDED(
            DoTask<SQLDriverConnectTask<false>>("SQLDriverConnect", m_connections.back(), connect)))
            << Records(m_connection->GetDiagManager());
        m_handle = NewStatement();
        m_statement = Driver::GetDriverUnchecked()->GetStatementHandleMap().MapStatementHandle(
            m_handle);
    }

    // A statement allocated as the connection's allocation does; its handle.
    SQLHANDLE NewStatement()
    {
        Driver* driver = Driver::GetDriverUnchecked();
        SQLHANDLE handle = driver->GenerateStatementHandle();
        Statement* statement = new Statement(handle, m_connection);
        driver->RegisterStatement(handle, statement);
        m_connection->AddStatement(statement);
        return handle;
    }

    // The catalog the driver names for a NULL catalog argument.
    void SetCurrentCatalog(const std::string& in_catalog)
    {
        SetConnectionProperty(Quarn::DSI::DSI_CONN_CURRENT_CATALOG, in_catalog);
    }

    virtual SQLINTEGER ODBCVersion() const { return SQL_OV_ODBC3; }

    void SetConnectionProperty(Quarn::DSI::DSIConnPropertyKey in_key, const std::string& in_text)
    {
        m_connection->GetDSIConnection()->SetProperty(
            in_key,
            Quarn::Support::AttributeData::MakeNewWStringAttributeData(quarn_wstring(in_text)));
    }

    void SetAsync(bool in_enabled)
    {
        Quarn::ODBC::ODBCTaskContainer::TaskLock guard(*m_statement);
        m_statement->SetAsyncEnabled(in_enabled);
    }

    // Runs T as the export does; on the pool, polls to the end. Closes the result after.
    template <typename T>
    SQLRETURN Run(typename T::TaskParameters& io_parameters, bool in_mayFail = false)
    {
        const char* const in_name = "SQLTest";
        SQLRETURN result = DoTask<T>(in_name, m_handle, io_parameters);
        EXPECT_TRUE(QuarnTest::eventually([&] {
            if (SQL_STILL_EXECUTING != result)
                return true;
            result = DoTask<T>(in_name, m_handle, io_parameters);
            return SQL_STILL_EXECUTING != result;
        }));
        if ((SQL_ERROR == result) && !in_mayFail)
            ADD_FAILURE() << Diagnostics();
        m_statement->SQLFreeStmt(SQL_CLOSE);
        return result;
    }

    // The statement's records, for failure messages.
    std::string Diagnostics() { return Records(m_statement->GetDiagManager()) + "conn: " + Records(m_connection->GetDiagManager()); }

    // The SQLSTATEs of the statement's records, in order.
    std::vector<std::string> StatementStates() { return States(m_statement->GetDiagManager()); }

    static std::vector<std::string> States(DiagManager& io_diagnostics)
    {
        std::vector<std::string> states;
        for (SQLSMALLINT number = 1;; ++number)
        {
            SQLWCHAR state[6] = {};
            SQLWCHAR message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(io_diagnostics.SQLGetDiagRecW(number, state, &native, message, 512,
                                                             &length)))
                return states;
            states.emplace_back(state, state + 5);
        }
    }

    static std::string Records(DiagManager& io_diagnostics)
    {
        std::string text;
        for (SQLSMALLINT number = 1;; ++number)
        {
            SQLWCHAR state[6] = {};
            SQLWCHAR message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(io_diagnostics.SQLGetDiagRecW(
                    number, state, &native, message, 512, &length)))
                return text;
            for (SQLWCHAR unit : state)
                text += static_cast<char>(unit);
            text += ' ';
            for (int i = 0; (i < 512) && message[i]; ++i)
                text += static_cast<char>(message[i]);
            text += '\n';
        }
    }

    // The calls the data engine saw since the last look.
    std::vector<Call> TakeCalls()
    {
        std::lock_guard<std::mutex> guard(g_statementRecord.m_lock);
        std::vector<Call> calls;
        calls.swap(g_statementRecord.m_catalogCalls);
        return calls;
    }

    Connection* m_connection = nullptr;
    SQLHANDLE m_handle = nullptr;
    Statement* m_statement = nullptr;
};

}

#endif
