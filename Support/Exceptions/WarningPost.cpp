/*
 * Delivers a recorded warning or error later, either to a listener or as an ErrorException. A post
 * has one of three forms (exception, pre-formatted text, or message key with optional parameters)
 * and a state held as one of two types. PostTo() and ToException() settle the state type first,
 * and the Replay() and Build() templates then pick the overload that fits the form.
 */
#include "Support/Exceptions/WarningPost.h"

#include "Support/Exceptions/IWarningListener.h"

namespace Quarn {
namespace Support {

namespace {

// The post's overload on io_listener, for the state type the poster used.
template <typename TState>
void Replay(const WarningPost& in_post, const TState& in_state, IWarningListener& io_listener)
{
    const std::int64_t row = in_post.GetRowNumber();
    const std::int32_t column = in_post.GetColumnNumber();
    // This form is handled first because the exception already carries its message. The state
    // accompanies it only for a warning.
    if (WarningPost::FORM_EXCEPTION == in_post.GetForm())
    {
        if (in_post.IsError())
            io_listener.PostError(in_post.GetException());
        else
            io_listener.PostWarning(in_post.GetException(), in_state);
        return;
    }
    if (WarningPost::FORM_PREFORMATTED == in_post.GetForm())
    {
        if (in_post.IsError())
            io_listener.PostPreformattedError(in_state, in_post.GetCode(), in_post.GetKeyOrText(),
                                              row, column);
        else
            io_listener.PostPreformattedWarning(in_state, in_post.GetCode(), in_post.GetKeyOrText(),
                                                row, column);
        return;
    }
    // A null pointer means the post has no parameter list, which selects the overloads without
    // one; the pointer is dereferenced only after that test.
    const std::vector<quarn_wstring>* params = in_post.GetMsgParams();
    if (in_post.IsError() && params)
        io_listener.PostError(in_state, in_post.GetCode(), in_post.GetKeyOrText(), *params, row,
                              column);
    else if (in_post.IsError())
        io_listener.PostError(in_state, in_post.GetCode(), in_post.GetKeyOrText(), row, column);
    else if (params)
        io_listener.PostWarning(in_state, in_post.GetCode(), in_post.GetKeyOrText(), *params, row,
                                column);
    else
        io_listener.PostWarning(in_state, in_post.GetCode(), in_post.GetKeyOrText(), row, column);
}

// The exception that a keyed or pre-formatted post describes.
template <typename TState>
ErrorException Build(const WarningPost& in_post, const TState& in_state)
{
    const std::int64_t row = in_post.GetRowNumber();
    const std::int32_t column = in_post.GetColumnNumber();
    // The leading true selects the constructor for finished text, so the stored string is not
    // treated as a key.
    if (WarningPost::FORM_PREFORMATTED == in_post.GetForm())
        return ErrorException(true, in_state, in_post.GetCode(), in_post.GetKeyOrText(), row,
                              column);
    if (const std::vector<quarn_wstring>* params = in_post.GetMsgParams())
        return ErrorException(in_state, in_post.GetCode(), in_post.GetKeyOrText(), *params, row,
                              column);
    return ErrorException(in_state, in_post.GetCode(), in_post.GetKeyOrText(), row, column);
}

}

void WarningPost::PostTo(IWarningListener& io_listener) const
{
    // The generic lambda is compiled for each state type, so the listener gets the overload for
    // the type the poster used.
    VisitState([&](const auto& in_state) { Replay(*this, in_state, io_listener); });
}

ErrorException WarningPost::ToException() const
{
    // Returns a copy, so the post keeps its own exception. Build() has no branch for this form, so
    // the test must come first.
    if (FORM_EXCEPTION == m_form)
        return *m_exception;
    if (HasDiagState())
        return Build(*this, m_diagState);
    // Reached only when there is no DiagState, in which case m_sqlState has to be set.
    return Build(*this, *m_sqlState);
}

}
}
