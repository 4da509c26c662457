/*
 * Keeps a descriptor's header fields and moves them through untyped pointers, choosing by field
 * identifier. SetField copies numbers out of the caller's value and keeps pointer fields as the
 * pointer passed in. GetField first gathers the field into a 64-bit or a 16-bit local and then
 * copies it out in one place. An identifier that neither knows throws before a member or an output
 * has been touched.
 */
#include "Descriptor/DescriptorHeader.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

// The start is one row, bound by column, with no records. SetField refuses the allocation type, so
// a value other than SQL_DESC_ALLOC_AUTO has to be written to the public member.
DescriptorHeader::DescriptorHeader()
    : m_allocType(SQL_DESC_ALLOC_AUTO),
      m_arrayStatusPtr(nullptr),
      m_count(0),
      m_arraySize(1),
      m_bindOffsetPtr(nullptr),
      m_bindType(SQL_BIND_BY_COLUMN),
      m_rowsProcessedPtr(nullptr)
{
}

void DescriptorHeader::SetField(std::int16_t in_field, void* in_value)
{
    switch (in_field)
    {
    case SQL_DESC_ARRAY_SIZE:
        // Reads eight bytes whatever the caller's variable is, so in_value must point at a full
        // 64-bit value; memcpy asks for no alignment.
        std::memcpy(&m_arraySize, in_value, sizeof(m_arraySize));
        return;
    case SQL_DESC_BIND_TYPE:
        std::memcpy(&m_bindType, in_value, sizeof(m_bindType));
        return;
    case SQL_DESC_ARRAY_STATUS_PTR:
        m_arrayStatusPtr = in_value;
        return;
    case SQL_DESC_BIND_OFFSET_PTR:
        m_bindOffsetPtr = in_value;
        return;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        m_rowsProcessedPtr = in_value;
        return;
    case SQL_DESC_COUNT:
    {
        // Checked in a local first, so that a negative count such as -1 throws and leaves m_count
        // as it was; 0 is accepted.
        std::int16_t count;
        std::memcpy(&count, in_value, sizeof(count));
        if (count < 0)
            QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_DSCPTR_INDEX,
                                                Support::SUPPORT_ERROR,
                                                quarn_wstring("IllegalArgument")));
        m_count = count;
        return;
    }
    case SQL_DESC_ALLOC_TYPE:
        QUARN_THROW(ODBCInternalException(quarn_wstring("CannotSetDescAllocType")));
    default:
        QUARN_THROW(ODBCInternalException(quarn_wstring("InvalidDescFieldIdent")));
    }
}

void DescriptorHeader::GetField(std::int16_t in_field, void* out_value,
                                std::int32_t* out_length) const
{
    std::uint64_t wide = 0;
    std::int16_t narrow = 0;
    switch (in_field)
    {
    case SQL_DESC_ARRAY_SIZE:
        wide = m_arraySize;
        break;
    case SQL_DESC_BIND_TYPE:
        wide = m_bindType;
        break;
    case SQL_DESC_ARRAY_STATUS_PTR:
        wide = reinterpret_cast<std::uintptr_t>(m_arrayStatusPtr);
        break;
    case SQL_DESC_BIND_OFFSET_PTR:
        wide = reinterpret_cast<std::uintptr_t>(m_bindOffsetPtr);
        break;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        wide = reinterpret_cast<std::uintptr_t>(m_rowsProcessedPtr);
        break;
    case SQL_DESC_COUNT:
        narrow = m_count;
        break;
    case SQL_DESC_ALLOC_TYPE:
        narrow = m_allocType;
        break;
    default:
        QUARN_THROW(ODBCInternalException(quarn_wstring("InvalidDescFieldIdent")));
    }
    // Decides the bytes written as well as the length reported: two for these fields, eight for
    // the others. The length is given even without a value buffer.
    const bool isNarrow = (SQL_DESC_COUNT == in_field) || (SQL_DESC_ALLOC_TYPE == in_field);
    if (nullptr != out_value)
    {
        if (isNarrow)
            std::memcpy(out_value, &narrow, sizeof(narrow));
        else
            std::memcpy(out_value, &wide, sizeof(wide));
    }
    if (nullptr != out_length)
        *out_length = isNarrow ? static_cast<std::int32_t>(sizeof(narrow))
                               : static_cast<std::int32_t>(sizeof(wide));
}

}
}
