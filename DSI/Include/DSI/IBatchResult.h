// The outcome of a batch of SQL texts: per text, in order, its row count or its errors.
#ifndef QUARN_DSI_IBATCHRESULT_H
#define QUARN_DSI_IBATCHRESULT_H

#include "Support/Exceptions/ErrorException.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace DSI {

enum BatchEntryKind : std::int32_t
{
    BATCH_ENTRY_ROW_COUNT = 0,
    BATCH_ENTRY_ERRORS = 1,
    BATCH_ENTRY_END = 2
};

class IBatchResult {
public:
    virtual ~IBatchResult() {}

    // Moves to the next text's entry; BATCH_ENTRY_END after the last, and ever after.
    virtual BatchEntryKind MoveNext() = 0;

    // On a row-count entry: true and the count when it is known.
    virtual bool GetCurrentRowCount(std::uint64_t& out_rowCount) const = 0;

    // The current entry's errors; empty for a row-count entry.
    virtual const std::vector<Support::ErrorException>& GetCurrentErrors() const = 0;
};

}
}

#endif
