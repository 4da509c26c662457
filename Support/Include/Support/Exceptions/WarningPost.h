// One post to an IWarningListener, described as its overload received it, so that a listener
// can handle the whole overload family in one place and replay a post onto another listener.
// It refers to the post's arguments: it lives only as long as the call that made it.
#ifndef QUARN_SUPPORT_EXCEPTIONS_WARNINGPOST_H
#define QUARN_SUPPORT_EXCEPTIONS_WARNINGPOST_H

#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SQLState.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {

class IWarningListener;

class WarningPost {
public:
    enum Form
    {
        // A component's message key, with or without parameters.
        FORM_KEYED,
        // A text made by the poster, with its native code.
        FORM_PREFORMATTED,
        // An ErrorException: PostError(ErrorException&) or PostWarning(ErrorException&, state).
        FORM_EXCEPTION
    };

    template <typename TState>
    static WarningPost Keyed(bool in_isError, const TState& in_state, std::int32_t in_componentId,
                             const quarn_wstring& in_msgKey,
                             const std::vector<quarn_wstring>* in_msgParams,
                             std::int64_t in_rowNumber, std::int32_t in_columnNumber)
    {
        return WarningPost(FORM_KEYED, in_isError, in_state, in_componentId, &in_msgKey,
                           in_msgParams, nullptr, in_rowNumber, in_columnNumber);
    }

    template <typename TState>
    static WarningPost Preformatted(bool in_isError, const TState& in_state,
                                    std::int32_t in_nativeErrorCode,
                                    const quarn_wstring& in_messageText, std::int64_t in_rowNumber,
                                    std::int32_t in_columnNumber)
    {
        return WarningPost(FORM_PREFORMATTED, in_isError, in_state, in_nativeErrorCode,
                           &in_messageText, nullptr, nullptr, in_rowNumber, in_columnNumber);
    }

    // An error exception carries its own state; a warning one is posted under in_state.
    static WarningPost Error(ErrorException& io_exception)
    {
        return Exception(true, io_exception.GetStateKey(), io_exception);
    }

    template <typename TState>
    static WarningPost Warning(ErrorException& io_exception, const TState& in_state)
    {
        return Exception(false, in_state, io_exception);
    }

    Form GetForm() const { return m_form; }
    bool IsError() const { return m_isError; }

    // Whether the poster gave a DiagState (GetDiagState) or an explicit SQLSTATE (GetSQLState).
    // Meaningless for an error exception.
    bool HasDiagState() const { return nullptr == m_sqlState; }
    DiagState GetDiagState() const { return m_diagState; }
    const SQLState& GetSQLState() const { return *m_sqlState; }

    // FORM_KEYED: the component id; FORM_PREFORMATTED: the native code.
    std::int32_t GetCode() const { return m_code; }

    // FORM_KEYED: the key; FORM_PREFORMATTED: the text.
    const quarn_wstring& GetKeyOrText() const { return *m_keyOrText; }

    // FORM_KEYED: the parameters, or null when the post's overload takes none.
    const std::vector<quarn_wstring>* GetMsgParams() const { return m_msgParams; }

    // FORM_EXCEPTION only.
    ErrorException& GetException() const { return *m_exception; }

    std::int64_t GetRowNumber() const { return m_rowNumber; }
    std::int32_t GetColumnNumber() const { return m_columnNumber; }

    // The same post, through the same overload, on io_listener.
    void PostTo(IWarningListener& io_listener) const;

    // The post as the exception that it describes: a copy of an exception post's own, or one
    // built from the other forms' arguments.
    ErrorException ToException() const;

private:
    template <typename TState>
    WarningPost(Form in_form, bool in_isError, const TState& in_state, std::int32_t in_code,
                const quarn_wstring* in_keyOrText, const std::vector<quarn_wstring>* in_msgParams,
                ErrorException* in_exception, std::int64_t in_rowNumber,
                std::int32_t in_columnNumber)
        : m_form(in_form),
          m_isError(in_isError),
          m_diagState(DIAG_INVALID),
          m_sqlState(nullptr),
          m_code(in_code),
          m_keyOrText(in_keyOrText),
          m_msgParams(in_msgParams),
          m_exception(in_exception),
          m_rowNumber(in_rowNumber),
          m_columnNumber(in_columnNumber)
    {
        SetState(in_state);
    }

    template <typename TState>
    static WarningPost Exception(bool in_isError, const TState& in_state,
                                 ErrorException& io_exception)
    {
        return WarningPost(FORM_EXCEPTION, in_isError, in_state, 0, nullptr, nullptr, &io_exception,
                           io_exception.GetRowNumber(), io_exception.GetColumnNumber());
    }

    void SetState(DiagState in_state) { m_diagState = in_state; }
    void SetState(const SQLState& in_state) { m_sqlState = &in_state; }

    // Calls in_visit with the state as the poster gave it, DiagState or SQLState.
    template <typename TVisit>
    void VisitState(TVisit in_visit) const
    {
        if (HasDiagState())
            in_visit(m_diagState);
        else
            in_visit(*m_sqlState);
    }

    Form m_form;
    bool m_isError;
    DiagState m_diagState;
    const SQLState* m_sqlState;
    std::int32_t m_code;
    const quarn_wstring* m_keyOrText;
    const std::vector<quarn_wstring>* m_msgParams;
    ErrorException* m_exception;
    std::int64_t m_rowNumber;
    std::int32_t m_columnNumber;
};

}
}

#endif
