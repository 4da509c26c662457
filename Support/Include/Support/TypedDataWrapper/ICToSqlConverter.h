// Converts one application C value into a SQL value.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_ICTOSQLCONVERTER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_ICTOSQLCONVERTER_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ConversionResult.h"

namespace Quarn {
namespace Support {

class SqlCData;
class SqlData;

class ICToSqlConverter {
public:
    virtual ~ICToSqlConverter() = default;

    /// Writes the target's value, length and null flag; null when the value converted cleanly.
    virtual AutoPtr<ConversionResult> Convert(SqlCData& in_source, SqlData& io_target) = 0;
};

}
}

#endif
