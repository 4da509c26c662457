/*
 * Creates loggers that write to a named file and renders an exception's message in US English
 * through the driver's message source.
 */
#include "DriverSupport/DSLoggerFactory.h"

#include "DSI/DSIDriverSingleton.h"
#include "DriverSupport/DSLogger.h"
#include "Support/Exceptions/ErrorException.h"

namespace Quarn {
namespace DriverSupport {

DSLogger* DSLoggerFactory::CreateLogger(const Support::quarn_wstring& in_logFileName)
{
    return new DSLogger(in_logFileName);
}

Support::quarn_wstring
DSLoggerFactory::GetErrorMessageEnUS(const Support::ErrorException& in_exception)
{
    DSI::IDriver* driver = DSI::DSIDriverSingleton::GetDSIDriver();
    // With no driver there is no message source, so the text comes back empty.
    if (nullptr == driver)
        return Support::quarn_wstring();
    return in_exception.GetMessageText(driver->GetMessageSource(), "en-US");
}

void DSLoggerFactory::SetActivityId(const Support::quarn_wstring&, DSLogger*) {}

}
}
