// The ordered results of one execution; one of them is current.
#ifndef QUARN_DSI_IRESULTS_H
#define QUARN_DSI_IRESULTS_H

#include <cstdint>

namespace Quarn {
namespace DSI {

class IResult;

class IResults {
public:
    virtual ~IResults() {}

    // Lent; null when no result is current.
    virtual IResult* GetCurrentResult() = 0;

    // The number of the parameter set that produced the current result; false when none.
    virtual bool GetSourceParameterSet(std::uint64_t& out_paramSet) const
    {
        (void)out_paramSet;
        return false;
    }

    virtual std::uint16_t GetResultsCount() = 0;

    // False when there is no further result.
    virtual bool Next() = 0;

    // Makes the first result current again.
    virtual void Reset() = 0;
};

}
}

#endif
