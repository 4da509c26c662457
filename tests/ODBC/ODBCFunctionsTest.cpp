// SQLGetFunctions answers against unixODBC's sqlext.h: its SQL_API_* ids and SQL_FUNC_EXISTS.
#include "Connection/ODBCFunctionsHelper.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <set>

using namespace Quarn::ODBC;
using namespace Quarn::Support;

namespace {

// The ODBC 3 functions that the driver answers for, by their names in sqlext.h.
const std::set<int> SUPPORTED = {
    SQL_API_SQLBINDCOL, SQL_API_SQLCANCEL, SQL_API_SQLCOLATTRIBUTE, SQL_API_SQLCONNECT,
    SQL_API_SQLDESCRIBECOL, SQL_API_SQLDISCONNECT, SQL_API_SQLEXECDIRECT, SQL_API_SQLEXECUTE,
    SQL_API_SQLFETCH, SQL_API_SQLFREESTMT, SQL_API_SQLGETCURSORNAME, SQL_API_SQLNUMRESULTCOLS,
    SQL_API_SQLPREPARE, SQL_API_SQLROWCOUNT, SQL_API_SQLSETCURSORNAME, SQL_API_SQLCOLUMNS,
    SQL_API_SQLDRIVERCONNECT, SQL_API_SQLGETDATA, SQL_API_SQLGETFUNCTIONS, SQL_API_SQLGETINFO,
    SQL_API_SQLGETTYPEINFO, SQL_API_SQLPARAMDATA, SQL_API_SQLPUTDATA, SQL_API_SQLSPECIALCOLUMNS,
    SQL_API_SQLSTATISTICS, SQL_API_SQLTABLES, SQL_API_SQLBROWSECONNECT,
    SQL_API_SQLCOLUMNPRIVILEGES, SQL_API_SQLDATASOURCES, SQL_API_SQLDESCRIBEPARAM,
    SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLFOREIGNKEYS, SQL_API_SQLMORERESULTS,
    SQL_API_SQLNATIVESQL, SQL_API_SQLNUMPARAMS, SQL_API_SQLPRIMARYKEYS,
    SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLPROCEDURES, SQL_API_SQLTABLEPRIVILEGES,
    SQL_API_SQLDRIVERS, SQL_API_SQLBINDPARAMETER, SQL_API_SQLALLOCHANDLE, SQL_API_SQLCLOSECURSOR,
    SQL_API_SQLCOPYDESC, SQL_API_SQLENDTRAN, SQL_API_SQLFREEHANDLE, SQL_API_SQLGETCONNECTATTR,
    SQL_API_SQLGETDESCFIELD, SQL_API_SQLGETDESCREC, SQL_API_SQLGETDIAGFIELD,
    SQL_API_SQLGETDIAGREC, SQL_API_SQLGETENVATTR, SQL_API_SQLGETSTMTATTR,
    SQL_API_SQLSETCONNECTATTR, SQL_API_SQLSETDESCFIELD, SQL_API_SQLSETDESCREC,
    SQL_API_SQLSETENVATTR, SQL_API_SQLSETSTMTATTR, SQL_API_SQLFETCHSCROLL,
    SQL_API_SQLCANCELHANDLE};

}

// The bitmap packs 16 function ids into each word: SQL_FUNC_EXISTS picks the word with id >> 4 and
// the bit with id & 15, so id 1001 is bit 9 of word 62.
TEST(ODBCFunctionsTest, Odbc3BitmapHoldsExactlyTheSupportedFunctions) {
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 1];
    // One word beyond the documented size serves as a guard, so a write past the end shows up as a
    // changed value. The other words stay uninitialised, which means the helper has to write the
    // zero words too.
    bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = 0xBEEF;
    ODBCFunctionsHelper::GetFunctionsODBC3(bitmap);
    EXPECT_EQ(0xBEEF, bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE]);
    // Ids outside SUPPORTED must read as clear, so a function added to the driver's answer has to
    // be added to the set as well.
    for (int id = 0; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id)
        EXPECT_EQ(SUPPORTED.count(id) ? SQL_TRUE : SQL_FALSE, SQL_FUNC_EXISTS(bitmap, id)) << id;
}

