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

// Marks one bound column of a row that cannot be returned as NULL, so that an application that
// ignores the row status array never reads an earlier value there: SQL_NULL_DATA in the
// indicator (in the length when only that is bound), and 0 in a length bound apart from it.
inline void StoreErrorRowNull(std::int64_t* out_length, std::int64_t* out_indicator)
{
    if (nullptr == out_indicator)
    {
        StoreSlot(out_length, NULL_DATA_LENGTH);
        return;
    }
    StoreSlot(out_indicator, NULL_DATA_LENGTH);
    if (out_length != out_indicator)
        StoreSlot<std::int64_t>(out_length, 0);
}

}
}

#endif
