#include "InterceptingWarningListener.h"

#include "DSI/IStatement.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace DSI {

using Support::CriticalSectionGuard;
using Support::DiagState;
using Support::ErrorException;
using Support::IWarningListener;
using Support::quarn_wstring;
using Support::SQLState;

namespace {

// The locale reported while no listener is wrapped.
const std::string& DetachedLocale()
{
    static const std::string s_locale("en-US");
    return s_locale;
}

}

InterceptingWarningListener::InterceptingWarningListener(IStatement* in_statement)
    : m_statement(in_statement), m_wrapped(nullptr)
{
    QUARN_ASSERT(in_statement);
}

void InterceptingWarningListener::Attach()
{
    CriticalSectionGuard guard(m_lock);
    QUARN_ASSERT(!m_wrapped);
    m_wrapped = m_statement->GetWarningListener();
    QUARN_ASSERT(m_wrapped);
    m_statement->RegisterWarningListener(this);
}

void InterceptingWarningListener::Detach()
{
    CriticalSectionGuard guard(m_lock);
    QUARN_ASSERT(m_wrapped);
    Flush();
    m_statement->RegisterWarningListener(m_wrapped);
    m_wrapped = nullptr;
}

void InterceptingWarningListener::Flush()
{
    CriticalSectionGuard guard(m_lock);
    while (!m_intercepted.empty())
    {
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
    if (!m_wrapped || in_locale == m_wrapped->GetLocale())
        return;
    quarn_abort(__func__, __FILE__, __LINE__,
                "Attempting to change statement WarningListener locale from \"%s\" to \"%s\" "
                "during IStatement::ExecuteBatch().",
                m_wrapped->GetLocale().c_str(), in_locale.c_str());
}

void InterceptingWarningListener::PostError(DiagState in_state, std::int32_t in_componentId,
                                            const quarn_wstring& in_msgKey,
                                            const std::vector<quarn_wstring>& in_msgParams,
                                            std::int64_t in_rowNumber, std::int32_t in_columnNumber)
{
    ErrorOrPass(ErrorException(in_state, in_componentId, in_msgKey, in_msgParams, in_rowNumber,
                               in_columnNumber),
                [&](IWarningListener& io_target) {
                    io_target.PostError(in_state, in_componentId, in_msgKey, in_msgParams,
                                        in_rowNumber, in_columnNumber);
                });
}

void InterceptingWarningListener::PostError(DiagState in_state, std::int32_t in_componentId,
                                            const quarn_wstring& in_msgKey,
                                            std::int64_t in_rowNumber, std::int32_t in_columnNumber)
{
    ErrorOrPass(ErrorException(in_state, in_componentId, in_msgKey, in_rowNumber, in_columnNumber),
                [&](IWarningListener& io_target) {
                    io_target.PostError(in_state, in_componentId, in_msgKey, in_rowNumber,
                                        in_columnNumber);
                });
}

void InterceptingWarningListener::PostError(const SQLState& in_state, std::int32_t in_componentId,
                                            const quarn_wstring& in_msgKey,
                                            const std::vector<quarn_wstring>& in_msgParams,
                                            std::int64_t in_rowNumber, std::int32_t in_columnNumber)
{
    ErrorOrPass(ErrorException(in_state, in_componentId, in_msgKey, in_msgParams, in_rowNumber,
                               in_columnNumber),
                [&](IWarningListener& io_target) {
                    io_target.PostError(in_state, in_componentId, in_msgKey, in_msgParams,
                                        in_rowNumber, in_columnNumber);
                });
}

void InterceptingWarningListener::PostError(const SQLState& in_state, std::int32_t in_componentId,
                                            const quarn_wstring& in_msgKey,
                                            std::int64_t in_rowNumber, std::int32_t in_columnNumber)
{
    ErrorOrPass(ErrorException(in_state, in_componentId, in_msgKey, in_rowNumber, in_columnNumber),
                [&](IWarningListener& io_target) {
                    io_target.PostError(in_state, in_componentId, in_msgKey, in_rowNumber,
                                        in_columnNumber);
                });
}

void InterceptingWarningListener::PostError(ErrorException& in_exception)
{
    ErrorOrPass(in_exception,
                [&](IWarningListener& io_target) { io_target.PostError(in_exception); });
}

void InterceptingWarningListener::PostPreformattedError(DiagState in_state,
                                                        std::int32_t in_nativeErrorCode,
                                                        const quarn_wstring& in_messageText,
                                                        std::int64_t in_rowNumber,
                                                        std::int32_t in_columnNumber)
{
    ErrorOrPass(ErrorException(true, in_state, in_nativeErrorCode, in_messageText, in_rowNumber,
                               in_columnNumber),
                [&](IWarningListener& io_target) {
                    io_target.PostPreformattedError(in_state, in_nativeErrorCode, in_messageText,
                                                    in_rowNumber, in_columnNumber);
                });
}

void InterceptingWarningListener::PostPreformattedError(const SQLState& in_state,
                                                        std::int32_t in_nativeErrorCode,
                                                        const quarn_wstring& in_messageText,
                                                        std::int64_t in_rowNumber,
                                                        std::int32_t in_columnNumber)
{
    ErrorOrPass(ErrorException(true, in_state, in_nativeErrorCode, in_messageText, in_rowNumber,
                               in_columnNumber),
                [&](IWarningListener& io_target) {
                    io_target.PostPreformattedError(in_state, in_nativeErrorCode, in_messageText,
                                                    in_rowNumber, in_columnNumber);
                });
}

// Warnings are never kept: they reach the statement's diagnostics at once.

void InterceptingWarningListener::PostPreformattedWarning(DiagState in_state,
                                                          std::int32_t in_nativeErrorCode,
                                                          const quarn_wstring& in_messageText,
                                                          std::int64_t in_rowNumber,
                                                          std::int32_t in_columnNumber)
{
    PassOn([&](IWarningListener& io_target) {
        io_target.PostPreformattedWarning(in_state, in_nativeErrorCode, in_messageText,
                                          in_rowNumber, in_columnNumber);
    });
}

void InterceptingWarningListener::PostPreformattedWarning(const SQLState& in_state,
                                                          std::int32_t in_nativeErrorCode,
                                                          const quarn_wstring& in_messageText,
                                                          std::int64_t in_rowNumber,
                                                          std::int32_t in_columnNumber)
{
    PassOn([&](IWarningListener& io_target) {
        io_target.PostPreformattedWarning(in_state, in_nativeErrorCode, in_messageText,
                                          in_rowNumber, in_columnNumber);
    });
}

void InterceptingWarningListener::PostWarning(DiagState in_state, std::int32_t in_componentId,
                                              const quarn_wstring& in_msgKey,
                                              std::int64_t in_rowNumber,
                                              std::int32_t in_columnNumber)
{
    PassOn([&](IWarningListener& io_target) {
        io_target.PostWarning(in_state, in_componentId, in_msgKey, in_rowNumber, in_columnNumber);
    });
}

void InterceptingWarningListener::PostWarning(const SQLState& in_state,
                                              std::int32_t in_componentId,
                                              const quarn_wstring& in_msgKey,
                                              std::int64_t in_rowNumber,
                                              std::int32_t in_columnNumber)
{
    PassOn([&](IWarningListener& io_target) {
        io_target.PostWarning(in_state, in_componentId, in_msgKey, in_rowNumber, in_columnNumber);
    });
}

void InterceptingWarningListener::PostWarning(DiagState in_state, std::int32_t in_componentId,
                                              const quarn_wstring& in_msgKey,
                                              const std::vector<quarn_wstring>& in_msgParams,
                                              std::int64_t in_rowNumber,
                                              std::int32_t in_columnNumber)
{
    PassOn([&](IWarningListener& io_target) {
        io_target.PostWarning(in_state, in_componentId, in_msgKey, in_msgParams, in_rowNumber,
                              in_columnNumber);
    });
}

void InterceptingWarningListener::PostWarning(const SQLState& in_state,
                                              std::int32_t in_componentId,
                                              const quarn_wstring& in_msgKey,
                                              const std::vector<quarn_wstring>& in_msgParams,
                                              std::int64_t in_rowNumber,
                                              std::int32_t in_columnNumber)
{
    PassOn([&](IWarningListener& io_target) {
        io_target.PostWarning(in_state, in_componentId, in_msgKey, in_msgParams, in_rowNumber,
                              in_columnNumber);
    });
}

void InterceptingWarningListener::PostWarning(ErrorException& in_exception, DiagState in_state)
{
    PassOn([&](IWarningListener& io_target) {
        io_target.PostWarning(in_exception, in_state);
    });
}

void InterceptingWarningListener::PostWarning(ErrorException& in_exception,
                                              const SQLState& in_state)
{
    PassOn([&](IWarningListener& io_target) {
        io_target.PostWarning(in_exception, in_state);
    });
}

}
}
