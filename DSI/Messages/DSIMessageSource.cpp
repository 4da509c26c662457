/*
 * Serves message texts to callers and fills in their parameters, which a text marks by a number
 * from 1 between percent signs. Each LoadMessage call ends in DSIMessageManager, which returns
 * either the message or a fallback text with code -1; an exception that still gets out is logged
 * and passed on. With parameters, a text whose code is not -1 then goes through
 * GetParameterizedMessage, which asks GetParameterIndex for one pair of percent signs after
 * another. The object also listens for changes to the message path setting and merely marks the
 * cache stale, leaving the clearing to the next lookup.
 */
#include "DSI/DSIMessageSource.h"

#include "DSI/DSIDriverSingleton.h"
#include "DSIShared.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"

#include <climits>
#include <new>

namespace Quarn {
namespace DSI {

using Support::ErrorException;
using Support::ILogger;
using Support::quarn_wstring;
using Support::QuarnSettingReader;

namespace {

// Both opens and closes a placeholder, as in %1%.
const char* const s_searchPattern = "%";
const char* const s_defaultLocale = "en-US";
const char* const s_singleQuote = "'";
// Quotes inside a parameter are written as they are.
const char* const s_twoSingleQuotes = "'";
const char* const s_listSeparator = ", ";
const char* const SOURCE_LOG_CLASS = "DSIMessageSource";
const char* const MESSAGES_PATH_SETTING = "ERRORMESSAGESPATH";
// In use until SetVendorName replaces it; whether it appears in texts depends on the flag given to
// the constructor.
const char* const DEFAULT_VENDOR_NAME = "Quarn";

// Null while there is no driver, so the result has to be tested before it is used.
ILogger* GetDriverLog()
{
    IDriver* driver = DSIDriverSingleton::GetDSIDriver();
    return (nullptr == driver) ? nullptr : driver->GetDriverLog();
}

// Each parameter between single quotes, joined with ", ", in UTF-8.
std::string MessageParamsToString(const std::vector<quarn_wstring>& in_parameters)
{
    quarn_wstring text("");
    for (std::size_t i = 0; i < in_parameters.size(); ++i)
    {
        if (0 != i)
            text += quarn_wstring(s_listSeparator);
        // A null parameter is written as an empty one, so that it keeps its place in the list: a
        // and null give "'a', ''".
        quarn_wstring parameter(in_parameters[i].IsNull() ? quarn_wstring("") : in_parameters[i]);
        parameter.Replace(quarn_wstring(s_singleQuote), quarn_wstring(s_twoSingleQuotes));
        text += quarn_wstring(s_singleQuote) + parameter + quarn_wstring(s_singleQuote);
    }
    return text.GetAsUTF8();
}

// Logs the exception in flight at ERROR on the driver's log and traces it; never throws.
void LogCurrentException(ILogger* in_log, const char* in_function)
{
    try
    {
        // Traced even without a log. An exception must be in flight, so this may be called only
        // while one is being handled.
        QUARN_ERROR_TRACE();
        if (nullptr != in_log)
            ErrorException::LogCurrentException(*in_log, LOG_NAMESPACE, SOURCE_LOG_CLASS,
                                                in_function);
    }
    catch (...)
    {
        QUARN_TRACE(1, "%s", "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
    }
}

}

// The manager is created before the listener is registered, because OnSettingChanged uses it and
// may be called as soon as registration is done.
DSIMessageSource::DSIMessageSource(bool in_useVendorName)
    : m_messageManager(new DSIMessageManager(in_useVendorName, quarn_wstring(DEFAULT_VENDOR_NAME)))
{
    QuarnSettingReader::RegisterListener(*this, MESSAGES_PATH_SETTING);
}

// Unregistering happens in the body, before the members are destroyed, so that a late notification
// does not reach a manager that is gone.
DSIMessageSource::~DSIMessageSource()
{
    // By the listener alone: naming the key would build a string, which may run short.
    QuarnSettingReader::UnregisterListener(*this);
}

// Looks the message up in en-US and drops the text. A result of -1 is also what a failed lookup
// gives.
std::int32_t DSIMessageSource::GetNativeErrorCode(const quarn_wstring& in_key,
                                                  std::int32_t in_componentId)
{
    quarn_wstring message;
    std::int32_t nativeErrorCode = -1;
    m_messageManager->GetErrorMessage(s_defaultLocale, in_key, in_componentId, message,
                                      nativeErrorCode);
    return nativeErrorCode;
}

void DSIMessageSource::LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                                   std::int32_t in_componentId, quarn_wstring& out_message)
{
    std::int32_t nativeErrorCode = -1;
    LoadMessage(in_locale, in_key, in_componentId, out_message, nativeErrorCode);
}

// A missing message is no exception here: the manager returns a fallback text and -1. What does
// arrive in the handler, such as a shortage of memory, is logged and passed on.
void DSIMessageSource::LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                                   std::int32_t in_componentId, quarn_wstring& out_message,
                                   std::int32_t& out_nativeErrorCode)
{
    try
    {
        m_messageManager->GetErrorMessage(in_locale, in_key, in_componentId, out_message,
                                          out_nativeErrorCode);
    }
    catch (...)
    {
        // Logging has its own try so that a failure in it cannot take the place of the exception
        // being reported.
        try
        {
            ILogger* log = GetDriverLog();
            if (nullptr != log)
            {
                LogCurrentException(log, "LoadMessage");
                const std::string key = in_key.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
                log->LogError(LOG_NAMESPACE, SOURCE_LOG_CLASS, "LoadMessage",
                              "Error occurred while attempting to load message with key '%s' "
                              "for locale '%s' in component %d.",
                              key.c_str(), in_locale.c_str(), in_componentId);
            }
        }
        catch (...)
        {
            QUARN_TRACE(1, "%s", "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
        }
        // The inner handler has ended by now, so the exception passed on is the one from the
        // lookup, not one from the logging.
        QUARN_RETHROW();
    }
}

void DSIMessageSource::LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                                   std::int32_t in_componentId,
                                   const std::vector<quarn_wstring>& in_parameters,
                                   quarn_wstring& out_message)
{
    std::int32_t nativeErrorCode = -1;
    LoadMessage(in_locale, in_key, in_componentId, in_parameters, out_message, nativeErrorCode);
}

void DSIMessageSource::LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                                   std::int32_t in_componentId,
                                   const std::vector<quarn_wstring>& in_parameters,
                                   quarn_wstring& out_message, std::int32_t& out_nativeErrorCode)
{
    try
    {
        // The manager uses the parameters only to describe a failure; filling them into the
        // message is left to the last step of this method.
        m_messageManager->GetErrorMessage(in_locale, in_key, in_componentId, out_message,
                                          out_nativeErrorCode, &in_parameters);
    }
    catch (...)
    {
        try
        {
            ILogger* log = GetDriverLog();
            if (nullptr != log)
            {
                LogCurrentException(log, "LoadMessage");
                const std::string key = in_key.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
                const std::string parameters = MessageParamsToString(in_parameters);
                log->LogError(LOG_NAMESPACE, SOURCE_LOG_CLASS, "LoadMessage",
                              "Error occurred while attempting to load message with key '%s' "
                              "and arguments [%s] for locale '%s' in component %d.",
                              key.c_str(), parameters.c_str(), in_locale.c_str(), in_componentId);
            }
        }
        catch (...)
        {
            QUARN_TRACE(1, "%s", "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
        }
        QUARN_RETHROW();
    }

    // A fallback text (code -1) already lists the parameters.
    if (-1 != out_nativeErrorCode)
        out_message = GetParameterizedMessage(out_message, in_parameters);
}

// Registers a single component. An id that already has a file makes the manager throw, and that
// exception goes to the caller.
void DSIMessageSource::RegisterMessages(const std::string& in_fileName, std::int32_t in_componentId)
{
    m_messageManager->RegisterMessages(quarn_wstring(in_fileName),
                                       std::vector<std::int32_t>(1, in_componentId));
}

void DSIMessageSource::SetVendorName(const quarn_wstring& in_vendorName)
{
    m_messageManager->SetVendorName(in_vendorName);
}

// The arguments are not examined: whatever change is reported, the cache is marked stale.
void DSIMessageSource::OnSettingChanged(const std::string&, const std::string&, const std::string&)
{
    // The settings lock is held here, and lookups take it inside the message locks: taking
    // those now could deadlock, so the next lookup does the work.
    m_messageManager->MarkCacheStale();
}

// Finds the next pair of percent signs from in_start on and returns the number between them less
// one, as an index into the parameters: %2% gives 1. A negative out_closing means that no complete
// pair is left, and callers must test it before the index. The result -1 stands for text that is
// not a number and also for %0%, so both are treated as ordinary text.
std::int64_t DSIMessageSource::GetParameterIndex(const quarn_wstring& in_message, int in_start,
                                                 int& out_opening, int& out_closing)
{
    const quarn_wstring percent(s_searchPattern);
    out_opening = in_message.Find(percent, in_start);
    if (out_opening < 0)
    {
        out_closing = -1;
        return -1;
    }
    out_closing = in_message.Find(percent, out_opening + 1);
    // For a percent sign without a partner the number is empty and its result does not matter,
    // since out_closing already tells the caller to stop.
    const quarn_wstring number =
        (out_closing < 0) ? quarn_wstring("")
                          : in_message.Substr(out_opening + 1, out_closing - out_opening - 1);
    try
    {
        const long long value = Support::NumberConverter::ConvertWStringToIntNative(number, true);
        // The smallest number has no predecessor; it is out of range either way.
        return (LLONG_MIN == value) ? LLONG_MIN : static_cast<std::int64_t>(value) - 1;
    }
    catch (const std::bad_alloc&)
    {
        // Must not fall into the handler below, where a shortage of memory would pass for text
        // that is not a number.
        QUARN_RETHROW();
    }
    catch (...)
    {
        // A percent sign used as plain text can end here as well: the failed conversion is logged,
        // and the caller copies the text unchanged.
        LogCurrentException(GetDriverLog(), "GetParameterIndex");
        return -1;
    }
}

// Copies the message from left to right and puts a parameter in place of each placeholder in
// range: "Table %1% in %2%" with T and S gives "Table T in S". The search runs over in_message,
// not over the result, so percent signs inside a parameter are not expanded. Repeated, unused and
// out-of-range numbers lead to warnings, not to failure.
quarn_wstring
DSIMessageSource::GetParameterizedMessage(const quarn_wstring& in_message,
                                          const std::vector<quarn_wstring>& in_parameters)
{
    ILogger* log = GetDriverLog();
    try
    {
        // The warnings identify the message by its beginning up to the first closing parenthesis:
        // "(10) Bad value" gives "(10)". Without a parenthesis the id is empty.
        const int closingParenthesis = in_message.Find(quarn_wstring(")"));
        const std::string logId = (closingParenthesis < 0)
                                      ? std::string()
                                      : in_message.Substr(0, closingParenthesis + 1)
                                            .GetAsAnsiString(quarn_wstring::s_appCharEncoding);

        std::vector<bool> used(in_parameters.size(), false);
        quarn_wstring result("");
        int start = 0;
        const int length = in_message.GetLength();
        // Each round either ends the loop or moves start to the closing sign or past it, which
        // lies beyond the old start, so the loop comes to an end.
        for (;;)
        {
            int opening = -1;
            int closing = -1;
            const std::int64_t index = GetParameterIndex(in_message, start, opening, closing);
            if (closing < 0)
            {
                // No complete pair is left: the rest is copied as it stands, a lone percent sign
                // included.
                result += in_message.Substr(start, length - start);
                break;
            }
            // The sign is tested first, because the cast would turn a negative index into a huge
            // one. With two parameters, 0 and 1 pass.
            if ((index >= 0) && (static_cast<std::uint64_t>(index) < in_parameters.size()))
            {
                result += in_message.Substr(start, opening - start);
                result += in_parameters[static_cast<std::size_t>(index)];
                // A repeated placeholder gets the same value again; the warning is the only
                // difference.
                if (used[static_cast<std::size_t>(index)] && (nullptr != log))
                {
                    log->LogWarning(LOG_NAMESPACE, SOURCE_LOG_CLASS, "GetParameterizedMessage",
                                    "The parameter with index = %lld has been used multiple "
                                    "times in error                             message %s\n.",
                                    static_cast<long long>(index), logId.c_str());
                }
                used[static_cast<std::size_t>(index)] = true;
                start = closing + 1;
            }
            else if (-1 == index)
            {
                // Not a placeholder: its closing sign may open the next one.
                result += in_message.Substr(start, closing - start);
                // In "50% of %1%" the first pair encloses " of ". The text "50% of " is copied and
                // the search resumes at the second sign, which then opens %1%. Skipping that sign
                // would lose the placeholder.
                start = closing;
            }
            else
            {
                // A number without a parameter stays visible with both its signs: %5% with two
                // parameters remains %5%, and the warning names index 4. The closing sign belongs
                // to this placeholder, so the search goes on behind it.
                result += in_message.Substr(start, closing + 1 - start);
                start = closing + 1;
                if (nullptr != log)
                {
                    log->LogWarning(LOG_NAMESPACE, SOURCE_LOG_CLASS, "GetParameterizedMessage",
                                    "The parameter with index = %lld is out of range in error "
                                    "message %s\n.",
                                    static_cast<long long>(index), logId.c_str());
                }
            }
        }

        if (nullptr != log)
        {
            // The logged index counts from 0, so a parameter that %2% would have used is reported
            // as 1.
            for (std::size_t i = 0; i < used.size(); ++i)
            {
                if (!used[i])
                {
                    log->LogWarning(LOG_NAMESPACE, SOURCE_LOG_CLASS, "GetParameterizedMessage",
                                    "The parameter with index = %lld has not been used in error "
                                    "message %s\n.",
                                    static_cast<long long>(i), logId.c_str());
                }
            }
        }
        return result;
    }
    catch (const std::bad_alloc&)
    {
        // The text without its parameters would pass for the message: the shortage is reported.
        QUARN_RETHROW();
    }
    catch (...)
    {
        // Nothing thrown while logging may leave this block, so that the return below is still
        // reached.
        try
        {
            LogCurrentException(log, "GetParameterizedMessage");
            const std::string message = in_message.GetAsUTF8();
            const std::string parameters = MessageParamsToString(in_parameters);
            QUARN_TRACE(1,
                        "Exception occurred while generating the parameterized error message "
                        "for error message \"%s\" with arguments [%s].",
                        message.c_str(), parameters.c_str());
            if ((nullptr != log) && (log->GetLogLevel() >= Support::LOG_ERROR))
            {
                log->LogError(LOG_NAMESPACE, SOURCE_LOG_CLASS, "GetParameterizedMessage",
                              "Exception occurred while generating the parameterized error "
                              "message for error message \"%s\" with arguments [%s].",
                              message.c_str(), parameters.c_str());
            }
        }
        catch (...)
        {
            QUARN_TRACE(1, "%s", "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
        }
        // The caller still gets the message, with its placeholders unfilled, rather than an
        // exception.
        return in_message;
    }
}

}
}
