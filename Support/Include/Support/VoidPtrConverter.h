// Integers that ODBC callers pass inside a pointer-sized attribute value. Higher bits are
// dropped; no range check is made.
#ifndef QUARN_SUPPORT_VOIDPTRCONVERTER_H
#define QUARN_SUPPORT_VOIDPTRCONVERTER_H

#include <cstdint>

namespace Quarn {
namespace Support {

class VoidPtrConverter {
public:
    static std::int32_t GetInt32FromVoidPtr(void* in_value);
    static std::uint32_t GetUInt32FromVoidPtr(void* in_value);
    static std::int16_t GetInt16FromVoidPtr(void* in_value);
    static std::uint16_t GetUInt16FromVoidPtr(void* in_value);
    static void* GetHandleFromVoidPtr(void* in_value);
};

}  // namespace Support
}  // namespace Quarn

#endif
