// What a state-changing statement operation returns: the next state and the return code.
#ifndef QUARN_ODBC_STATEMENTSTATERESULT_H
#define QUARN_ODBC_STATEMENTSTATERESULT_H

#include <sqltypes.h>

namespace Quarn {
namespace ODBC {

class StatementState;

struct StatementStateResult {
    StatementStateResult(StatementState* in_nextState, SQLRETURN in_returnCode)
        : m_nextState(in_nextState), m_returnCode(in_returnCode)
    {
    }

    // A new state whose ownership passes to the statement; null: the current state stays.
    StatementState* m_nextState;
    SQLRETURN m_returnCode;
};

}
}

#endif
