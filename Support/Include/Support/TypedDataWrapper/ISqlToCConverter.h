// Converts one SQL value into an application C buffer.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_ISQLTOCCONVERTER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_ISQLTOCCONVERTER_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ConversionResult.h"

namespace Quarn {
namespace Support {

class SqlCData;
class SqlData;

class ISqlToCConverter {
public:
    virtual ~ISqlToCConverter() = default;

    /// Writes the target's value, length and null flag; null when the value converted cleanly.
    virtual AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlCData& io_target) = 0;
};

}
}

#endif
