// printf into a std::string, for texts that go to the trace and the log as one "%s" argument:
// each format stays a literal the compiler checks where it is written.
#ifndef QUARN_SUPPORT_FORMATTEXT_H
#define QUARN_SUPPORT_FORMATTEXT_H

#include <cstdarg>
#include <string>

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

#endif
