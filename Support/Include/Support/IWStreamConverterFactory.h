// Makes the stream converter for a pair of encodings.
#ifndef QUARN_SUPPORT_IWSTREAMCONVERTERFACTORY_H
#define QUARN_SUPPORT_IWSTREAMCONVERTERFACTORY_H

#include "Support/EncodingType.h"

namespace Quarn {
namespace Support {

class IWStreamConverter;

class IWStreamConverterFactory {
public:
    virtual ~IWStreamConverterFactory() {}

    // Whether converters made from now on may use the C transcoders.
    virtual void SetUseSiconv(bool in_useSiconv) = 0;

    // A new converter that the caller owns.
    virtual IWStreamConverter* MakeNewWStreamConverter(EncodingType in_source,
                                                       EncodingType in_target,
                                                       bool in_nulTerminateTarget) = 0;
};

}  // namespace Support
}  // namespace Quarn

#endif
