// A pool task that runs one ODBC function on behalf of a connection or statement handle.
#ifndef QUARN_ODBC_IODBCTASK_H
#define QUARN_ODBC_IODBCTASK_H

#include "Support/ITask.h"

#include <sqltypes.h>

namespace Quarn {
namespace ODBC {

// The application's threads and the worker share only the result and the finished flag, which
// these operations read under the task's own lock.
class IODBCTask : public Support::ITask {
public:
    // The SQL_API number of the function the task runs.
    virtual SQLUSMALLINT GetODBCFunctionID() const = 0;

    // True once Run has stored the outcome.
    virtual bool IsFinished() const = 0;

    // SQL_STILL_EXECUTING until Run has stored the outcome.
    virtual SQLRETURN GetResult() const = 0;

    // Blocks until Run has stored the outcome; the task may then be destroyed.
    virtual void WaitUntilFinished() const = 0;
};

}
}

#endif
