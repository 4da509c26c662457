// The process's message source: texts from the message manager with their %n% placeholders
// filled from the parameters. It follows the setting "ERRORMESSAGESPATH": a new path makes
// the next lookup start over from the files.
#ifndef QUARN_DSI_DSIMESSAGESOURCE_H
#define QUARN_DSI_DSIMESSAGESOURCE_H

#include "DSI/DSIMessageManager.h"
#include "Support/AutoPtr.h"
#include "Support/Exceptions/IMessageSource.h"
#include "Support/QuarnSettingReader.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarn {
namespace DSI {

class DSIMessageSource : public Support::IMessageSource,
                         public Support::QuarnSettingReader::Listener {
public:
    // Vendor name "Quarn" until SetVendorName; registers for "ERRORMESSAGESPATH".
    explicit DSIMessageSource(bool in_useVendorName);
    ~DSIMessageSource() override;

    std::int32_t GetNativeErrorCode(const Support::quarn_wstring& in_key,
                                    std::int32_t in_componentId) override;

    void LoadMessage(const std::string& in_locale, const Support::quarn_wstring& in_key,
                     std::int32_t in_componentId, Support::quarn_wstring& out_message) override;

    void LoadMessage(const std::string& in_locale, const Support::quarn_wstring& in_key,
                     std::int32_t in_componentId, Support::quarn_wstring& out_message,
                     std::int32_t& out_nativeErrorCode) override;

    void LoadMessage(const std::string& in_locale, const Support::quarn_wstring& in_key,
                     std::int32_t in_componentId,
                     const std::vector<Support::quarn_wstring>& in_parameters,
                     Support::quarn_wstring& out_message) override;

    void LoadMessage(const std::string& in_locale, const Support::quarn_wstring& in_key,
                     std::int32_t in_componentId,
                     const std::vector<Support::quarn_wstring>& in_parameters,
                     Support::quarn_wstring& out_message,
                     std::int32_t& out_nativeErrorCode) override;

    // Maps the component id to the message file of that base name (e.g. "RazivMessages").
    void RegisterMessages(const std::string& in_fileName, std::int32_t in_componentId);

    void SetVendorName(const Support::quarn_wstring& in_vendorName);

    // Runs under the settings lock: only marks the cache stale.
    void OnSettingChanged(const std::string& in_key, const std::string& in_oldValue,
                          const std::string& in_newValue) override;

    // Fills each %n% with the n-th parameter (1-based); anything else stays as written.
    static Support::quarn_wstring
    GetParameterizedMessage(const Support::quarn_wstring& in_message,
                            const std::vector<Support::quarn_wstring>& in_parameters);

private:
    // The placeholder at or after in_start: its signs' positions (-1 when absent) and its
    // 0-based index, -1 when there is none or its text is not a number above 0.
    static std::int64_t GetParameterIndex(const Support::quarn_wstring& in_message, int in_start,
                                          int& out_opening, int& out_closing);

    Support::AutoPtr<DSIMessageManager> m_messageManager;
};

}
}

#endif
