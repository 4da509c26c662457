// Whether the result set's next moves would wait for the server: what an asynchronous fetch
// asks before it goes to a worker, so that an answer already at hand is given at once.
#include "DataEngine/DRResultSet.h"

namespace Quarn {
namespace Orvan {

bool DRResultSet::IsMoveAtHand(std::uint64_t in_rows)
{
    // Past the end (or closed), cancelled or timed out: the move answers from what it has.
    if ((nullptr == m_currentBatch) || IsCanceled() || (0 != m_timedOutAfter))
        return true;
    const std::uint64_t ahead = GetRowsBufferedAhead();
    if (ahead >= in_rows)
        return true;
    {
        // Only a batch sets QRY_SUCCESS: any other status is the query's end or failure, after
        // which every entry is queued already (or is being queued by the listener now).
        std::lock_guard<std::mutex> guard(m_statusLock);
        if (Raziv::QRY_SUCCESS != m_status)
            return true;
    }
    // One row past the current batch: the next queued entry, the end or a batch of rows, gives
    // it (an empty batch would leave the move waiting for the entry after it).
    return (1 == in_rows - ahead) && !m_batchQueue.IsEmpty();
}

}
}
