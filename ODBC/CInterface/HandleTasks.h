// The task bases of the two handle kinds on which ODBC functions run asynchronously.
#ifndef QUARN_ODBC_HANDLETASKS_H
#define QUARN_ODBC_HANDLETASKS_H

#include "CInterface/ODBCHandleTraits.h"
#include "CInterface/NarrowText.h"
#include "Task/ODBCTask.h"

namespace Quarn {
namespace ODBC {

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
