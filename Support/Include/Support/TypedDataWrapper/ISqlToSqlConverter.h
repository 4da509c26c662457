// Converts one SQL value into a value of another SQL type.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_ISQLTOSQLCONVERTER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_ISQLTOSQLCONVERTER_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ConversionResult.h"

namespace Quarn {
namespace Support {

class SqlData;

class ISqlToSqlConverter {
public:
    virtual ~ISqlToSqlConverter() = default;

    /// Writes the target's value, length and null flag; null when the value converted cleanly.
    virtual AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) = 0;
};

}
}

#endif
