// The general stream converter: source bytes go through an intermediate UTF-16 buffer into the
// target encoding, for any pair of encodings (the C library converts the legacy narrow sets,
// ICU the rest).
#ifndef QUARN_SUPPORT_WIDESTREAMCONVERTER_H
#define QUARN_SUPPORT_WIDESTREAMCONVERTER_H

#include "Support/AbstractWideStreamConverter.h"

#include <unicode/utypes.h>

#include <memory>

namespace Quarn {
namespace Support {

namespace Impl {
class EncodingConverter;
}

class WideStreamConverter : public AbstractWideStreamConverter {
public:
    // Throws "ICUCreateUConverterErr" when there is no converter for either encoding.
    WideStreamConverter(EncodingType in_sourceEncoding, EncodingType in_targetEncoding,
                        bool in_nulTerminateTarget);
    ~WideStreamConverter() override;

    void ReInitialize() override;
    long long GetReplacedCount() const override;

    // UTF-16 code units converted from the source per refill.
    static const int INTERMEDIATE_UNITS = 7168;

protected:
    void DoConvert() override;
    void DoConvertWithNul() override;
    bool HoldsPartialCharacter() const override;

private:
    // Whether no source text is left to decode: a flush still decodes the start of a character
    // that the decoder holds, into a replacement character.
    bool IsSourceDecoded() const;
    // Decodes the next chunk of the source into the (empty) intermediate buffer.
    void Refill();
    // Encodes intermediate text into the target up to in_limit, refilling as needed; true when
    // data is left that did not fit.
    bool ConvertUpTo(unsigned char* in_limit);
    // One call of the encoder from io_source (up to in_sourceEnd) into the target up to
    // in_limit; returns the status after the error check.
    UErrorCode Encode(const UChar*& io_source, const UChar* in_sourceEnd, unsigned char* in_limit,
                      bool in_flush);
    // Throws for a failure status other than a full target.
    void CheckStatus(UErrorCode in_status) const;
    // After a step from in_stepStart that found no room for a whole character: takes the
    // character's bytes back for the next target and marks this one full.
    void HoldBack(unsigned char* in_stepStart);

    std::unique_ptr<Impl::EncodingConverter> m_sourceConverter;
    // Counts each character that the target encoding cannot hold.
    std::unique_ptr<Impl::EncodingConverter> m_targetConverter;
    UChar m_intermediate[INTERMEDIATE_UNITS];
    const UChar* m_intermediatePos;
    const UChar* m_intermediateEnd;
    unsigned char m_targetPartialBuffer[16];
    std::uint8_t m_targetPartialCount;
};

}  // namespace Support
}  // namespace Quarn

#endif
