// The tasks of SQLDisconnect, SQLEndTran on a connection and SQLSetConnectAttr. They always run
// on the caller's thread; the task objects exist for the dispatcher's sake.
#ifndef QUARN_ODBC_CONNECTIONCONTROLTASKS_H
#define QUARN_ODBC_CONNECTIONCONTROLTASKS_H

#include "CInterface/AsyncConfig.h"
#include "CInterface/HandleTasks.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

// The message key of HY092, an attribute the driver does not know.
inline const wchar_t* const OdbcErrInvalidAttrIdent = L"InvalidAttrIdent";

class SQLDisconnectTask : public ConnectionTask<SQLDisconnectTask> {
public:
    struct TaskParameters {};

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLDISCONNECT;
    static constexpr const char* TASK_NAME = "SQLDisconnectTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLDISCONNECT;

    SQLDisconnectTask(Connection* in_connection, const TaskParameters& in_parameters)
        : ConnectionTask(in_connection),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Connection& io_connection, const TaskParameters&)
    {
        return io_connection.SQLDisconnect();
    }

private:
    friend class ODBCTask<Connection, SQLDisconnectTask>;
    TaskParameters m_parameters;
};

// SQLEndTran with a connection handle; an environment handle never reaches a task.
class SQLEndTranTask : public ConnectionTask<SQLEndTranTask> {
public:
    struct TaskParameters {
        SQLSMALLINT m_completionType;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLENDTRAN;
    static constexpr const char* TASK_NAME = "SQLEndTranTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLENDTRAN;

    SQLEndTranTask(Connection* in_connection, const TaskParameters& in_parameters)
        : ConnectionTask(in_connection),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Connection& io_connection, const TaskParameters& in_parameters)
    {
        return io_connection.SQLEndTran(SQL_HANDLE_DBC, in_parameters.m_completionType);
    }

private:
    friend class ODBCTask<Connection, SQLEndTranTask>;
    TaskParameters m_parameters;
};

// No task object: SQLSetConnectAttr never runs on the pool, and no pending task carries its
// number, so any pending connection task refuses it.
template <bool WIDE>
class SQLSetConnectAttrTask {
public:
    using HandleType = Connection;

    struct TaskParameters {
        SQLINTEGER m_attribute;
        // An integer carried in the pointer, or text (narrow or wide as the variant).
        SQLPOINTER m_value;
        SQLINTEGER m_stringLength;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLSETCONNECTATTR;
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLSETCONNECTATTR;

    // Wide: the arguments as they are. Narrow: a text-valued attribute's value is converted
    // first (bytes, SQL_NTS allowed); an attribute that is neither a connection attribute nor
    // one of the connection's custom ones is HY092 "InvalidAttrIdent" naming its number.
    static SQLRETURN DoSynchronously(Connection& io_connection,
                                     const TaskParameters& in_parameters);
};

}
}

#endif
