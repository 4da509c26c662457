/*
 * Gives a diagnostics header its starting values, the same ones at construction and at each later
 * reset.
 */
#include "ODBCDiagnostics/DiagHeader.h"

#include "DSI/ExecutedSQLInfo.h"

namespace Quarn {
namespace ODBC {

DiagHeader::DiagHeader()
{
    Reset();
}

void DiagHeader::Reset()
{
    const DSI::ExecutedSQLInfo& unknown = DSI::ExecutedSQLInfo::UNKNOWN_STATEMENT();
    m_rowCount = 0;
    m_cursorRowCount = 0;
    m_dynamicFunction = unknown.GetDescription();
    m_dynamicFunctionCode = unknown.GetCode();
}

}
}