TEST(ODBCFunctionsTest, Odbc2ArrayAndSingleIds) {
    SQLUSMALLINT all[100];  // the size SQL_API_ALL_FUNCTIONS fills
    ODBCFunctionsHelper::GetFunctionsODBC2(all);
    int ones = 0;
    for (SQLUSMALLINT entry : all)
        ones += entry;
    // The sum equals the number of supported ids only while each entry is 0 or 1; an entry left
    // unwritten would most likely upset it.
    EXPECT_EQ(54, ones);
    // These ODBC 2 ids are absent from SUPPORTED, so the ODBC 3 bitmap denies them while this
    // array reports them.
    for (int id : {SQL_API_SQLALLOCENV, SQL_API_SQLERROR, SQL_API_SQLTRANSACT})
        EXPECT_EQ(SQL_TRUE, all[id]) << id;
    for (int id : {SQL_API_SQLSETPOS, SQL_API_SQLBULKOPERATIONS, SQL_API_SQLSETSCROLLOPTIONS})
        EXPECT_EQ(SQL_FALSE, all[id]) << id;

    // The declared version must not hide a function: SQLSetStmtOption is reported under 3.80 and
    // SQLFetchScroll under 2. Id 0xFFFF would fall in word 4095, far past the bitmap's end, and
    // must simply be answered as unsupported.
    const struct {
        int m_id;
        std::int32_t m_version;
        SQLUSMALLINT m_expected;
    } cases[] = {
        {SQL_API_SQLSETSTMTOPTION, SQL_OV_ODBC3_80, SQL_TRUE},
        {SQL_API_SQLSETSTMTOPTION, SQL_OV_ODBC2, SQL_TRUE},
        {SQL_API_SQLALLOCENV, SQL_OV_ODBC3, SQL_TRUE},
        {SQL_API_SQLSETPOS, SQL_OV_ODBC2, SQL_FALSE},
        {SQL_API_SQLBINDPARAM, SQL_OV_ODBC3, SQL_FALSE},
        {1550, SQL_OV_ODBC3_80, SQL_FALSE},  // SQLCancelHandle outside unixODBC's headers
        {1022, SQL_OV_ODBC3, SQL_TRUE},
        {SQL_API_SQLFETCHSCROLL, SQL_OV_ODBC2, SQL_TRUE},
        {0xFFFF, SQL_OV_ODBC3, SQL_FALSE},
    };
    for (const auto& c : cases)
    {
        // Preset to neither SQL_TRUE nor SQL_FALSE, so a call that leaves the output untouched
        // fails whichever answer is expected.
        SQLUSMALLINT answer = 0xBEEF;
        ODBCFunctionsHelper::FunctionIsSupported(SQLUSMALLINT(c.m_id), &answer, c.m_version);
        EXPECT_EQ(c.m_expected, answer) << c.m_id << " " << c.m_version;
    }
}

TEST(ODBCFunctionsTest, NullOutputIsRefused) {
    // True only for an ErrorException whose state is HY009; a normal return or another state gives
    // false, and other exception types escape to the test framework.
    const auto refuses = [](auto in_call) {
        try
        {
            in_call();
        }
        catch (const ErrorException& e)
        {
            return std::string("HY009") == SQLState(e.GetStateKey()).c_str();
        }
        return false;
    };
    EXPECT_TRUE(refuses([] { ODBCFunctionsHelper::GetFunctionsODBC2(nullptr); }));
    EXPECT_TRUE(refuses([] { ODBCFunctionsHelper::GetFunctionsODBC3(nullptr); }));
    // Id 4 is SQLBindCol, a supported function, so the refusal can only come from the null
    // pointer.
    EXPECT_TRUE(refuses([] { ODBCFunctionsHelper::FunctionIsSupported(4, nullptr, 3); }));
}
