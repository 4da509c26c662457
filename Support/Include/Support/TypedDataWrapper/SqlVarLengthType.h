// The character and binary SQL values: held in a growable buffer the object owns, or in
// memory that belongs to someone else and is only attached.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLVARLENGTHTYPE_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLVARLENGTHTYPE_H

#include "Support/TypedDataWrapper/SqlData.h"

namespace Quarn {
namespace Support {

/// The value lives wherever m_buffer points; its length starts at 0.
class SqlDataTrivalGetBufferBase : public SqlData {
public:
    unsigned char* GetBuffer() override { return m_buffer; }

protected:
    explicit SqlDataTrivalGetBufferBase(SqlTypeMetadata* in_metadata)
        : SqlData(in_metadata, 0),
          m_buffer(nullptr)
    {
    }

    unsigned char* m_buffer;
};

/// Owns its buffer. It starts with room for the metadata's length, at most 256 bytes, and grows
/// on demand without keeping the bytes held; it never shrinks.
class SqlVarLengthOwnedType : public SqlDataTrivalGetBufferBase {
public:
    /// The metadata's buffer ownership must be TDW_BUFFER_OWNED.
    explicit SqlVarLengthOwnedType(SqlTypeMetadata* in_metadata);
    ~SqlVarLengthOwnedType() override;

    /// Keeps the buffer when it is large enough; otherwise doubles the capacity up to the
    /// length (up to 65535 bytes) or takes exactly the length (beyond). On an allocation
    /// failure the object is unchanged.
    void SetLength(std::uint32_t in_length) override;

    std::uint64_t GetCapacity() const { return m_capacity; }

private:
    std::uint64_t m_capacity;
};

/// Refers to memory the caller keeps; null until attached.
class SqlVarLengthAttachedType : public SqlDataTrivalGetBufferBase {
public:
    /// The metadata's buffer ownership must be TDW_BUFFER_ATTACHED.
    explicit SqlVarLengthAttachedType(SqlTypeMetadata* in_metadata);

    /// Attached memory cannot be resized: always throws InvalidOperationException
    /// ("SetLength").
    void SetLength(std::uint32_t in_length) override;

    /// Refers to in_buffer, copying nothing.
    void AttachBuffer(unsigned char* in_buffer, std::uint32_t in_length) override;
};

}
}

#endif
