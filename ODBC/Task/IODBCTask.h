// A pool task that runs one ODBC function on behalf of a connection or statement handle.
#ifndef QUARN_ODBC_IODBCTASK_H
#define QUARN_ODBC_IODBCTASK_H

#include "Support/ITask.h"

#include <sqltypes.h>

namespace Quarn {
namespace ODBC {

class IODBCTask : public Support::ITask {
public:
    // The SQL_API number of the function the task runs.
    virtual SQLUSMALLINT GetODBCFunctionID() const = 0;
};

}
}

#endif
