// The driver layer's logging through a log that may be absent (an object made without one):
// the entry is then dropped.
#ifndef QUARN_DSII_DRLOG_H
#define QUARN_DSII_DRLOG_H

#include "DSII/DRConstants.h"
#include "Support/ILogger.h"

// QUARN_DR_LOG(log, Error, "DRDataEngine", "Prepare", "Status=%d", status) calls
// log->LogError(DR_LOG_NAMESPACE, "DRDataEngine", "Prepare", "Status=%d", status) when log is
// not null. A macro, as the level names the ILogger member and the rest is printf-style.
#define QUARN_DR_LOG(log, level, className, function, ...)                                         \
    do                                                                                             \
    {                                                                                              \
        if (nullptr != (log))                                                                      \
            (log)->Log##level(::Quarn::Orvan::DR_LOG_NAMESPACE, className, function, __VA_ARGS__); \
    } while (0)

// The same where nothing may throw (a destructor, a listener the client calls): an entry that
// cannot be written for want of memory is dropped, and what the caller does goes on.
#define QUARN_DR_LOG_NOTHROW(log, level, className, function, ...)                                 \
    do                                                                                             \
    {                                                                                              \
        try                                                                                        \
        {                                                                                          \
            QUARN_DR_LOG(log, level, className, function, __VA_ARGS__);                            \
        }                                                                                          \
        catch (...)                                                                                \
        {                                                                                          \
        }                                                                                          \
    } while (0)

#endif
