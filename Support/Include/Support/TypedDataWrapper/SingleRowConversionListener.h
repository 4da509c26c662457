// Keeps the last result posted during the conversion of one value, for the per-value
// converters, which hand it to their caller.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SINGLEROWCONVERSIONLISTENER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SINGLEROWCONVERSIONLISTENER_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"

namespace Quarn {
namespace Support {

class SingleRowConversionListener : public IConversionListener {
public:
    SingleRowConversionListener() = default;

    /// Keeps a copy of the result in place of the one held before.
    void Post(const ConversionResult& in_result) override { m_result = in_result.Clone(); }

    /// The result held, now the caller's; the listener holds none afterwards.
    AutoPtr<ConversionResult> TakeResult() { return AutoPtr<ConversionResult>(m_result.Detach()); }

    const ConversionResult* GetResult() const { return m_result.Get(); }

private:
    SingleRowConversionListener(const SingleRowConversionListener&) = delete;
    SingleRowConversionListener& operator=(const SingleRowConversionListener&) = delete;

    AutoPtr<ConversionResult> m_result;
};

}
}

#endif
