// Turns a diagnostic (component id, message key, parameters) into text in a locale.
#ifndef QUARN_SUPPORT_EXCEPTIONS_IMESSAGESOURCE_H
#define QUARN_SUPPORT_EXCEPTIONS_IMESSAGESOURCE_H

#include "Support/ThreadSafeSharedObject.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {

// Resolves message keys to text for the diagnostics that LocalizableDiagnostic carries, which take
// a source by reference whenever text or a native code is wanted. LoadMessage varies in two ways,
// with or without parameters and with or without the native error code, and hands its results back
// through the out arguments.
class IMessageSource : public ThreadSafeSharedObject {
public:
    virtual ~IMessageSource() {}

    // The native error code of the message, -1 when it cannot be had.
    virtual std::int32_t GetNativeErrorCode(const quarn_wstring& in_key,
                                            std::int32_t in_componentId) = 0;

    // The key comes before the component id here, the reverse of the LocalizableDiagnostic
    // constructors.
    virtual void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                             std::int32_t in_componentId, quarn_wstring& out_message) = 0;

    virtual void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                             std::int32_t in_componentId, quarn_wstring& out_message,
                             std::int32_t& out_nativeErrorCode) = 0;

    // Parameters are finished texts at this level, so a diagnostic's LocalizableString parameters
    // must be turned into text before the call.
    virtual void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                             std::int32_t in_componentId,
                             const std::vector<quarn_wstring>& in_parameters,
                             quarn_wstring& out_message) = 0;

    virtual void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                             std::int32_t in_componentId,
                             const std::vector<quarn_wstring>& in_parameters,
                             quarn_wstring& out_message, std::int32_t& out_nativeErrorCode) = 0;
};

}
}

#endif
