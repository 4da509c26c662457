/*
 * Both constructors fix the state to DIAG_GENERAL_ERROR; the key form also fixes the component,
 * while the other takes it from the diagnostic.
 */
#include "ODBCDiagnostics/ODBCInternalException.h"

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

ODBCInternalException::ODBCInternalException(const quarn_wstring& in_msgKey)
    : ErrorException(DIAG_GENERAL_ERROR, ODBC_ERROR, in_msgKey)
{
}

ODBCInternalException::ODBCInternalException(const LocalizableDiagnostic& in_diagnostic)
    : ErrorException(DIAG_GENERAL_ERROR, in_diagnostic)
{
}

}
}
