// The results of one execution, walked in order.
#ifndef QUARN_DSI_IRESULTS_H
#define QUARN_DSI_IRESULTS_H

#include <cstdint>

namespace Quarn {
namespace DSI {

class IResult;

class IResults {
public:
    virtual ~IResults() {}

    // Lent; null past the last result.
    virtual IResult* GetCurrentResult() = 0;

    // True when the current result came from a numbered parameter set, which is stored.
    virtual bool GetSourceParameterSet(std::uint64_t& out_parameterSet) const = 0;

    virtual std::uint16_t GetResultsCount() = 0;

    // True when there is a result after the current one, which becomes current.
    virtual bool Next() = 0;

    // Makes the first result current again.
    virtual void Reset() = 0;
};

}
}

#endif
