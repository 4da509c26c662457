/*
 * Answers which ODBC functions the driver supports, from fixed lists of function numbers. The
 * lists are turned once into two ready-made arrays, one with an entry per function and one with a
 * bit per function, which the two GetFunctions methods copy out whole. FunctionIsSupported
 * searches the lists instead, because its answer for a 2.x-only function can depend on the
 * application's ODBC version. All three reject a null output pointer before writing.
 */
#include "Connection/ODBCFunctionsHelper.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// The entries of the SQL_API_ALL_FUNCTIONS answer.
const std::size_t ODBC2_ALL_FUNCTIONS_SIZE = 100;

// Feeds both arrays and the single lookup, so adding a number here changes all three answers.
// Order does not matter, but a number must stay below 16 times SQL_API_ODBC3_ALL_FUNCTIONS_SIZE to
// fit the bit array.
const std::uint16_t supportedFunctions[] = {
    SQL_API_SQLBINDCOL, SQL_API_SQLCANCEL, SQL_API_SQLCOLATTRIBUTE, SQL_API_SQLCONNECT,
    SQL_API_SQLDESCRIBECOL, SQL_API_SQLDISCONNECT, SQL_API_SQLEXECDIRECT, SQL_API_SQLEXECUTE,
    SQL_API_SQLFETCH, SQL_API_SQLFREESTMT, SQL_API_SQLGETCURSORNAME, SQL_API_SQLNUMRESULTCOLS,
    SQL_API_SQLPREPARE, SQL_API_SQLROWCOUNT, SQL_API_SQLSETCURSORNAME, SQL_API_SQLCOLUMNS,
    SQL_API_SQLDRIVERCONNECT, SQL_API_SQLGETDATA, SQL_API_SQLGETFUNCTIONS, SQL_API_SQLGETINFO,
    SQL_API_SQLGETTYPEINFO, SQL_API_SQLPARAMDATA, SQL_API_SQLPUTDATA, SQL_API_SQLSPECIALCOLUMNS,
    SQL_API_SQLSTATISTICS, SQL_API_SQLTABLES, SQL_API_SQLBROWSECONNECT, SQL_API_SQLCOLUMNPRIVILEGES,
    SQL_API_SQLDATASOURCES, SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLEXTENDEDFETCH,
    SQL_API_SQLFOREIGNKEYS, SQL_API_SQLMORERESULTS, SQL_API_SQLNATIVESQL, SQL_API_SQLNUMPARAMS,
    SQL_API_SQLPRIMARYKEYS, SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLPROCEDURES,
    SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLDRIVERS, SQL_API_SQLBINDPARAMETER,
    SQL_API_SQLALLOCHANDLE, SQL_API_SQLCLOSECURSOR, SQL_API_SQLCOPYDESC, SQL_API_SQLENDTRAN,
    SQL_API_SQLFREEHANDLE, SQL_API_SQLGETCONNECTATTR, SQL_API_SQLGETDESCFIELD,
    SQL_API_SQLGETDESCREC, SQL_API_SQLGETDIAGFIELD, SQL_API_SQLGETDIAGREC, SQL_API_SQLGETENVATTR,
    SQL_API_SQLGETSTMTATTR, SQL_API_SQLSETCONNECTATTR, SQL_API_SQLSETDESCFIELD,
    SQL_API_SQLSETDESCREC, SQL_API_SQLSETENVATTR, SQL_API_SQLSETSTMTATTR, SQL_API_SQLFETCHSCROLL,
    // unixODBC's number for SQLCancelHandle (elsewhere 1550, which is not reported); kept
    // as applications have seen it, although no such entry point is exported.
    1022};

// These reach the per-function array but not the bit array. Each number must be below
// ODBC2_ALL_FUNCTIONS_SIZE, since the constructor uses it as an index unchecked. A number that is
// also in supportedFunctions, such as SQL_API_SQLFREESTMT, is settled there and never gets to the
// version test.
const std::uint16_t ODBC2xOnlySupportedFunctions[] = {
    SQL_API_SQLALLOCCONNECT,  SQL_API_SQLALLOCENV,         SQL_API_SQLALLOCSTMT,
    SQL_API_SQLBINDPARAMETER, SQL_API_SQLCOLATTRIBUTES,    SQL_API_SQLERROR,
    SQL_API_SQLFREECONNECT,   SQL_API_SQLFREEENV,          SQL_API_SQLFREESTMT,
    SQL_API_SQLSETPARAM,      SQL_API_SQLTRANSACT,         SQL_API_SQLGETCONNECTOPTION,
    SQL_API_SQLGETSTMTOPTION, SQL_API_SQLSETCONNECTOPTION, SQL_API_SQLSETSTMTOPTION,
    SQL_API_SQLPARAMOPTIONS};

