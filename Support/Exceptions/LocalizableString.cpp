/*
 * Implements a text handle that forwards to a shared implementation object; the default one holds
 * plain text and returns it unchanged, whatever the message source or locale.
 */
#include "Support/Exceptions/LocalizableString.h"

#include "Support/QuarnAbort.h"

namespace Quarn {
namespace Support {

quarn_wstring LocalizableString::Impl::GetLocalizedString(IMessageSource&, const std::string&) const
{
    return m_text;
}

quarn_wstring LocalizableString::Impl::GetStringForLogging() const
{
    return m_text;
}

LocalizableString::LocalizableString(const quarn_wstring& in_text)
    : m_impl(new Impl(in_text))
{
}

LocalizableString::LocalizableString(const SharedPtr<IImpl>& in_impl)
    : m_impl(in_impl)
{
    // The methods below dereference m_impl without a test, so a null pointer has to be caught
    // here.
    QUARN_ASSERT(!m_impl.IsNull());
}

LocalizableString::~LocalizableString() {}

quarn_wstring LocalizableString::GetLocalizedString(IMessageSource& in_messageSource,
                                                    const std::string& in_locale) const
{
    return m_impl->GetLocalizedString(in_messageSource, in_locale);
}

quarn_wstring LocalizableString::GetStringForLogging() const
{
    return m_impl->GetStringForLogging();
}

namespace Impl {

// A null text is logged like an empty one, as a pair of quotes. Inner quotes get a backslash so
// the end of the value stays visible: a"b becomes "a\"b".
quarn_wstring QuoteForLogging(const quarn_wstring& in_text)
{
    quarn_wstring escaped(in_text.IsNull() ? quarn_wstring(L"") : in_text);
    escaped.Replace(quarn_wstring(L"\""), quarn_wstring(L"\\\""));
    return quarn_wstring(L"\"") + escaped + quarn_wstring(L"\"");
}

}

}
}
