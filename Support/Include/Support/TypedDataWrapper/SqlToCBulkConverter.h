// The column-wise converter around one conversion functor: the functor that converts a single
// value row by row, called directly for every non-NULL row of a segment.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCBULKCONVERTER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCBULKCONVERTER_H

#include "Support/TypedDataWrapper/AbstractColumnSegment.h"
#include "Support/TypedDataWrapper/IBulkConversionListener.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Quarn {
namespace Support {

namespace Impl {
/// The error of a segment kind that no converter knows.
[[noreturn]] void ThrowUnknownSegmentKind();
/// The error of a custom segment kind, which no converter of this driver converts.
[[noreturn]] void ThrowCustomSegmentKind();
/// Maps the raw lengths a custom conversion left in in_count slots to ODBC values.
void MapCustomLengths(std::int64_t* io_lengths, std::int64_t in_lengthStride,
                      std::int64_t in_count);

/// Whether the functor says of itself that it never posts, nor throws, and always leaves the
/// value's own size as its length.
template <typename F, typename = void>
struct NeverPosts : std::false_type {
};
template <typename F>
struct NeverPosts<F, std::void_t<decltype(F::NEVER_POSTS)>> : std::bool_constant<F::NEVER_POSTS> {
};

/// The size of the value whose bytes are, unchanged, the C value of a functor that says so
/// (one that never posts and writes that size as the length); 0 for any other.
template <typename F, typename = void>
struct ImageSize : std::integral_constant<std::size_t, 0> {
};
template <typename F>
struct ImageSize<F, std::void_t<decltype(F::IMAGE_SIZE)>>
    : std::integral_constant<std::size_t, F::IMAGE_SIZE> {
};
}

/// No fixed capacity: each row's room is what Convert is given.
constexpr std::int64_t SQLTOC_BULK_NO_FIXED_CAPACITY = -1;

template <typename F>
class SqlToCBulkConverter : public ISqlToCBulkConverter {
public:
    static constexpr std::int64_t NO_FIXED_CAPACITY = SQLTOC_BULK_NO_FIXED_CAPACITY;

    /// in_fixedCapacity: the size of a fixed-size C type, whose bound buffer length ODBC
    /// ignores; it stands for the capacity Convert is given, as row by row.
    explicit SqlToCBulkConverter(F&& in_functor, std::int64_t in_fixedCapacity = NO_FIXED_CAPACITY)
        : m_functor(std::move(in_functor)),
          m_fixedCapacity(in_fixedCapacity)
    {
    }

    std::int64_t Convert(const AbstractColumnSegment& in_segment, void* in_target,
                         std::int64_t in_capacity, std::int64_t in_targetStride,
                         std::int64_t* io_lengths, std::int64_t in_lengthStride,
                         IBulkConversionListener& in_listener) override
    {
        if (SEGMENT_KIND_STRIDED == in_segment.m_kind)
        {
            const StridedColumnSegment& segment =
                static_cast<const StridedColumnSegment&>(in_segment);
            if constexpr (0 != Impl::ImageSize<F>::value)
            {
                constexpr std::int64_t size = static_cast<std::int64_t>(Impl::ImageSize<F>::value);
                if ((nullptr != in_target) && (size == segment.m_dataStride) &&
                    (size == in_targetStride))
                    return CopyImages(segment, in_target, io_lengths, in_lengthStride, in_listener);
            }
            const unsigned char* data = static_cast<const unsigned char*>(segment.m_data);
            const unsigned char* lengths =
                reinterpret_cast<const unsigned char*>(segment.m_lengths);
            // Copied out once: a write into the application's buffers could be one into the
            // segment for all the compiler knows, which would read them again for every row.
            const std::int64_t dataStride = segment.m_dataStride;
            const std::int64_t lengthStride = segment.m_lengthStride;
            return ConvertRows(
                in_segment.m_rowCount,
                [&data, &lengths, dataStride, lengthStride](const void*& out_value,
                                                            std::int64_t& out_length) {
                    out_value = data;
                    out_length = *reinterpret_cast<const std::int64_t*>(lengths);
                    data += dataStride;
                    lengths += lengthStride;
                },
                in_target, in_capacity, in_targetStride, io_lengths, in_lengthStride, in_listener);
        }
        if (SEGMENT_KIND_VALUE_LIST == in_segment.m_kind)
        {
            const ColumnSegmentEntry* entry =
                static_cast<const ValueListColumnSegment&>(in_segment).m_entries;
            return ConvertRows(
                in_segment.m_rowCount,
                [&](const void*& out_value, std::int64_t& out_length) {
                    out_value = entry->m_value;
                    out_length = entry->m_length;
                    ++entry;
                },
                in_target, in_capacity, in_targetStride, io_lengths, in_lengthStride, in_listener);
        }
        if (in_segment.m_kind < SEGMENT_KIND_FIRST_CUSTOM)
            Impl::ThrowUnknownSegmentKind();
        const std::int64_t count =
            ConvertCustom(in_segment, in_target, in_capacity, in_targetStride, io_lengths,
                          in_lengthStride, in_listener);
        Impl::MapCustomLengths(io_lengths, in_lengthStride, count);
        return count;
    }

