/*
 * Writes related connection properties as a group, so that one call switches a feature on or off
 * and the parts agree with each other. The setters require a non-null connection and hand it newly
 * made attributes. HasSchemaSupport reads back what SetSchemaSupport wrote and treats a failure to
 * read it as no support.
 */
#include "DSI/DSIPropertyUtilities.h"

#include "DSI/IConnection.h"
#include "Support/AsciiWString.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace DSI {

using Support::AttributeData;

namespace {

// Every usage bit of SQL_CATALOG_USAGE and SQL_SCHEMA_USAGE.
const std::uint32_t ALL_USAGES = 31;
const std::uint16_t MAX_SCHEMA_NAME_LEN = 256;

void SetText(IConnection* in_connection, DSIConnPropertyKey in_key, const char* in_text)
{
    in_connection->SetProperty(
        in_key, AttributeData::MakeNewWStringAttributeData(Support::MakeAsciiWString(in_text)));
}

}

// Switching catalogs off clears the term and the usage mask as well as the name flag, so an
// application gets the same answer whichever of the three it looks at.
void DSIPropertyUtilities::SetCatalogSupport(IConnection* in_connection, bool in_isSupported)
{
    QUARN_ASSERT(NULL != in_connection);
    SetText(in_connection, DSI_CONN_CATALOG_NAME, in_isSupported ? "Y" : "N");
    SetText(in_connection, DSI_CONN_CATALOG_TERM, in_isSupported ? "catalog" : "");
    in_connection->SetProperty(DSI_CONN_CATALOG_USAGE, AttributeData::MakeNewUInt32AttributeData(
                                                           in_isSupported ? ALL_USAGES : 0));
}

void DSIPropertyUtilities::SetReadOnly(IConnection* in_connection, bool in_isReadOnly)
{
    QUARN_ASSERT(NULL != in_connection);
    in_connection->SetProperty(DSI_CONN_ACCESS_MODE, AttributeData::MakeNewUInt32AttributeData(0));
    SetText(in_connection, DSI_CONN_DATA_SOURCE_READ_ONLY, in_isReadOnly ? "Y" : "N");
}

// The term and the usage mask are the pair that HasSchemaSupport tests, so they have to change
// together. The name length follows them: 256 with schemas, 0 without.
void DSIPropertyUtilities::SetSchemaSupport(IConnection* in_connection, bool in_isSupported)
{
    QUARN_ASSERT(NULL != in_connection);
    SetText(in_connection, DSI_CONN_SCHEMA_TERM, in_isSupported ? "schema" : "");
    in_connection->SetProperty(DSI_CONN_SCHEMA_USAGE, AttributeData::MakeNewUInt32AttributeData(
                                                          in_isSupported ? ALL_USAGES : 0));
    in_connection->SetProperty(
        DSI_CONN_MAX_SCHEMA_NAME_LEN,
        AttributeData::MakeNewUInt16AttributeData(in_isSupported ? MAX_SCHEMA_NAME_LEN : 0));
}

void DSIPropertyUtilities::SetStoredProcedureSupport(IConnection* in_connection,
                                                     bool in_isSupported)
{
    QUARN_ASSERT(NULL != in_connection);
    SetText(in_connection, DSI_CONN_PROCEDURE_TERM, in_isSupported ? "procedure" : "");
    SetText(in_connection, DSI_CONN_PROCEDURES, in_isSupported ? "Y" : "N");
}

void DSIPropertyUtilities::SetTransactionSupport(IConnection* in_connection,
                                                 std::uint32_t in_txnLevel)
{
    QUARN_ASSERT(NULL != in_connection);
    // Limits the level to these five values before it is narrowed to 16 bits for storage.
    QUARN_ASSERT((DSI_TC_NONE == in_txnLevel) || (DSI_TC_DML == in_txnLevel) ||
                 (DSI_TC_DDL_COMMIT == in_txnLevel) || (DSI_TC_DDL_IGNORE == in_txnLevel) ||
                 (DSI_TC_ALL == in_txnLevel));
    in_connection->SetProperty(DSI_CONN_TXN_CAPABLE, AttributeData::MakeNewUInt16AttributeData(
                                                         static_cast<std::uint16_t>(in_txnLevel)));
}

// True only when the term is non-empty and the usage mask is non-zero. The usage is not fetched
// when the term already rules schemas out, and it is read as UInt32, the type SetSchemaSupport
// stores.
bool DSIPropertyUtilities::HasSchemaSupport(IConnection* in_connection)
{
    QUARN_ASSERT(NULL != in_connection);
    try
    {
        const Support::quarn_wstring* term =
            in_connection->GetProperty(DSI_CONN_SCHEMA_TERM)->GetWStringValue();
        return (nullptr != term) && !term->IsEmpty() &&
               (0 != in_connection->GetProperty(DSI_CONN_SCHEMA_USAGE)->GetUInt32Value());
    }
    catch (...)
    {
        // A connection without these properties simply has no schemas to check against.
        try
        {
            // Logging is best effort. Getting the log or writing to it can throw as well, and the
            // inner handler swallows that so the caller still receives false. The call has to stay
            // inside the outer handler, where the original exception is still the current one.
            if (Support::ILogger* log = in_connection->GetLog())
            {
                Support::ErrorException::LogCurrentException(
                    *log, "Quarn::DSI", "DSIPropertyUtilities", "HasSchemaSupport");
            }
        }
        catch (...)
        {
        }
        return false;
    }
}

}
}
