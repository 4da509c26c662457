// The query manager of an SQL text, prepared or executed directly.
#ifndef QUARN_ODBC_SQLQUERYMANAGER_H
#define QUARN_ODBC_SQLQUERYMANAGER_H

#include "QueryManager/QueryExecutor.h"
#include "QueryManager/QueryManager.h"
#include "Support/quarn_wstring.h"

namespace Quarn {
namespace DSI {
// Declares a query manager built from one SQL text, with its executor as a value member, so the
// executor lives exactly as long as the manager.
class IDataEngine;
}
namespace ODBC {

class SQLQueryManager : public QueryManager {
public:
    SQLQueryManager(QueryExecutor::Mode in_mode, DSI::IDataEngine& in_dataEngine,
                    const Support::quarn_wstring& in_sqlText, IQueryManagerOwner* in_statement);

    ~SQLQueryManager() override;

    QueryExecutor* GetQueryExecutor() override;
    void NotifyDoneWithResults() override;
    DSI::IResult* GetCurrentResult() override;
    bool MoveToNextResult() override;
    std::uint16_t GetNumParams() override;
    DSI::IColumns* GetPrepareMetadata() override;

protected:
    void DoCancelOperation(bool in_isFromOtherThread) override;

private:
    // Goes with the manager, which Statement::TearDown destroys before the data engine that the
    // constructor took by reference.
    QueryExecutor m_queryExecutor;
};

}
}

#endif
