// The ODBC layer's own exceptions: failures inside the layer (component 1, HY000), and the
// kinds that callers catch by type: no data, and an invalid C or SQL type.
#ifndef QUARN_ODBC_ODBCINTERNALEXCEPTION_H
#define QUARN_ODBC_ODBCINTERNALEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"

namespace Quarn {
namespace ODBC {

class ODBCInternalException : public Support::ErrorException {
public:
    // HY000, component 1, the key without parameters, no row or column.
    explicit ODBCInternalException(const Support::quarn_wstring& in_msgKey);

    // HY000 with the diagnostic's component, key and parameters.
    explicit ODBCInternalException(const Support::LocalizableDiagnostic& in_diagnostic);
};

// Becomes SQL_NO_DATA when it reaches an ODBC function.
class NoDataException : public ODBCInternalException {
public:
    using ODBCInternalException::ODBCInternalException;
};

class InvalidTypeException : public ODBCInternalException {
public:
    using ODBCInternalException::ODBCInternalException;
};

class InvalidCTypeException : public InvalidTypeException {
public:
    using InvalidTypeException::InvalidTypeException;
};

class InvalidSQLTypeException : public InvalidTypeException {
public:
    using InvalidTypeException::InvalidTypeException;
};

}
}

#endif
