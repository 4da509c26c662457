/*
 * Implements messages that are either looked up by key when they are shown or carried as finished
 * text. A LocalizableDiagnostic is a handle: its constructors choose an UnlocalizedDiagnostic or a
 * PreFormattedDiagnostic, pass it to the LocalizableString base in a shared pointer, and the
 * accessors forward to it through GetImpl(). The keyed form keeps component id, key and
 * parameters, and asks the IMessageSource given with the call for the text. The pre-formatted form
 * ignores source and locale and returns its stored text and native code.
 */
#include "Support/Exceptions/LocalizableDiagnostic.h"

#include "Support/Exceptions/IMessageSource.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"

#include <string>

namespace Quarn {
namespace Support {

namespace {

// What every pre-formatted diagnostic reports as its parameters.
const std::vector<LocalizableString>& EmptyParameters()
{
    // A function-local static is built once, on first use, even when several threads arrive
    // together. It gives the returned reference an object that outlives the call.
    static const NeverDestroyed<std::vector<LocalizableString>> s_empty;
    return s_empty.Get();
}

// Lets plain texts share the storage and lookup path of localizable parameters. Order and count
// are kept, so text i becomes parameter i, and an empty input gives an empty vector.
std::vector<LocalizableString> WrapTexts(const std::vector<quarn_wstring>& in_texts)
{
    std::vector<LocalizableString> wrapped;
    wrapped.reserve(in_texts.size());
    for (const quarn_wstring& text : in_texts)
        wrapped.emplace_back(text);
    return wrapped;
}

}

// A keyed diagnostic can learn its native code only from a message source, so reaching this
// version stops the process rather than returning an invented code. Callers can test
// IsPreFormatted() before using the overload without a source.
std::int32_t LocalizableDiagnostic::Impl::GetNativeErrorCode() const
{
    Support::Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "%s",
                                "Should never be called, is not preformatted!");
}

// UnlocalizedDiagnostic

LocalizableDiagnostic::UnlocalizedDiagnostic::UnlocalizedDiagnostic(
    std::int32_t in_componentId, const quarn_wstring& in_key,
    const std::vector<LocalizableString>& in_parameters)
    : m_key(in_key),
      m_parameters(in_parameters),
      m_componentId(in_componentId)
{
}

quarn_wstring
LocalizableDiagnostic::UnlocalizedDiagnostic::GetLocalizedString(IMessageSource& in_messageSource,
                                                                 const std::string& in_locale) const
{
    // The overload below needs somewhere to put the native code; this caller did not ask for it,
    // so it is dropped on return.
    std::int32_t nativeErrorCode = 0;
    return GetLocalizedString(in_messageSource, in_locale, nativeErrorCode);
}

quarn_wstring LocalizableDiagnostic::UnlocalizedDiagnostic::GetLocalizedString(
    IMessageSource& in_messageSource, const std::string& in_locale,
    std::int32_t& out_nativeErrorCode) const
{
    quarn_wstring message;
    // Without parameters the LoadMessage() overload that takes no texts is used, so no empty list
    // is passed for substitution.
    if (m_parameters.empty())
    {
        in_messageSource.LoadMessage(in_locale, m_key, m_componentId, message, out_nativeErrorCode);
        return message;
    }

    // Parameters that are diagnostics themselves are resolved in the same locale first.
    std::vector<quarn_wstring> texts;
    texts.reserve(m_parameters.size());
    // A nested diagnostic runs through this same lookup recursively. The two-argument overload
    // reports no native code, so out_nativeErrorCode is set by the outer message's lookup alone.
    for (const LocalizableString& parameter : m_parameters)
        texts.push_back(parameter.GetLocalizedString(in_messageSource, in_locale));
    in_messageSource.LoadMessage(in_locale, m_key, m_componentId, texts, message,
                                 out_nativeErrorCode);
    return message;
}

// Describes the diagnostic without a message source, so it works where no lookup is possible. Key
// BadArg, component 3 and the plain parameters x and y give
// LocalizableDiagnostic(MessageKey="BadArg" ComponentID=3 Params=[x, y]). The Params part is left
// out when there are none.
quarn_wstring LocalizableDiagnostic::UnlocalizedDiagnostic::GetStringForLogging() const
{
    quarn_wstring text(L"LocalizableDiagnostic(MessageKey=");
    text += Support::Impl::QuoteForLogging(m_key);
    text += quarn_wstring(L" ComponentID=");
    text += quarn_wstring(std::to_string(m_componentId));
    if (!m_parameters.empty())
    {
        text += quarn_wstring(L" Params=[");
        bool first = true;
        for (const LocalizableString& parameter : m_parameters)
        {
            if (!first)
                text += quarn_wstring(L", ");
            first = false;
            // Nested diagnostics print in their own key form here, while plain texts are inserted
            // unquoted.
            text += parameter.GetStringForLogging();
        }
        text += quarn_wstring(L"]");
    }
    text += quarn_wstring(L")");
    return text;
}

std::int32_t LocalizableDiagnostic::UnlocalizedDiagnostic::GetNativeErrorCode(
    IMessageSource& in_messageSource) const
{
    return in_messageSource.GetNativeErrorCode(m_key, m_componentId);
}

// PreFormattedDiagnostic

LocalizableDiagnostic::PreFormattedDiagnostic::PreFormattedDiagnostic(
    const quarn_wstring& in_text, std::int32_t in_nativeErrorCode)
    : m_text(in_text),
      m_nativeErrorCode(in_nativeErrorCode)
{
}

quarn_wstring
LocalizableDiagnostic::PreFormattedDiagnostic::GetLocalizedString(IMessageSource&,
                                                                  const std::string&) const
{
    return m_text;
}

// There is no key to report, so the log shows the finished text itself, without the quoting that
// the keyed form applies to its key.
quarn_wstring LocalizableDiagnostic::PreFormattedDiagnostic::GetStringForLogging() const
{
    return m_text;
}

quarn_wstring LocalizableDiagnostic::PreFormattedDiagnostic::GetLocalizedString(
    IMessageSource&, const std::string&, std::int32_t& out_nativeErrorCode) const
{
    out_nativeErrorCode = m_nativeErrorCode;
    return m_text;
}

const std::vector<LocalizableString>&
LocalizableDiagnostic::PreFormattedDiagnostic::GetMessageParameters() const
{
    // The return type is a reference, so an empty vector with static lifetime is needed; a local
    // one would dangle.
    return EmptyParameters();
}

std::int32_t
LocalizableDiagnostic::PreFormattedDiagnostic::GetNativeErrorCode(IMessageSource&) const
{
    return m_nativeErrorCode;
}

// LocalizableDiagnostic

LocalizableDiagnostic::LocalizableDiagnostic(std::int32_t in_componentId,
                                             const quarn_wstring& in_key,
                                             const std::vector<LocalizableString>& in_parameters)
    : LocalizableString(
          SharedPtr<IImpl>(new UnlocalizedDiagnostic(in_componentId, in_key, in_parameters)))
{
}

// WrapTexts() turns the texts into LocalizableString objects first, so the stored form is the same
// as with the constructor above.
LocalizableDiagnostic::LocalizableDiagnostic(std::int32_t in_componentId,
                                             const quarn_wstring& in_key,
                                             const std::vector<quarn_wstring>& in_parameters)
    : LocalizableString(SharedPtr<IImpl>(
          new UnlocalizedDiagnostic(in_componentId, in_key, WrapTexts(in_parameters))))
{
}

// Both arguments are final: no later call looks up a key or replaces the native code.
LocalizableDiagnostic::LocalizableDiagnostic(const quarn_wstring& in_text,
                                             std::int32_t in_nativeErrorCode)
    : LocalizableString(SharedPtr<IImpl>(new PreFormattedDiagnostic(in_text, in_nativeErrorCode)))
{
}

LocalizableDiagnostic::~LocalizableDiagnostic() {}

bool LocalizableDiagnostic::IsPreFormatted() const
{
    return GetImpl().IsPreFormatted();
}

quarn_wstring LocalizableDiagnostic::GetLocalizedString(IMessageSource& in_messageSource,
                                                        const std::string& in_locale,
                                                        std::int32_t& out_nativeErrorCode) const
{
    return GetImpl().GetLocalizedString(in_messageSource, in_locale, out_nativeErrorCode);
}

std::int32_t LocalizableDiagnostic::GetComponentID() const
{
    return GetImpl().GetComponentID();
}

const quarn_wstring& LocalizableDiagnostic::GetMessageKey() const
{
    return GetImpl().GetMessageKey();
}

// The reference points to storage owned elsewhere: the shared empty vector for a pre-formatted
// diagnostic, the implementation object for a keyed one. Copy the vector if it must outlive this
// diagnostic.
const std::vector<LocalizableString>& LocalizableDiagnostic::GetMessageParameters() const
{
    return GetImpl().GetMessageParameters();
}

std::int32_t LocalizableDiagnostic::GetNativeErrorCode(IMessageSource& in_messageSource) const
{
    return GetImpl().GetNativeErrorCode(in_messageSource);
}

std::int32_t LocalizableDiagnostic::GetNativeErrorCode() const
{
    return GetImpl().GetNativeErrorCode();
}

// The base class holds the implementation as an IImpl, while the accessors above need the wider
// Impl interface. The cast has no run-time check, so a new constructor must also install a class
// derived from LocalizableDiagnostic::Impl.
const LocalizableDiagnostic::Impl& LocalizableDiagnostic::GetImpl() const
{
    // Every constructor installs a diagnostic implementation.
    return static_cast<const Impl&>(*m_impl);
}

}
}
