// The description of one parameter as the driver reads and writes it.
#ifndef QUARN_DSI_IPARAMETERMETADATA_H
#define QUARN_DSI_IPARAMETERMETADATA_H

#include "DSI/ODBCSemantics.h"
#include "Support/EncodingType.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {
class SqlTypeMetadata;
}
namespace DSI {

// The numbers of the matching ODBC constants.
enum DSINullable : std::int32_t
{
    DSI_NO_NULLS = 0,
    DSI_NULLABLE = 1,
    DSI_NULLABLE_UNKNOWN = 2
};

class IParameterMetadata {
public:
    virtual ~IParameterMetadata() {}

    virtual int GetIntervalPrecision() = 0;
    virtual std::uint32_t GetLength() = 0;
    virtual const Support::quarn_wstring& GetName() = 0;
    virtual int GetNumPrecRadix() = 0;
    virtual DSIParameterType GetParameterType() = 0;
    virtual std::int16_t GetPrecision() = 0;
    virtual std::int16_t GetScale() = 0;
    virtual Support::EncodingType GetEncoding() = 0;
    virtual std::int16_t GetSqlType() = 0;
    virtual DSINullable IsNullable() = 0;
    virtual bool IsUnsigned() = 0;
    virtual std::uint16_t GetParameterNumber() = 0;
    virtual bool IsCaseSensitive() = 0;
    virtual bool IsUnnamed() = 0;

    // Lent: the driver may change the description through it.
    virtual Support::SqlTypeMetadata* GetMetadata() const = 0;
};

}
}

#endif
