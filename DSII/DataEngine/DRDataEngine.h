// The data engine of one statement: classifies SQL texts, prepares queries on the server when
// it can and makes the executor that runs them; answers the catalog functions.
#ifndef QUARN_DSII_DRDATAENGINE_H
#define QUARN_DSII_DRDATAENGINE_H

#include "API/OrvanReceivers.h"
#include "DSI/DSIDataEngine.h"
#include "Support/Semaphore.h"
#include "raziv/RazivClient.h"

#include <string>
#include <vector>

namespace Quarn {
namespace Support {
class ILogger;
}

namespace Orvan {

class DRStatement;
class OrvanClient;
struct Settings;

class DRDataEngine : public DSI::DSIDataEngine, public IPrepareReceiver {
public:
    // in_statement must outlive the engine.
    explicit DRDataEngine(DRStatement* in_statement);
    // Closes the last server-side prepare.
    ~DRDataEngine() override;

    // A new executor for in_sql, owned by the caller. A query is prepared on the server when
    // the server serves prepares and the statement is not executed directly. Throws the
    // prepare's failure (ErrorException, OperationCanceledException).
    Support::AutoPtr<DSI::IQueryExecutor> Prepare(const Support::quarn_wstring& in_sql) override;
    using DSIDataEngine::Prepare;

    // The source of a catalog function's rows: the server's metadata calls where it has them,
    // else (and, for tables and schemas, under a schema list) INFORMATION_SCHEMA queries; the
    // fixed type list; no rows for the catalog functions the server cannot answer.
    using DSIDataEngine::MakeNewMetadataTable;
    Support::AutoPtr<DSI::DSIMetadataSource> MakeNewMetadataTable(
        DSI::DSIMetadataTableID in_tableId, DSI::DSIMetadataRestrictions& io_restrictions,
        const Support::quarn_wstring& in_escapeChar,
        const Support::quarn_wstring& in_identifierQuote, bool in_isMetadataId) override;

    // The prepare listener's answer, on the listener thread; wakes Prepare.
    void UpdatePrepareStatement(Raziv::PreparedStatement* in_statement,
                                Raziv::RazivClientError* in_error) override;

    // Marks the engine as running catalog queries: later executors retrieve as the legacy
    // behaviour does and keep the engine's direct flag under CastIntervalToVarchar.
    void SetUsedForMetadataQuery();

private:
    DRDataEngine(const DRDataEngine&) = delete;
    DRDataEngine& operator=(const DRDataEngine&) = delete;

    // Sends the prepare and waits for its answer; false when the server refused it.
    bool PrepareOnServer(const Support::quarn_wstring& in_sql);
    [[noreturn]] void ThrowPrepareFailure(const Support::quarn_wstring& in_sql,
                                          const std::string& in_errorText,
                                          const std::string& in_clientMessage);
    // The direct flag an executor receives: false under CastIntervalToVarchar unless the
    // engine runs catalog queries.
    bool ExecutorDirectFlag();

    DRStatement* m_drStatement;
    const Settings* m_settings;
    OrvanClient* m_adapter;
    Support::ILogger* m_log;
    // Written by the listener before it releases m_prepareSemaphore; read after the wait.
    Raziv::PreparedStatement* m_preparedStatement;
    void* m_prepareHandle;
    Raziv::RazivClientError* m_clientError;
    // The handles of earlier prepares, whose statements executors may still use.
    std::vector<void*> m_earlierHandles;
    Support::Semaphore m_prepareSemaphore;
    Raziv::status_t m_prepareStatus;
    bool m_usedForMetadataQuery;
};

}
}

#endif
