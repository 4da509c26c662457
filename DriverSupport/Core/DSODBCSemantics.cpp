/*
 * Answers two ODBC policy questions: how names compare without regard to case, and whether
 * transaction calls may be ignored.
 */
#include "DriverSupport/DSODBCSemantics.h"

#include "DriverSupport/DSCommonConnection.h"

namespace Quarn {
namespace DriverSupport {

Support::quarn_wstring::CaseInsensitiveBehaviour
DSODBCSemantics::GetCaseInsensitiveBehaviourForDriver()
{
    return Support::quarn_wstring::CI_BEHAVIOUR_ASCII;
}

Support::quarn_wstring::CaseInsensitiveBehaviour
DSODBCSemantics::GetCaseInsensitiveBehaviourForConnSettings(DSI::IConnection&)
{
    return GetCaseInsensitiveBehaviourForDriver();
}

bool DSODBCSemantics::AllowFakeTransactions(DSI::IConnection& in_connection)
{
    // A connection that is not a DSCommonConnection casts to null and so answers false.
    DSCommonConnection* connection = dynamic_cast<DSCommonConnection*>(&in_connection);
    return (nullptr != connection) && connection->IsTransactionIgnored();
}

}
}
