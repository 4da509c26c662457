/*
 * Stands in for a statement's warning listener between Attach and Detach, holding errors back
 * while warnings pass through. Posts arrive at OnError and OnWarning; kept errors leave through
 * TakeInterceptedErrors or, by way of Flush, to the wrapped listener. One lock guards both the
 * kept errors and the wrapped pointer, and it has to be re-entrant, because Detach holds it while
 * calling Flush. Attach and Detach must alternate.
 */
#include "InterceptingWarningListener.h"

#include "DSI/IStatement.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace DSI {

using Support::CriticalSectionGuard;
using Support::ErrorException;
using Support::IWarningListener;

namespace {

// The locale reported while no listener is wrapped.
const std::string& DetachedLocale()
{
    static const Support::NeverDestroyed<std::string> s_locale("en-US");
    return s_locale.Get();
}

}

InterceptingWarningListener::InterceptingWarningListener(IStatement* in_statement)
    : m_statement(in_statement),
      m_wrapped(nullptr)
{
    QUARN_ASSERT(in_statement);
}

void InterceptingWarningListener::Attach()
{
    CriticalSectionGuard guard(m_lock);
    QUARN_ASSERT(!m_wrapped);
    // The old listener must be read before this object registers itself; afterwards the statement
    // would hand back this object, and posts would loop.
    m_wrapped = m_statement->GetWarningListener();
    QUARN_ASSERT(m_wrapped);
    m_statement->RegisterWarningListener(this);
}

void InterceptingWarningListener::Detach()
{
    CriticalSectionGuard guard(m_lock);
    QUARN_ASSERT(m_wrapped);
    // Must run while m_wrapped is still set, so that the kept errors reach the wrapped listener
    // while this object is still the registered one.
    Flush();
    m_statement->RegisterWarningListener(m_wrapped);
    m_wrapped = nullptr;
}

void InterceptingWarningListener::Flush()
{
    CriticalSectionGuard guard(m_lock);
    while (!m_intercepted.empty())
    {
        // A copy is posted and the entry is removed only afterwards, so an error whose post throws
        // stays kept. Errors kept as E1, E2 go out as E2, E1.
        ErrorException error(m_intercepted.back());
        Target().PostError(error);
        m_intercepted.pop_back();
    }
}

bool InterceptingWarningListener::HasInterceptedErrors()
{
    CriticalSectionGuard guard(m_lock);
    return !m_intercepted.empty();
}

std::vector<ErrorException> InterceptingWarningListener::TakeInterceptedErrors()
{
    CriticalSectionGuard guard(m_lock);
    std::vector<ErrorException> errors;
    errors.swap(m_intercepted);
    return errors;
}

void InterceptingWarningListener::Intercept(const ErrorException& in_error)
{
    CriticalSectionGuard guard(m_lock);
    m_intercepted.push_back(in_error);
}

// Callers hold m_lock, since Attach and Detach change m_wrapped under it.
IWarningListener& InterceptingWarningListener::Target()
{
    if (m_wrapped)
        return *m_wrapped;
    IWarningListener* listener = m_statement->GetWarningListener();
    // Detached, the statement's own listener is never this one.
    QUARN_ASSERT(listener && listener != this);
    return *listener;
}

template <typename TPost>
void InterceptingWarningListener::PassOn(TPost in_post)
{
    CriticalSectionGuard guard(m_lock);
    in_post(Target());
}

template <typename TPost>
void InterceptingWarningListener::ErrorOrPass(const ErrorException& in_error, TPost in_post)
{
    CriticalSectionGuard guard(m_lock);
    if (m_wrapped)
        m_intercepted.push_back(in_error);
    else
        in_post(Target());
}

const std::string& InterceptingWarningListener::GetLocale() const
{
    CriticalSectionGuard guard(m_lock);
    return m_wrapped ? m_wrapped->GetLocale() : DetachedLocale();
}

void InterceptingWarningListener::SetLocale(const std::string& in_locale)
{
    CriticalSectionGuard guard(m_lock);
    // While attached, only the locale already in force is accepted and any other aborts. Detached,
    // the call has no effect.
    if (!m_wrapped || in_locale == m_wrapped->GetLocale())
        return;
    quarn_abort(__func__, __FILE__, __LINE__,
                "Attempting to change statement WarningListener locale from \"%s\" to \"%s\" "
                "during IStatement::ExecuteBatch().",
                m_wrapped->GetLocale().c_str(), in_locale.c_str());
}

void InterceptingWarningListener::OnError(const Support::WarningPost& in_post)
{
    ErrorOrPass(in_post.ToException(),
                [&](IWarningListener& io_target) { in_post.PostTo(io_target); });
}

void InterceptingWarningListener::OnWarning(const Support::WarningPost& in_post)
{
    PassOn([&](IWarningListener& io_target) { in_post.PostTo(io_target); });
}

}
}
