/*
 * Holds the base ODBC behaviour: ASCII case rules for connection settings, no fake transactions,
 * and the connection's current catalog in place of a null catalog filter.
 */
#include "DSI/ODBCSemantics.h"

#include "DSI/IConnection.h"
#include "DSI/IStatement.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace DSI {

void ODBCSemantics::OnRowLimitReached(IStatement& in_statement) const
{
    // Both paths abort; the limit only picks the message. A non-zero limit means GetRowLimit was
    // overridden alone, zero that nothing should have led here.
    if (0 != GetRowLimit(in_statement))
        quarn_abort(__func__, __FILE__, __LINE__, "%s",
                    "OnRowLimitReached must be overriden if GetRowLimit is.");
    quarn_abort(__func__, __FILE__, __LINE__, "%s",
                "Should never be called, unless GetRowLimit is overriden.");
}

Support::quarn_wstring::CaseInsensitiveBehaviour
ODBCSemantics::GetCaseInsensitiveBehaviourForConnSettings(IConnection&)
{
    return Support::quarn_wstring::CI_BEHAVIOUR_ASCII;
}

bool ODBCSemantics::AllowFakeTransactions(IConnection&)
{
    return false;
}

Support::quarn_wstring ODBCSemantics::GetFilterForNullCatalog(DSIMetadataTableID,
                                                              IStatement& in_statement)
{
    IConnection* connection = in_statement.GetParentConnection();
    QUARN_ASSERT(connection);
    // The value may be null when no catalog is set; the filter is then an empty string.
    const Support::quarn_wstring* catalog =
        connection->GetProperty(DSI_CONN_CURRENT_CATALOG)->GetWStringValue();
    return catalog ? *catalog : Support::quarn_wstring();
}

}
}
