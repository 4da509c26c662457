// The one exception type of the SDK layers: a diagnostic state (or an explicit SQLSTATE), a
// localizable diagnostic (component id, message key, ordered parameters, or a pre-formatted
// text with its native code), and the row and column the failure concerns. The text is made
// only when somebody asks for it, and then kept.
#ifndef QUARN_SUPPORT_EXCEPTIONS_ERROREXCEPTION_H
#define QUARN_SUPPORT_EXCEPTIONS_ERROREXCEPTION_H

#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/IMessageSource.h"
#include "Support/Exceptions/LocalizableDiagnostic.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SQLState.h"
#include "Support/SharedPtr.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {

class ILogger;

class ErrorException {
public:
    // Keyed: (component, key) without parameters.
    ErrorException(DiagState in_diagState, std::int32_t in_componentId,
                   const quarn_wstring& in_msgKey, std::int64_t in_rowNumber = -1,
                   std::int32_t in_columnNumber = -1);

    // Keyed, each parameter a plain LocalizableString.
    ErrorException(DiagState in_diagState, std::int32_t in_componentId,
                   const quarn_wstring& in_msgKey, const std::vector<quarn_wstring>& in_msgParams,
                   std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

    // Pre-formatted text and native code; the flag only selects this form.
    ErrorException(bool in_isPreformatted, DiagState in_diagState, std::int32_t in_nativeErrorCode,
                   const quarn_wstring& in_messageText, std::int64_t in_rowNumber = -1,
                   std::int32_t in_columnNumber = -1);

    // Explicit SQLSTATE; the DiagState is then DIAG_GENERAL_ERROR.
    ErrorException(const SQLState& in_sqlState, std::int32_t in_componentId,
                   const quarn_wstring& in_msgKey, std::int64_t in_rowNumber = -1,
                   std::int32_t in_columnNumber = -1);

    ErrorException(const SQLState& in_sqlState, std::int32_t in_componentId,
                   const quarn_wstring& in_msgKey, const std::vector<quarn_wstring>& in_msgParams,
                   std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

    ErrorException(bool in_isPreformatted, const SQLState& in_sqlState,
                   std::int32_t in_nativeErrorCode, const quarn_wstring& in_messageText,
                   std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

    // Shares the diagnostic; a pre-formatted one gives its text and code at once.
    ErrorException(DiagState in_diagState, const LocalizableDiagnostic& in_diagnostic,
                   std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

    ErrorException(const ErrorException& in_other);

    virtual ~ErrorException();

    DiagState GetStateKey() const { return m_diagState; }
    const SQLState& GetCustomState() const { return m_customState; }
    bool HasCustomState() const { return m_customState.IsSet(); }

    // 0 for a pre-formatted diagnostic.
    std::int32_t GetComponentId() const;

    std::int64_t GetRowNumber() const { return m_rowNumber; }
    std::int32_t GetColumnNumber() const { return m_columnNumber; }

    // Store the value only when none is known yet (-1) or when forced, so that a layer that
    // learns the row late does not overwrite a more precise one set below.
    void SetRowNumber(std::int64_t in_rowNumber, bool in_force = false);
    void SetColumnNumber(std::int32_t in_columnNumber, bool in_force = false);

    // True once a text is held: given, or loaded from a message source.
    bool HasPreformattedMessage() const { return !m_messageText.IsNull(); }

    // The held text when there is one, else the message key.
    const quarn_wstring& GetMessageKeyOrText() const;
    void GetMessageKeyOrText(quarn_wstring& out_keyOrText) const;

    bool HasMessageParams() const;

    // The parameters as logging texts, computed once.
    const std::vector<quarn_wstring>& GetMessageParams() const;

    const LocalizableDiagnostic& GetDiagnostic() const { return m_diagnostic; }

    // Loads the text on first use (see LoadMessage) and returns it; later calls return the
    // same text.
    quarn_wstring GetMessageText(IMessageSource* in_messageSource,
                                 const std::string& in_locale) const;
    quarn_wstring GetMessageText(const SharedPtr<IMessageSource>& in_messageSource,
                                 const std::string& in_locale) const;

    std::int32_t GetNativeErrorCode(IMessageSource* in_messageSource,
                                    const std::string& in_locale) const;

    // The held text, or a description of the unformatted diagnostic and its numbers.
    quarn_wstring ToString() const;

    // The operations below rethrow the exception in flight to classify it: call them only
    // inside a catch block.

    static quarn_wstring GetCurrentExceptionMessage(IMessageSource* in_messageSource,
                                                    const std::string& in_locale);
    static quarn_wstring GetCurrentExceptionMessage();

    static LocalizableDiagnostic GetCurrentExceptionLocalizableDiagnostic();

    // A copy of an ErrorException in flight, else one of DIAG_GENERAL_ERROR with the given
    // component and the exception's text as its key.
    static ErrorException GetCurrentExceptionAsErrorException(std::int32_t in_componentId);

    // Logs the exception in flight at ERROR (and traces it); never rethrows.
    static void LogCurrentException(ILogger& in_logger, const char* in_namespace,
                                    const char* in_class, const char* in_function);

private:
    ErrorException& operator=(const ErrorException&) = delete;

    void LoadMessage(IMessageSource* in_messageSource, const std::string& in_locale) const;

    DiagState m_diagState;
    SQLState m_customState;
    mutable std::int32_t m_nativeErrorCode;
    mutable quarn_wstring m_messageText;
    mutable std::vector<quarn_wstring> m_messageParams;
    LocalizableDiagnostic m_diagnostic;
    std::int64_t m_rowNumber;
    std::int32_t m_columnNumber;
};

namespace Impl {

// Traces the cast failure and throws ErrorException "NumberCastError" with its seven
// parameters.
[[noreturn]] void ThrowNumberCastException(const char* in_function, int in_line,
                                           const char* in_sourceValue, const char* in_sourceType,
                                           const char* in_destinationType, const char* in_file,
                                           const char* in_failedCheck);

// Traces "Exception: %s" with the exception's ToString at level 1.
void TraceError(const char* in_function, const char* in_file, int in_line,
                const ErrorException& in_exception);

// Traces the exception in flight (inside a catch block) where a failure is swallowed; a
// failure of the trace itself only traces that it threw.
void TraceCurrentException(const char* in_function, const char* in_file, int in_line);

}

}
}

// Where a caught failure is swallowed: trace it, never throw.
#define QUARN_ERROR_TRACE()                                                                        \
    ::Quarn::Support::Impl::TraceCurrentException(__func__, __FILE__, __LINE__)

#endif
