// Turns (locale, message key, component id) into the message text and native error code of
// the XML message files: maps component ids to file base names, keeps one reader per locale
// and file, caches what the readers pass, and gives a fallback text saying why whenever a
// text cannot be had.
#ifndef QUARN_DSI_DSIMESSAGEMANAGER_H
#define QUARN_DSI_DSIMESSAGEMANAGER_H

#include "DSI/DSIMessageCache.h"
#include "DSI/DSIXmlMessageReader.h"
#include "Support/AutoValueMap.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/quarn_wstring.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Quarn {
namespace DSI {

// The SDK's message files by base name.
extern const wchar_t* const ODBC_MESSAGES;
extern const wchar_t* const SQLENGINE_MESSAGES;
extern const wchar_t* const CSCOMMON_MESSAGES;
extern const wchar_t* const SERVER_MESSAGES;
extern const wchar_t* const OLEDB_MESSAGES;

class DSIMessageManager {
public:
    // in_useVendorName: texts read from files get the bracketed vendor name in front, and so
    // do fallback texts; a new vendor name clears what was read.
    explicit DSIMessageManager(bool in_useVendorName);

    // The same with in_vendorName set from the start: nothing is read twice for it.
    DSIMessageManager(bool in_useVendorName, const Support::quarn_wstring& in_vendorName);
    ~DSIMessageManager();

    DSIMessageManager(const DSIMessageManager&) = delete;
    DSIMessageManager& operator=(const DSIMessageManager&) = delete;

    // Always sets both out values: the stored text and code, or a fallback text naming the
    // key, the parameters and the reason, with code -1. in_parameters (may be null) appear
    // only in fallback texts and logs. A shortage of memory throws std::bad_alloc instead.
    void GetErrorMessage(const std::string& in_locale, const Support::quarn_wstring& in_key,
                         std::int32_t in_componentId, Support::quarn_wstring& out_message,
                         std::int32_t& out_nativeErrorCode,
                         const std::vector<Support::quarn_wstring>* in_parameters = nullptr);

    // Maps every id to the file's base name (not empty). An id already mapped throws
    // DSIException "DuplicateComponentErr"; the ids before it stay mapped.
    void RegisterMessages(const Support::quarn_wstring& in_fileName,
                          const std::vector<std::int32_t>& in_componentIds);

    // The name without brackets.
    void SetVendorName(const Support::quarn_wstring& in_vendorName);

    // Forgets every message and reader; files are looked for afresh. Registrations stay.
    void InvalidateCache();

    // Asks for InvalidateCache before the next lookup. Takes no lock, so it is safe from a
    // settings listener, which runs under the settings lock that lookups take inside ours.
    void MarkCacheStale() { m_isCacheStale.store(true); }

    // "[" + the texts, each between single quotes, joined with ", " + "]".
    static Support::quarn_wstring
    FormatMessageParameters(const std::vector<Support::quarn_wstring>* in_parameters);

private:
    typedef Support::AutoValueMap<Support::quarn_wstring, DSIXmlMessageReader> ReaderMap;
    typedef Support::AutoValueMap<std::string, ReaderMap> LocaleReaderMap;

    void InitializeSDKMessages(const std::string& in_locale);
    ReaderMap& GetReaders(const std::string& in_locale);
    void FindMessage(const std::string& in_locale, const Support::quarn_wstring& in_key,
                     std::int32_t in_componentId, Support::quarn_wstring& out_message,
                     std::int32_t& out_nativeErrorCode,
                     const std::vector<Support::quarn_wstring>* in_parameters);
    void OnError(const Support::quarn_wstring& in_key,
                 const std::vector<Support::quarn_wstring>* in_parameters,
                 std::int32_t in_componentId, const Support::quarn_wstring& in_reason,
                 Support::quarn_wstring& out_message, std::int32_t& out_nativeErrorCode);
    void InvalidateIfStale();
    // The constructors' part: the component files and the SDK's readers.
    void Initialize();

    LocaleReaderMap m_readers;
    std::map<std::int32_t, Support::quarn_wstring> m_componentsToFileMap;
    DSIMessageCache m_messageCache;
    std::set<std::string> m_initializedLocales;
    Support::ForkGuardedCriticalSection m_criticalSection{"DSIMessageManager"};
    Support::quarn_wstring m_vendorName;
    const bool m_useVendorName;
    std::atomic<bool> m_isCacheStale;
};

}
}

#endif
