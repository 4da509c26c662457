// The tasks that describe a statement's result columns and parameter markers: SQLColAttribute
// and SQLDescribeCol (narrow false, wide true), SQLDescribeParam and SQLNumParams. They always
// run on the caller's thread; the wide task objects, which write into buffers of their own and
// hand the outputs to the collecting call, exist for the dispatcher's sake.
#ifndef QUARN_ODBC_DESCRIPTIONTASKS_H
#define QUARN_ODBC_DESCRIPTIONTASKS_H

#include "CInterface/AsyncConfig.h"
#include "CInterface/HandleTasks.h"
#include "Support/AutoArrayPtr.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

template <bool WIDE>
class SQLColAttributeTask : public StatementTask<SQLColAttributeTask<WIDE>> {
public:
    struct TaskParameters {
        SQLUSMALLINT m_columnNumber;
        SQLUSMALLINT m_fieldIdentifier;
        SQLPOINTER m_characterAttributePtr;
        // Bytes, for both forms.
        SQLSMALLINT m_bufferLength;
        SQLSMALLINT* m_stringLengthPtr;
        SQLLEN* m_numericAttributePtr;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLCOLATTRIBUTE;
    static constexpr const char* TASK_NAME = "SQLColAttributeTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLCOLATTRIBUTE;

    SQLColAttributeTask(Statement* in_statement, const TaskParameters& in_parameters);

    // Narrow, for a character-valued field: a negative buffer length is HY090; the value is
    // converted into the caller's buffer, and the length reported is the larger of its length
    // in wide code units and its narrow length in bytes. Other fields pass through unchanged.
    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters);

    template <bool W = WIDE, std::enable_if_t<W, int> = 0>
    SQLRETURN GetResults(TaskParameters& io_parameters)
    {
        return CollectOutput(io_parameters);
    }

private:
    friend class ODBCTask<Statement, SQLColAttributeTask>;

    SQLRETURN CollectOutput(TaskParameters& io_parameters);

    TaskParameters m_parameters;
    Support::AutoArrayPtr<unsigned char> m_characterAttributeBuffer;
    SQLSMALLINT m_stringLength;
    SQLLEN m_numericAttribute;
    bool m_isStringField;
};

template <bool WIDE>
class SQLDescribeColTask : public StatementTask<SQLDescribeColTask<WIDE>> {
public:
    struct TaskParameters {
        SQLUSMALLINT m_columnNumber;
        TaskChar<WIDE>* m_columnName;
        // Characters.
        SQLSMALLINT m_bufferLength;
        SQLSMALLINT* m_nameLengthPtr;
        SQLSMALLINT* m_dataTypePtr;
        SQLULEN* m_columnSizePtr;
        SQLSMALLINT* m_decimalDigitsPtr;
        SQLSMALLINT* m_nullablePtr;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLDESCRIBECOL;
    static constexpr const char* TASK_NAME = "SQLDescribeColTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLDESCRIBECOL;

    SQLDescribeColTask(Statement* in_statement, const TaskParameters& in_parameters);

    // Narrow: a negative buffer length with a name buffer is HY090; the name is converted
    // into the caller's buffer and its length is the larger of its characters and its bytes.
    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters);

    template <bool W = WIDE, std::enable_if_t<W, int> = 0>
    SQLRETURN GetResults(TaskParameters& io_parameters)
    {
        return CollectOutput(io_parameters);
    }

private:
    friend class ODBCTask<Statement, SQLDescribeColTask>;

    SQLRETURN CollectOutput(TaskParameters& io_parameters);

    TaskParameters m_parameters;
    Support::AutoArrayPtr<unsigned char> m_columnNameBuffer;
    SQLSMALLINT m_nameLength;
    SQLSMALLINT m_dataType;
    SQLULEN m_columnSize;
    SQLSMALLINT m_decimalDigits;
    SQLSMALLINT m_nullable;
};

class SQLDescribeParamTask : public StatementTask<SQLDescribeParamTask> {
public:
    struct TaskParameters {
        SQLUSMALLINT m_parameterNumber;
        SQLSMALLINT* m_dataTypePtr;
        SQLULEN* m_parameterSizePtr;
        SQLSMALLINT* m_decimalDigitsPtr;
        SQLSMALLINT* m_nullablePtr;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLDESCRIBEPARAM;
    static constexpr const char* TASK_NAME = "SQLDescribeParamTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLDESCRIBEPARAM;

    SQLDescribeParamTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters)
    {
        return io_statement.SQLDescribeParam(
            in_parameters.m_parameterNumber, in_parameters.m_dataTypePtr,
            in_parameters.m_parameterSizePtr, in_parameters.m_decimalDigitsPtr,
            in_parameters.m_nullablePtr);
    }

private:
    friend class ODBCTask<Statement, SQLDescribeParamTask>;
    TaskParameters m_parameters;
};

class SQLNumParamsTask : public StatementTask<SQLNumParamsTask> {
public:
    struct TaskParameters {
        SQLSMALLINT* m_parameterCountPtr;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLNUMPARAMS;
    static constexpr const char* TASK_NAME = "SQLNumParamsTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLNUMPARAMS;

    SQLNumParamsTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters)
    {
        return io_statement.SQLNumParams(in_parameters.m_parameterCountPtr);
    }

private:
    friend class ODBCTask<Statement, SQLNumParamsTask>;
    TaskParameters m_parameters;
};

}
}

#endif
