// The hold of a diagnostics request on its handle, of whichever kind.
#ifndef QUARN_ODBC_DIAGNOSTICSHOLD_H
#define QUARN_ODBC_DIAGNOSTICSHOLD_H

#include "Task/HandleCall.h"

#include <sqltypes.h>

#include <variant>

namespace Quarn {
namespace ODBC {

class Connection;
class Descriptor;
class DiagManager;
class Environment;
class Statement;

// Counts the request in on the handle that in_handleType and in_handle name, as every other
// function's look-up does (HandleCall), so that neither a free nor a disconnect deletes the
// diagnostics area under the request: they are refused (HY010) until the hold ends with the
// object. Nothing is held for an unknown handle or type.
class DiagnosticsHold {
public:
    DiagnosticsHold(SQLSMALLINT in_handleType, SQLHANDLE in_handle);

    DiagnosticsHold(const DiagnosticsHold&) = delete;
    DiagnosticsHold& operator=(const DiagnosticsHold&) = delete;

    // The handle's diagnostics area; null when nothing is held.
    DiagManager* GetDiagManager() const { return m_diagnostics; }

    // The connection of a connection, statement or descriptor handle, held with it; else null.
    Connection* GetConnection() const { return m_connection; }

private:
    template <typename THandle>
    void Hold(SQLHANDLE in_handle);

    std::variant<std::monostate, HandleCall<Environment>, HandleCall<Connection>,
                 HandleCall<Statement>, HandleCall<Descriptor>>
        m_call;
    DiagManager* m_diagnostics = nullptr;
    Connection* m_connection = nullptr;
};

}
}

#endif
