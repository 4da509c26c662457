// An IWarningListener that implements the whole overload family once: each post arrives,
// described as a WarningPost, at OnError or OnWarning. A listener that wraps, keeps or records
// posts implements those two, not fifteen overloads.
#ifndef QUARN_SUPPORT_EXCEPTIONS_FORWARDINGWARNINGLISTENER_H
#define QUARN_SUPPORT_EXCEPTIONS_FORWARDINGWARNINGLISTENER_H

#include "Support/Exceptions/IWarningListener.h"
#include "Support/Exceptions/WarningPost.h"

namespace Quarn {
namespace Support {

namespace ForwardingWarningListenerImpl {

// The hooks, and the one overload that takes no state.
class Hooks : public IWarningListener {
public:
    void PostError(ErrorException& in_exception) final
    {
        OnError(WarningPost::Error(in_exception));
    }

protected:
    // Every error post, and every warning post; in_post lives as long as the call.
    virtual void OnError(const WarningPost& in_post) = 0;
    virtual void OnWarning(const WarningPost& in_post) = 0;
};

// The overloads that take a state, for one way of passing it: TState is DiagState or
// const SQLState&, so that each overload is written once for both.
template <typename TState, typename TBase>
class StatePosts : public TBase {
public:
    using TBase::PostError;
    using TBase::PostPreformattedError;
    using TBase::PostPreformattedWarning;
    using TBase::PostWarning;

    void PostError(TState in_state, std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                   const std::vector<quarn_wstring>& in_msgParams, std::int64_t in_rowNumber,
                   std::int32_t in_columnNumber) final
    {
        this->OnError(WarningPost::Keyed(true, in_state, in_componentId, in_msgKey, &in_msgParams,
                                         in_rowNumber, in_columnNumber));
    }

    void PostError(TState in_state, std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                   std::int64_t in_rowNumber, std::int32_t in_columnNumber) final
    {
        this->OnError(WarningPost::Keyed(true, in_state, in_componentId, in_msgKey, nullptr,
                                         in_rowNumber, in_columnNumber));
    }

    void PostPreformattedError(TState in_state, std::int32_t in_nativeErrorCode,
                               const quarn_wstring& in_messageText, std::int64_t in_rowNumber,
                               std::int32_t in_columnNumber) final
    {
        this->OnError(WarningPost::Preformatted(true, in_state, in_nativeErrorCode, in_messageText,
                                                in_rowNumber, in_columnNumber));
    }

    void PostPreformattedWarning(TState in_state, std::int32_t in_nativeErrorCode,
                                 const quarn_wstring& in_messageText, std::int64_t in_rowNumber,
                                 std::int32_t in_columnNumber) final
    {
        this->OnWarning(WarningPost::Preformatted(false, in_state, in_nativeErrorCode,
                                                  in_messageText, in_rowNumber, in_columnNumber));
    }

    void PostWarning(TState in_state, std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                     std::int64_t in_rowNumber, std::int32_t in_columnNumber) final
    {
        this->OnWarning(WarningPost::Keyed(false, in_state, in_componentId, in_msgKey, nullptr,
                                           in_rowNumber, in_columnNumber));
    }

    void PostWarning(TState in_state, std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                     const std::vector<quarn_wstring>& in_msgParams, std::int64_t in_rowNumber,
                     std::int32_t in_columnNumber) final
    {
        this->OnWarning(WarningPost::Keyed(false, in_state, in_componentId, in_msgKey,
                                           &in_msgParams, in_rowNumber, in_columnNumber));
    }

    void PostWarning(ErrorException& in_exception, TState in_state) final
    {
        this->OnWarning(WarningPost::Warning(in_exception, in_state));
    }
};

}

class ForwardingWarningListener
    : public ForwardingWarningListenerImpl::StatePosts<
          const SQLState&, ForwardingWarningListenerImpl::StatePosts<
                               DiagState, ForwardingWarningListenerImpl::Hooks>> {};

}
}

#endif
