// A run of consecutive values of one result column, as a result hands it to a column-wise
// converter. Whoever fills a segment keeps the arrays it points to alive while it is converted.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_ABSTRACTCOLUMNSEGMENT_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_ABSTRACTCOLUMNSEGMENT_H

#include <cstdint>

namespace Quarn {
namespace Support {

/// The source length of a NULL value.
constexpr std::int64_t SEGMENT_NULL_LENGTH = INT64_MIN;

enum : std::uint32_t
{
    /// Values and source lengths in two strided arrays.
    SEGMENT_KIND_STRIDED = 1,
    /// An array of (value pointer, length) entries.
    SEGMENT_KIND_VALUE_LIST = 2,
    /// This kind and every one above belong to custom converters.
    SEGMENT_KIND_FIRST_CUSTOM = 0x8000
};

/// What every segment starts with; the kind says which record it is.
struct AbstractColumnSegment {
    std::uint32_t m_kind;
    std::uint64_t m_rowCount;
};

/// Strides are byte distances.
struct StridedColumnSegment : AbstractColumnSegment {
    const void* m_data;
    std::int64_t m_dataStride;
    const std::int64_t* m_lengths;
    std::int64_t m_lengthStride;
};

struct ColumnSegmentEntry {
    const void* m_value;
    std::int64_t m_length;
};

struct ValueListColumnSegment : AbstractColumnSegment {
    /// m_rowCount entries.
    const ColumnSegmentEntry* m_entries;
};

}
}

#endif
