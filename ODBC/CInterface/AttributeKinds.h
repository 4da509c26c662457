// The kind of value of an attribute that a narrow export must convert: standard attributes by
// their table, custom ones by the DSI object that declares them.
#ifndef QUARN_ODBC_ATTRIBUTEKINDS_H
#define QUARN_ODBC_ATTRIBUTEKINDS_H

#include "Support/AttributeData.h"

#include <cstdint>

namespace Quarn {
namespace ODBC {

class Connection;
class Statement;

// Each throws HY092 "InvalidAttrIdent", naming the id, for an id that is neither standard nor a
// custom attribute of the handle.
Support::AttributeType GetConnectionAttributeKind(Connection& in_connection,
                                                  std::int32_t in_attribute);
Support::AttributeType GetStatementAttributeKind(Statement& in_statement,
                                                 std::int32_t in_attribute);

}
}

#endif
