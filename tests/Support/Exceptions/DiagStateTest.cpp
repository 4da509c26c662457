#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SQLState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

using namespace Quarn::Support;

TEST(DiagState, TableHasOneDistinctWellFormedStatePerValue)
{
    EXPECT_EQ(107, DIAG_STATE_COUNT);
    EXPECT_EQ(0, FIRST_WARNING);
    EXPECT_EQ(14, LAST_WARNING);
    EXPECT_EQ(15, FIRST_ERROR);
    EXPECT_EQ(106, LAST_ERROR);
    EXPECT_EQ(-1, DIAG_INVALID);

    std::set<std::string> seen;
    for (int state = 0; state < DIAG_STATE_COUNT; ++state)
    {
        const std::string text = g_stateLookupTable[state];
        ASSERT_EQ(5u, text.size()) << state;
        EXPECT_TRUE(seen.insert(text).second) << "duplicate " << text;
        // Warnings are exactly the 01 class.
        EXPECT_EQ(state <= LAST_WARNING, 0 == text.compare(0, 2, "01")) << state;
        // The table is in SQLSTATE order.
        if (state > 0)
        {
            EXPECT_LT(std::string(g_stateLookupTable[state - 1]), text) << state;
        }
    }
}

TEST(DiagState, AnchorStates)
{
    struct Case {
        DiagState m_state;
        const char* m_odbc3x;
        const char* m_odbc2x;
    };
    const Case cases[] = {
        {DIAG_GENERAL_WARNING, "01000", "01000"},
        {DIAG_STR_RIGHT_TRUNC_WARNING, "01004", "01004"},
        {DIAG_INVALID_KEYWORD, "01S09", "01000"},
        {DIAG_WRONG_NUM_PARAMS, "07001", "07001"},
        {DIAG_PREPD_STMT_NOT_CURSOR_SPEC, "07005", "24000"},
        {DIAG_INVALID_CHAR_VAL_FOR_CAST, "22018", "22005"},
        {DIAG_INVALID_CATALOG_NAME, "3D000", "S1000"},
        {DIAG_CONSTRAINT_VIOLATION_ROLLBACK, "40002", "S1000"},
        {DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, "42000", "37000"},
        {DIAG_COLUMN_NOT_FOUND, "42S22", "S0022"},
        {DIAG_GENERAL_ERROR, "HY000", "S1000"},
        {DIAG_MEM_ALLOC_ERR, "HY001", "S1001"},
        {DIAG_OPERATION_CANCELED, "HY008", "S1008"},
        {DIAG_MEM_MGMT_ERR, "HY013", "S1000"},
        {DIAG_OPTL_FEAT_NOT_IMPLD, "HYC00", "S1C00"},
        {DIAG_CONN_TIMEOUT_EXPIRED, "HYT01", "S1T01"},
        {DIAG_TRANSLATION_LIB_LOAD_FAILED, "IM009", "IM009"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.m_odbc3x, SQLState(c.m_state).c_str()) << c.m_state;
        EXPECT_STREQ(c.m_odbc2x, GetODBC2xSQLState(c.m_odbc3x)) << c.m_state;
    }
    EXPECT_EQ(63, DIAG_GENERAL_ERROR);
    EXPECT_EQ(68, DIAG_OPERATION_CANCELED);
    EXPECT_EQ(50, DIAG_INVALID_CATALOG_NAME);
}

TEST(DiagState, ODBC2xTranslationOfUnlistedStates)
{
    EXPECT_STREQ("01000", GetODBC2xSQLState("01ZZZ"));
    EXPECT_STREQ("S1000", GetODBC2xSQLState("XY123"));
    EXPECT_STREQ("S1000", GetODBC2xSQLState(nullptr));
    for (int state = 0; state < DIAG_STATE_COUNT; ++state)
        EXPECT_EQ(5u, std::strlen(GetODBC2xSQLState(g_stateLookupTable[state]))) << state;
}

TEST(SQLState, SetClearAndCompare)
{
    SQLState unset;
    EXPECT_FALSE(unset.IsSet());
    EXPECT_STREQ("", unset.c_str());

    SQLState explicitState("HY001");
    EXPECT_TRUE(explicitState.IsSet());
    EXPECT_STREQ("HY001", explicitState.c_str());
    EXPECT_EQ(SQLState(DIAG_MEM_ALLOC_ERR), explicitState);

    // Only five characters are kept.
    EXPECT_STREQ("42S02", SQLState("42S02 and more").c_str());

    explicitState.Clear();
    EXPECT_FALSE(explicitState.IsSet());
    EXPECT_EQ(unset, explicitState);

    const ErrorException exception(DIAG_GENERAL_ERROR, SUPPORT_ERROR, quarn_wstring(L"Key"));
    EXPECT_FALSE(exception.HasCustomState());
}

TEST(SQLState, ShortTextIsPaddedNotOverread)
{
    // Exactly three bytes on the heap: the sanitizer build catches any read past them.
    std::unique_ptr<char[]> shortText(new char[3]{'H', 'Y', '\0'});
    const SQLState state(shortText.get());
    EXPECT_TRUE(state.IsSet());
    EXPECT_STREQ("HY", state.c_str());

    std::unique_ptr<char[]> empty(new char[1]{'\0'});
    EXPECT_FALSE(SQLState(empty.get()).IsSet());
}

TEST(SQLStateDeathTest, OutOfRangeStatesAndNullTextStop)
{
    EXPECT_DEATH(SQLState{static_cast<DiagState>(107)},
                 "Assertion Failed: .*\\(FIRST_WARNING <= in_diagState\\)");
    EXPECT_DEATH(SQLState{DIAG_INVALID}, "LAST_ERROR >= in_diagState");
    EXPECT_DEATH(SQLState(static_cast<const char*>(nullptr)), "Assertion Failed: in_sqlState");
}
