#include "Support/TypedDataWrapper/SqlVarLengthType.h"

#include "Exceptions/UsageErrors.h"
#include "Support/QuarnAbort.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>

namespace Quarn {
namespace Support {

namespace {

const char VAR_LENGTH_PATH[] = "TypedDataWrapper/SqlVarLengthType";

/// The first buffer holds at most this many bytes, whatever the declared length.
const std::uint64_t INITIAL_CAPACITY_LIMIT = 256;

/// Up to this length the capacity grows by doubling; beyond it, to exactly the length asked.
const std::uint32_t DOUBLING_LIMIT = 65535;

}

SqlVarLengthOwnedType::SqlVarLengthOwnedType(SqlTypeMetadata* in_metadata)
    : SqlDataTrivalGetBufferBase(in_metadata),
      m_capacity(0)
{
    QUARN_ASSERT(TDW_BUFFER_OWNED == in_metadata->GetBufferOwnership());
    m_capacity = std::min(in_metadata->GetLengthOrIntervalPrecision(), INITIAL_CAPACITY_LIMIT);
    m_buffer = new unsigned char[m_capacity];
}

SqlVarLengthOwnedType::~SqlVarLengthOwnedType()
{
    delete[] m_buffer;
}

void SqlVarLengthOwnedType::SetLength(std::uint32_t in_length)
{
    if (m_buffer && (m_capacity >= in_length))
    {
        m_length = in_length;
        return;
    }

    std::uint64_t capacity = in_length;
    if (in_length <= DOUBLING_LIMIT)
    {
        std::uint32_t doubled = (0 == m_capacity) ? 1 : static_cast<std::uint32_t>(m_capacity);
        while (doubled < in_length)
            doubled *= 2;
        capacity = doubled;
    }

    if ((capacity != m_capacity) || !m_buffer)
    {
        // The new array first: when it cannot be had, the old buffer stays as it was.
        unsigned char* buffer = new unsigned char[capacity];
        delete[] m_buffer;
        m_buffer = buffer;
        m_capacity = capacity;
    }
    m_length = in_length;
}

SqlVarLengthAttachedType::SqlVarLengthAttachedType(SqlTypeMetadata* in_metadata)
    : SqlDataTrivalGetBufferBase(in_metadata)
{
    QUARN_ASSERT(TDW_BUFFER_ATTACHED == in_metadata->GetBufferOwnership());
}

void SqlVarLengthAttachedType::SetLength(std::uint32_t)
{
    Impl::ThrowInvalidOperation("SetLength", VAR_LENGTH_PATH, __LINE__);
}

void SqlVarLengthAttachedType::AttachBuffer(unsigned char* in_buffer, std::uint32_t in_length)
{
    m_buffer = in_buffer;
    m_length = in_length;
}

}
}
