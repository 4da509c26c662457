// The Raziv driver's statement: the DSI statement with its default properties, which lends
// its data engine the connection's settings and client adapter.
#ifndef QUARN_DSII_DRSTATEMENT_H
#define QUARN_DSII_DRSTATEMENT_H

#include "DSI/DSIStatement.h"

namespace Quarn {
namespace Orvan {

class OrvanClient;
struct Settings;

class DRStatement : public DSI::DSIStatement {
public:
    // in_connection and in_settings are the connection's and must outlive the statement;
    // in_client is the connection's adapter at this moment (null when not connected).
    DRStatement(DSI::IConnection* in_connection, const Settings& in_settings,
                OrvanClient* in_client);
    ~DRStatement() override;

    // A new DRDataEngine for this statement, owned by the caller.
    Support::AutoPtr<DSI::IDataEngine> CreateDataEngine() override;

    const Settings& GetSettings() const { return m_settings; }
    OrvanClient* GetOrvanClient() const { return m_orvanClient; }

private:
    const Settings& m_settings;
    OrvanClient* m_orvanClient;
};

}
}

#endif
