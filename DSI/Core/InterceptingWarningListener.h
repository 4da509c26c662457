// The listener a statement wears while it runs a batch: errors posted while a text runs are
// kept for that text's entry, warnings go straight to the statement's own listener.
#ifndef QUARN_DSI_CORE_INTERCEPTINGWARNINGLISTENER_H
#define QUARN_DSI_CORE_INTERCEPTINGWARNINGLISTENER_H

#include "Support/CriticalSection.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/ForwardingWarningListener.h"

#include <vector>

namespace Quarn {
namespace DSI {

class IStatement;

class InterceptingWarningListener : public Support::ForwardingWarningListener {
public:
    explicit InterceptingWarningListener(IStatement* in_statement);

    // Wraps the statement's listener (which must exist) and takes its place.
    void Attach();

    // Flushes, then gives the statement its listener back.
    void Detach();

    // Posts every kept error to the wrapped listener, last first.
    void Flush();

    bool HasInterceptedErrors();

    // Moves the kept errors out, leaving none.
    std::vector<Support::ErrorException> TakeInterceptedErrors();

    // Keeps an error raised while a text ran.
    void Intercept(const Support::ErrorException& in_error);

    const std::string& GetLocale() const override;
    void SetLocale(const std::string& in_locale) override;

protected:
    // An error is kept while attached (the post goes on unchanged otherwise); a warning always
    // goes on, so that it reaches the statement's diagnostics at once.
    void OnError(const Support::WarningPost& in_post) override;
    void OnWarning(const Support::WarningPost& in_post) override;

private:
    // Keeps the error while attached; otherwise posts it to the statement's listener.
    template <typename TPost>
    void ErrorOrPass(const Support::ErrorException& in_error, TPost in_post);

    // Posts to Target() under the lock.
    template <typename TPost>
    void PassOn(TPost in_post);

    // The wrapped listener while attached, else the statement's.
    Support::IWarningListener& Target();

    IStatement* m_statement;
    Support::IWarningListener* m_wrapped;
    std::vector<Support::ErrorException> m_intercepted;
    mutable Support::CriticalSection m_lock;
};

}
}

#endif
