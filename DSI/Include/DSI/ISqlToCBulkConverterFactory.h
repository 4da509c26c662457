// Makes the converters that move whole columns of SQL data into C buffers; each connection owns
// one.
#ifndef QUARN_DSI_ISQLTOCBULKCONVERTERFACTORY_H
#define QUARN_DSI_ISQLTOCBULKCONVERTERFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"

namespace Quarn {
namespace Support {
class IWarningListener;
class SqlCTypeMetadata;
class SqlTypeMetadata;
}

namespace DSI {

class ISqlToCBulkConverterFactory {
public:
    virtual ~ISqlToCBulkConverterFactory() {}

    /// A new converter of the column's values into the bound C type, owned by the caller, or
    /// an empty pointer when the pair cannot be converted column-wise. Posts nothing.
    virtual Support::AutoPtr<Support::ISqlToCBulkConverter>
    Create(const Support::SqlTypeMetadata& in_sqlType, const Support::SqlCTypeMetadata& in_cType,
           Support::IWarningListener& in_warningListener) const = 0;
};

}
}

#endif
