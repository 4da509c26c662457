#include "CInterface/ConnectionControlTasks.h"

#include "Attributes/ConnectionAttributes.h"
#include "Attributes/ConnectionAttributesInfo.h"
#include "CInterface/NarrowText.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"

#include <string>
#include <vector>

namespace Quarn {
namespace ODBC {

namespace {

// The value type of a standard or custom connection attribute; HY092 for any other.
Support::AttributeType GetConnectAttrType(Connection& io_connection, SQLINTEGER in_attribute)
{
    const ConnectionAttributesInfo& info = ConnectionAttributesInfo::s_instance;
    if (info.IsConnectionAttribute(in_attribute))
        return info.GetAttributeType(in_attribute);
    ConnectionAttributes* attributes = io_connection.GetAttributes();
    if (attributes && attributes->IsCustomAttribute(in_attribute))
        return attributes->GetCustomAttributeType(in_attribute);
    const std::vector<Support::quarn_wstring> parameters{
        Support::quarn_wstring(std::to_string(in_attribute))};
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_ATTR_OPT_IDENT, Support::ODBC_ERROR,
                                        OdbcErrInvalidAttrIdent, parameters));
}

}

template <>
SQLRETURN SQLSetConnectAttrTask<true>::DoSynchronously(Connection& io_connection,
                                                       const TaskParameters& in_parameters)
{
    return io_connection.SQLSetConnectAttr(in_parameters.m_attribute, in_parameters.m_value,
                                           in_parameters.m_stringLength);
}

template <>
SQLRETURN SQLSetConnectAttrTask<false>::DoSynchronously(Connection& io_connection,
                                                        const TaskParameters& in_parameters)
{
    const Support::AttributeType type =
        GetConnectAttrType(io_connection, in_parameters.m_attribute);
    if ((Support::ATTR_WSTRING != type) || !in_parameters.m_value)
    {
        return io_connection.SQLSetConnectAttr(in_parameters.m_attribute, in_parameters.m_value,
                                               in_parameters.m_stringLength);
    }
    WideInput value(static_cast<const SQLCHAR*>(in_parameters.m_value),
                    in_parameters.m_stringLength, true);
    return io_connection.SQLSetConnectAttr(in_parameters.m_attribute, value.Get(),
                                           value.GetLength());
}

}
}
