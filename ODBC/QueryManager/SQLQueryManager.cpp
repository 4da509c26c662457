/*
 * Implements the query manager for SQL text by forwarding to the QueryExecutor it owns. Parameter
 * count, metadata and reset go straight to the DSI executor, while results and cancellation pass
 * through the QueryExecutor.
 */
#include "QueryManager/SQLQueryManager.h"

#include "Cursor/Cursor.h"
#include "DSI/IQueryExecutor.h"

namespace Quarn {
namespace ODBC {

SQLQueryManager::SQLQueryManager(QueryExecutor::Mode in_mode, DSI::IDataEngine& in_dataEngine,
                                 const Support::quarn_wstring& in_sqlText,
                                 IQueryManagerOwner* in_statement)
    : QueryManager(in_statement),
      m_queryExecutor(in_mode, in_dataEngine, in_sqlText, *in_statement)
{
}

SQLQueryManager::~SQLQueryManager()
{
    // The cursor belongs to the base class and would outlive m_queryExecutor, whose results it
    // reads, so it is closed here while they still exist.
    CloseCursor();
}

QueryExecutor* SQLQueryManager::GetQueryExecutor()
{
    return &m_queryExecutor;
}

void SQLQueryManager::NotifyDoneWithResults()
{
    m_queryExecutor.GetDSIQueryExecutor()->Reset();
}

DSI::IResult* SQLQueryManager::GetCurrentResult()
{
    return m_queryExecutor.GetCurrentResult();
}

bool SQLQueryManager::MoveToNextResult()
{
    // The cursor reads the current result, so it has to go before the results advance.
    if (!m_cursor.IsNull())
        CloseCursor();
    return m_queryExecutor.MoveToNextResult();
}

std::uint16_t SQLQueryManager::GetNumParams()
{
    return m_queryExecutor.GetDSIQueryExecutor()->GetNumParams();
}

DSI::IColumns* SQLQueryManager::GetPrepareMetadata()
{
    return m_queryExecutor.GetDSIQueryExecutor()->GetPrepareMetadata();
}

void SQLQueryManager::DoCancelOperation(bool in_isFromOtherThread)
{
    m_queryExecutor.CancelExecute(in_isFromOtherThread);
}

}
}
