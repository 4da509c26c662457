// What the statement state families share beyond the state base: reading DSI values, posting
// the failure in flight, and the catalog-function step.
#ifndef QUARN_ODBC_STATEMENTSTATESUPPORT_H
#define QUARN_ODBC_STATEMENTSTATESUPPORT_H

#include "CatalogFunctions/CatalogFunctionId.h"
#include "Support/Variant.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {
class AttributeData;
}
namespace ODBC {

class Statement;

class StatementStateSupport {
public:
    StatementStateSupport() = delete;

    // Any integer attribute value, widened.
    static std::int64_t ToInt64(const Support::AttributeData& in_value);

    // DSI driver property 36, bit 0: the execution result decides between S4 and S5 after
    // SQLExecute.
    static bool IsResultTypeFromExecute();

    // DSI driver property 30: an approximate numeric type reports its precision as its size.
    static bool IsApproximateSizePrecision();

    // SQL_TIME, SQL_TIMESTAMP, SQL_TYPE_TIME and SQL_TYPE_TIMESTAMP.
    static bool IsTimeOrTimestamp(std::int16_t in_sqlType);

    // The interval types with a seconds field, whose decimal digits are their precision.
    static bool HasSecondsField(std::int16_t in_sqlType);

    // Only inside a catch block: posts the exception in flight on the statement (allocation
    // failure as HY001 "MemAllocErr", an exception of another kind as HY000 "GenErr1"), traces
    // and logs it.
    static void PostCurrentException(Statement& in_statement, const char* in_class,
                                     const char* in_function);

    // Checks the arguments, builds the metadata result and installs a catalog query manager
    // over it; throws before anything changed when the arguments are refused.
    static void ExecuteCatalogFunction(Statement& in_statement, CatalogFunctionId in_functionId,
                                       const std::vector<Support::Variant>& in_arguments);
};

}
}

#endif
