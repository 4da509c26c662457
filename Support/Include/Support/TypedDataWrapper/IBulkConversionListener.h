// The listener of a conversion of many rows at once, which needs the number of the row that a
// posted result belongs to.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_IBULKCONVERSIONLISTENER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_IBULKCONVERSIONLISTENER_H

#include "Support/TypedDataWrapper/IConversionListener.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class IBulkConversionListener : public IConversionListener {
public:
    /// The counter of the current row (1-based) that the listener reads at each post.
    virtual std::uint64_t* GetRowNumberSource() const = 0;

    /// Copies the row number into the listener's row counter.
    virtual void RegisterRowNumberSource(std::uint64_t& in_rowNumber) = 0;

    /// Forgets what was posted.
    virtual void Reset() = 0;
};

}
}

#endif
