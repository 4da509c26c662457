// Questions about SQLSTATEs that a diagnostics area answers: the ODBC 3.x state of a
// condition, what an ODBC 2.x application sees instead, and the origins SQLGetDiagField reports.
#ifndef QUARN_ODBC_STATEUTILITIES_H
#define QUARN_ODBC_STATEUTILITIES_H

#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/SQLState.h"

#include <string>

namespace Quarn {
namespace ODBC {

// Stateless: constant tables only, so no lock and no start-up order to respect.
class StateUtilities {
public:
    StateUtilities() = delete;

    static Support::SQLState GetODBC3xState(Support::DiagState in_state);

    // The state an ODBC 2.x application expects; unknown states fall to "01000" for class 01,
    // else "S1000". States that already are 2.x states come back unchanged.
    static Support::SQLState ConvertODBC3xTo2xState(const Support::SQLState& in_state);

    // "ODBC 3.0" for class IM, else "ISO 9075".
    static const std::string& GetClassOrigin(const Support::SQLState& in_state);

    // "ODBC 3.0" for a condition that ODBC defines, else "ISO 9075".
    static const std::string& GetSubclassOrigin(Support::DiagState in_state);

    // False outside the defined conditions.
    static bool IsStateODBCSpecific(int in_state);
};

}
}

#endif
