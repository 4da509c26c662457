// A view of one application C value: its type description, the application's buffer (never
// owned) with the binding offset, the value's length, the length a conversion reported back
// and a null flag.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCDATA_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCDATA_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class SqlCTypeMetadataFactory;

class SqlCData {
public:
    /// Detached, zero lengths, not NULL; the factory describes the C type.
    SqlCData(SqlCTypeMetadataFactory& in_metadataFactory, std::int16_t in_sqlCType);

    /// Re-types the view for reuse: detaches it, clears the offset, the converted length and
    /// the null flag, and keeps the length. The same C type keeps the description object and
    /// restores its defaults; another C type gets a new description.
    void SetSqlCType(std::int16_t in_sqlCType);

    /// Forgets the buffer; nothing else changes.
    void DetachBuffer() { m_data = nullptr; }

    SqlCTypeMetadata* GetMetadata() const { return m_metadata.Get(); }

    /// The start of the application's buffer; the value is at GetData() + GetOffset().
    unsigned char* GetData() const { return m_data; }
    void SetData(unsigned char* in_data) { m_data = in_data; }

    std::int64_t GetLength() const { return m_length; }
    void SetLength(std::int64_t in_length) { m_length = in_length; }

    std::int64_t GetOffset() const { return m_offset; }
    void SetOffset(std::int64_t in_offset) { m_offset = in_offset; }

    std::int64_t GetConvertedLength() const { return m_convertedLength; }
    void SetConvertedLength(std::int64_t in_length) { m_convertedLength = in_length; }

    bool IsNull() const { return m_isNull; }
    void SetNull(bool in_isNull) { m_isNull = in_isNull; }

private:
    SqlCData(const SqlCData&) = delete;
    SqlCData& operator=(const SqlCData&) = delete;

    AutoPtr<SqlCTypeMetadata> m_metadata;
    unsigned char* m_data;
    std::int64_t m_length;
    std::int64_t m_offset;
    std::int64_t m_convertedLength;
    bool m_isNull;
    SqlCTypeMetadataFactory& m_metadataFactory;
};

}
}

#endif
