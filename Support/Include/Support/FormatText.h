// printf into a std::string, for texts that go to the trace and the log as one "%s" argument:
// each format stays a literal the compiler checks where it is written.
#ifndef QUARN_SUPPORT_FORMATTEXT_H
#define QUARN_SUPPORT_FORMATTEXT_H

#include <cstdarg>
#include <new>
#include <string>

#include "Support/QuarnThrow.h"

namespace Quarn {
namespace Support {

// The text printf would write; empty when formatting fails. Throws std::bad_alloc.
std::string FormatText(const char* in_format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* in_format, va_list in_args)
    __attribute__((format(printf, 1, 0)));
// As FormatTextV, and false instead of a throw when memory is short: a variadic function ends
// its arguments (va_end) before it throws, with no handler of its own.
bool TryFormatTextV(std::string& out_text, const char* in_format, va_list in_args) noexcept
    __attribute__((format(printf, 2, 0)));

}  // namespace Support
}  // namespace Quarn

// In a variadic function whose last named parameter is in_format: its arguments formatted into
// out_text (a std::string), and out_isMade false when memory is short. The arguments end
// (va_end) here, before the function can throw.
#define QUARN_TRY_FORMAT_ARGS(out_isMade, out_text, in_format)                                     \
    do                                                                                             \
    {                                                                                              \
        va_list quarnFormatArgs;                                                                   \
        va_start(quarnFormatArgs, in_format);                                                      \
        out_isMade = ::Quarn::Support::TryFormatTextV(out_text, in_format, quarnFormatArgs);       \
        va_end(quarnFormatArgs);                                                                   \
    } while (false)

// As QUARN_TRY_FORMAT_ARGS, and std::bad_alloc thrown, after va_end, when memory is short.
#define QUARN_FORMAT_ARGS(out_text, in_format)                                                     \
    do                                                                                             \
    {                                                                                              \
        bool quarnIsFormatted = false;                                                             \
        QUARN_TRY_FORMAT_ARGS(quarnIsFormatted, out_text, in_format);                              \
        if (!quarnIsFormatted)                                                                     \
            QUARN_THROW(std::bad_alloc());                                                         \
    } while (false)

#endif
