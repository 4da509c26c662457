// One value of one SQL type with its length and null flag: what the result-set and parameter
// layers hand to the converters. The value bytes live inside the object (fixed-size types), in
// a growable buffer the object owns, or in memory attached from outside.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLDATA_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLDATA_H

#include <cstdint>

namespace Quarn {
namespace Support {

class SqlTypeMetadata;

class SqlData {
public:
    virtual ~SqlData() = default;

    /// The address of the first value byte; null for an attached value never attached.
    virtual unsigned char* GetBuffer() = 0;

    /// Prepares the value to hold in_length bytes; a fixed-size value keeps its size.
    virtual void SetLength(std::uint32_t in_length);

    /// Makes the value refer to outside memory; only attached values accept it, every other
    /// class throws InvalidOperationException ("AttachBuffer").
    virtual void AttachBuffer(unsigned char* in_buffer, std::uint32_t in_length);

    /// The description of the value's type (borrowed).
    SqlTypeMetadata* GetMetadata() const { return m_metadata; }

    std::uint32_t GetLength() const { return m_length; }

    bool IsNull() const { return m_isNull; }
    void SetNull(bool in_isNull) { m_isNull = in_isNull; }

    /// The full length of the value the last conversion into this object produced, before
    /// truncation and without a terminator.
    std::uint64_t GetConvertedLength() const { return m_convertedLength; }
    void SetConvertedLength(std::uint64_t in_length) { m_convertedLength = in_length; }

protected:
    SqlData(SqlTypeMetadata* in_metadata, std::uint32_t in_length)
        : m_metadata(in_metadata),
          m_length(in_length),
          m_convertedLength(0),
          m_isNull(false)
    {
    }

    SqlTypeMetadata* m_metadata;
    std::uint32_t m_length;
    std::uint64_t m_convertedLength;
    bool m_isNull;

private:
    SqlData(const SqlData&) = delete;
    SqlData& operator=(const SqlData&) = delete;
};

}
}

#endif
