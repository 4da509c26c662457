/*
 * Casts unsigned long to int with a range check, in two forms that share CheckUnsignedLongToInt:
 * one reports a value that does not fit through ThrowNumberCastException, the other through
 * quarn_abort. Both pass on the caller's function, file and line.
 */
#include "Support/quarn_number_cast.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnAbort.h"

#include <cstdint>
#include <typeinfo>

namespace Quarn {
namespace Support {

namespace {

// The text of the failed check, or null when the value fits an int.
const char* CheckUnsignedLongToInt(unsigned long in_value)
{
    // The sign of the low 32 bits is tested first, then the whole value against them. With a
    // 64-bit unsigned long, 0x80000000 fails the first test, 0x100000000 has a low half of 0 and
    // fails the second, and 2147483647 passes both. The order picks the text: 0x180000000 fails
    // both tests but reports the maximum bound.
    const std::uint32_t low = static_cast<std::uint32_t>(in_value);
    if (static_cast<std::int32_t>(low) < 0)
        return "due to being outside the maximum bound of the new type.";
    if (in_value != low)
        return "due to being outside the bound of the new type.";
    return nullptr;
}

}

template <>
int quarn_number_cast_throw<int, unsigned long>(unsigned long in_value, const char* in_function,
                                                const char* in_file, int in_line)
{
    if (const char* failedCheck = CheckUnsignedLongToInt(in_value))
    {
        Impl::ThrowNumberCastException(
            in_function, in_line, Impl::SourceToStr<unsigned long>(in_value).c_str(),
            typeid(unsigned long).name(), typeid(int).name(), in_file, failedCheck);
    }
    return static_cast<int>(in_value);
}

template <>
int quarn_number_cast_release<int, unsigned long>(unsigned long in_value, const char* in_function,
                                                  const char* in_file, int in_line)
{
    if (const char* failedCheck = CheckUnsignedLongToInt(in_value))
    {
        quarn_abort(in_function, in_file, in_line,
                    "The cast failed: source value: (%s), source type: (%s), destination type: "
                    "(%s). Failed Check: (%s).",
                    Impl::SourceToStr<unsigned long>(in_value).c_str(),
                    typeid(unsigned long).name(), typeid(int).name(), failedCheck);
    }
    return static_cast<int>(in_value);
}

}
}
