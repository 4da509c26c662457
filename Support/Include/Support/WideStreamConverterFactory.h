// Chooses the cheapest stream converter for a pair: a plain copy when the bytes need no change,
// a C transcoder when one exists for the pair (unless switched off), ICU otherwise.
#ifndef QUARN_SUPPORT_WIDESTREAMCONVERTERFACTORY_H
#define QUARN_SUPPORT_WIDESTREAMCONVERTERFACTORY_H

#include "Support/IWStreamConverterFactory.h"

#include <atomic>

namespace Quarn {
namespace Support {

class WideStreamConverterFactory : public IWStreamConverterFactory {
public:
    explicit WideStreamConverterFactory(bool in_useSiconv)
        : m_useSiconv(in_useSiconv)
    {
    }

    void SetUseSiconv(bool in_useSiconv) override { m_useSiconv = in_useSiconv; }
    bool GetUseSiconv() const { return m_useSiconv; }

    IWStreamConverter* MakeNewWStreamConverter(EncodingType in_source, EncodingType in_target,
                                               bool in_nulTerminateTarget) override;

private:
    // Written by the settings listener while other threads may be making converters.
    std::atomic<bool> m_useSiconv;
};

}  // namespace Support
}  // namespace Quarn

#endif
