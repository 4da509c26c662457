/*
 * Finds the value type of an attribute in two steps: the fixed table of standard attributes first,
 * then the custom attributes of the given handle. An id that neither step knows ends in the shared
 * throw helper. The order matters, because a standard id keeps its table type even if a custom
 * attribute uses the same number.
 */
#include "CInterface/AttributeKinds.h"

#include "Attributes/ConnectionAttributes.h"
#include "Attributes/ConnectionAttributesInfo.h"
#include "Attributes/StatementAttributesInfo.h"
#include "Connection/Connection.h"
#include "DSI/IStatement.h"
#include "Statement/Statement.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"

#include <vector>

namespace Quarn {
namespace ODBC {

namespace {

// Being noreturn, it lets both functions below end with this call and no return value.
[[noreturn]] void ThrowUnknownAttribute(std::int32_t in_attribute)
{
    const std::vector<Support::quarn_wstring> parameters{
        Support::NumberConverter::ConvertInt32ToWString(in_attribute)};
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_ATTR_OPT_IDENT, Support::ODBC_ERROR,
                                        L"InvalidAttrIdent", parameters));
}

}

Support::AttributeType GetConnectionAttributeKind(Connection& in_connection,
                                                  std::int32_t in_attribute)
{
    const ConnectionAttributesInfo& info = ConnectionAttributesInfo::Instance();
    if (info.IsConnectionAttribute(in_attribute))
        return info.GetAttributeType(in_attribute);
    ConnectionAttributes* attributes = in_connection.GetAttributes();
    // The type is requested only once the store has confirmed the id as its own.
    if (attributes->IsCustomAttribute(in_attribute))
        return attributes->GetCustomAttributeType(in_attribute);
    ThrowUnknownAttribute(in_attribute);
}

// Unlike the connection variant, asks the DSI statement directly and not the handle's attribute
// store.
Support::AttributeType GetStatementAttributeKind(Statement& in_statement, std::int32_t in_attribute)
{
    const StatementAttributesInfo& info = StatementAttributesInfo::Instance();
    if (info.IsStatementAttribute(in_attribute))
        return info.GetAttributeType(in_attribute);
    // Reached for non-standard ids only, so a standard attribute is answered without touching the
    // DSI statement.
    DSI::IStatement* statement = in_statement.GetDSIStatement();
    if (statement->IsCustomProperty(in_attribute))
        return statement->GetCustomPropertyType(in_attribute);
    ThrowUnknownAttribute(in_attribute);
}

}
}
