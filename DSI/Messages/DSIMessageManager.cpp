/*
 * Turns a locale, message key and component id into a text and native code. A lookup first carries
 * out a pending invalidation, then asks the cache, and on a miss takes the manager's lock to map
 * the id to a file, get that file's reader for the locale and let the cache read through it.
 * Lookup failures other than a shortage of memory become a composed text with code -1 instead of
 * an exception. The file map, readers, locale set and vendor name share m_criticalSection, which
 * is taken before the cache's own lock, not after it.
 */
#include "DSI/DSIMessageManager.h"

#include "DSI/DSIDriverSingleton.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"

#include <new>
#include <string>
#include <utility>

namespace Quarn {
namespace DSI {

using Support::CriticalSectionGuard;
using Support::quarn_wstring;

const wchar_t* const ODBC_MESSAGES = L"ODBCMessages";
const wchar_t* const SQLENGINE_MESSAGES = L"SQLEngineMessages";
const wchar_t* const CSCOMMON_MESSAGES = L"CSCommonMessages";
const wchar_t* const SERVER_MESSAGES = L"ServerMessages";
const wchar_t* const OLEDB_MESSAGES = L"OLEDBMessages";

namespace {

const char* const g_defaultLocale = "en-US";

// m_fileName points at the name constant itself, hence the double indirection; Initialize
// dereferences it when it copies the name.
struct ComponentFile {
    std::int32_t m_componentId;
    const wchar_t* const* m_fileName;
};

// Ids may share a file: three of these point to ODBCMessages. Being in the map from the start,
// these ids are refused by RegisterMessages as duplicates.
const ComponentFile g_initialComponentToFilenameMappings[] = {
    {Support::ODBC_ERROR, &ODBC_MESSAGES},       {Support::DSI_ERROR, &ODBC_MESSAGES},
    {Support::SUPPORT_ERROR, &ODBC_MESSAGES},    {Support::SQLENGINE_ERROR, &SQLENGINE_MESSAGES},
    {Support::COMMON_ERROR, &CSCOMMON_MESSAGES}, {Support::SERVER_ERROR, &SERVER_MESSAGES},
    {Support::OLEDB_ERROR, &OLEDB_MESSAGES},
};

// One entry per file, not per id, so that a locale gets one reader for each of these names.
const wchar_t* const* const SDK_MESSAGE_FILES[] = {
    &ODBC_MESSAGES, &SQLENGINE_MESSAGES, &CSCOMMON_MESSAGES, &SERVER_MESSAGES, &OLEDB_MESSAGES,
};

// The vendor name as it stands in front of a text.
quarn_wstring Bracketed(const quarn_wstring& in_vendorName)
{
    // For example, Quarn becomes [Quarn]. SetVendorName compares names in this bracketed form.
    return quarn_wstring("[") + in_vendorName + quarn_wstring("]");
}

// The ids whose files are the SDK's own: their readers exist from the start.
bool IsSDKComponent(std::int32_t in_componentId)
{
    return ((in_componentId >= 1) && (in_componentId <= 7)) || (11 == in_componentId);
}

}

DSIMessageManager::DSIMessageManager(bool in_useVendorName)
    : m_useVendorName(in_useVendorName),
      m_isCacheStale(false)
{
    Initialize();
}

DSIMessageManager::DSIMessageManager(bool in_useVendorName, const quarn_wstring& in_vendorName)
    : m_vendorName(Bracketed(in_vendorName)),
      m_useVendorName(in_useVendorName),
      m_isCacheStale(false)
{
    Initialize();
}

// Runs from the constructors, before another thread can reach the object, so it takes no lock.
void DSIMessageManager::Initialize()
{
    for (const ComponentFile& mapping : g_initialComponentToFilenameMappings)
        m_componentsToFileMap[mapping.m_componentId] = quarn_wstring(*mapping.m_fileName);
    InitializeSDKMessages(g_defaultLocale);
}

DSIMessageManager::~DSIMessageManager() {}

// Outside construction the caller must hold m_criticalSection, since both the reader maps and the
// locale set change here.
void DSIMessageManager::InitializeSDKMessages(const std::string& in_locale)
{
    ReaderMap& readers = GetReaders(in_locale);
    for (const wchar_t* const* fileName : SDK_MESSAGE_FILES)
    {
        const quarn_wstring name(*fileName);
        readers.TakeOwnership(name, new DSIXmlMessageReader(name, in_locale));
    }
    // Marked only after the loop is done: if a reader cannot be made, the locale stays unmarked
    // and the next lookup for it starts over.
    m_initializedLocales.insert(in_locale);
}

// Creates an empty map the first time a locale is seen. m_readers owns it, so the reference must
// not be kept past the lock: InvalidateCache may drop the map afterwards.
DSIMessageManager::ReaderMap& DSIMessageManager::GetReaders(const std::string& in_locale)
{
    ReaderMap* readers = m_readers.Find(in_locale);
    if (nullptr == readers)
    {
        readers = new ReaderMap();
        m_readers.TakeOwnership(in_locale, readers);
    }
    return *readers;
}

void DSIMessageManager::InvalidateIfStale()
{
    // Reading and resetting the flag is one step, so of several threads arriving together one does
    // the clearing. A change reported while it clears sets the flag again, and the following
    // lookup clears once more.
    if (m_isCacheStale.exchange(false))
        InvalidateCache();
}

// in_parameters serve the fallback text and the log lines alone; a message that is found comes
// back with its placeholders unfilled, and DSIMessageSource fills them.
void DSIMessageManager::GetErrorMessage(const std::string& in_locale, const quarn_wstring& in_key,
                                        std::int32_t in_componentId, quarn_wstring& out_message,
                                        std::int32_t& out_nativeErrorCode,
                                        const std::vector<quarn_wstring>* in_parameters)
{
    quarn_wstring reason;
    try
    {
        // Has to come before the cache is asked, or a hit could return a text read before the
        // setting changed.
        InvalidateIfStale();
        // A hit ends here without the manager's lock; the cache guards its own maps.
        if (m_messageCache.GetErrorMessage(in_locale, in_key, in_componentId, out_message,
                                           out_nativeErrorCode))
        {
            return;
        }
        // A missing file or key does not throw: FindMessage has then already written the fallback
        // text, so the handlers below see only real exceptions.
        FindMessage(in_locale, in_key, in_componentId, out_message, out_nativeErrorCode,
                    in_parameters);
        return;
    }
    catch (const std::bad_alloc&)
    {
        // A shortage is the caller's to report as one: a text saying the message could not be
        // had would name another cause, and making it would run short too.
        QUARN_RETHROW();
    }
    catch (...)
    {
        // No lock is held here: composing the text may itself look a message up.
        try
        {
            Support::SharedPtr<Support::IMessageSource> source;
            Support::ILogger* log = nullptr;
            IDriver* driver = DSIDriverSingleton::GetDSIDriver();
            if (nullptr != driver)
            {
                source = driver->GetMessageSource();
                log = driver->GetDriverLog();
            }
            // Obtained before the conversions and the logging, so that if one of those throws, the
            // cause is already kept for the fallback text.
            reason = Support::ErrorException::GetCurrentExceptionMessage(source.Get(), in_locale);

            const std::string key = in_key.GetAsUTF8();
            const std::string parameters = FormatMessageParameters(in_parameters).GetAsUTF8();
            const std::string text = reason.GetAsUTF8();
            QUARN_TRACE(1,
                        "Exception caught - in_locale='%s' in_messageID='%s' "
                        "in_messageParameters=%s in_sourceComponentID=%d : %s",
                        in_locale.c_str(), key.c_str(), parameters.c_str(), in_componentId,
                        text.c_str());
            if ((nullptr != log) && (log->GetLogLevel() >= Support::LOG_ERROR))
            {
                log->LogError("Quarn::DSI", "DSIMessageManager", "GetErrorMessage",
                              "Exception caught - in_locale='%s' in_messageID='%s' "
                              "in_messageParameters=%s in_sourceComponentID=%d : %s",
                              in_locale.c_str(), key.c_str(), parameters.c_str(), in_componentId,
                              text.c_str());
            }
        }
        catch (...)
        {
            QUARN_TRACE(1, "%s", "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
            // A reason obtained before the failure is kept; the generic one stands in only when
            // there is none.
            if (reason.IsNull())
                reason = quarn_wstring(L"Unknown exception.");
        }
    }

    // OnError reads m_vendorName, which SetVendorName may be changing on another thread.
    CriticalSectionGuard guard(m_criticalSection);
    OnError(in_key, in_parameters, in_componentId, reason, out_message, out_nativeErrorCode);
}

void DSIMessageManager::FindMessage(const std::string& in_locale, const quarn_wstring& in_key,
                                    std::int32_t in_componentId, quarn_wstring& out_message,
                                    std::int32_t& out_nativeErrorCode,
                                    const std::vector<quarn_wstring>* in_parameters)
{
    // Held to the end of the method, including the file read: the iterator, the reader and the
    // prefix pointer used below refer to members that RegisterMessages, InvalidateCache or
    // SetVendorName could otherwise change.
    CriticalSectionGuard guard(m_criticalSection);

    const std::map<std::int32_t, quarn_wstring>::const_iterator file =
        m_componentsToFileMap.find(in_componentId);
    // Without a mapping there is no file to read. An unmapped id 900 gives the reason "Invalid
    // source component ID: 900".
    if (m_componentsToFileMap.end() == file)
    {
        OnError(in_key, in_parameters, in_componentId,
                quarn_wstring("Invalid source component ID: ") +
                    Support::NumberConverter::ConvertInt32ToWString(in_componentId),
                out_message, out_nativeErrorCode);
        return;
    }

    // The constructor and InvalidateCache prepare only en-US; another locale gets its SDK readers
    // on its first lookup that misses the cache.
    if (m_initializedLocales.end() == m_initializedLocales.find(in_locale))
        InitializeSDKMessages(in_locale);

    ReaderMap& readers = GetReaders(in_locale);
    DSIXmlMessageReader* reader = readers.Find(file->second);
    if (nullptr == reader)
    {
        // No reader is made on demand for these ids. Another locale may still be served by the
        // en-US entry, but only if an earlier lookup has cached it, as no file is read here.
        if (IsSDKComponent(in_componentId))
        {
            if ((in_locale != g_defaultLocale) &&
                m_messageCache.GetErrorMessage(g_defaultLocale, in_key, in_componentId, out_message,
                                               out_nativeErrorCode))
            {
                return;
            }
            OnError(
                in_key, in_parameters, in_componentId,
                quarn_wstring("No message found for the given MessageID/Component combination."),
                out_message, out_nativeErrorCode);
            return;
        }
        // Made on the first lookup and kept under the file name, so registered components that
        // share a file also share its reader within a locale.
        reader = new DSIXmlMessageReader(file->second, in_locale);
        readers.TakeOwnership(file->second, reader);
    }

    // A null prefix tells the reader to go without the vendor name. The pointer refers to the
    // member, which the lock keeps unchanged during the call.
    const quarn_wstring* prefix = m_useVendorName ? &m_vendorName : nullptr;
    switch (m_messageCache.GetErrorMessage(*reader, in_locale, in_key, in_componentId, prefix,
                                           out_message, out_nativeErrorCode))
    {
    case FOUND:
        return;

    case NO_FILE:
    {
        // Names the places to check: two paths a and b appear in the text as "a or b".
        const std::vector<quarn_wstring> paths = reader->GetCandidatePaths(true);
        const quarn_wstring candidates =
            quarn_wstring::Join(paths.begin(), paths.end(), quarn_wstring(" or "));
        OnError(in_key, in_parameters, in_componentId,
                quarn_wstring("Could not open error message files - Check that ") + candidates +
                    quarn_wstring(" exists and are accessible."),
                out_message, out_nativeErrorCode);
        return;
    }

    case NOT_IN_FILE:
    {
        // The path may be null, in which case the reason ends after "file ".
        const quarn_wstring* path = reader->GetActualPath();
        OnError(in_key, in_parameters, in_componentId,
                quarn_wstring("Message not found in file ") +
                    ((nullptr != path) ? *path : quarn_wstring("")),
                out_message, out_nativeErrorCode);
        return;
    }
    }
}

// Builds the text from its arguments and m_vendorName without another lookup, so it cannot lead
// back into the failure it reports; the caller must hold m_criticalSection. With vendor names on,
// key K, component 3, no parameters and reason R give "[Quarn][DSI] An error occurred while
// attempting to retrieve the error message for key 'K' and component ID 3: R".
void DSIMessageManager::OnError(const quarn_wstring& in_key,
                                const std::vector<quarn_wstring>* in_parameters,
                                std::int32_t in_componentId, const quarn_wstring& in_reason,
                                quarn_wstring& out_message, std::int32_t& out_nativeErrorCode)
{
    quarn_wstring text("");
    if (m_useVendorName)
        text += m_vendorName;
    text += quarn_wstring(
        "[DSI] An error occurred while attempting to retrieve the error message for key '");
    text += in_key;
    // An empty list is treated like a null one. Both branches begin with the quote that closes the
    // key.
    if ((nullptr != in_parameters) && !in_parameters->empty())
    {
        text += quarn_wstring("' with message parameters ");
        text += FormatMessageParameters(in_parameters);
        text += quarn_wstring(" and component ID ");
    }
    else
    {
        text += quarn_wstring("' and component ID ");
    }
    text += Support::NumberConverter::ConvertInt32ToWString(in_componentId);
    text += quarn_wstring(": ");
    text += in_reason;

    out_message = text;
    // This value tells DSIMessageSource that the text is a fallback, whose parameters must not be
    // filled in again.
    out_nativeErrorCode = -1;
}

// Null and empty lists both give "[]"; the parameters a and b give "['a', 'b']".
quarn_wstring
DSIMessageManager::FormatMessageParameters(const std::vector<quarn_wstring>* in_parameters)
{
    quarn_wstring text("[");
    if (nullptr != in_parameters)
    {
        for (std::size_t i = 0; i < in_parameters->size(); ++i)
        {
            if (0 != i)
                text += quarn_wstring(", ");
            text += quarn_wstring("'");
            text += (*in_parameters)[i];
            text += quarn_wstring("'");
        }
    }
    text += quarn_wstring("]");
    return text;
}

// Ids are added one at a time, so those ahead of a duplicate stay registered when the exception
// leaves. An id repeated within the list counts as a duplicate too. The cache needs no clearing: a
// lookup for an unmapped id returns before it reaches the reader, and its fallback text is not
// stored.
void DSIMessageManager::RegisterMessages(const quarn_wstring& in_fileName,
                                         const std::vector<std::int32_t>& in_componentIds)
{
    CriticalSectionGuard guard(m_criticalSection);
    for (const std::int32_t componentId : in_componentIds)
    {
        const std::map<std::int32_t, quarn_wstring>::const_iterator existing =
            m_componentsToFileMap.find(componentId);
        if (m_componentsToFileMap.end() != existing)
        {
            std::vector<quarn_wstring> parameters;
            parameters.push_back(Support::NumberConverter::ConvertInt32ToWString(componentId));
            parameters.push_back(in_fileName);
            parameters.push_back(existing->second);
            QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"DuplicateComponentErr",
                                     parameters, -1, -1));
        }
        m_componentsToFileMap[componentId] = in_fileName;
    }
}

void DSIMessageManager::SetVendorName(const quarn_wstring& in_vendorName)
{
    const quarn_wstring vendorName = Bracketed(in_vendorName);
    CriticalSectionGuard guard(m_criticalSection);
    // Setting the same name again keeps the cache and the readers.
    if (vendorName == m_vendorName)
        return;
    m_vendorName = vendorName;
    // Cached texts were read with the old name as prefix. With vendor names off the reader got no
    // prefix, so they remain valid.
    if (m_useVendorName)
        InvalidateCache();
}

// SetVendorName calls this with the lock already held, so the critical section must let the same
// thread enter twice. m_componentsToFileMap is left alone, which keeps registered components
// known.
void DSIMessageManager::InvalidateCache()
{
    CriticalSectionGuard guard(m_criticalSection);
    m_messageCache.Clear();
    m_readers.DeleteClear();
    // Must go together with the readers: a locale still marked here would not get its SDK readers
    // back, and FindMessage would report their messages as not found.
    m_initializedLocales.clear();
    InitializeSDKMessages(g_defaultLocale);
}

}
}
