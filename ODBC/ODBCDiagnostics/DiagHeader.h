// The header fields of a diagnostics area.
#ifndef QUARN_ODBC_DIAGHEADER_H
#define QUARN_ODBC_DIAGHEADER_H

#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace ODBC {

struct DiagHeader {
    DiagHeader();

    // Both counts 0 and the unknown statement's text and code.
    void Reset();

    std::int64_t m_rowCount;
    std::int64_t m_cursorRowCount;
    Support::quarn_wstring m_dynamicFunction;
    std::int32_t m_dynamicFunctionCode;
};

}
}

#endif
