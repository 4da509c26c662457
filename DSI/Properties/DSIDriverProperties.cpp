/*
 * Translates the ODBC information types that describe the driver into the DSI layer's property
 * keys, through a table that one process-wide object fills while it is constructed and that
 * lookups afterwards only read.
 */
#include "DSI/DSIDriverProperties.h"

#include "Properties/KeyMapLookup.h"
#include "Support/NeverDestroyed.h"

#include <sql.h>
#include <sqlext.h>

namespace Quarn {
namespace DSI {

// The language runs the initialiser once even when threads race to the first call, so no caller
// sees a half-filled table.
DSIDriverProperties& DSIDriverProperties::GetInstance()
{
    // Made by a lambda, which may call the private constructor.
    static Support::NeverDestroyed<DSIDriverProperties> s_instance(
        Support::MADE_BY, [] { return DSIDriverProperties(); });
    return s_instance.Get();
}

DSIDriverProperties::DSIDriverProperties()
{
    InitializeMap();
}

void DSIDriverProperties::InitializeMap()
{
    m_infoMap = {
        {SQL_ACTIVE_ENVIRONMENTS, DSI_DRIVER_ACTIVE_ENVIRONMENTS},
        {SQL_ASYNC_MODE, DSI_DRIVER_ASYNC_MODE},
        {SQL_DRIVER_ODBC_VER, DSI_DRIVER_DRIVER_ODBC_VER},
        {SQL_FILE_USAGE, DSI_DRIVER_FILE_USAGE},
        {SQL_ODBC_INTERFACE_CONFORMANCE, DSI_DRIVER_ODBC_INTERFACE_CONFORMANCE},
        {SQL_STANDARD_CLI_CONFORMANCE, DSI_DRIVER_STANDARD_CLI_CONFORMANCE},
        {SQL_XOPEN_CLI_YEAR, DSI_DRIVER_XOPEN_CLI_YEAR},
        {SQL_ASYNC_DBC_FUNCTIONS, DSI_DRIVER_ASYNC_DBC_FUNCTIONS},
    };
}

bool DSIDriverProperties::MapDriverInfoKeyToDSIDriverPropKey(std::int32_t in_infoType,
                                                             DSIDriverPropertyKey& out_key) const
{
    // An information type outside the table gives false, so the result must be tested before
    // out_key is used.
    return Impl::LookUpKey(m_infoMap, in_infoType, out_key);
}

}
}
