// The stream converter built on a C transcoder: keeps the bytes of a character that a source
// piece ends inside of, and converted bytes that the previous target had no room for.
#ifndef QUARN_SUPPORT_SICONVSTREAMCONVERTER_H
#define QUARN_SUPPORT_SICONVSTREAMCONVERTER_H

#include "Support/AbstractWideStreamConverter.h"
#include "Support/Tools/siconv.h"

namespace Quarn {
namespace Support {

class SiconvStreamConverter : public AbstractWideStreamConverter {
public:
    // in_transcoder converts from the source encoding to the target encoding; not null.
    SiconvStreamConverter(EncodingType in_sourceEncoding, EncodingType in_targetEncoding,
                          bool in_nulTerminateTarget, siconv_t in_transcoder);

    void ReInitialize() override;

protected:
    void DoConvert() override;
    void DoConvertWithNul() override;
    bool HoldsPartialCharacter() const override;

private:
    // One transcoding pass into io_target; true when source data is left that did not fit.
    bool Transcode(BUF* io_target);
    // The step without terminator, into the target up to in_targetEndPtr.
    void ConvertInto(unsigned char* in_targetEndPtr);
    // Advances the target past what a pass wrote into it.
    void Advance(const BUF& in_target);
    // Moves the whole code units of converted output that fit below in_limit into the target.
    void TakeConvertedUnits(unsigned char* in_limit);

    siconv_t m_siconvConv;
    BUF m_unconvertedBuff;
    BUF m_convertedBuff;
    unsigned char m_unconvertedStorage[7];
    unsigned char m_convertedStorage[16];
};

}  // namespace Support
}  // namespace Quarn

#endif
