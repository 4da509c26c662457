// The one way to throw in the SDK layers: every throw first traces "Throwing: %s" with the
// thrown expression and the stack at level 1, so a developer trace shows where failures start.
#ifndef QUARN_SUPPORT_QUARNTHROW_H
#define QUARN_SUPPORT_QUARNTHROW_H

#include "Support/QuarnTrace.h"

// The mode is tested twice because it holds INT_MAX, and so counts as on, until TR4CE is read. If
// it has become 0 by the time quarn_trace returns, the stack is skipped. The text goes through
// "%s", so a percent sign in it is never taken as a format, and it is evaluated only while the
// mode is non-zero. The place traced is the one where the macro is used.
#define QUARN_TRACE_THROW(text)                                                                    \
    do                                                                                             \
    {                                                                                              \
        if (quarn_trace_mode)                                                                      \
        {                                                                                          \
            quarn_trace(1, __func__, __FILE__, __LINE__, "Throwing: %s", text);                    \
            if (quarn_trace_mode)                                                                  \
                quarn_tstack(1, __func__, __FILE__, __LINE__);                                     \
        }                                                                                          \
    } while (0)

// The traced text is the argument's source spelling, not its run-time value:
// QUARN_THROW(std::bad_alloc()) gives "Throwing: std::bad_alloc()". The expression itself is
// evaluated once, after the trace, whether or not tracing is on. A comma outside parentheses, as
// in a template argument list, would split the argument in two, so such an expression needs
// parentheses of its own.
#define QUARN_THROW(expression)                                                                    \
    do                                                                                             \
    {                                                                                              \
        QUARN_TRACE_THROW(#expression);                                                            \
        throw expression;                                                                          \
    } while (0)

// In catch-all handlers that pass the exception on.
#define QUARN_RETHROW()                                                                            \
    do                                                                                             \
    {                                                                                              \
        if (quarn_trace_mode)                                                                      \
            quarn_trace(1, __func__, __FILE__, __LINE__, "%s", "Rethrowing current exception");    \
        throw;                                                                                     \
    } while (0)

#endif
