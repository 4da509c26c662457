/*
 * Checks the table behind SupportError from three sides. One test walks the whole code range and
 * requires every record to be consistent, one compares selected codes with their exact SQLSTATE
 * and message key, and the death test requires codes just outside the range to stop the process.
 */
#include "Support/Exceptions/SQLState.h"
#include "Support/Exceptions/SupportError.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Quarn::Support;

TEST(SupportError, EveryCodeHasItsRecordAStateAndADistinctKey)
{
    // Pins the range 0 to 78. A code added at the end changes the maximum here and also the 79 in
    // the death test, which must stay one past it.
    EXPECT_EQ(0, SI_ERR_MIN);
    EXPECT_EQ(78, SI_ERR_MAX);
    std::set<std::string> keys;
    for (int code = SI_ERR_MIN; code <= SI_ERR_MAX; ++code)
    {
        // The table is indexed by code, so a record that is missing or out of order shows up as a
        // mismatch with its index.
        EXPECT_EQ(code, SupportError::s_errorTable[code].m_errType);
        const SupportError error(static_cast<SupportErrorType>(code));
        EXPECT_TRUE(IsValidDiagState(error.GetDiagState())) << code;
        // No row or column was given to the constructor, and -1 stands for that in both getters.
        EXPECT_EQ(-1, error.GetRowNumber());
        EXPECT_EQ(-1, error.GetColNumber());
        EXPECT_FALSE(error.GetMsgKey().IsEmpty()) << code;
        // insert reports false in second when the key is already in the set, which is how a
        // duplicate is caught.
        EXPECT_TRUE(keys.insert(error.GetMsgKey().GetAsUTF8()).second) << code;
    }
}

TEST(SupportError, AnchorCodes)
{
    struct Case {
        SupportErrorType m_code;
        const char* m_sqlState;
        const char* m_key;
    };
    // Codes may share a state, as the two 07006 entries do, but not a key.
    const Case cases[] = {
        {SI_ERR_STR_RIGHT_TRUNC, "01004", "StrRightTrunc"},
        {SI_ERR_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, "07006", "RestrictedDataTypeAttrViolation"},
        {SI_ERR_INVALID_MULTI_FIELD_INTERVAL_CONV, "07006", "InvalidMultiFieldIntervalConversion"},
        {SI_ERR_INVALID_CHAR_VAL_FOR_CAST, "22018", "InvalidCharValForCast"},
        {SI_ERR_INVALID_OPR, "HY000", "InvalidOperation"},
        {SI_ERR_TDW_NUMERIC_STRING, "22018", "TDWNumericStringError"},
        {SI_ERR_INVALID_PARAM_SQL_TYPE, "HY004", "InvalidParamSqlDataType"},
        {SI_ERR_OUT_OF_MEMORY, "HY013", "OutOfMemoryError"},
        {SI_ERR_OUT_OF_MEM_TO_SERIALIZE, "HY013", "OutOfMemToSerialize"},
        {SI_ERR_ICU, "HY000", "ICUError"},
        {SI_ERR_PROCESS_HANDLE, "HY000", "ProcessHandleError"},
    };
    for (const Case& c : cases)
    {
        const SupportError error(c.m_code);
        EXPECT_STREQ(c.m_sqlState, SQLState(error.GetDiagState()).c_str()) << c.m_code;
        EXPECT_EQ(c.m_key, error.GetMsgKey().GetAsUTF8()) << c.m_code;
    }
    // These two compare the enum value itself, not the five-character text made from it.
    EXPECT_EQ(DIAG_STR_RIGHT_TRUNC_WARNING, SupportError(SI_ERR_STR_RIGHT_TRUNC).GetDiagState());
    EXPECT_EQ(DIAG_GENERAL_ERROR, SupportError(SI_ERR_PROCESS_HANDLE).GetDiagState());
}

TEST(SupportErrorDeathTest, CodesOutsideTheTableStop)
{
    // 79 and -1 are the nearest values outside the range, one for each of the two assertions.
    EXPECT_DEATH(SupportError(static_cast<SupportErrorType>(79)), "in_errType <= SI_ERR_MAX");
    EXPECT_DEATH(SupportError(static_cast<SupportErrorType>(-1)), "in_errType >= SI_ERR_MIN");
}