// The ODBC 3.x function that takes over each 2.x-only one.
const std::uint16_t ODBC2xTo3xFunctionMap[][2] = {
    {SQL_API_SQLALLOCCONNECT, SQL_API_SQLALLOCHANDLE},
    {SQL_API_SQLALLOCENV, SQL_API_SQLALLOCHANDLE},
    {SQL_API_SQLALLOCSTMT, SQL_API_SQLALLOCHANDLE},
    {SQL_API_SQLCOLATTRIBUTES, SQL_API_SQLCOLATTRIBUTE},
    {SQL_API_SQLERROR, SQL_API_SQLGETDIAGREC},
    {SQL_API_SQLFREECONNECT, SQL_API_SQLFREEHANDLE},
    {SQL_API_SQLFREEENV, SQL_API_SQLFREEHANDLE},
    {SQL_API_SQLFREESTMT, SQL_API_SQLFREEHANDLE},
    {SQL_API_SQLSETPARAM, SQL_API_SQLBINDPARAMETER},
    {SQL_API_SQLTRANSACT, SQL_API_SQLENDTRAN},
    {SQL_API_SQLGETCONNECTOPTION, SQL_API_SQLGETCONNECTATTR},
    {SQL_API_SQLGETSTMTOPTION, SQL_API_SQLGETSTMTATTR},
    {SQL_API_SQLSETCONNECTOPTION, SQL_API_SQLSETCONNECTATTR},
    {SQL_API_SQLSETSTMTOPTION, SQL_API_SQLSETSTMTATTR},
    {SQL_API_SQLPARAMOPTIONS, SQL_API_SQLSETSTMTATTR}};

// The array's length is deduced, so a list can grow without a size to update.
template <std::size_t N>
bool Contains(const std::uint16_t (&in_list)[N], std::uint16_t in_id)
{
    return std::end(in_list) != std::find(std::begin(in_list), std::end(in_list), in_id);
}

// Built once, before any entry point can run; never changed.
struct Answers {
    Answers()
    {
        m_odbc2x.fill(SQL_FALSE);
        m_odbc3x.fill(0);
        for (std::uint16_t id : supportedFunctions)
        {
            // The per-function array has 100 entries, so larger numbers such as 1022 appear only
            // in the bit array.
            if (id < m_odbc2x.size())
                m_odbc2x[id] = SQL_TRUE;
            // The upper bits of the number choose the 16-bit word and the low four the bit: 1022
            // sets bit 14 of word 63, as 63 * 16 + 14 = 1022.
            m_odbc3x[id >> 4] |= static_cast<std::uint16_t>(1u << (id & 0xF));
        }
        for (std::uint16_t id : ODBC2xOnlySupportedFunctions)
            m_odbc2x[id] = SQL_TRUE;
    }

    std::array<std::uint16_t, ODBC2_ALL_FUNCTIONS_SIZE> m_odbc2x;
    std::array<std::uint16_t, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE> m_odbc3x;
};

// The lists are compile-time constants, so they are filled before this constructor reads them.
// Later calls only read the arrays and need no lock.
const Answers s_answers;

void CheckOutput(const std::uint16_t* out_supported)
{
    if (nullptr == out_supported)
        QUARN_THROW(ErrorException(DIAG_INVALID_NULL_PTR, ODBC_ERROR, L"InvalidArgumentValue"));
}

}

// Writes all 100 entries; the caller's array must have room for them, as only the pointer is
// checked.
void ODBCFunctionsHelper::GetFunctionsODBC2(std::uint16_t* out_supported)
{
    CheckOutput(out_supported);
    std::copy(s_answers.m_odbc2x.begin(), s_answers.m_odbc2x.end(), out_supported);
}

// Writes SQL_API_ODBC3_ALL_FUNCTIONS_SIZE words, and the caller must provide that much room.
void ODBCFunctionsHelper::GetFunctionsODBC3(std::uint16_t* out_supported)
{
    CheckOutput(out_supported);
    std::copy(s_answers.m_odbc3x.begin(), s_answers.m_odbc3x.end(), out_supported);
}

// A number in neither list gives SQL_FALSE, not an error. SQL_API_SQLALLOCCONNECT is true at once
// for an ODBC 2 application; for another version it is true because its successor,
// SQL_API_SQLALLOCHANDLE, is listed.
void ODBCFunctionsHelper::FunctionIsSupported(std::uint16_t in_functionId,
                                              std::uint16_t* out_supported,
                                              std::int32_t in_odbcVersion)
{
    CheckOutput(out_supported);
    bool isSupported = Contains(supportedFunctions, in_functionId);
    if (!isSupported && Contains(ODBC2xOnlySupportedFunctions, in_functionId))
    {
        isSupported = (SQL_OV_ODBC2 == in_odbcVersion);
        for (const auto& pair : ODBC2xTo3xFunctionMap)
        {
            if (isSupported || (pair[0] != in_functionId))
                continue;
            // The successor is looked up, not assumed: dropping it from supportedFunctions also
            // withdraws the 2.x functions mapped to it for later versions.
            isSupported = Contains(supportedFunctions, pair[1]);
            break;
        }
    }
    *out_supported = isSupported ? SQL_TRUE : SQL_FALSE;
}

}
}
