#include "QueryManager/CatalogQueryManager.h"

#include "Cursor/Cursor.h"
#include "DSI/IResult.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace ODBC {

CatalogQueryManager::CatalogQueryManager(DSI::IResult* in_result, IQueryManagerOwner* in_statement)
    : QueryManager(in_statement),
      m_result(in_result)
{
}

CatalogQueryManager::~CatalogQueryManager()
{
    CloseCursor();
}

QueryExecutor* CatalogQueryManager::GetQueryExecutor()
{
    QUARN_THROW(ODBCInternalException(Support::quarn_wstring("NoQueryExecutor")));
}

DSI::IResult* CatalogQueryManager::GetCurrentResult()
{
    return m_result.Get();
}

DSI::IColumns* CatalogQueryManager::GetPrepareMetadata()
{
    // The statement asks only managers of prepared text.
    QUARN_ASSERT(false);
    return nullptr;
}

// A catalog result is complete when the manager is made: there is nothing to stop.
void CatalogQueryManager::DoCancelOperation(bool) {}

}
}
