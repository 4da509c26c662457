// The task bases of the two handle kinds on which ODBC functions run asynchronously.
#ifndef QUARN_ODBC_HANDLETASKS_H
#define QUARN_ODBC_HANDLETASKS_H

#include "Task/ODBCHandleTraits.h"
#include "Task/ODBCTask.h"

#include <sqltypes.h>

#include <type_traits>

namespace Quarn {
namespace ODBC {

// The application's text type of a narrow (SQLCHAR) or wide (SQLWCHAR) export.
template <bool WIDE>
using TaskChar = std::conditional_t<WIDE, SQLWCHAR, SQLCHAR>;

template <typename TTask>
class ConnectionTask : public ODBCTask<Connection, TTask> {
public:
    using HandleType = Connection;
    using ODBCTask<Connection, TTask>::ODBCTask;
};

template <typename TTask>
class StatementTask : public ODBCTask<Statement, TTask> {
public:
    using HandleType = Statement;
    using ODBCTask<Statement, TTask>::ODBCTask;
};

}
}

#endif
