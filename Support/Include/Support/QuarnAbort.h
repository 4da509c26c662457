// Stopping the process on a broken invariant, and texts that are safe to take while failing.
#ifndef QUARN_SUPPORT_QUARNABORT_H
#define QUARN_SUPPORT_QUARNABORT_H

#include <string>

// Writes the reason to the trace and to standard error with the stack, then aborts.
[[noreturn]] void quarn_abort(const char* in_function, const char* in_file, int in_line,
                              const char* in_format, ...) __attribute__((format(printf, 4, 5)));

// The system's text for an error number; never throws.
std::string quarn_strerror(int in_errno);

// Only inside a catch block: the text of the exception in flight, as a malloc'd UTF-8 copy
// (out_isStatic false) or as a static text that must not be freed (out_isStatic true).
const char* quarn_getCurrentExceptionMessageNoFail(bool* out_isStatic);

namespace Quarn {
namespace Support {
namespace Impl {
// Calls quarn_abort; an exception escaping from it (an allocation failure while formatting)
// leads to a second abort that names it.
[[noreturn]] void AbortNoThrow(const char* in_function, const char* in_file, int in_line,
                               const char* in_format, const char* in_text);
[[noreturn]] void AbortNoThrow(const char* in_function, const char* in_file, int in_line,
                               const char* in_format, long in_value);
}
}
}

// Aborts with "Assertion Failed: <condition text>" when the condition is false.
#define QUARN_ASSERT(condition)                                                                    \
    do                                                                                             \
    {                                                                                              \
        if (!(condition))                                                                          \
            ::Quarn::Support::Impl::AbortNoThrow(__func__, __FILE__, __LINE__,                     \
                                                 "Assertion Failed: %s", #condition);              \
    } while (0)

// Aborts with "Invalid enum value %ld" for a value that no case handles.
#define QUARN_INVALID_ENUM(value)                                                                  \
    ::Quarn::Support::Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Invalid enum value %ld",   \
                                         static_cast<long>(value))

#endif
