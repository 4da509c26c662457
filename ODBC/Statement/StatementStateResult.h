// What a state-changing statement operation returns: the next state and the return code.
#ifndef QUARN_ODBC_STATEMENTSTATERESULT_H
#define QUARN_ODBC_STATEMENTSTATERESULT_H

#include <sqltypes.h>

#include <memory>

namespace Quarn {
namespace ODBC {

class StatementState;

struct StatementStateResult {
    StatementStateResult(std::unique_ptr<StatementState> in_nextState, SQLRETURN in_returnCode)
        : m_nextState(std::move(in_nextState)),
          m_returnCode(in_returnCode)
    {
    }

    // A new state for the statement to take over; null: the current state stays.
    std::unique_ptr<StatementState> m_nextState;
    SQLRETURN m_returnCode;
};

}
}

#endif
