// Every message text read from the message files, by locale, component id and key.
#ifndef QUARN_DSI_DSIMESSAGECACHE_H
#define QUARN_DSI_DSIMESSAGECACHE_H

#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace Quarn {
namespace DSI {

class DSIXmlMessageReader;

// The stored text (already carrying its bracketed prefix) and its native error code.
typedef std::pair<Support::quarn_wstring, std::int32_t> CachedMessage;
typedef std::map<Support::quarn_wstring, CachedMessage> KeyMessageMap;
typedef std::map<std::int32_t, KeyMessageMap> ComponentMessageMap;
typedef std::map<std::string, ComponentMessageMap> LocaleMessageMap;

enum CacheLookupResult
{
    FOUND = 0,
    // The file was read to its end without the message.
    NOT_IN_FILE = 1,
    // The reader has no file to read: none could be opened, or a read failed before.
    NO_FILE = 2
};

class DSIMessageCache {
public:
    DSIMessageCache();
    ~DSIMessageCache();

    DSIMessageCache(const DSIMessageCache&) = delete;
    DSIMessageCache& operator=(const DSIMessageCache&) = delete;

    // A plain lookup; true when the message is cached.
    bool GetErrorMessage(const std::string& in_locale, const Support::quarn_wstring& in_key,
                         std::int32_t in_componentId, Support::quarn_wstring& out_message,
                         std::int32_t& out_nativeErrorCode);

    // A lookup that, on a miss, lets the reader read on until it meets the message; every
    // message it passes is cached. in_prefix (may be null) goes in front of the texts read.
    CacheLookupResult GetErrorMessage(DSIXmlMessageReader& in_reader, const std::string& in_locale,
                                      const Support::quarn_wstring& in_key,
                                      std::int32_t in_componentId,
                                      const Support::quarn_wstring* in_prefix,
                                      Support::quarn_wstring& out_message,
                                      std::int32_t& out_nativeErrorCode);

    // Forgets every message of every locale.
    void Clear();

private:
    bool Lookup(const std::string& in_locale, const Support::quarn_wstring& in_key,
                std::int32_t in_componentId, Support::quarn_wstring& out_message,
                std::int32_t& out_nativeErrorCode) const;

    LocaleMessageMap m_messages;
    Support::ForkGuardedCriticalSection m_criticalSection{"DSIMessageCache"};
};

}
}

#endif
