// Transcodes character data into the buffer's encoding through a stream converter, which keeps
// whole characters per part and holds back what did not fit until the next part.
#ifndef QUARN_ODBC_OUTPUTDATAWSTREAMSTRATEGY_H
#define QUARN_ODBC_OUTPUTDATAWSTREAMSTRATEGY_H

#include "DataProcessing/OutputDataMultipartStrategy.h"

namespace Quarn {
namespace Support {
class IWStreamConverter;
}
namespace ODBC {

class OutputDataWStreamStrategy : public OutputDataMultipartStrategy {
public:
    OutputDataWStreamStrategy(OutputDataMultipartConverter* in_converter,
                              OutputDataSourceAdaptor* in_adaptor, std::int16_t in_cType,
                              Support::EncodingType in_targetEncoding,
                              bool in_calculateTotalLength);
    ~OutputDataWStreamStrategy() override;

    bool Convert(std::int64_t* out_length, std::int64_t* out_indicator) override;

protected:
    void ChildReInitialize() override;

private:
    // The bytes the whole value takes in the target encoding, given the in_written bytes of
    // this part; NO_TOTAL_LENGTH when the look-ahead limit ends before the value does (never
    // for a result's cells, which are counted to the end).
    // Consumes the source: used only where a value is converted once.
    std::int64_t CalculateLengthToEnd(std::int64_t in_written);

    // Reads the next chunk from in_offset into the stream converter; returns its length.
    std::int64_t Feed(std::int64_t in_offset);

    // Posts one warning for a value once a character of it was replaced in the target
    // encoding.
    void WarnOfReplacement();

    Support::AutoPtr<Support::IWStreamConverter> m_streamConverter;
    std::int64_t m_chunkSize;
    Support::EncodingType m_sourceEncoding;
    Support::EncodingType m_targetEncoding;
    bool m_isReplacementReported;
};

}
}

#endif
