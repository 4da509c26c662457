// A string whose text is produced in a locale when it is needed, or a plain text. Copies share
// one immutable, reference-counted implementation.
#ifndef QUARN_SUPPORT_EXCEPTIONS_LOCALIZABLESTRING_H
#define QUARN_SUPPORT_EXCEPTIONS_LOCALIZABLESTRING_H

#include "Support/SharedPtr.h"
#include "Support/ThreadSafeSharedObject.h"
#include "Support/quarn_wstring.h"

#include <string>

namespace Quarn {
namespace Support {

class IMessageSource;

class LocalizableString {
public:
    class IImpl : public ThreadSafeSharedObject {
    public:
        virtual ~IImpl() {}
        virtual quarn_wstring GetLocalizedString(IMessageSource& in_messageSource,
                                                 const std::string& in_locale) const = 0;
        virtual quarn_wstring GetStringForLogging() const = 0;
        virtual bool IsLocalizedDiagnostic() const = 0;
    };

    // A plain text that needs no lookup.
    class Impl : public IImpl {
    public:
        explicit Impl(const quarn_wstring& in_text)
            : m_text(in_text)
        {
        }
        quarn_wstring GetLocalizedString(IMessageSource& in_messageSource,
                                         const std::string& in_locale) const override;
        quarn_wstring GetStringForLogging() const override;
        bool IsLocalizedDiagnostic() const override { return false; }

    private:
        const quarn_wstring m_text;
    };

    // A plain text.
    explicit LocalizableString(const quarn_wstring& in_text);

    // Adopts (retains) the implementation; a null pointer stops the process.
    explicit LocalizableString(const SharedPtr<IImpl>& in_impl);

    virtual ~LocalizableString();

    virtual bool IsLocalizedDiagnostic() const { return false; }

    quarn_wstring GetLocalizedString(IMessageSource& in_messageSource,
                                     const std::string& in_locale) const;

    quarn_wstring GetStringForLogging() const;

protected:
    SharedPtr<IImpl> m_impl;
};

namespace Impl {
// Every double quote preceded by a backslash, the whole between double quotes.
quarn_wstring QuoteForLogging(const quarn_wstring& in_text);
}

}
}

#endif
