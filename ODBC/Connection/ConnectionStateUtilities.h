// Small helpers shared by the connection states and the connect operations.
#ifndef QUARN_ODBC_CONNECTIONSTATEUTILITIES_H
#define QUARN_ODBC_CONNECTIONSTATEUTILITIES_H

#include "Attributes/AttributeDataReader.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/quarn_wstring.h"

#include <sqltypes.h>

#include <cstdint>

namespace Quarn {
namespace ODBC {

class Connection;

namespace ConnectionStateUtilities {

// An ErrorException without parameters.
[[noreturn]] void Raise(Support::DiagState in_state, std::int32_t in_component,
                        const wchar_t* in_key);

// An ODBCInternalException (HY000).
[[noreturn]] void RaiseInternal(const wchar_t* in_key);

// The entry trace and log line of a state operation that does real work.
void EnterFunction(Connection* in_connection, const char* in_class, const char* in_function);

// The application's wide text (SQL_NTS allowed); null gives a NULL string.
Support::quarn_wstring ToWString(const SQLWCHAR* in_text, int in_length);

// Integer values are read the way the attribute stores read them.
using AttributeDataReader::ReadUInt32;
using AttributeDataReader::ReadUnsigned;

// A DSI driver property that always exists, as an unsigned 32-bit value.
std::uint32_t GetDSIDriverProperty(Connection* in_connection, DSI::DSIDriverPropertyKey in_key);

}

}
}

#endif
