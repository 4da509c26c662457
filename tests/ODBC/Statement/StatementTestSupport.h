// A real connection over the test DSI driver (not connected) and statements on it, made the
// way the connection's allocation makes them.
#ifndef QUARN_TESTS_ODBC_STATEMENTTESTSUPPORT_H
#define QUARN_TESTS_ODBC_STATEMENTTESTSUPPORT_H

#include "DriverFixture.h"

#include "Connection/Connection.h"
#include "Statement/Statement.h"
#include "Statement/StatementStateAllocated.h"

#include <string>
#include <vector>

namespace Quarn {
namespace ODBCTest {

// Application text as SQLWCHAR, NUL-terminated.
inline std::vector<SQLWCHAR> Wide(const std::string& in_text)
{
    std::vector<SQLWCHAR> text(in_text.begin(), in_text.end());
    text.push_back(0);
    return text;
}

class StatementTestBase : public DriverFixture {
protected:
    StatementTestBase() { g_statementRecord.Reset(); }

    ~StatementTestBase() override
    {
        if (nullptr != m_environment)
        {
            // The connection deletes its remaining statements.
            Env(m_environment)->SQLFreeHandle(SQL_HANDLE_DBC, m_connectionHandle);
            FreeEnv(m_environment);
        }
    }

    // Call after setting the knobs: the connection reads them.
    void Connect()
    {
        m_environment = AllocEnvOrFail();
        ODBC::Environment* environment = Env(m_environment);
        environment->SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQL_SUCCESS,
                  environment->SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connectionHandle));
        m_connection = ODBC::Driver::GetDriverUnchecked()->GetConnectionHandleMap()
                           .MapConnectionHandle(m_connectionHandle);
    }

    ODBC::Statement* NewStatement()
    {
        ODBC::Driver* driver = ODBC::Driver::GetDriverUnchecked();
        void* handle = driver->GenerateStatementHandle();
        ODBC::Statement* statement = new ODBC::Statement(handle, m_connection);
        driver->RegisterStatement(handle, statement);
        m_connection->AddStatement(statement);
        return statement;
    }

    static SQLRETURN ExecDirect(ODBC::Statement* in_statement, const std::string& in_text)
    {
        return in_statement->SQLExecDirectW(Wide(in_text).data(), SQL_NTS);
    }

    static SQLULEN ReadAttribute(ODBC::Statement* in_statement, SQLINTEGER in_attribute)
    {
        SQLULEN value = 0xA5A5;
        EXPECT_TRUE(SQL_SUCCEEDED(in_statement->SQLGetStmtAttrW(in_attribute, &value, 0, nullptr)))
            << in_attribute;
        return value;
    }

    SQLHANDLE m_environment = nullptr;
    SQLHANDLE m_connectionHandle = nullptr;
    ODBC::Connection* m_connection = nullptr;
};

// One statement on the connection, made after the constructors of derived fixtures set their
// knobs.
class OneStatementTest : public StatementTestBase {
protected:
    void SetUp() override
    {
        Connect();
        m_statement = NewStatement();
    }

    bool IsInS1() const
    {
        return nullptr != dynamic_cast<ODBC::StatementState1*>(m_statement->GetCurrentState());
    }

    std::vector<std::string> Records() { return States(m_statement->GetDiagManager()); }

    ODBC::Statement* m_statement = nullptr;
};

}
}

#endif
