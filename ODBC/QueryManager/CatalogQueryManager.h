// The query manager of a catalog function: one finished metadata result.
#ifndef QUARN_ODBC_CATALOGQUERYMANAGER_H
#define QUARN_ODBC_CATALOGQUERYMANAGER_H

#include "QueryManager/QueryManager.h"
#include "Support/AutoPtr.h"

namespace Quarn {
namespace ODBC {

class CatalogQueryManager : public QueryManager {
public:
    // Takes ownership of in_result.
    CatalogQueryManager(DSI::IResult* in_result, IQueryManagerOwner* in_statement);

    ~CatalogQueryManager() override;

    QueryExecutor* GetQueryExecutor() override;
    DSI::IResult* GetCurrentResult() override;
    DSI::IColumns* GetPrepareMetadata() override;

protected:
    void DoCancelOperation(bool in_isFromOtherThread) override;

private:
    Support::AutoPtr<DSI::IResult> m_result;
};

}
}

#endif
