// The driver-support layer's ODBC policy. Settings keys fold case the Turkic way when the
// process runs in a Turkish or Azeri locale, so that keys typed there still match; transaction
// requests are faked when the connection ignores transactions.
#ifndef QUARN_DRIVERSUPPORT_DSODBCSEMANTICS_H
#define QUARN_DRIVERSUPPORT_DSODBCSEMANTICS_H

#include "DSI/ODBCSemantics.h"
#include "Support/quarn_wstring.h"

namespace Quarn {
namespace DriverSupport {

class DSODBCSemantics : public DSI::ODBCSemantics {
public:
    // CI_BEHAVIOUR_TURKISH_FOLD when the process locale's language is "tr" or "az", else
    // CI_BEHAVIOUR_LOCALE.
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
