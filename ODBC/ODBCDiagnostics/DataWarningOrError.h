// A data-transfer warning or error for one cell; the diagnostics area posts it by its flag.
#ifndef QUARN_ODBC_DATAWARNINGORERROR_H
#define QUARN_ODBC_DATAWARNINGORERROR_H

#include "Support/Exceptions/ErrorException.h"

namespace Quarn {
namespace ODBC {

class DataWarningOrError : public Support::ErrorException {
public:
    // Component 1.
    DataWarningOrError(bool in_isError, Support::DiagState in_state,
                       const Support::quarn_wstring& in_msgKey, std::int64_t in_rowNumber,
                       std::int32_t in_columnNumber);

    bool IsError() const { return m_isError; }

private:
    bool m_isError;
};

}
}

#endif
