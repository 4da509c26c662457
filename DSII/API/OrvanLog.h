// The client adapter's logging through the connection's log, which may be absent.
#ifndef QUARN_DSII_ORVANLOG_H
#define QUARN_DSII_ORVANLOG_H

#include "DRLog.h"

namespace Quarn {
namespace Orvan {

// The class the adapter's log entries name.
const char ORVAN_CLIENT_CLASS[] = "OrvanClient";

}
}

// QUARN_DR_LOG for the adapter's entries; OrvanClient.cpp logs through it.
#define ORVAN_LOG(log, level, function, ...)                                                       \
    QUARN_DR_LOG(log, level, ::Quarn::Orvan::ORVAN_CLIENT_CLASS, function, __VA_ARGS__)

#endif
