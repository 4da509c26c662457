// Converts one SQL value into an application C buffer.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_ISQLTOCCONVERTER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_ISQLTOCCONVERTER_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ConversionResult.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class SqlCData;
class SqlData;

class ISqlToCConverter {
public:
    virtual ~ISqlToCConverter() = default;

    /// Writes the target's value, length and null flag; null when the value converted cleanly.
    virtual AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlCData& io_target) = 0;

    /// Whether the converter reads a value's bytes (ConvertBytes); a caller asks before it
    /// fetches them.
    bool ReadsBytes() const { return nullptr != m_convertBytes; }

    /// Convert for a value that is not NULL, given as the in_length bytes its SqlData's buffer
    /// would hold, by a converter that ReadsBytes; out_result is then Convert's answer. False,
    /// having done nothing, when it cannot: the caller converts the value by Convert.
    bool ConvertBytes(const unsigned char* in_bytes, std::int64_t in_length, SqlCData& io_target,
                      AutoPtr<ConversionResult>& out_result)
    {
        return m_convertBytes(*this, in_bytes, in_length, io_target, out_result);
    }

protected:
    using BytesConversion = bool (*)(ISqlToCConverter&, const unsigned char*, std::int64_t,
                                     SqlCData&, AutoPtr<ConversionResult>&);

    // ConvertBytes' work, or null for a converter that reads no bytes. A pointer the converter
    // sets rather than a virtual function: each of the hundreds of converter classes would carry
    // one more entry in its table, which every process that loads the driver relocates.
    BytesConversion m_convertBytes = nullptr;
};

}
}

#endif
