/*
 * Answers questions about SQLSTATEs from constant tables and the support library's translation.
 * Conversion to 2.x looks in the local table first and asks the library only on a miss. Class
 * origin is read from the text of the state, while subclass origin is looked up by condition, so
 * the two can differ for one record. The origins come back as references to strings that live
 * until the process ends.
 */
#include "ODBCDiagnostics/StateUtilities.h"

#include "Support/NeverDestroyed.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Never destroyed: diagnostics read at process exit still name their origin.
const NeverDestroyed<std::string> ODBC_3_ORIGIN("ODBC 3.0");
const NeverDestroyed<std::string> ISO_9075_ORIGIN("ISO 9075");

// The pairs the support library's 2.x translation lacks: a state it has no condition for, and
// 2.x states handed in as they are, which must not fall to the default.
const char* const s_extra2xStates[][2] = {
    {"HY093", "S1093"}, {"01S03", "01S03"}, {"01S04", "01S04"}, {"22005", "22005"},
    {"37000", "37000"}, {"70100", "70100"}, {"S1002", "S1002"}, {"S1094", "S1094"},
    {"S1108", "S1108"}, {"S1T00", "S1T00"}};

// Conditions that ODBC defines rather than ISO SQL.
const DiagState s_odbcSpecificStates[] = {DIAG_INVALID_CONN_STR_ATTR,
                                          DIAG_ERROR_IN_ROW,
                                          DIAG_OPT_VAL_CHANGED,
                                          DIAG_FETCH_BEFORE_FIRST_ROWSET,
                                          DIAG_FRACTIONAL_TRUNC,
                                          DIAG_INVALID_DFLT_PARAM,
                                          DIAG_COMM_LINK_FAILURE,
                                          DIAG_INSERT_LIST_MISMATCH,
                                          DIAG_DERIVED_TABLE_DEGREE_MISMATCH,
                                          DIAG_TRANS_STATE,
                                          DIAG_TRANS_STILL_ACTIVE,
                                          DIAG_TRANS_ROLLED_BACK,
                                          DIAG_TABLE_OR_VIEW_EXISTS,
                                          DIAG_TABLE_OR_VIEW_NOT_FOUND,
                                          DIAG_INDEX_EXISTS,
                                          DIAG_INDEX_NOT_FOUND,
                                          DIAG_COLUMN_EXISTS,
                                          DIAG_COLUMN_NOT_FOUND,
                                          DIAG_INVALID_PARAM_TYPE,
                                          DIAG_COLUMN_TYPE_OUT_OF_RANGE,
                                          DIAG_SCOPE_TYPE_OUT_OF_RANGE,
                                          DIAG_NULLABLE_TYPE_OUT_OF_RANGE,
                                          DIAG_UNIQUENESS_OPT_OUT_OF_RANGE,
                                          DIAG_ACCURACY_OPT_OUT_OF_RANGE,
                                          DIAG_FUNC_TYPE_OUT_OF_RANGE,
                                          DIAG_ROW_VAL_OUT_OF_RANGE,
                                          DIAG_INVALID_CURSOR_POS,
                                          DIAG_INVALID_DRIVER_COMPLETION,
                                          DIAG_INVALID_BOOKMARK_VAL,
                                          DIAG_TIMEOUT_EXPIRED,
                                          DIAG_CONN_TIMEOUT_EXPIRED,
                                          DIAG_DIALOG_PROHIBITED,
                                          DIAG_DIALOG_FAILED};

}

SQLState StateUtilities::GetODBC3xState(DiagState in_state)
{
    return SQLState(in_state);
}

SQLState StateUtilities::ConvertODBC3xTo2xState(const SQLState& in_state)
{
    // The local pairs win over the library: HY093 becomes S1093 here, and 37000 matches its own
    // entry and comes back as 37000. The comparison covers the whole state, so a new pair needs
    // all five characters.
    for (const auto& pair : s_extra2xStates)
    {
        if (0 == std::strcmp(pair[0], in_state.c_str()))
            return SQLState(pair[1]);
    }
    // Reached only by states without a local pair; this call supplies the defaults for unknown
    // ones.
    return SQLState(GetODBC2xSQLState(in_state.c_str()));
}

const std::string& StateUtilities::GetClassOrigin(const SQLState& in_state)
{
    // Only the first two characters, the class, count: IM002 gives ODBC 3.0, HY000 gives ISO 9075.
    return (0 == std::strncmp(in_state.c_str(), "IM", 2)) ? ODBC_3_ORIGIN.Get()
                                                          : ISO_9075_ORIGIN.Get();
}

const std::string& StateUtilities::GetSubclassOrigin(DiagState in_state)
{
    // A condition missing from s_odbcSpecificStates is reported as ISO 9075, so a new ODBC-defined
    // condition has to be added to that table.
    return IsStateODBCSpecific(in_state) ? ODBC_3_ORIGIN.Get() : ISO_9075_ORIGIN.Get();
}

bool StateUtilities::IsStateODBCSpecific(int in_state)
{
    // The range check comes first because in_state is a plain int: only a defined condition is
    // cast to DiagState and searched for, and anything else is false.
    return IsValidDiagState(in_state) &&
           (std::end(s_odbcSpecificStates) != std::find(std::begin(s_odbcSpecificStates),
                                                        std::end(s_odbcSpecificStates),
                                                        static_cast<DiagState>(in_state)));
}

}
}
