// What a result hands the column segments of a bulk fetch to: one processor per bound column,
// which converts each segment into the application's arrays.
#ifndef QUARN_DSI_IBULKPROCESSOR_H
#define QUARN_DSI_IBULKPROCESSOR_H

#include <cstdint>

namespace Quarn {
namespace Support {
struct AbstractColumnSegment;
class ErrorException;
}
namespace DSI {

class IBulkProcessor {
public:
    virtual ~IBulkProcessor() {}

    // The 0-based result column this processor serves.
    virtual std::uint16_t GetColumnIndex() const = 0;

    // Converts the segment's rows, which follow the rows processed before within the rowset;
    // returns the rows converted.
    virtual std::uint64_t Process(const Support::AbstractColumnSegment& in_segment) = 0;

    // Row in_row (from 0) of the segment handed over next cannot be returned: in_error says
    // why. That segment holds the row as NULL, and the row is reported as in error, not as
    // NULL.
    virtual void OnRowError(std::uint64_t in_row, const Support::ErrorException& in_error) = 0;
};

}
}

#endif
