/*
 * Carries an error as a diagnostic state, a localizable diagnostic and a position, and turns it
 * into text only when asked. A null m_messageText means the message is not resolved yet; text and
 * native error code are then loaded together from a message source and kept, while ready text is
 * set at construction. The const getters fill these caches without taking a lock. The static
 * functions rethrow the exception being handled to find its type, so they must be called from
 * inside a catch block; without a current exception the rethrow ends the process.
 */
#include "Support/Exceptions/ErrorException.h"

#include "Support/ILogger.h"
#include "Support/ImplTrace.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <exception>
#include <string>

namespace Quarn {
namespace Support {

namespace {

const char* const TRACE_FILE = "Exceptions/ErrorException";

// The text of an exception asked for its message without a message source. It is not kept:
// a later call with a real source must still get the real text.
const wchar_t* const NULL_SOURCE_TEXT = L"Cannot create a message with a NULL message source";
// Returned in the same case as the text above, and likewise not stored, so a later call with a
// source still loads the real code.
const std::int32_t NULL_SOURCE_NATIVE_CODE = -1;

// Shared by all the constructors, so the traced line number is the one in this helper, whichever
// constructor ran.
void TraceConstruction()
{
    if (quarn_trace_mode)
        quarn_trace(2, "ErrorException", TRACE_FILE, __LINE__, "%s", "ErrorException::ctor");
}

}

// Leaves the text unset, which makes the first getter with a message source load it. Until then
// the native error code is a placeholder 0.
ErrorException::ErrorException(DiagState in_diagState, std::int32_t in_componentId,
                               const quarn_wstring& in_msgKey, std::int64_t in_rowNumber,
                               std::int32_t in_columnNumber)
    : m_diagState(in_diagState),
      m_nativeErrorCode(0),
      m_diagnostic(in_componentId, in_msgKey),
      m_rowNumber(in_rowNumber),
      m_columnNumber(in_columnNumber)
{
    TraceConstruction();
}

// The parameters go into the diagnostic only; m_messageParams stays empty until GetMessageParams
// converts them.
ErrorException::ErrorException(DiagState in_diagState, std::int32_t in_componentId,
                               const quarn_wstring& in_msgKey,
                               const std::vector<quarn_wstring>& in_msgParams,
                               std::int64_t in_rowNumber, std::int32_t in_columnNumber)
    : m_diagState(in_diagState),
      m_nativeErrorCode(0),
      m_diagnostic(in_componentId, in_msgKey, in_msgParams),
      m_rowNumber(in_rowNumber),
      m_columnNumber(in_columnNumber)
{
    TraceConstruction();
}

// The unnamed bool only tells this overload from the others. The text goes into both the message
// and the diagnostic: the getters then need no source, and code that takes just the diagnostic
// still gets the text and the native error code.
ErrorException::ErrorException(bool, DiagState in_diagState, std::int32_t in_nativeErrorCode,
                               const quarn_wstring& in_messageText, std::int64_t in_rowNumber,
                               std::int32_t in_columnNumber)
    : m_diagState(in_diagState),
      m_nativeErrorCode(in_nativeErrorCode),
      m_messageText(in_messageText),
      m_diagnostic(in_messageText, in_nativeErrorCode),
      m_rowNumber(in_rowNumber),
      m_columnNumber(in_columnNumber)
{
    TraceConstruction();
}

// A caller's own SQLState is kept in m_customState. The diagnostic state is still set, to the
// general one, so code that reads only m_diagState sees a general error.
ErrorException::ErrorException(const SQLState& in_sqlState, std::int32_t in_componentId,
                               const quarn_wstring& in_msgKey, std::int64_t in_rowNumber,
                               std::int32_t in_columnNumber)
    : m_diagState(DIAG_GENERAL_ERROR),
      m_customState(in_sqlState),
      m_nativeErrorCode(0),
      m_diagnostic(in_componentId, in_msgKey),
      m_rowNumber(in_rowNumber),
      m_columnNumber(in_columnNumber)
{
    TraceConstruction();
}

ErrorException::ErrorException(const SQLState& in_sqlState, std::int32_t in_componentId,
                               const quarn_wstring& in_msgKey,
                               const std::vector<quarn_wstring>& in_msgParams,
                               std::int64_t in_rowNumber, std::int32_t in_columnNumber)
    : m_diagState(DIAG_GENERAL_ERROR),
      m_customState(in_sqlState),
      m_nativeErrorCode(0),
      m_diagnostic(in_componentId, in_msgKey, in_msgParams),
      m_rowNumber(in_rowNumber),
      m_columnNumber(in_columnNumber)
{
    TraceConstruction();
}

ErrorException::ErrorException(bool, const SQLState& in_sqlState, std::int32_t in_nativeErrorCode,
                               const quarn_wstring& in_messageText, std::int64_t in_rowNumber,
                               std::int32_t in_columnNumber)
    : m_diagState(DIAG_GENERAL_ERROR),
      m_customState(in_sqlState),
      m_nativeErrorCode(in_nativeErrorCode),
      m_messageText(in_messageText),
      m_diagnostic(in_messageText, in_nativeErrorCode),
      m_rowNumber(in_rowNumber),
      m_columnNumber(in_columnNumber)
{
    TraceConstruction();
}

ErrorException::ErrorException(DiagState in_diagState, const LocalizableDiagnostic& in_diagnostic,
                               std::int64_t in_rowNumber, std::int32_t in_columnNumber)
    : m_diagState(in_diagState),
      m_nativeErrorCode(0),
      m_diagnostic(in_diagnostic),
      m_rowNumber(in_rowNumber),
      m_columnNumber(in_columnNumber)
{
    // A preformatted diagnostic has nothing left to look up. Taking its text and code now keeps
    // GetMessageText and GetNativeErrorCode from asking a source for it.
    if (m_diagnostic.IsPreFormatted())
    {
        m_nativeErrorCode = m_diagnostic.GetNativeErrorCode();
        m_messageText = m_diagnostic.GetStringForLogging();
    }
    TraceConstruction();
}

// Copies the loaded text and converted parameters too, so a copy of a resolved exception does not
// go back to the source. The list is written by hand: a field added to the class must be added
// here, or copies lose it.
ErrorException::ErrorException(const ErrorException& in_other)
    : m_diagState(in_other.m_diagState),
      m_customState(in_other.m_customState),
      m_nativeErrorCode(in_other.m_nativeErrorCode),
      m_messageText(in_other.m_messageText),
      m_messageParams(in_other.m_messageParams),
      m_diagnostic(in_other.m_diagnostic),
      m_rowNumber(in_other.m_rowNumber),
      m_columnNumber(in_other.m_columnNumber)
{
    TraceConstruction();
}

ErrorException::~ErrorException()
{
    if (quarn_trace_mode)
        quarn_trace(2, "~ErrorException", TRACE_FILE, __LINE__, "%s", "ErrorException::dtor");
}

std::int32_t ErrorException::GetComponentId() const
{
    return m_diagnostic.GetComponentID();
}

// The first known row wins unless forced: with row 5 set, a call with 9 changes nothing, and with
// in_force it stores 9. This lets outer code add a position without overwriting a more exact one
// from further in.
void ErrorException::SetRowNumber(std::int64_t in_rowNumber, bool in_force)
{
    if ((-1 == m_rowNumber) || in_force)
        m_rowNumber = in_rowNumber;
}

void ErrorException::SetColumnNumber(std::int32_t in_columnNumber, bool in_force)
{
    if ((-1 == m_columnNumber) || in_force)
        m_columnNumber = in_columnNumber;
}

// The result depends on what happened before: it is the key until a getter has loaded the message,
// and the text from then on. Do not use it as a stable key.
const quarn_wstring& ErrorException::GetMessageKeyOrText() const
{
    return m_messageText.IsNull() ? m_diagnostic.GetMessageKey() : m_messageText;
}

void ErrorException::GetMessageKeyOrText(quarn_wstring& out_keyOrText) const
{
    out_keyOrText = GetMessageKeyOrText();
}

bool ErrorException::HasMessageParams() const
{
    return !m_diagnostic.GetMessageParameters().empty();
}

const std::vector<quarn_wstring>& ErrorException::GetMessageParams() const
{
    const std::vector<LocalizableString>& parameters = m_diagnostic.GetMessageParameters();
    // An empty cache counts as not yet filled, so the conversion happens once; a diagnostic
    // without parameters skips it and gets the empty vector.
    if (!parameters.empty() && m_messageParams.empty())
    {
        m_messageParams.reserve(parameters.size());
        for (const LocalizableString& parameter : parameters)
            m_messageParams.push_back(parameter.GetStringForLogging());
    }
    return m_messageParams;
}

// The source and locale matter only for the first successful load. Once a text has been loaded for
// one locale, a call with another locale returns that same text.
quarn_wstring ErrorException::GetMessageText(IMessageSource* in_messageSource,
                                             const std::string& in_locale) const
{
    if (m_messageText.IsNull())
    {
        if (nullptr == in_messageSource)
            return quarn_wstring(NULL_SOURCE_TEXT);
        LoadMessage(in_messageSource, in_locale);
    }
    return m_messageText;
}

quarn_wstring ErrorException::GetMessageText(const SharedPtr<IMessageSource>& in_messageSource,
                                             const std::string& in_locale) const
{
    return GetMessageText(in_messageSource.Get(), in_locale);
}

std::int32_t ErrorException::GetNativeErrorCode(IMessageSource* in_messageSource,
                                                const std::string& in_locale) const
{
    // The text is tested, not the code, because 0 is also a possible code after loading. Loading
    // here fixes the text too, in this call's locale.
    if (m_messageText.IsNull())
    {
        if (nullptr == in_messageSource)
            return NULL_SOURCE_NATIVE_CODE;
        LoadMessage(in_messageSource, in_locale);
    }
    return m_nativeErrorCode;
}

void ErrorException::LoadMessage(IMessageSource* in_messageSource,
                                 const std::string& in_locale) const
{
    // The source writes into locals first, so if it throws, the exception stays unresolved and the
    // next getter tries again.
    std::int32_t nativeErrorCode = 0;
    quarn_wstring text =
        m_diagnostic.GetLocalizedString(*in_messageSource, in_locale, nativeErrorCode);
    // A source that writes nothing still fixes the text, so it is not asked again.
    if (text.IsNull())
        text = quarn_wstring(L"");
    m_messageText = text;
    m_nativeErrorCode = nativeErrorCode;
}

// Needs no message source and loads nothing, which makes it fit for logs and traces. An unresolved
// exception is written out field by field, and that output is not kept as the message.
quarn_wstring ErrorException::ToString() const
{
    if (!m_messageText.IsNull())
        return m_messageText;

    quarn_wstring text(L"Unformatted ErrorException: {Message=");
    text += Impl::QuoteForLogging(m_diagnostic.GetStringForLogging());
    text += quarn_wstring(L" ComponentID=");
    text += NumberConverter::ConvertInt64ToWString(GetComponentId());
    text += quarn_wstring(L"' RowNumber=");
    // -1 is the unknown marker and is spelled out, so that it is not taken for a real row.
    text += (-1 == m_rowNumber) ? quarn_wstring(L"UNKNOWN")
                                : NumberConverter::ConvertInt64ToWString(m_rowNumber);
    text += quarn_wstring(L" ColumnNumber=");
    text += (-1 == m_columnNumber) ? quarn_wstring(L"UNKNOWN")
                                   : NumberConverter::ConvertInt64ToWString(m_columnNumber);
    if (HasCustomState())
    {
        text += quarn_wstring(L" CustomState=");
        text += Impl::QuoteForLogging(quarn_wstring(m_customState.c_str()));
    }
    text += quarn_wstring(L" DiagState=");
    text += NumberConverter::ConvertInt64ToWString(m_diagState);
    text += quarn_wstring(L"}");
    return text;
}

// Rethrowing lets the handlers below sort the exception by type. Types thrown without a common
// base, such as plain strings, each need a handler of their own.
quarn_wstring ErrorException::GetCurrentExceptionMessage(IMessageSource* in_messageSource,
                                                         const std::string& in_locale)
{
    try
    {
        throw;
    }
    catch (const ErrorException& e)
    {
        // Without a source GetMessageText might give only the fixed null-source text, so ToString
        // is used, which still shows the key and position.
        return (nullptr != in_messageSource) ? e.GetMessageText(in_messageSource, in_locale)
                                             : e.ToString();
    }
    catch (const std::exception& e)
    {
        return quarn_wstring(e.what());
    }
    catch (const std::string& e)
    {
        return quarn_wstring(e);
    }
    catch (const std::wstring& e)
    {
        return quarn_wstring(e);
    }
    catch (const quarn_wstring& e)
    {
        return e;
    }
    catch (const LocalizableString& e)
    {
        return (nullptr != in_messageSource) ? e.GetLocalizedString(*in_messageSource, in_locale)
                                             : e.GetStringForLogging();
    }
    catch (const char* e)
    {
        return quarn_wstring(e);
    }
    catch (const wchar_t* e)
    {
        return quarn_wstring(e);
    }
    catch (...)
    {
        // Catches whatever has no handler above, such as a thrown int, so that foreign types do
        // not escape from here.
        return quarn_wstring(L"Unknown exception.");
    }
}

quarn_wstring ErrorException::GetCurrentExceptionMessage()
{
    return GetCurrentExceptionMessage(nullptr, std::string());
}

// Sorts like GetCurrentExceptionMessage but keeps the message localizable where it can. Plain
// texts become preformatted diagnostics with native error code 0.
LocalizableDiagnostic ErrorException::GetCurrentExceptionLocalizableDiagnostic()
{
    try
    {
        throw;
    }
    catch (const ErrorException& e)
    {
        // Even if the exception's text was loaded already, its diagnostic still holds the key, so
        // the receiver can resolve it in another locale.
        return e.GetDiagnostic();
    }
    catch (const std::exception& e)
    {
        return LocalizableDiagnostic(quarn_wstring(e.what()), 0);
    }
    catch (const std::string& e)
    {
        return LocalizableDiagnostic(quarn_wstring(e), 0);
    }
    catch (const std::wstring& e)
    {
        return LocalizableDiagnostic(quarn_wstring(e), 0);
    }
    catch (const quarn_wstring& e)
    {
        return LocalizableDiagnostic(e, 0);
    }
    catch (const char* e)
    {
        return LocalizableDiagnostic(quarn_wstring(e), 0);
    }
    catch (const wchar_t* e)
    {
        return LocalizableDiagnostic(quarn_wstring(e), 0);
    }
    catch (const LocalizableDiagnostic& e)
    {
        return e;
    }
    catch (const LocalizableString& e)
    {
        // Passing the string as a parameter of a wrapper message leaves it unresolved; converting
        // it to text here would fix its language too early.
        return LocalizableDiagnosticBuilder(SUPPORT_ERROR, quarn_wstring(L"WrapperMessage"), 0)
            .AddParameter(e)
            .Build();
    }
    catch (...)
    {
        return LocalizableDiagnostic(quarn_wstring(L"Unknown exception."), 0);
    }
}

// Returns by value, so an exception of a derived class comes back as a plain ErrorException with
// its state, diagnostic and position. The component ID is used only for exceptions of other types.
ErrorException ErrorException::GetCurrentExceptionAsErrorException(std::int32_t in_componentId)
{
    try
    {
        throw;
    }
    catch (const ErrorException& e)
    {
        return e;
    }
    catch (...)
    {
        return ErrorException(DIAG_GENERAL_ERROR, in_componentId, GetCurrentExceptionMessage(), -1,
                              -1);
    }
}

void ErrorException::LogCurrentException(ILogger& in_logger, const char* in_namespace,
                                         const char* in_class, const char* in_function)
{
    // Checked before the rethrow to save building the text when errors are not logged. The trace
    // below is skipped as well then, whatever the trace mode.
    if (in_logger.GetLogLevel() < LOG_ERROR)
        return;

    try
    {
        throw;
    }
    catch (const ErrorException& e)
    {
        if (quarn_trace_mode > 0)
            Impl::TraceError("LogCurrentException", TRACE_FILE, __LINE__, e);
        // The logger gets the exception itself rather than a finished text, so the choice of how
        // to present it stays with the logger.
        in_logger.LogError(in_namespace, in_class, in_function, e);
    }
    catch (...)
    {
        const std::string text = GetCurrentExceptionMessage().GetAsUTF8();
        if (quarn_trace_mode > 0)
            Impl::TraceError("LogCurrentException", TRACE_FILE, __LINE__, "%s", text.c_str());
        // The text goes through "%s" because it may contain percent signs, which would be read as
        // conversions if it were the format.
        in_logger.LogError(in_namespace, in_class, in_function, "%s", text.c_str());
    }
}

namespace Impl {

// Traces before throwing, so the failure shows up even if a caller swallows the exception.
// Function, file and line are those passed in, the place of the cast and not of this helper.
void ThrowNumberCastException(const char* in_function, int in_line, const char* in_sourceValue,
                              const char* in_sourceType, const char* in_destinationType,
                              const char* in_file, const char* in_failedCheck)
{
    if (quarn_trace_mode)
    {
        quarn_trace(1, in_function, in_file, in_line,
                    "The cast failed: source value: (%s), source type: (%s), destination type: "
                    "(%s). Failed Check: (%s).",
                    in_sourceValue, in_sourceType, in_destinationType, in_failedCheck);
    }
    std::vector<quarn_wstring> parameters;
    parameters.reserve(7);
    // The order is part of the contract with the NumberCastError message, which refers to its
    // parameters by position; keep both in step.
    parameters.emplace_back(in_sourceValue);
    parameters.emplace_back(in_sourceType);
    parameters.emplace_back(in_destinationType);
    parameters.emplace_back(in_failedCheck);
    parameters.emplace_back(in_function);
    parameters.emplace_back(std::to_string(in_line));
    parameters.emplace_back(in_file);
    QUARN_THROW(ErrorException(DIAG_GENERAL_ERROR, SUPPORT_ERROR, quarn_wstring(L"NumberCastError"),
                               parameters));
}

void TraceError(const char* in_function, const char* in_file, int in_line,
                const ErrorException& in_exception)
{
    // The local string must outlive the trace call, which only gets a pointer into it.
    const std::string text = in_exception.ToString().GetAsUTF8();
    Trace(1, in_function, in_file, in_line, "Exception: %s", text.c_str());
}

// Meant for use inside handlers: with tracing off it returns before touching the exception, and a
// failure while building the trace does not replace the error being handled.
void TraceCurrentException(const char* in_function, const char* in_file, int in_line)
{
    if (quarn_trace_mode <= 0)
        return;
    try
    {
        const ErrorException exception = ErrorException::GetCurrentExceptionAsErrorException(0);
        TraceError(in_function, in_file, in_line, exception);
    }
    catch (...)
    {
        // Uses only fixed text, so reporting the failure does not depend on the conversion that
        // has just thrown.
        if (quarn_trace_mode)
            quarn_trace(1, in_function, in_file, in_line, "%s", "QUARN_ERROR_TRACE threw");
    }
}

}

}
}
