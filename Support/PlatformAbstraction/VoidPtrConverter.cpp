/*
 * Reads small integers carried in the bits of a pointer, without dereferencing it. The integer
 * getters keep the low 16 or 32 bits and drop the rest; GetHandleFromVoidPtr returns the pointer
 * unchanged.
 */
#include "Support/VoidPtrConverter.h"

namespace Quarn {
namespace Support {

namespace {

std::uintptr_t Bits(void* in_value)
{
    return reinterpret_cast<std::uintptr_t>(in_value);
}

}  // namespace

std::int32_t VoidPtrConverter::GetInt32FromVoidPtr(void* in_value)
{
    // Narrowing to unsigned first picks the low bits, which are then read as signed: 0xFFFFFFFF
    // gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Bits(in_value)));
}

std::uint32_t VoidPtrConverter::GetUInt32FromVoidPtr(void* in_value)
{
    return static_cast<std::uint32_t>(Bits(in_value));
}

std::int16_t VoidPtrConverter::GetInt16FromVoidPtr(void* in_value)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(Bits(in_value)));
}

std::uint16_t VoidPtrConverter::GetUInt16FromVoidPtr(void* in_value)
{
    return static_cast<std::uint16_t>(Bits(in_value));
}

void* VoidPtrConverter::GetHandleFromVoidPtr(void* in_value)
{
    return in_value;
}

}  // namespace Support
}  // namespace Quarn
