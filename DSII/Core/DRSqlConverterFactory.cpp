/*
 * Chooses the driver's own converters for doubles that the application fetches as text. A
 * converter is returned for a double source with a narrow or wide character target; for other
 * pairs the result is an empty pointer, meaning that there is no custom converter. The choice
 * rests on the two metadata types alone, before a value is read.
 */
#include "DSII/DRSqlConverterFactory.h"

#include "DSII/DRConstants.h"
#include "DSII/DRDoubleToCConverters.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

namespace Quarn {
namespace Orvan {

namespace {
const char FACTORY_CLASS[] = "DRSqlConverterFactory";
}

DRSqlConverterFactory::DRSqlConverterFactory(Support::ILogger* in_log)
    : m_log(in_log)
{
    // The log may be null, so each use is guarded; the same pointer goes on to the converters,
    // which check it themselves.
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, FACTORY_CLASS, "DRSqlConverterFactory");
}

Support::AutoPtr<Support::ISqlToCConverter>
DRSqlConverterFactory::CreateNewCustomSqlToCConverter(const Support::SqlData& in_source,
                                                      const Support::SqlCData& in_target,
                                                      Support::IWarningListener*)
{
    const char* const FUNCTION = "CreateNewCustomSqlToCConverter";
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, FACTORY_CLASS, FUNCTION);
    // The source type is tested first, so the switch below needs to look only at the target type.
    if (Support::TDW_SQL_DOUBLE != in_source.GetMetadata()->GetTDWType())
        return Support::AutoPtr<Support::ISqlToCConverter>();
    switch (in_target.GetMetadata()->GetTDWType())
    {
    case Support::TDW_C_CHAR:
        if (nullptr != m_log)
            m_log->LogInfo(DR_LOG_NAMESPACE, FACTORY_CLASS, FUNCTION,
                           "Using custom converter for type conversion from SQL_DOUBLE to "
                           "SQL_C_CHAR");
        // The converter writes at most 16 significant digits: one third becomes
        // 0.3333333333333333.
        return Support::AutoPtr<Support::ISqlToCConverter>(new DRDoubleToCCharConverter(m_log));
    case Support::TDW_C_WCHAR:
        if (nullptr != m_log)
            m_log->LogInfo(DR_LOG_NAMESPACE, FACTORY_CLASS, FUNCTION,
                           "Using custom converter for type conversion from SQL_DOUBLE to "
                           "SQL_C_WCHAR");
        // Built without an encoding argument, the wide converter writes in the driver manager's
        // encoding.
        return Support::AutoPtr<Support::ISqlToCConverter>(new DRDoubleToCWCharConverter(m_log));
    default:
        return Support::AutoPtr<Support::ISqlToCConverter>();
    }
}

}
}
