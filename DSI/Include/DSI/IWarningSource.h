// What environments, connections and statements share: a message source for their
// diagnostics and the listener that receives their warnings.
#ifndef QUARN_DSI_IWARNINGSOURCE_H
#define QUARN_DSI_IWARNINGSOURCE_H

#include "Support/Exceptions/IMessageSource.h"
#include "Support/Exceptions/IWarningListener.h"
#include "Support/SharedPtr.h"

namespace Quarn {
namespace DSI {

class IWarningSource {
public:
    virtual ~IWarningSource() {}

    // The message source, retained for the caller.
    virtual Support::SharedPtr<Support::IMessageSource> GetMessageSource() = 0;

    // The registered listener (not owned), or null.
    virtual Support::IWarningListener* GetWarningListener() = 0;

    // Keeps the listener (not owned).
    virtual void RegisterWarningListener(Support::IWarningListener* in_listener) = 0;
};

}
}

#endif
