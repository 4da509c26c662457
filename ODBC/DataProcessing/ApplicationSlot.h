// Reads and writes of the application's length, indicator, row-status and row-count slots. A
// slot may sit at any byte inside a row-wise bound struct, so it is copied bytewise rather than
// accessed through a cast pointer; a null slot is skipped.
#ifndef QUARN_ODBC_APPLICATIONSLOT_H
#define QUARN_ODBC_APPLICATIONSLOT_H

#include <cstdint>
#include <cstring>

namespace Quarn {
namespace ODBC {

template <typename T>
inline void StoreSlot(T* out_slot, T in_value)
{
    if (nullptr != out_slot)
        std::memcpy(static_cast<void*>(out_slot), &in_value, sizeof(T));
}

template <typename T>
inline T LoadSlot(const T* in_slot)
{
    T value;
    std::memcpy(&value, static_cast<const void*>(in_slot), sizeof(T));
    return value;
}

// The slot in_offset bytes past in_base, or null when there is no base.
template <typename T>
inline T* OffsetSlot(T* in_base, std::int64_t in_offset)
{
    if (nullptr == in_base)
        return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(in_base) + in_offset);
}

// SQL_NULL_DATA and SQL_NO_TOTAL, without the ODBC headers.
inline constexpr std::int64_t NULL_DATA_LENGTH = -1;
inline constexpr std::int64_t NO_TOTAL_LENGTH = -4;

}
}

#endif
