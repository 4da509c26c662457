/*
 * Carries a cell's row, column and message key as an ErrorException of the ODBC component, plus a
 * flag that tells errors from warnings.
 */
#include "ODBCDiagnostics/DataWarningOrError.h"

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

DataWarningOrError::DataWarningOrError(bool in_isError, DiagState in_state,
                                       const quarn_wstring& in_msgKey, std::int64_t in_rowNumber,
                                       std::int32_t in_columnNumber)
    : ErrorException(in_state, ODBC_ERROR, in_msgKey, in_rowNumber, in_columnNumber),
      m_isError(in_isError)
{
}

}
}
