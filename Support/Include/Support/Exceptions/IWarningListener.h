// Receives the warnings, and the errors that must not interrupt an operation, posted while the
// operation runs. Warnings are never thrown; they come here.
#ifndef QUARN_SUPPORT_EXCEPTIONS_IWARNINGLISTENER_H
#define QUARN_SUPPORT_EXCEPTIONS_IWARNINGLISTENER_H

#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/SQLState.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {

// Gives a running operation one place to report diagnostics without unwinding its stack. A post is
// an error or a warning, its state is a DiagState or an explicit SQLState, and its content is a
// message key, a finished text or an ErrorException; the overloads spell out these combinations.
// ForwardingWarningListener folds them back into two hooks, and WarningPost::PostTo replays a post
// through the overload it came by.
class ErrorException;

// A pure virtual overload added here leaves ForwardingWarningListener abstract until StatePosts or
// Hooks implements it, and WarningPost needs a way to describe and replay it.
class IWarningListener {
public:
    // This interface has no reference count, unlike IMessageSource, so whoever owns a listener
    // must keep it alive while operations post to it.
    virtual ~IWarningListener() {}

    // The result is a reference; a caller that needs the old locale after SetLocale should copy it
    // first.
    virtual const std::string& GetLocale() const = 0;

    virtual void PostError(DiagState in_state, std::int32_t in_componentId,
                           const quarn_wstring& in_msgKey,
                           const std::vector<quarn_wstring>& in_msgParams,
                           std::int64_t in_rowNumber, std::int32_t in_columnNumber) = 0;

    // Kept apart from a post with an empty parameter vector: ForwardingWarningListener describes
    // this form with a null parameter pointer, the other with a non-null one.
    virtual void PostError(DiagState in_state, std::int32_t in_componentId,
                           const quarn_wstring& in_msgKey, std::int64_t in_rowNumber,
                           std::int32_t in_columnNumber) = 0;

    // SQLState's constructors are explicit, so a literal state does not convert by itself: the
    // caller writes SQLState("HY000") to reach this overload.
    virtual void PostError(const SQLState& in_state, std::int32_t in_componentId,
                           const quarn_wstring& in_msgKey,
                           const std::vector<quarn_wstring>& in_msgParams,
                           std::int64_t in_rowNumber, std::int32_t in_columnNumber) = 0;

    virtual void PostError(const SQLState& in_state, std::int32_t in_componentId,
                           const quarn_wstring& in_msgKey, std::int64_t in_rowNumber,
                           std::int32_t in_columnNumber) = 0;

    // Takes no state, row or column, because WarningPost::Error reads all three from the
    // exception.
    virtual void PostError(ErrorException& in_exception) = 0;

    // Needs its own name: its parameter types are exactly those of PostError without parameters,
    // but the 32-bit number is a native code instead of a component id and the string is text
    // instead of a key.
    virtual void PostPreformattedError(DiagState in_state, std::int32_t in_nativeErrorCode,
                                       const quarn_wstring& in_messageText,
                                       std::int64_t in_rowNumber, std::int32_t in_columnNumber) = 0;

    virtual void PostPreformattedError(const SQLState& in_state, std::int32_t in_nativeErrorCode,
                                       const quarn_wstring& in_messageText,
                                       std::int64_t in_rowNumber, std::int32_t in_columnNumber) = 0;

    virtual void PostPreformattedWarning(DiagState in_state, std::int32_t in_nativeErrorCode,
                                         const quarn_wstring& in_messageText,
                                         std::int64_t in_rowNumber,
                                         std::int32_t in_columnNumber) = 0;

    virtual void PostPreformattedWarning(const SQLState& in_state, std::int32_t in_nativeErrorCode,
                                         const quarn_wstring& in_messageText,
                                         std::int64_t in_rowNumber,
                                         std::int32_t in_columnNumber) = 0;

    virtual void PostWarning(DiagState in_state, std::int32_t in_componentId,
                             const quarn_wstring& in_msgKey, std::int64_t in_rowNumber,
                             std::int32_t in_columnNumber) = 0;

    virtual void PostWarning(const SQLState& in_state, std::int32_t in_componentId,
                             const quarn_wstring& in_msgKey, std::int64_t in_rowNumber,
                             std::int32_t in_columnNumber) = 0;

    virtual void PostWarning(DiagState in_state, std::int32_t in_componentId,
                             const quarn_wstring& in_msgKey,
                             const std::vector<quarn_wstring>& in_msgParams,
                             std::int64_t in_rowNumber, std::int32_t in_columnNumber) = 0;

    virtual void PostWarning(const SQLState& in_state, std::int32_t in_componentId,
                             const quarn_wstring& in_msgKey,
                             const std::vector<quarn_wstring>& in_msgParams,
                             std::int64_t in_rowNumber, std::int32_t in_columnNumber) = 0;

    // Reports the exception as a warning under the given state.
    virtual void PostWarning(ErrorException& in_exception, DiagState in_state) = 0;

    // The given state replaces the exception's own, while WarningPost still takes the row and
    // column from the exception. WarningPost keeps only the address of in_state, so a listener
    // that stores the post for later must copy what it needs.
    virtual void PostWarning(ErrorException& in_exception, const SQLState& in_state) = 0;

    virtual void SetLocale(const std::string& in_locale) = 0;
};

}
}

#endif
