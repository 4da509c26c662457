// The process-wide DSI driver as the support layers see it: its log, its location and its
// message source.
#ifndef QUARN_DSI_IDRIVER_H
#define QUARN_DSI_IDRIVER_H

#include "Support/Exceptions/IMessageSource.h"
#include "Support/ILogger.h"
#include "Support/SharedPtr.h"
#include "Support/quarn_wstring.h"

namespace Quarn {
namespace DSI {

class IDriver {
public:
    virtual ~IDriver() {}

    // The driver's log, lent; null until the driver layer has created it.
    virtual Support::ILogger* GetDriverLog() = 0;

    // The directory of the driver library (lent); empty before the bootstrap sets it.
    virtual const Support::quarn_wstring& GetDriverLocation() = 0;

    // The driver's message source, retained for the caller; valid while the driver exists.
    virtual Support::SharedPtr<Support::IMessageSource> GetMessageSource() = 0;
};

}
}

#endif
