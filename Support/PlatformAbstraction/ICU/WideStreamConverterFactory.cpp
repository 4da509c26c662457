#include "Support/WideStreamConverterFactory.h"

#include "PlatformAbstraction/ICU/TranscoderKey.h"
#include "Support/EncodingInfo.h"
#include "Support/SiconvStreamConverter.h"
#include "Support/WideStreamBlitter.h"
#include "Support/WideStreamConverter.h"

namespace Quarn {
namespace Support {

IWStreamConverter* WideStreamConverterFactory::MakeNewWStreamConverter(EncodingType in_source,
                                                                       EncodingType in_target,
                                                                       bool in_nulTerminateTarget)
{
    if (in_source == in_target ||
        (ENC_US_ASCII == in_source && EncodingInfo::IsAsciiCompatible(in_target)))
        return new WideStreamBlitter(in_source, in_target, in_nulTerminateTarget);
    // The C transcoders replace what latin1 and cp1252 lack without telling, and write cp1252's
    // unassigned bytes; the converters of the other road count a replacement and write '?'.
    // windows-1252 is cp1252 under ICU's name ibm-5348.
    const unsigned int targetKey = Impl::TranscoderKey(in_target);
    if (m_useSiconv && (SICONV_LATIN1 != targetKey) && (SICONV_CP1252 != targetKey))
    {
        siconv_t transcoder =
            siconv_proc(Impl::TranscoderKey(in_source), Impl::TranscoderKey(in_target));
        if (transcoder)
            return new SiconvStreamConverter(in_source, in_target, in_nulTerminateTarget,
                                             transcoder);
    }
    return new WideStreamConverter(in_source, in_target, in_nulTerminateTarget);
}

}  // namespace Support
}  // namespace Quarn