    bool UsesODBCConventionsForOutputLengths() const override { return true; }

    std::int64_t ConvertCustom(const AbstractColumnSegment&, void*, std::int64_t, std::int64_t,
                               std::int64_t*, std::int64_t, IBulkConversionListener&) override
    {
        Impl::ThrowCustomSegmentKind();
    }

    F& GetFunctor() { return m_functor; }

private:
    /// The rows of a functor whose C values are the values' own bytes, where the values and the
    /// targets lie one after another: each run of non-NULL rows is copied at once, and the
    /// rows' lengths and NULLs written as the row loop writes them.
    std::int64_t CopyImages(const StridedColumnSegment& in_segment, void* in_target,
                            std::int64_t* io_lengths, std::int64_t in_lengthStride,
                            IBulkConversionListener& in_listener)
    {
        constexpr std::size_t size = Impl::ImageSize<F>::value;
        constexpr std::int64_t valueLength = static_cast<std::int64_t>(size);
        constexpr std::int64_t nullLength = -1;
        const std::uint64_t rowCount = in_segment.m_rowCount;
        const unsigned char* values = static_cast<const unsigned char*>(in_segment.m_data);
        const unsigned char* sourceLengths =
            reinterpret_cast<const unsigned char*>(in_segment.m_lengths);
        const std::int64_t sourceLengthStride = in_segment.m_lengthStride;
        unsigned char* targets = static_cast<unsigned char*>(in_target);
        unsigned char* slot = reinterpret_cast<unsigned char*>(io_lengths);
        std::uint64_t row = 0;
        while (row < rowCount)
        {
            const std::uint64_t runStart = row;
            for (; row < rowCount; ++row)
            {
                std::int64_t sourceLength = 0;
                std::memcpy(&sourceLength, sourceLengths, sizeof(sourceLength));
                if (SEGMENT_NULL_LENGTH == sourceLength)
                    break;
                std::memcpy(slot, &valueLength, sizeof(valueLength));
                sourceLengths += sourceLengthStride;
                slot += in_lengthStride;
            }
            if (row > runStart)
                std::memcpy(targets + runStart * size, values + runStart * size,
                            static_cast<std::size_t>(row - runStart) * size);
            for (; row < rowCount; ++row)
            {
                std::int64_t sourceLength = 0;
                std::memcpy(&sourceLength, sourceLengths, sizeof(sourceLength));
                if (SEGMENT_NULL_LENGTH != sourceLength)
                    break;
                std::memcpy(slot, &nullLength, sizeof(nullLength));
                sourceLengths += sourceLengthStride;
                slot += in_lengthStride;
            }
        }
        *in_listener.GetRowNumberSource() += rowCount;
        return static_cast<std::int64_t>(rowCount);
    }

    /// The one row loop of both segment kinds; in_next yields each row's value and length.
    /// The listener's counter names the row being converted: it holds the first row's number
    /// on entry and advances past every row, so an exception leaves it on the failing row.
    template <typename Next>
    std::int64_t ConvertRows(std::uint64_t in_rowCount, Next in_next, void* in_target,
                             std::int64_t in_capacity, std::int64_t in_targetStride,
                             std::int64_t* io_lengths, std::int64_t in_lengthStride,
                             IBulkConversionListener& in_listener)
    {
        std::uint64_t& counter = *in_listener.GetRowNumberSource();
        const std::int64_t capacity = (m_fixedCapacity < 0) ? in_capacity : m_fixedCapacity;
        unsigned char* target = static_cast<unsigned char*>(in_target);
        // Without a target there is nothing to move past: it stays null.
        const std::int64_t targetStride = (nullptr != target) ? in_targetStride : 0;
        unsigned char* slot = reinterpret_cast<unsigned char*>(io_lengths);
        // A functor that never posts never names a row while it converts: the counter moves past
        // them all at once.
        constexpr bool neverPosts = Impl::NeverPosts<F>::value;
        for (std::uint64_t row = 0; row < in_rowCount; ++row)
        {
            const void* value = nullptr;
            std::int64_t sourceLength = 0;
            in_next(value, sourceLength);
            std::int64_t& length = *reinterpret_cast<std::int64_t*>(slot);
            length = capacity;
            if (SEGMENT_NULL_LENGTH == sourceLength)
            {
                length = -1;
            }
            else
            {
                m_functor(value, sourceLength, target, length, in_listener);
                if constexpr (!neverPosts)
                {
                    if (length < 0)
                        length = -4;
                }
            }
            target += targetStride;
            slot += in_lengthStride;
            if constexpr (!neverPosts)
                ++counter;
        }
        if constexpr (neverPosts)
            counter += in_rowCount;
        return static_cast<std::int64_t>(in_rowCount);
    }

    F m_functor;
    std::int64_t m_fixedCapacity;
};

}
}

#endif
