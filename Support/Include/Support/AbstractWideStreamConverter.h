// The bookkeeping every stream converter shares: the current source and target, how far each
// has been consumed or filled, and whether output is held back for the next target. Subclasses
// supply one conversion step.
#ifndef QUARN_SUPPORT_ABSTRACTWIDESTREAMCONVERTER_H
#define QUARN_SUPPORT_ABSTRACTWIDESTREAMCONVERTER_H

#include "Support/IWStreamConverter.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class AbstractWideStreamConverter : public IWStreamConverter {
public:
    AbstractWideStreamConverter(EncodingType in_sourceEncoding, EncodingType in_targetEncoding,
                                bool in_nulTerminateTarget);
    ~AbstractWideStreamConverter() override {}

    void SetSource(const unsigned char* in_sourceBuffer, long long in_sourceLength) override;
    void SetTarget(unsigned char* in_targetBuffer, long long in_targetLength) override;
    bool CanConvert(EncodingType in_source, EncodingType in_target) const override;
    int Convert(bool in_flush) override;
    bool HasTargetDataLeft() const override;
    void ReInitialize() override;

protected:
    // One step from m_sourcePtr into m_targetPtr. Afterwards the pointers and
    // m_targetBytesWritten have advanced; m_finishedSource is set once every source byte is
    // consumed; m_targetFull is set when the step stopped for lack of room; m_hasPendingOutput
    // tells whether output is held back. Without flush, either the target is full or the source
    // is finished.
    virtual void DoConvert() = 0;
    // The same, keeping one code unit of each target for a zero unit written after the output
    // (not counted as written).
    virtual void DoConvertWithNul() = 0;
    // Whether the start of a character waits for the rest of it from the next source, or a
    // character waits to be written until the next one is known: at the end of the text a
    // flushing Convert must still write it.
    virtual bool HoldsPartialCharacter() const { return false; }

    const unsigned char* GetSourceEnd() const { return m_sourceBuffer + m_sourceLength; }
    unsigned char* GetTargetEnd() const { return m_targetBuffer + m_targetLength; }

    EncodingType m_sourceEnc;
    EncodingType m_targetEnc;
    bool m_nulTerminateTarget;
    bool m_finishedSource;
    bool m_targetFull;
    bool m_hasPendingOutput;
    const unsigned char* m_sourceBuffer;
    const unsigned char* m_sourcePtr;
    std::int64_t m_sourceLength;
    unsigned char* m_targetBuffer;
    unsigned char* m_targetPtr;
    std::int64_t m_targetLength;
    std::uint64_t m_targetBytesWritten;
    std::uint8_t m_numBytesInTargetCodeUnit;
    std::uint8_t m_maxBytesInTargetCodePoint;
    bool m_flush;

private:
    AbstractWideStreamConverter(const AbstractWideStreamConverter&) = delete;
    AbstractWideStreamConverter& operator=(const AbstractWideStreamConverter&) = delete;
};

}  // namespace Support
}  // namespace Quarn

#endif
