// A message source that needs no message files: the text of a key is "<locale>|<component>|<key>"
// followed by "(p1,p2,...)" when there are parameters, and every message has native code
// 1000 + component. Each lookup is recorded.
#ifndef QUARN_TESTS_FAKEMESSAGESOURCE_H
#define QUARN_TESTS_FAKEMESSAGESOURCE_H

#include "Support/Exceptions/IMessageSource.h"

#include <string>
#include <vector>

namespace QuarnTest {

class FakeMessageSource : public Quarn::Support::IMessageSource {
public:
    using quarn_wstring = Quarn::Support::quarn_wstring;

    struct Lookup {
        std::string m_locale;
        std::string m_key;
        std::int32_t m_componentId;
    };

    std::int32_t GetNativeErrorCode(const quarn_wstring& in_key,
                                    std::int32_t in_componentId) override
    {
        m_lookups.push_back({"", in_key.GetAsUTF8(), in_componentId});
        return 1000 + in_componentId;
    }

    void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                     std::int32_t in_componentId, quarn_wstring& out_message) override
    {
        std::int32_t code = 0;
        LoadMessage(in_locale, in_key, in_componentId, out_message, code);
    }

    void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                     std::int32_t in_componentId, quarn_wstring& out_message,
                     std::int32_t& out_nativeErrorCode) override
    {
        LoadMessage(in_locale, in_key, in_componentId, {}, out_message, out_nativeErrorCode);
    }

    void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                     std::int32_t in_componentId, const std::vector<quarn_wstring>& in_parameters,
                     quarn_wstring& out_message) override
    {
        std::int32_t code = 0;
        LoadMessage(in_locale, in_key, in_componentId, in_parameters, out_message, code);
    }

    void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                     std::int32_t in_componentId, const std::vector<quarn_wstring>& in_parameters,
                     quarn_wstring& out_message, std::int32_t& out_nativeErrorCode) override
    {
        m_lookups.push_back({in_locale, in_key.GetAsUTF8(), in_componentId});
        std::string text = in_locale + "|" + std::to_string(in_componentId) + "|" +
                           in_key.GetAsUTF8();
        if (!in_parameters.empty())
        {
            text += "(";
            for (std::size_t i = 0; i < in_parameters.size(); ++i)
                text += (i ? "," : "") + in_parameters[i].GetAsUTF8();
            text += ")";
        }
        out_message = quarn_wstring(text);
        out_nativeErrorCode = 1000 + in_componentId;
    }

    std::vector<Lookup> m_lookups;
};

}

#endif
