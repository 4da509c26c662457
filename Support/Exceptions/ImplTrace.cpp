// C++ entry points to the developer trace.
#include "Support/ImplTrace.h"

#include <cstdarg>

namespace Quarn {
namespace Support {
namespace Impl {

void Trace(int in_level, const char* in_function, const char* in_file, int in_line,
           const char* in_format, ...)
{
    // The variable arguments are packed into a va_list because quarn_trace_va() takes them in that
    // form; va_end() must run before the function returns.
    va_list args;
    va_start(args, in_format);
    quarn_trace_va(in_level, in_function, in_file, in_line, in_format, args);
    va_end(args);
}

void TraceError(const char* in_function, const char* in_file, int in_line, const char* in_format,
                ...)
{
    va_list args;
    va_start(args, in_format);
    // The level is fixed at 1 here, so callers pass only the location and the format.
    quarn_trace_va(1, in_function, in_file, in_line, in_format, args);
    va_end(args);
}

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn
