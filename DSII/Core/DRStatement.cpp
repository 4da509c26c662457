/*
 * Creates the data engine for a statement and passes it the statement itself, through which the
 * engine can reach the settings and the client. Both are kept as given, neither copied nor owned,
 * so the destructor has nothing to release.
 */
#include "Core/DRStatement.h"

#include "DRShared.h"
#include "DSII/DRConstants.h"
#include "DataEngine/DRDataEngine.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"

namespace Quarn {
namespace Orvan {

DRStatement::DRStatement(DSI::IConnection* in_connection, const Settings& in_settings,
                         OrvanClient* in_client)
    : DSIStatement(in_connection, true),
      m_settings(in_settings),
      m_orvanClient(in_client)
{
    TraceEntrance(GetLog(), "DRStatement", "DRStatement");
}

DRStatement::~DRStatement() {}

Support::AutoPtr<DSI::IDataEngine> DRStatement::CreateDataEngine()
{
    TraceEntrance(GetLog(), "DRStatement", "CreateDataEngine");
    return Support::AutoPtr<DSI::IDataEngine>(new DRDataEngine(this));
}

}
}
