#include "Core/DRStatement.h"

#include "DSII/DRConstants.h"
#include "DataEngine/DRDataEngine.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"

namespace Quarn {
namespace Orvan {

namespace {

void LogEntrance(Support::ILogger* in_log, const char* in_function)
{
    QUARN_TRACE(4, "Entering function");
    if (nullptr != in_log)
        in_log->LogFunctionEntrance(DR_LOG_NAMESPACE, "DRStatement", in_function);
}

}

DRStatement::DRStatement(DSI::IConnection* in_connection, const Settings& in_settings,
                         OrvanClient* in_client)
    : DSIStatement(in_connection, true), m_settings(in_settings), m_orvanClient(in_client)
{
    LogEntrance(GetLog(), "DRStatement");
}

DRStatement::~DRStatement() {}

Support::AutoPtr<DSI::IDataEngine> DRStatement::CreateDataEngine()
{
    LogEntrance(GetLog(), "CreateDataEngine");
    return Support::AutoPtr<DSI::IDataEngine>(new DRDataEngine(this));
}

}
}
