// The classification flags of a type description as bits, for the factories' tables.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TYPEFLAGS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TYPEFLAGS_H

#include "Support/TypedDataWrapper/TypeMetadata.h"

namespace Quarn {
namespace Support {
namespace TypeFlags {

enum : unsigned
{
    F_NONE = 0,
    F_APPROXIMATE = 1u << 0,
    F_BINARY = 1u << 1,
    F_CHARACTER = 1u << 2,
    F_DATETIME = 1u << 3,
    F_EXACT = 1u << 4,
    F_INTEGER = 1u << 5,
    F_INTERVAL = 1u << 6,
    F_LOB = 1u << 7,
    F_TIME = 1u << 8,
    F_WIDE = 1u << 9
};

/// Sets each of the ten flags to whether its bit is in in_flags.
inline void Apply(TypeMetadata& io_metadata, unsigned in_flags)
{
    io_metadata.SetIsApproximateNumericType(0 != (in_flags & F_APPROXIMATE));
    io_metadata.SetIsBinaryType(0 != (in_flags & F_BINARY));
    io_metadata.SetIsCharacterType(0 != (in_flags & F_CHARACTER));
    io_metadata.SetIsDatetimeType(0 != (in_flags & F_DATETIME));
    io_metadata.SetIsExactNumericType(0 != (in_flags & F_EXACT));
    io_metadata.SetIsIntegerType(0 != (in_flags & F_INTEGER));
    io_metadata.SetIsIntervalType(0 != (in_flags & F_INTERVAL));
    io_metadata.SetIsLOBType(0 != (in_flags & F_LOB));
    io_metadata.SetIsTimeType(0 != (in_flags & F_TIME));
    io_metadata.SetIsWideCharacterType(0 != (in_flags & F_WIDE));
}

}
}
}

#endif
