// Delivers binary data as raw bytes (SQL_C_BINARY) or as hexadecimal text (SQL_C_CHAR,
// SQL_C_WCHAR), and character data as its raw source bytes into SQL_C_BINARY; one retrieval per
// part, sized so that the converted part fits the buffer.
#ifndef QUARN_ODBC_OUTPUTDATAANSIBINARYSTRATEGY_H
#define QUARN_ODBC_OUTPUTDATAANSIBINARYSTRATEGY_H

#include "DataProcessing/OutputDataMultipartStrategy.h"

namespace Quarn {
namespace Support {
class ISqlToCConverter;
class IWarningListener;
}
namespace ODBC {

class OutputDataAnsiBinaryStrategy : public OutputDataMultipartStrategy {
public:
    OutputDataAnsiBinaryStrategy(OutputDataMultipartConverter* in_converter,
                                 OutputDataSourceAdaptor* in_adaptor, std::int16_t in_cType,
                                 bool in_calculateTotalLength);
    ~OutputDataAnsiBinaryStrategy() override;

    bool Convert(std::int64_t* out_length, std::int64_t* out_indicator) override;

private:
    // Source bytes whose converted form fits a buffer of in_capacity bytes.
    std::int64_t GetSourceCapacity(std::int64_t in_capacity) const;

    // Target bytes one source byte becomes: 1 raw, 2 or two code units as hexadecimal text.
    std::int64_t GetTargetBytesPerSourceByte() const;

    // The target bytes of what remained before this part, whose in_consumed source bytes the
    // part took; reads the rest of the value from m_offset to learn its length.
    std::int64_t LengthToEnd(std::int64_t in_consumed);

    Support::AutoPtr<Support::ISqlToCConverter> m_valueConverter;
    Support::IWarningListener* m_listener;

    // The target size m_valueConverter was made for; -1 before the first.
    std::int64_t m_convertedTargetSize;

    // Describes the application's buffer to the per-value converter.
    Support::AutoPtr<Support::SqlCData> m_cData;
};

}
}

#endif
