// The driver-support layer's ODBC policy. Settings keys compare ignoring ASCII case alone, so
// that they match alike in every locale (a Turkish one included); transaction requests are faked
// when the connection ignores transactions.
#ifndef QUARN_DRIVERSUPPORT_DSODBCSEMANTICS_H
#define QUARN_DRIVERSUPPORT_DSODBCSEMANTICS_H

#include "DSI/ODBCSemantics.h"
#include "Support/quarn_wstring.h"

namespace Quarn {
namespace DriverSupport {

class DSODBCSemantics : public DSI::ODBCSemantics {
public:
    // CI_BEHAVIOUR_ASCII, whatever the process's locale.
    static Support::quarn_wstring::CaseInsensitiveBehaviour GetCaseInsensitiveBehaviourForDriver();

    // The same folding as the settings reader's keys.
    Support::quarn_wstring::CaseInsensitiveBehaviour
    GetCaseInsensitiveBehaviourForConnSettings(DSI::IConnection& in_connection) override;

    // Whether the connection ignores transactions; a connection that is not a common connection
    // does not.
    bool AllowFakeTransactions(DSI::IConnection& in_connection) override;
};

}
}

#endif
