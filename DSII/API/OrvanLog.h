// The client adapter's logging through the connection's log, which may be absent.
#ifndef QUARN_DSII_ORVANLOG_H
#define QUARN_DSII_ORVANLOG_H

#include "DSII/DRConstants.h"
#include "Support/ILogger.h"

#define ORVAN_LOG(log, level, function, ...)                                             \
    do {                                                                                 \
        if (nullptr != (log))                                                            \
            (log)->Log##level(Quarn::Orvan::DR_LOG_NAMESPACE, "OrvanClient", function,   \
                              __VA_ARGS__);                                              \
    } while (0)

#endif
