// One of the two application descriptors each statement owns; it shares the statement's lock.
#ifndef QUARN_ODBC_IMPLICITAPPDESCRIPTOR_H
#define QUARN_ODBC_IMPLICITAPPDESCRIPTOR_H

#include "Descriptor/AppDescriptor.h"

namespace Quarn {
namespace ODBC {

class ImplicitAppDescriptor : public AppDescriptor {
public:
    // The ARD has a bookmark record, the APD none. in_lock is the statement lock.
    ImplicitAppDescriptor(void* in_handle, Support::IMessageSource* in_messageSource,
                          Support::ILogger* in_log, bool in_isARD,
                          Support::CriticalSection& in_lock, Connection* in_parentConnection,
                          DSI::IConnection& in_dsiConnection);

    ~ImplicitAppDescriptor() override;
};

}
}

#endif
