/*
 * Moves a character value byte for byte from the source into the application's buffer, one call
 * per part. A part first takes bytes left over from the previous read, then reads on from m_offset
 * until the room is full or the source ends. m_offset counts bytes retrieved and m_pending those
 * of them not yet copied, so their difference is what has been delivered. A value that the result
 * lends whole, and that fits, skips this loop and is copied straight from its cell.
 */
#include "DataProcessing/OutputDataCopyStrategy.h"

#include "DSI/CellValue.h"
#include "DataProcessing/ApplicationSlot.h"
#include "DataProcessing/OutputDataSourceAdaptor.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <algorithm>
#include <cstring>

namespace Quarn {
namespace ODBC {

namespace {

// The smallest request to the source, so that tiny buffers do not mean tiny reads.
inline constexpr std::int64_t MIN_RETRIEVAL = 16;

}

template <int N>
OutputDataCopyStrategy<N>::OutputDataCopyStrategy(OutputDataMultipartConverter* in_converter,
                                                  OutputDataSourceAdaptor* in_adaptor,
                                                  std::int16_t in_cType,
                                                  bool in_calculateTotalLength)
    : OutputDataMultipartStrategy(in_converter, in_adaptor, in_cType, in_calculateTotalLength),
      m_pending(0),
      m_sourceHasMore(true),
      m_isLentTooLong(false)
{
}

// m_isLentTooLong is left alone: RestartWithWholeLentCell sets it before the ReInitialize that
// runs this, and the Convert after that still needs it.
template <int N>
void OutputDataCopyStrategy<N>::ChildReInitialize()
{
    m_pending = 0;
    m_sourceHasMore = true;
}

template <int N>
std::int64_t OutputDataCopyStrategy<N>::LengthOfRest()
{
    // The read below overwrites the adaptor's value, pending bytes included, so m_offset then goes
    // back over them. With m_offset 16, m_pending 6 and a value of 100 bytes, the rest is 6 + 84 =
    // 90 and m_offset becomes 10.
    std::int64_t rest = m_pending;
    if (m_sourceHasMore)
    {
        Support::SqlData* data = ReadSource(m_offset, -1);
        if (data->IsNull())
            ThrowInvalidSource("DSII returned NULL data _after_ initial retrieval.", -1);
        rest += data->GetLength();
    }
    m_offset -= m_pending;
    m_pending = 0;
    // The value is read again from m_offset by the next part.
    m_sourceHasMore = true;
    return rest;
}

template <int N>
bool OutputDataCopyStrategy<N>::Convert(std::int64_t* out_length, std::int64_t* out_indicator)
{
    const std::int64_t capacity = GetTargetCapacity() / N * N;
    unsigned char* dest = GetTargetBuffer();
    const bool isLentTooLong = m_isLentTooLong;
    m_isLentTooLong = false;

    if (capacity < 2 * N)
    {
        // No room for one code unit besides the terminator: report what remains, copy nothing.
        if (0 == m_offset)
        {
            // A read of zero bytes tells whether the value is NULL or has data; a source that
            // returns its value whole regardless makes all of it pending.
            Support::SqlData* data = ReadSource(0, 0);
            m_sourceHasMore = m_adaptor->HasMoreData();
            if (data->IsNull())
            {
                SetNull(out_indicator);
                m_hasMoreData = false;
                return false;
            }
            m_pending = data->GetLength();
            m_offset = m_pending;
        }
        m_hasMoreData = (0 != m_pending) || m_sourceHasMore;
        if (N == capacity)
            std::memset(dest, 0, N);
        StoreSlot<std::int64_t>(out_indicator, 0);
        std::int64_t length = 0;
        if (m_hasMoreData)
            length = m_calculateTotalLength ? LengthOfRest() : NO_TOTAL_LENGTH;
        StoreSlot(out_length, length);
        return true;
    }

    std::int64_t room = capacity - N;
    // The first piece of a value that the result lends and that fits whole: the loop below
    // would read it in one request and copy it all.
    DSI::CellValue cell;
    // Peeks only at the value's start. When the cell does not fit, the peek has already cleared
    // the adaptor's more-data flag, but the loop goes by m_sourceHasMore.
    if ((0 == m_offset) && (0 == m_pending) && m_sourceHasMore && (nullptr != m_cells) &&
        !isLentTooLong && m_cells->PeekCell(cell) && FitsWhole(cell.m_length, capacity))
    {
        DeliverWholeCell(cell, dest, out_length, out_indicator);
        return false;
    }
    std::int64_t copied = 0;
    if (0 != m_pending)
    {
        // The pending bytes are the tail of the adaptor's value: of 16 bytes with 9 pending,
        // copying starts at byte 7. If they do not all fit, room drops to 0 and the loop below
        // does not run, so no read overwrites them.
        Support::SqlData* data = m_adaptor->GetSqlData();
        const std::int64_t n = std::min(room, m_pending);
        std::memcpy(dest, data->GetBuffer() + (data->GetLength() - m_pending),
                    static_cast<std::size_t>(n));
        room -= n;
        m_pending -= n;
        copied = n;
    }
    while ((room > 0) && m_sourceHasMore)
    {
        // The request may exceed the room: with room for 7 bytes, 16 are asked for, 7 copied and 9
        // left pending.
        const std::int64_t request = std::max(room, MIN_RETRIEVAL);
        Support::SqlData* data = ReadSource(m_offset, request);
        if (data->IsNull())
        {
            if (0 != m_offset)
                ThrowInvalidSource("DSII returned NULL data _after_ initial retrieval.", request);
            SetNull(out_indicator);
            m_sourceHasMore = false;
            m_hasMoreData = false;
            return false;
        }
        const std::int64_t got = data->GetLength();
        m_offset += got;
        m_sourceHasMore = m_adaptor->HasMoreData();
        // An empty read that claims more would leave room and m_offset unchanged, and the loop
        // would never end.
        if ((0 == got) && m_sourceHasMore)
            ThrowInvalidSource("DSII returned no data, and claimed there was more.", request);
        const std::int64_t n = std::min(got, room);
        m_pending = got - n;
        std::memcpy(dest + copied, data->GetBuffer(), static_cast<std::size_t>(n));
        copied += n;
        room -= n;
    }
    m_hasMoreData = (0 != m_pending) || m_sourceHasMore;
    std::memset(dest + copied, 0, N);
    StoreSlot<std::int64_t>(out_indicator, 0);
    std::int64_t length = copied;
    // The length covers what was left before this call: 10 bytes copied and 90 remaining give 100.
    if (m_hasMoreData)
        length = m_calculateTotalLength ? copied + LengthOfRest() : NO_TOTAL_LENGTH;
    StoreSlot(out_length, length);
    return m_hasMoreData;
}

template <int N>
bool OutputDataCopyStrategy<N>::RestartWithWholeLentCell(std::int64_t* out_length,
                                                         std::int64_t* out_indicator)
{
    DSI::CellValue cell;
    // Must precede GetTargetCapacity, which would otherwise count the previous value's bytes
    // against the length limit.
    ResetLengthDelivered();
    const std::int64_t capacity = GetTargetCapacity() / N * N;
    if ((nullptr == m_cells) || !m_cells->PeekCell(cell))
        return false;
    if (!FitsWhole(cell.m_length, capacity))
    {
        m_isLentTooLong = true;
        return false;
    }
    // What ReInitialize leaves and Convert's first piece then sets.
    m_pending = 0;
    DeliverWholeCell(cell, GetTargetBuffer(), out_length, out_indicator);
    return true;
}

template <int N>
void OutputDataCopyStrategy<N>::DeliverWholeCell(const DSI::CellValue& in_cell,
                                                 unsigned char* in_dest, std::int64_t* out_length,
                                                 std::int64_t* out_indicator)
{
    // Relies on the caller for the FitsWhole check and for m_pending being 0.
    const std::int64_t length = static_cast<std::int64_t>(in_cell.m_length);
    std::memcpy(in_dest, in_cell.m_bytes, static_cast<std::size_t>(length));
    std::memset(in_dest + length, 0, N);
    m_offset = length;
    m_sourceHasMore = false;
    m_hasMoreData = false;
    StoreSlot<std::int64_t>(out_indicator, 0);
    StoreSlot(out_length, length);
}

// These match the extern declarations in the header and the unit sizes that
// CreateNewOutputDataCopyStrategy handles; a new size needs all three.
template class OutputDataCopyStrategy<1>;
template class OutputDataCopyStrategy<2>;
template class OutputDataCopyStrategy<4>;

}
}
