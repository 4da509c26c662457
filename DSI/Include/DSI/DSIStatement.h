// The common DSI statement: its properties with their defaults and limits. A driver layer
// derives from it and supplies the data engine.
#ifndef QUARN_DSI_DSISTATEMENT_H
#define QUARN_DSI_DSISTATEMENT_H

#include "DSI/IStatement.h"

namespace Quarn {
namespace DSI {

class DSIStatement : public IStatement {
public:
    // in_connection is not owned, must not be null and must outlive the statement. With
    // in_setDefaults false the derived class stores every property itself.
    DSIStatement(IConnection* in_connection, bool in_setDefaults = true);
    ~DSIStatement() override;

    // The parent connection's.
    Support::SharedPtr<Support::IMessageSource> GetMessageSource() override;
    Support::IWarningListener* GetWarningListener() override { return m_warningListener; }
    void RegisterWarningListener(Support::IWarningListener* in_listener) override
    {
        m_warningListener = in_listener;
    }

    void ClonePropertyMap(DSIStmtPropertyMap& out_map) override;

    // No custom properties: these throw DSIException ("CustomPropNotFound"); the setter frees
    // the value first.
    Support::AttributeData* GetCustomProperty(std::int32_t in_key) override;
    Support::AttributeType GetCustomPropertyType(std::int32_t in_key) override;
    void SetCustomProperty(std::int32_t in_key, Support::AttributeData* in_value) override;
    bool IsCustomProperty(std::int32_t) override { return false; }

    // The parent connection's log.
    Support::ILogger* GetLog() override;

    // Checked against the limits this statement stores (not the defaults). NOSCAN and
    // RETRIEVE_DATA take only 0 or 1; another key without limits throws DSIException
    // ("DSIStmtPropLimitNotFound").
    bool IsValueSupported(DSIStmtPropertyKey in_key, Support::AttributeData* in_value) override;
    Support::AttributeData* GetNewSimilarValue(DSIStmtPropertyKey in_key,
                                               Support::AttributeData* in_value) override;

    IConnection* GetParentConnection() override { return m_connection; }

    // A key not stored throws DSIException ("DSIStmtPropNotFound").
    Support::AttributeData* GetProperty(DSIStmtPropertyKey in_key) override;

    // Takes ownership of in_value and frees the value it replaces.
    void SetProperty(DSIStmtPropertyKey in_key, Support::AttributeData* in_value) override;

    void NotifyCursorNameChange(const Support::quarn_wstring&) override {}
    void OnCancel() override {}
    void ClearCancel() override {}

protected:
    // Stores a copy of every default property; on failure leaves the map empty.
    void SetDefaultPropertyValuesAndLimitations();

    void ClearPropertyValues();

private:
    DSIStatement(const DSIStatement&) = delete;
    DSIStatement& operator=(const DSIStatement&) = delete;

    DSIStmtPropertyMap m_properties;
    Support::IWarningListener* m_warningListener;
    IConnection* m_connection;
};

}
}

#endif
