// C++ entry points to the developer trace, used by throw sites and failure guards.
#ifndef QUARN_SUPPORT_IMPLTRACE_H
#define QUARN_SUPPORT_IMPLTRACE_H

#include "Support/QuarnTrace.h"

namespace Quarn {
namespace Support {
namespace Impl {

// One trace line at the given level.
void Trace(int in_level, const char* in_function, const char* in_file, int in_line,
           const char* in_format, ...) __attribute__((format(printf, 5, 6)));

// One trace line at level 1. Call only while tracing is on (quarn_trace_mode above 0).
void TraceError(const char* in_function, const char* in_file, int in_line, const char* in_format,
                ...) __attribute__((format(printf, 4, 5)));

}
}
}

#endif
