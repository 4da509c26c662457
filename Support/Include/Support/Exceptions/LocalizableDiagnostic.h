// The LocalizableString that an exception carries: a component id, a message key and ordered
// parameters resolved by a message source, or a finished text with its native error code.
#ifndef QUARN_SUPPORT_EXCEPTIONS_LOCALIZABLEDIAGNOSTIC_H
#define QUARN_SUPPORT_EXCEPTIONS_LOCALIZABLEDIAGNOSTIC_H

#include "Support/Exceptions/LocalizableString.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {

// Adds to LocalizableString the parts that a diagnostic needs beyond its text: component, key,
// parameters and native error code. The object holds no data of its own; the constructor chosen
// decides which of the two nested implementations sits behind the inherited m_impl, and the
// accessors reach it through GetImpl. Argument order selects the form: (7, key) makes an
// unlocalized diagnostic with component 7, while (text, 7) makes a pre-formatted one with native
// code 7.
class LocalizableDiagnostic : public LocalizableString {
public:
    // Widens IImpl with the diagnostic accessors. The using-declaration keeps the two-argument
    // GetLocalizedString visible, which the three-argument overload declared below would otherwise
    // hide.
    class Impl : public LocalizableString::IImpl {
    public:
        using IImpl::GetLocalizedString;

        bool IsLocalizedDiagnostic() const override { return true; }

        // Yields the text and the native code from one call, so that a caller needing both does
        // not have to ask for each separately.
        virtual quarn_wstring GetLocalizedString(IMessageSource& in_messageSource,
                                                 const std::string& in_locale,
                                                 std::int32_t& out_nativeErrorCode) const = 0;
        virtual std::int32_t GetComponentID() const = 0;
        virtual const quarn_wstring& GetMessageKey() const = 0;
        virtual const std::vector<LocalizableString>& GetMessageParameters() const = 0;
        virtual std::int32_t GetNativeErrorCode(IMessageSource& in_messageSource) const = 0;
        // Only a pre-formatted diagnostic knows its code without a message source; the others
        // stop the process.
        virtual std::int32_t GetNativeErrorCode() const;
        // Check this before calling GetNativeErrorCode without a source, or before treating
        // GetMessageKey as a key to look up.
        virtual bool IsPreFormatted() const = 0;
    };

    // Holds only what a lookup needs, so the same diagnostic can give its text in different
    // locales. Its using-declaration keeps the GetNativeErrorCode overload without a source
    // visible, and that one stops the process here.
    class UnlocalizedDiagnostic : public Impl {
    public:
        UnlocalizedDiagnostic(std::int32_t in_componentId, const quarn_wstring& in_key,
                              const std::vector<LocalizableString>& in_parameters);

        using Impl::GetNativeErrorCode;

        quarn_wstring GetLocalizedString(IMessageSource& in_messageSource,
                                         const std::string& in_locale) const override;
        quarn_wstring GetStringForLogging() const override;
        quarn_wstring GetLocalizedString(IMessageSource& in_messageSource,
                                         const std::string& in_locale,
                                         std::int32_t& out_nativeErrorCode) const override;
        std::int32_t GetComponentID() const override { return m_componentId; }
        const quarn_wstring& GetMessageKey() const override { return m_key; }
        const std::vector<LocalizableString>& GetMessageParameters() const override
        {
            // A reference into this shared object: it stays valid only while some
            // LocalizableString still holds the implementation.
            return m_parameters;
        }
        std::int32_t GetNativeErrorCode(IMessageSource& in_messageSource) const override;
        bool IsPreFormatted() const override { return false; }

    private:
        // The members are const because all copies of the diagnostic share this object, and a
        // change through one would show in the others. They are initialized in the order declared
        // here, the component id last, whatever the constructor's argument order.
        const quarn_wstring m_key;
        const std::vector<LocalizableString> m_parameters;
        const std::int32_t m_componentId;
    };

    // The text is already final, so no key exists to look up. Both GetNativeErrorCode overloads
    // are overridden, which is why no using-declaration is needed as in UnlocalizedDiagnostic.
    class PreFormattedDiagnostic : public Impl {
    public:
        PreFormattedDiagnostic(const quarn_wstring& in_text, std::int32_t in_nativeErrorCode);

        quarn_wstring GetLocalizedString(IMessageSource& in_messageSource,
                                         const std::string& in_locale) const override;
        quarn_wstring GetStringForLogging() const override;
        quarn_wstring GetLocalizedString(IMessageSource& in_messageSource,
                                         const std::string& in_locale,
                                         std::int32_t& out_nativeErrorCode) const override;
        // Zero only fills the interface, as this form stores no component.
        std::int32_t GetComponentID() const override { return 0; }
        // Returns the finished text in place of a key, so passing the result to a message source
        // would look up the text itself.
        const quarn_wstring& GetMessageKey() const override { return m_text; }
        // This class stores no parameter vector, so the reference must be to one that outlives the
        // call.
        const std::vector<LocalizableString>& GetMessageParameters() const override;
        std::int32_t GetNativeErrorCode(IMessageSource& in_messageSource) const override;
        std::int32_t GetNativeErrorCode() const override { return m_nativeErrorCode; }
        bool IsPreFormatted() const override { return true; }

    private:
        const quarn_wstring m_text;
        const std::int32_t m_nativeErrorCode;
    };

    // Unlocalized: component, key and parameters (shared).
    LocalizableDiagnostic(
        std::int32_t in_componentId, const quarn_wstring& in_key,
        const std::vector<LocalizableString>& in_parameters = std::vector<LocalizableString>());

    // Unlocalized, each parameter text wrapped as a plain LocalizableString.
    LocalizableDiagnostic(std::int32_t in_componentId, const quarn_wstring& in_key,
                          const std::vector<quarn_wstring>& in_parameters);

    // Pre-formatted: a finished text and its native error code.
    LocalizableDiagnostic(const quarn_wstring& in_text, std::int32_t in_nativeErrorCode);

    ~LocalizableDiagnostic() override;

    // Answers for the wrapper's type. A diagnostic copied into a plain LocalizableString, for
    // instance as an element of a parameter vector, answers false there, though the implementation
    // it shares still answers true.
    bool IsLocalizedDiagnostic() const override { return true; }
    virtual bool IsPreFormatted() const;

    using LocalizableString::GetLocalizedString;
    quarn_wstring GetLocalizedString(IMessageSource& in_messageSource, const std::string& in_locale,
                                     std::int32_t& out_nativeErrorCode) const;
    std::int32_t GetComponentID() const;
    const quarn_wstring& GetMessageKey() const;
    const std::vector<LocalizableString>& GetMessageParameters() const;
    std::int32_t GetNativeErrorCode(IMessageSource& in_messageSource) const;
    // Pre-formatted only; an unlocalized diagnostic stops the process.
    std::int32_t GetNativeErrorCode() const;

private:
    // m_impl is typed as IImpl, which lacks the diagnostic accessors. Whatever is put in m_impl
    // must therefore be an Impl of this class, not the plain-text LocalizableString::Impl.
    const Impl& GetImpl() const;
};

}
}

#endif
