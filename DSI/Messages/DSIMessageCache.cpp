/*
 * Holds error texts with their native codes in nested maps, by locale, then component id, then
 * key. Both GetErrorMessage overloads take the critical section and then search through Lookup,
 * which takes no lock of its own. The overload with a reader lets that reader fill the maps on a
 * miss and searches again, still under the lock, so a second thread waits for the read instead of
 * repeating it.
 */
#include "DSI/DSIMessageCache.h"

#include "DSI/DSIXmlMessageReader.h"
#include "Support/QuarnThrow.h"

#include <new>

namespace Quarn {
namespace DSI {

using Support::CriticalSectionGuard;
using Support::quarn_wstring;

DSIMessageCache::DSIMessageCache() {}

DSIMessageCache::~DSIMessageCache() {}

// The caller must hold m_criticalSection. The outputs are written only on a hit, and find is used
// rather than operator[] so that a miss adds no empty maps.
bool DSIMessageCache::Lookup(const std::string& in_locale, const quarn_wstring& in_key,
                             std::int32_t in_componentId, quarn_wstring& out_message,
                             std::int32_t& out_nativeErrorCode) const
{
    const LocaleMessageMap::const_iterator locale = m_messages.find(in_locale);
    if (m_messages.end() == locale)
        return false;
    const ComponentMessageMap::const_iterator component = locale->second.find(in_componentId);
    if (locale->second.end() == component)
        return false;
    const KeyMessageMap::const_iterator message = component->second.find(in_key);
    if (component->second.end() == message)
        return false;
    out_message = message->second.first;
    out_nativeErrorCode = message->second.second;
    return true;
}

bool DSIMessageCache::GetErrorMessage(const std::string& in_locale, const quarn_wstring& in_key,
                                      std::int32_t in_componentId, quarn_wstring& out_message,
                                      std::int32_t& out_nativeErrorCode)
{
    CriticalSectionGuard guard(m_criticalSection);
    return Lookup(in_locale, in_key, in_componentId, out_message, out_nativeErrorCode);
}

CacheLookupResult
DSIMessageCache::GetErrorMessage(DSIXmlMessageReader& in_reader, const std::string& in_locale,
                                 const quarn_wstring& in_key, std::int32_t in_componentId,
                                 const quarn_wstring* in_prefix, quarn_wstring& out_message,
                                 std::int32_t& out_nativeErrorCode)
{
    CriticalSectionGuard guard(m_criticalSection);
    if (Lookup(in_locale, in_key, in_componentId, out_message, out_nativeErrorCode))
        return FOUND;

    bool found = false;
    // A false return is reported as NO_FILE, while found tells whether the file held the key; the
    // manager words a different text for each.
    if (!in_reader.GetErrorMessage(in_key, in_componentId, in_prefix, m_messages, found))
        return NO_FILE;
    if (!found)
        return NOT_IN_FILE;

    // The reader files it under its own locale, which is the one asked for here. Only a shortage
    // of memory leaves a message found but not stored (a text or key that could not be copied):
    // the lookup fails as that shortage, and the next one reads the file again.
    if (!Lookup(in_locale, in_key, in_componentId, out_message, out_nativeErrorCode))
    {
        in_reader.Restart();
        QUARN_THROW(std::bad_alloc());
    }
    return FOUND;
}

void DSIMessageCache::Clear()
{
    CriticalSectionGuard guard(m_criticalSection);
    // Empties the maps below each locale but keeps the locale entries, so a later Lookup for such
    // a locale stops at the component step until a reader fills it.
    for (LocaleMessageMap::iterator it = m_messages.begin(); it != m_messages.end(); ++it)
        it->second.clear();
}

}
}
