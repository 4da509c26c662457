#include "DSI/ODBCSemantics.h"

#include "DSI/IConnection.h"
#include "DSI/IStatement.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace DSI {

void ODBCSemantics::OnRowLimitReached(IStatement& in_statement) const
{
    if (0 != GetRowLimit(in_statement))
        quarn_abort(__func__, __FILE__, __LINE__, "%s",
                    "OnRowLimitReached must be overriden if GetRowLimit is.");
    quarn_abort(__func__, __FILE__, __LINE__, "%s",
                "Should never be called, unless GetRowLimit is overriden.");
}

bool ODBCSemantics::OverridesSqlGetDataPreHook()
{
#if defined(__GNUC__) && !defined(__clang__)
    // GCC's bound pointer to a member function is the function the object's table holds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
    using Hook = void (*)(ODBCSemantics*, IStatement&, std::uint16_t,
                          const Support::SqlTypeMetadata&, Support::SqlCData&);
    ODBCSemantics plain;
    const Hook own = reinterpret_cast<Hook>(this->*(&ODBCSemantics::SqlGetDataPreHook));
    const Hook none = reinterpret_cast<Hook>(plain.*(&ODBCSemantics::SqlGetDataPreHook));
#pragma GCC diagnostic pop
    return own != none;
#else
    return true;
#endif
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
    const Support::quarn_wstring* catalog =
        connection->GetProperty(DSI_CONN_CURRENT_CATALOG)->GetWStringValue();
    return catalog ? *catalog : Support::quarn_wstring();
}

}
}
