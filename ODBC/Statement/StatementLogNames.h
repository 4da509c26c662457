// The names the statement functions write into trace and log lines for attribute and field ids.
#ifndef QUARN_ODBC_STATEMENTLOGNAMES_H
#define QUARN_ODBC_STATEMENTLOGNAMES_H

#include <cstdint>

namespace Quarn {
namespace ODBC {

// "Unknown Attribute" for an id that is no statement attribute.
const char* GetStmtAttrName(std::int32_t in_attribute);

// "Unknown FieldIdentifier" for an id that is no column attribute.
const char* GetColAttrName(std::int32_t in_field);

}
}

#endif
