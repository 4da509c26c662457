// One statement as the ODBC layer sees it: its properties with their limits, its data engine
// and batches of SQL texts.
#ifndef QUARN_DSI_ISTATEMENT_H
#define QUARN_DSI_ISTATEMENT_H

#include "DSI/DSIStmtProperties.h"
#include "DSI/IBatchResult.h"
#include "DSI/IDataEngine.h"
#include "DSI/IWarningSource.h"
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"
#include "Support/ILogger.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace DSI {

class IConnection;
class InterceptingWarningListener;

class IStatement : public IWarningSource {
public:
    IStatement();
    // Deletes the batch interceptor, if a batch made one.
    ~IStatement() override;

    // Empties out_map (freeing its values) and fills it with copies of every property.
    virtual void ClonePropertyMap(DSIStmtPropertyMap& out_map) = 0;

    // A new data engine owned by the caller.
    virtual Support::AutoPtr<IDataEngine> CreateDataEngine() = 0;

    // Runs each text in order as a direct execution without parameters. Errors a text raises
    // are filed under its entry instead of reaching the statement's listener; warnings pass
    // through. Requires a registered warning listener.
    virtual Support::AutoPtr<IBatchResult>
    ExecuteBatch(const std::vector<Support::quarn_wstring>& in_sqlTexts);

    virtual Support::AttributeData* GetCustomProperty(std::int32_t in_key) = 0;
    virtual Support::AttributeType GetCustomPropertyType(std::int32_t in_key) = 0;

    virtual Support::ILogger* GetLog() = 0;

    // A substitute for a value outside the key's limits, owned by the caller; null: none.
    virtual Support::AttributeData* GetNewSimilarValue(DSIStmtPropertyKey in_key,
                                                       Support::AttributeData* in_value) = 0;

    virtual IConnection* GetParentConnection() = 0;

    // Lends the property's value.
    virtual Support::AttributeData* GetProperty(DSIStmtPropertyKey in_key) = 0;

    virtual bool IsCustomProperty(std::int32_t in_key) = 0;

    virtual bool IsValueSupported(DSIStmtPropertyKey in_key, Support::AttributeData* in_value) = 0;

    virtual void NotifyCursorNameChange(const Support::quarn_wstring& in_cursorName) = 0;

    // Takes ownership of in_value.
    virtual void SetCustomProperty(std::int32_t in_key, Support::AttributeData* in_value) = 0;

    // Takes ownership of in_value.
    virtual void SetProperty(DSIStmtPropertyKey in_key, Support::AttributeData* in_value) = 0;

    virtual void OnCancel() = 0;
    virtual void ClearCancel() = 0;

private:
    IStatement(const IStatement&) = delete;
    IStatement& operator=(const IStatement&) = delete;

    // Made by the first batch and kept for later ones.
    InterceptingWarningListener* m_batchInterceptor;
};

}
}

#endif
