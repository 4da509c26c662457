/*
 * Forwards construction to AppDescriptor with its seven arguments unchanged and defines an empty
 * destructor, so descriptor behaviour, including the difference in_isARD makes, comes from the
 * base class, and a change to it belongs there.
 */
#include "Descriptor/ImplicitAppDescriptor.h"

namespace Quarn {
namespace ODBC {

ImplicitAppDescriptor::ImplicitAppDescriptor(void* in_handle,
                                             Support::IMessageSource* in_messageSource,
                                             Support::ILogger* in_log, bool in_isARD,
                                             Support::CriticalSection& in_lock,
                                             Connection* in_parentConnection,
                                             DSI::IConnection& in_dsiConnection)
    : AppDescriptor(in_handle, in_messageSource, in_log, in_isARD, in_lock, in_parentConnection,
                    in_dsiConnection)
{
}

ImplicitAppDescriptor::~ImplicitAppDescriptor() {}

}
}
