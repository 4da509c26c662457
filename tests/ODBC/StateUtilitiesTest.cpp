#include "ODBCDiagnostics/DataWarningOrError.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/StateUtilities.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Quarn::ODBC;
using namespace Quarn::Support;

// 2.x states of every kind: the support table, the pairs it lacked, the class defaults and
// states that already are 2.x states.
TEST(StateUtilitiesTest, MapsODBC3xStatesTo2x) {
    const struct {
        const char* m_3x;
        const char* m_2x;
    } cases[] = {
        {"HY000", "S1000"}, {"42S02", "S0002"}, {"HYT00", "S1T00"}, {"01S07", "01000"},
        {"40002", "S1000"}, {"01Q99", "01000"}, {"HY093", "S1093"}, {"S1002", "S1002"},
        {"S1094", "S1094"}, {"S1108", "S1108"}, {"S1T00", "S1T00"}, {"S1001", "S1000"},
        {"01S03", "01S03"}, {"01S04", "01S04"}, {"22005", "22005"}, {"37000", "37000"},
        {"70100", "70100"}, {"HYC00", "S1C00"}, {"07009", "S1002"}, {"42000", "37000"},
        {"01004", "01004"}, {"IM009", "IM009"}};
    for (const auto& c : cases)
        EXPECT_STREQ(c.m_2x, StateUtilities::ConvertODBC3xTo2xState(SQLState(c.m_3x)).c_str())
            << c.m_3x;
}

TEST(StateUtilitiesTest, OriginsAndODBCSpecificConditions) {
    EXPECT_EQ("ODBC 3.0", StateUtilities::GetClassOrigin(SQLState("IM008")));
    EXPECT_EQ("ISO 9075", StateUtilities::GetClassOrigin(SQLState("08S01")));
    EXPECT_EQ("ODBC 3.0", StateUtilities::GetSubclassOrigin(DIAG_COMM_LINK_FAILURE));
    EXPECT_EQ("ISO 9075", StateUtilities::GetSubclassOrigin(DIAG_GENERAL_ERROR));

    // Exactly the conditions ODBC defines; their 3.x states say so by their letters.
    int specific = 0;
    for (int state = -2; state <= DIAG_STATE_COUNT + 1; ++state)
    {
        if (!StateUtilities::IsStateODBCSpecific(state))
            continue;
        ++specific;
        const std::string text = StateUtilities::GetODBC3xState(DiagState(state)).c_str();
        const bool looksODBC = (text[2] == 'S') || (text.compare(0, 2, "HY") == 0) ||
                               (text.compare(0, 2, "IM") == 0);
        EXPECT_TRUE(looksODBC) << text;
    }
    EXPECT_EQ(33, specific);
    for (DiagState notSpecific : {DIAG_OPTL_FEAT_NOT_IMPLD, DIAG_CANCEL_TREATED_AS_CLOSE,
                                  DIAG_TRANSLATION_LIB_LOAD_FAILED, DIAG_INVALID_RETRIEVAL_CODE})
        EXPECT_FALSE(StateUtilities::IsStateODBCSpecific(notSpecific)) << notSpecific;
}

// ODBC (SQLGetDiagField): SQL_DIAG_CLASS_ORIGIN is "ODBC 3.0" for the class IM and "ISO 9075"
// for all others; SQL_DIAG_SUBCLASS_ORIGIN is "ODBC 3.0" for the subclasses ODBC defines and
// "ISO 9075" for all others. The reference's list, of which the driver knows all but IM001 to
// IM006 and IM010 to IM012; every condition of the driver is checked against both by its
// SQLSTATE, so that two conditions swapped in the driver's list show by name.
TEST(StateUtilitiesTest, ClassAndSubclassOriginsFollowTheReferenceLists) {
    const std::set<std::string> odbcDefined = {
        "01S00", "01S01", "01S02", "01S06", "01S07", "07S01", "08S01", "21S01", "21S02",
        "25S01", "25S02", "25S03", "42S01", "42S02", "42S11", "42S12", "42S21", "42S22",
        "HY095", "HY097", "HY098", "HY099", "HY100", "HY101", "HY105", "HY107", "HY109",
        "HY110", "HY111", "HYT00", "HYT01", "IM001", "IM002", "IM003", "IM004", "IM005",
        "IM006", "IM007", "IM008", "IM010", "IM011", "IM012"};
    for (int state = 0; state < DIAG_STATE_COUNT; ++state)
    {
        const SQLState sqlState = StateUtilities::GetODBC3xState(DiagState(state));
        const std::string text = sqlState.c_str();
        EXPECT_EQ(text.compare(0, 2, "IM") == 0 ? "ODBC 3.0" : "ISO 9075",
                  StateUtilities::GetClassOrigin(sqlState))
            << text;
        const bool defined = (0 != odbcDefined.count(text));
        EXPECT_EQ(defined, StateUtilities::IsStateODBCSpecific(state)) << text;
        EXPECT_EQ(defined ? "ODBC 3.0" : "ISO 9075",
                  StateUtilities::GetSubclassOrigin(DiagState(state)))
            << text;
    }
    // The two that were once swapped, by name.
    EXPECT_EQ("ODBC 3.0", StateUtilities::GetSubclassOrigin(DIAG_FUNC_TYPE_OUT_OF_RANGE));
    EXPECT_EQ("ISO 9075", StateUtilities::GetSubclassOrigin(DIAG_INVALID_PRECISION_OR_SCALE));
}

TEST(StateUtilitiesTest, ExceptionsCarryTheODBCComponent) {
    const NoDataException noData(L"AttrValNotFound");
    EXPECT_EQ(DIAG_GENERAL_ERROR, noData.GetStateKey());
    EXPECT_EQ(ODBC_ERROR, noData.GetComponentId());
    EXPECT_EQ(-1, noData.GetRowNumber());

    const DataWarningOrError warning(false, DIAG_FRACTIONAL_TRUNC, L"FractionalTrunc", 3, 2);
    EXPECT_FALSE(warning.IsError());
    EXPECT_EQ(ODBC_ERROR, warning.GetComponentId());
    EXPECT_EQ(3, warning.GetRowNumber());
    EXPECT_EQ(2, warning.GetColumnNumber());
}
