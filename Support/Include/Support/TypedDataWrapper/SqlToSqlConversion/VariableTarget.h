// The frame of every SQL-to-SQL converter whose target is text or binary.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_VARIABLETARGET_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_VARIABLETARGET_H

#include "Support/TypedDataWrapper/SingleRowConversionListener.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <algorithm>
#include <cstdint>

namespace Quarn {
namespace Support {

/// NULL in makes the target NULL. Otherwise the target is asked for in_need bytes and in_write
/// gets the target's buffer, io_length (the bytes granted in; out, the bytes the whole value
/// needs, or the bytes written when the writer cut it), io_written (out, the bytes written when
/// they differ from both) and a listener. The target keeps the bytes written, its converted
/// length becomes io_length, and the last outcome the writer posted is returned.
template <typename Write>
AutoPtr<ConversionResult> ConvertIntoVariableTarget(SqlData& in_source, SqlData& io_target,
                                                    std::int64_t in_need, Write&& in_write)
{
    io_target.SetNull(in_source.IsNull());
    if (in_source.IsNull())
        return AutoPtr<ConversionResult>();
    io_target.SetLength(static_cast<std::uint32_t>(std::max<std::int64_t>(in_need, 0)));
    const std::int64_t capacity = io_target.GetLength();
    std::int64_t length = capacity;
    std::int64_t written = -1;
    SingleRowConversionListener listener;
    in_write(static_cast<void*>(io_target.GetBuffer()), length, written, listener);
    io_target.SetConvertedLength(static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0)));
    if (written < 0)
        written = length;
    io_target.SetLength(static_cast<std::uint32_t>(std::clamp<std::int64_t>(written, 0, capacity)));
    return listener.TakeResult();
}

}
}

#endif
