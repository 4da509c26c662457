#include "DriverFixture.h"

#include "CInterface/CInterfaceUtilities.h"

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

std::vector<FakeConnection*> FakeConnectionFactory::s_made;
int FakeConnectionFactory::s_deleted = 0;
int FakeConnectionFactory::s_deletedWhileMapped = 0;
bool FakeConnectionFactory::s_multiple = false;

namespace {

class DiagnosticRequestsTest : public DriverFixture {};

}

TEST_F(DiagnosticRequestsTest, RequestsReachTheHandlesOwnAreaOrFindNoHandle)
{
    SQLHANDLE environment = AllocEnvOrFail();
    Driver* driver = Driver::GetDriverUnchecked();
    DiagManager* diagnostics =
        CInterfaceUtilities::GetDiagManager(driver, SQL_HANDLE_ENV, environment);
    ASSERT_EQ(&Env(environment)->GetDiagManager(), diagnostics);
    diagnostics->Clear();
    diagnostics->PostWarning(DIAG_STR_RIGHT_TRUNC_WARNING, ODBC_ERROR, L"StrRightTruncWarn", -1,
                             -1);

    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS, CInterfaceUtilities::DoGetDiagRecW(SQL_HANDLE_ENV, environment, 1,
                                                              state, &native, nullptr, 0,
                                                              &length));
    EXPECT_EQ(std::u16string(u"01004"), std::u16string(reinterpret_cast<char16_t*>(state)));
    SQLINTEGER count = 0;
    EXPECT_EQ(SQL_SUCCESS, CInterfaceUtilities::DoGetDiagFieldW(SQL_HANDLE_ENV, environment, 0,
                                                                SQL_DIAG_NUMBER, &count, 0,
                                                                nullptr));
    EXPECT_EQ(1, count);

    // A handle of another kind, an unknown value or an unknown type finds no area.
    const struct {
        SQLSMALLINT m_type;
        SQLHANDLE m_handle;
    } unknown[] = {
        {SQL_HANDLE_DBC, environment},
        {SQL_HANDLE_STMT, environment},
        {SQL_HANDLE_DESC, environment},
        {SQL_HANDLE_ENV, reinterpret_cast<SQLHANDLE>(999)},
        {SQL_HANDLE_ENV, nullptr},
        {5, environment},
    };
    for (const auto& test : unknown)
    {
        SCOPED_TRACE(test.m_type);
        EXPECT_EQ(nullptr, CInterfaceUtilities::GetDiagManager(driver, test.m_type, test.m_handle));
        EXPECT_EQ(SQL_INVALID_HANDLE,
                  CInterfaceUtilities::DoGetDiagRecW(test.m_type, test.m_handle, 1, state, &native,
                                                     nullptr, 0, &length));
        EXPECT_EQ(SQL_INVALID_HANDLE,
                  CInterfaceUtilities::DoGetDiagFieldW(test.m_type, test.m_handle, 0,
                                                       SQL_DIAG_NUMBER, &count, 0, nullptr));
    }
    EXPECT_TRUE(FreeEnv(environment));
}

TEST_F(DiagnosticRequestsTest, RowAndColumnFieldsExistOnStatementsOnly)
{
    // Refused before the handle is looked at, so even without a driver or a valid handle.
    for (SQLSMALLINT handleType : {SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_DESC})
    {
        for (SQLSMALLINT field : {SQL_DIAG_ROW_NUMBER, SQL_DIAG_COLUMN_NUMBER})
        {
            SQLLEN value = 12345;
            EXPECT_EQ(SQL_ERROR, CInterfaceUtilities::DoGetDiagFieldW(
                                     handleType, reinterpret_cast<SQLHANDLE>(99), 1, field,
                                     &value, 0, nullptr));
            EXPECT_EQ(12345, value);
        }
    }
}
