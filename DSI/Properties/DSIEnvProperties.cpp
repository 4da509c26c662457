/*
 * Translates ODBC environment attributes and information types into the DSI layer's environment
 * property keys, through two tables held by one process-wide object.
 */
#include "DSI/DSIEnvProperties.h"

#include "DSI/DSIAttributeIds.h"
#include "Properties/KeyMapLookup.h"
#include "Support/NeverDestroyed.h"

#include <sql.h>
#include <sqlext.h>

namespace Quarn {
namespace DSI {

DSIEnvProperties& DSIEnvProperties::GetInstance()
{
    // Made by a lambda, which may call the private constructor.
    static Support::NeverDestroyed<DSIEnvProperties> s_instance(Support::MADE_BY,
                                                                [] { return DSIEnvProperties(); });
    return s_instance.Get();
}

// SQL_ATTR_CONNECTION_POOLING and SQL_ATTR_CP_MATCH stay with the ODBC environment.
DSIEnvProperties::DSIEnvProperties()
    : m_attrMap{{SQL_ATTR_OUTPUT_NTS, DSI_ENV_OUTPUT_NTS},
                {SQL_ATTR_ODBC_VERSION, DSI_ENV_ODBC_VERSION},
                {DSI_ATTR_APPLICATION_KEY, DSI_ENV_APPLICATION_KEY},
                {DSI_ATTR_PRIVATE_DRIVER_LOCATION, DSI_ENV_PRIVATE_DRIVER_LOCATION}},
      m_infoMap{{SQL_MAX_DRIVER_CONNECTIONS, DSI_ENV_MAX_DRIVER_CONNECTIONS}}
{
}

bool DSIEnvProperties::MapEnvAttrKeyToDSIEnvPropKey(std::int32_t in_attribute,
                                                    DSIEnvPropertyKey& out_key) const
{
    // Attributes and information types are numbered separately, so each has its own table: 10001
    // is SQL_ATTR_OUTPUT_NTS here but SQL_CURSOR_SENSITIVITY among the information types, and a
    // shared table would mix them up.
    return Impl::LookUpKey(m_attrMap, in_attribute, out_key);
}

bool DSIEnvProperties::MapEnvInfoKeyToDSIEnvPropKey(std::int32_t in_infoType,
                                                    DSIEnvPropertyKey& out_key) const
{
    // SQL_MAX_DRIVER_CONNECTIONS is 0, so an id of 0 is a real entry here and does not mean none.
    return Impl::LookUpKey(m_infoMap, in_infoType, out_key);
}

}
}
