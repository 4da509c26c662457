// The connection's converter registry when "UseCustomSqlToCConverter" is on: a DOUBLE fetched
// as SQL_C_CHAR or SQL_C_WCHAR gets the 16-digit text; every other pair is the standard one.
#ifndef QUARN_DSII_DRSQLCONVERTERFACTORY_H
#define QUARN_DSII_DRSQLCONVERTERFACTORY_H

#include "Support/TypedDataWrapper/SqlConverterFactory.h"

namespace Quarn {
namespace Support {
class ILogger;
}

namespace Orvan {

class DRSqlConverterFactory : public Support::SqlConverterFactory {
public:
    /// in_log is borrowed and may be null.
    explicit DRSqlConverterFactory(Support::ILogger* in_log);
    ~DRSqlConverterFactory() override = default;

    /// The DOUBLE-to-text converters; null for every other pair, which the tables then serve.
    /// A target given as SQL_C_DEFAULT does not match.
    Support::AutoPtr<Support::ISqlToCConverter>
    CreateNewCustomSqlToCConverter(const Support::SqlData& in_source,
                                   const Support::SqlCData& in_target,
                                   Support::IWarningListener* in_warningListener) override;

private:
    Support::ILogger* m_log;
};

}
}

#endif
