// S8 to S10: the statement waits for data-at-execution parameters. S8: the execution returned
// SQL_NEED_DATA; S9: SQLParamData named a parameter; S10: SQLPutData sent data for it. The
// query executor handles the data; these states drive it and know where an abandoned sequence
// returns to.
#ifndef QUARN_ODBC_STATEMENTSTATENEEDDATA_H
#define QUARN_ODBC_STATEMENTSTATENEEDDATA_H

#include "Statement/StatementState.h"

#include <cstdint>

namespace Quarn {
namespace ODBC {

// Where a need-data sequence began.
enum NeedDataSource : std::int32_t
{
    NEED_DATA_SOURCE_EXEC_DIRECT = 0,
    NEED_DATA_SOURCE_EXECUTE = 1,
    NEED_DATA_SOURCE_SETPOS_S7 = 2,
    NEED_DATA_SOURCE_SETPOS_S5 = 3,
    NEED_DATA_SOURCE_SETPOS_S6 = 4
};

class StatementStateNeedData : public StatementState {
public:
    StatementStateNeedData(Statement* in_statement, NeedDataSource in_needDataSource)
        : StatementState(in_statement),
          m_needDataSource(in_needDataSource)
    {
    }

    bool IsNeedDataState() const override;
    bool RefusesExecution(bool) const override { return true; }
    void SQLBindCol(SQLUSMALLINT in_column, SQLSMALLINT in_targetType, SQLPOINTER in_targetValue,
                    SQLLEN in_bufferLength, SQLLEN* in_strLenOrInd) override;
    void SQLBindParameter(SQLUSMALLINT in_parameter, SQLSMALLINT in_ioType,
                          SQLSMALLINT in_valueType, SQLSMALLINT in_parameterType,
                          SQLULEN in_columnSize, SQLSMALLINT in_decimalDigits, SQLPOINTER in_value,
                          SQLLEN in_bufferLength, SQLLEN* in_strLenOrInd) override;
    std::unique_ptr<StatementState> SQLCancel() override;
    std::unique_ptr<StatementState> SQLCloseCursor() override;
    StatementStateResult SQLColAttributeW(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                                          SQLPOINTER out_characterAttribute,
                                          SQLSMALLINT in_bufferLength,
                                          SQLSMALLINT* out_stringLength,
                                          SQLLEN* out_numericAttribute) override;
    void SQLDescribeColW(SQLUSMALLINT in_column, SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                         SQLSMALLINT* out_nameLength, SQLSMALLINT* out_dataType,
                         SQLULEN* out_columnSize, SQLSMALLINT* out_decimalDigits,
                         SQLSMALLINT* out_nullable) override;
    StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) override;
    StatementStateResult SQLExecDirectW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
    StatementStateResult SQLExecute() override;
    std::unique_ptr<StatementState> SQLFreeStmt(SQLUSMALLINT in_option) override;
    void SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                         SQLINTEGER* out_stringLength) override;
    StatementStateResult SQLMoreResults() override;
    void SQLNumParams(SQLSMALLINT* out_count) override;
    void SQLNumResultCols(SQLSMALLINT* out_count) override;
    StatementStateResult SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
    void SQLRowCount(SQLLEN* out_rowCount) override;
    void SQLSetCursorNameW(SQLWCHAR* in_name, SQLSMALLINT in_nameLength) override;
    void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                         SQLINTEGER in_stringLength) override;
    StatementStateResult
    ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                           const std::vector<Support::Variant>& in_arguments) override;

protected:
    // The state an abandoned sequence returns to: S1 after a direct execution, S3 or S2 after
    // executing a prepared statement.
    std::unique_ptr<StatementState> MakeNewLeaveNeedDataState();

    // Asks the executor for the next data-at-execution parameter: S9 with SQL_NEED_DATA when
    // one waits; otherwise null with *out_isDone set.
    StatementStateResult AskForNextParameter(SQLPOINTER* out_value, bool* out_isDone);

    // Runs in_step; a failure is posted and logged, the execution cancelled and the sequence
    // abandoned (SQL_ERROR).
    template <typename TStep>
    StatementStateResult RunDataStep(const char* in_class, const char* in_function, TStep in_step);

    NeedDataSource m_needDataSource;
};

// S8: the execution needs data; SQLParamData names the first parameter.
class StatementState8 : public StatementStateNeedData {
public:
    StatementState8(Statement* in_statement, NeedDataSource in_needDataSource)
        : StatementStateNeedData(in_statement, in_needDataSource)
    {
    }

    StatementStateResult SQLParamData(SQLPOINTER* out_value) override;
};

// S9: a parameter was named; SQLPutData must send at least one piece.
class StatementState9 : public StatementStateNeedData {
public:
    StatementState9(Statement* in_statement, NeedDataSource in_needDataSource)
        : StatementStateNeedData(in_statement, in_needDataSource)
    {
    }

    StatementStateResult SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd) override;
};

// S10: data was sent; more pieces may follow, or SQLParamData moves on.
class StatementState10 : public StatementStateNeedData {
public:
    StatementState10(Statement* in_statement, NeedDataSource in_needDataSource)
        : StatementStateNeedData(in_statement, in_needDataSource)
    {
    }

    StatementStateResult SQLParamData(SQLPOINTER* out_value) override;
    StatementStateResult SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd) override;
};

}
}

#endif
