// Narrowing casts that verify that a value fits its new type, and the value formatter of their
// failures.
#ifndef QUARN_SUPPORT_QUARN_NUMBER_CAST_H
#define QUARN_SUPPORT_QUARN_NUMBER_CAST_H

#include <sstream>
#include <string>

namespace Quarn {
namespace Support {

// Returns in_value as To, or throws the number-cast error ("NumberCastError") that names the
// value, both types, the failed check and the caller's function, line and file.
template <typename To, typename From>
To quarn_number_cast_throw(From in_value, const char* in_function, const char* in_file,
                           int in_line);

// Returns in_value as To, or stops the process at the caller's function, file and line.
template <typename To, typename From>
To quarn_number_cast_release(From in_value, const char* in_function, const char* in_file,
                             int in_line);

template <>
int quarn_number_cast_throw<int, unsigned long>(unsigned long in_value, const char* in_function,
                                                const char* in_file, int in_line);

template <>
int quarn_number_cast_release<int, unsigned long>(unsigned long in_value, const char* in_function,
                                                  const char* in_file, int in_line);

namespace Impl {

// The value's decimal text as a standard string stream writes it with default flags.
template <typename T>
std::string SourceToStr(T in_value)
{
    std::ostringstream text;
    text << in_value;
    return text.str();
}

}

}
}

#endif
