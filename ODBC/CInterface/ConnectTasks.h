// The tasks of SQLConnect, SQLDriverConnect and SQLBrowseConnect in their narrow (false) and
// wide (true) forms. They always run on the caller's thread; the wide task objects, which copy
// their text, exist for the dispatcher's sake.
#ifndef QUARN_ODBC_CONNECTTASKS_H
#define QUARN_ODBC_CONNECTTASKS_H

#include "CInterface/AsyncConfig.h"
#include "CInterface/HandleTasks.h"
#include "Support/AutoArrayPtr.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

template <bool WIDE>
class SQLConnectTask : public ConnectionTask<SQLConnectTask<WIDE>> {
public:
    struct TaskParameters {
        TaskChar<WIDE>* m_serverName;
        SQLSMALLINT m_nameLength1;
        TaskChar<WIDE>* m_userName;
        SQLSMALLINT m_nameLength2;
        TaskChar<WIDE>* m_authentication;
        SQLSMALLINT m_nameLength3;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLCONNECT;
    static constexpr const char* TASK_NAME = "SQLConnectTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLCONNECT;

    // Wide: copies the three texts and points the copied record at the copies.
    SQLConnectTask(Connection* in_connection, const TaskParameters& in_parameters);

    // Narrow: each present text converted into the wide encoding with an explicit length, an
    // absent one passed as null with the caller's length.
    static SQLRETURN DoSynchronously(Connection& io_connection,
                                     const TaskParameters& in_parameters);

private:
    friend class ODBCTask<Connection, SQLConnectTask>;

    TaskParameters m_parameters;
    Support::AutoArrayPtr<unsigned char> m_serverNameBuffer;
    Support::AutoArrayPtr<unsigned char> m_userNameBuffer;
    Support::AutoArrayPtr<unsigned char> m_authenticationBuffer;
};

template <bool WIDE>
struct DriverConnectParameters {
    SQLHWND m_windowHandle;
    TaskChar<WIDE>* m_inConnectionString;
    SQLSMALLINT m_stringLength1;
    TaskChar<WIDE>* m_outConnectionString;
    // Bytes (narrow) or code units (wide), terminator included.
    SQLSMALLINT m_bufferLength;
    SQLSMALLINT* m_stringLength2Ptr;
    SQLUSMALLINT m_driverCompletion;
};

template <bool WIDE>
struct BrowseConnectParameters {
    TaskChar<WIDE>* m_inConnectionString;
    SQLSMALLINT m_stringLength1;
    TaskChar<WIDE>* m_outConnectionString;
    SQLSMALLINT m_bufferLength;
    SQLSMALLINT* m_stringLength2Ptr;
};

// The frame of the two tasks that take a connection string and return one. A wide task copies
// the input text and gives its copied record an output buffer and length of its own, which the
// collecting call receives.
template <typename TTask, bool WIDE, typename TParameters>
class ConnectionStringTask : public ConnectionTask<TTask> {
public:
    using TaskParameters = TParameters;

    ConnectionStringTask(Connection* in_connection, const TaskParameters& in_parameters);

    // Wide: hands a finished task's output to the collecting call's buffers.
    template <bool W = WIDE, std::enable_if_t<W, int> = 0>
    SQLRETURN GetResults(TaskParameters& io_parameters)
    {
        return CollectOutput(io_parameters);
    }

private:
    friend class ODBCTask<Connection, TTask>;

    SQLRETURN CollectOutput(TaskParameters& io_parameters);

    TaskParameters m_parameters;
    Support::AutoArrayPtr<unsigned char> m_inConnectionStringBuffer;
    Support::AutoArrayPtr<unsigned char> m_outConnectionStringBuffer;
    SQLSMALLINT m_stringLength2;
};

template <bool WIDE>
class SQLDriverConnectTask
    : public ConnectionStringTask<SQLDriverConnectTask<WIDE>, WIDE, DriverConnectParameters<WIDE>> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLDRIVERCONNECT;
    static constexpr const char* TASK_NAME = "SQLDriverConnectTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLDRIVERCONNECT;

    using ConnectionStringTask<SQLDriverConnectTask, WIDE,
                               DriverConnectParameters<WIDE>>::ConnectionStringTask;

    // Narrow: a negative buffer length with an output buffer, or with an input string, is
    // HY090 without calling the connection; the input converted, the completed string
    // converted back into the caller's buffer after SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
    static SQLRETURN DoSynchronously(Connection& io_connection,
                                     const DriverConnectParameters<WIDE>& in_parameters);
};

template <bool WIDE>
class SQLBrowseConnectTask
    : public ConnectionStringTask<SQLBrowseConnectTask<WIDE>, WIDE, BrowseConnectParameters<WIDE>> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLBROWSECONNECT;
    static constexpr const char* TASK_NAME = "SQLBrowseConnectTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLBROWSECONNECT;

    using ConnectionStringTask<SQLBrowseConnectTask, WIDE,
                               BrowseConnectParameters<WIDE>>::ConnectionStringTask;

    // Narrow: as driver-connect, converting the output back also after SQL_NEED_DATA.
    static SQLRETURN DoSynchronously(Connection& io_connection,
                                     const BrowseConnectParameters<WIDE>& in_parameters);
};

}
}

#endif
