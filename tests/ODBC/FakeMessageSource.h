// A message source for the diagnostics tests: a text per key with %n% filled, a native code
// per key (-1 for an unknown key), a count of loads, and a switch that makes loads fail.
#ifndef QUARN_TESTS_ODBC_FAKEMESSAGESOURCE_H
#define QUARN_TESTS_ODBC_FAKEMESSAGESOURCE_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/IMessageSource.h"

#include <atomic>
#include <map>
#include <string>

namespace Quarn {
namespace ODBCTest {

// The LoadMessage overloads all end in the last one, so counting, failing and filling in
// parameters happen in one place whichever of them the caller picks.
class FakeMessageSource : public Support::IMessageSource {
public:
    struct Entry {
        std::wstring m_text;
        std::int32_t m_nativeCode;
    };

    FakeMessageSource()
    {
        m_entries[L"StrRightTruncWarn"] = {L"String data, right truncated.", 1201};
        m_entries[L"GenErr1"] = {L"General error: %1%", 2002};
        m_entries[L"Plain"] = {L"A plain message.", 1300};
        m_entries[L"TwoParams"] = {L"First %1%, second %2%.", 1301};
    }

    // Adds a key or replaces one, including those the constructor put in.
    void SetEntry(const std::wstring& in_key, const std::wstring& in_text, std::int32_t in_code)
    {
        m_entries[in_key] = {in_text, in_code};
    }

    // Works from the key alone and ignores the component. It is not counted in m_loads and does
    // not fail when m_fail is set.
    std::int32_t GetNativeErrorCode(const Support::quarn_wstring& in_key,
                                    std::int32_t) override
    {
        auto found = m_entries.find(ToStd(in_key));
        return (m_entries.end() == found) ? -1 : found->second.m_nativeCode;
    }

    void LoadMessage(const std::string& in_locale, const Support::quarn_wstring& in_key,
                     std::int32_t in_componentId, Support::quarn_wstring& out_message) override
    {
        std::int32_t code = 0;
        LoadMessage(in_locale, in_key, in_componentId, {}, out_message, code);
    }

    void LoadMessage(const std::string& in_locale, const Support::quarn_wstring& in_key,
                     std::int32_t in_componentId, Support::quarn_wstring& out_message,
                     std::int32_t& out_nativeErrorCode) override
    {
        LoadMessage(in_locale, in_key, in_componentId, {}, out_message, out_nativeErrorCode);
    }

    void LoadMessage(const std::string& in_locale, const Support::quarn_wstring& in_key,
                     std::int32_t in_componentId,
                     const std::vector<Support::quarn_wstring>& in_parameters,
                     Support::quarn_wstring& out_message) override
    {
        std::int32_t code = 0;
        LoadMessage(in_locale, in_key, in_componentId, in_parameters, out_message, code);
    }

    // Does the work for the other overloads. The component id plays no part in the lookup.
    void LoadMessage(const std::string& in_locale, const Support::quarn_wstring& in_key,
                     std::int32_t, const std::vector<Support::quarn_wstring>& in_parameters,
                     Support::quarn_wstring& out_message,
                     std::int32_t& out_nativeErrorCode) override
    {
        // Counted before the failure switch is looked at, so a load that throws still shows in
        // m_loads and m_lastLocale. The output arguments are left untouched in that case.
        ++m_loads;
        m_lastLocale = in_locale;
        if (m_fail)
            throw Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                                          L"LoadFailed");
        auto found = m_entries.find(ToStd(in_key));
        if (m_entries.end() == found)
        {
            // An unknown key is not an error here: the text names it, as in "Missing Foo" for the
            // key Foo, and the code is -1.
            out_message = Support::quarn_wstring((L"Missing " + ToStd(in_key)).c_str());
            out_nativeErrorCode = -1;
            return;
        }
        // A copy, so the stored text keeps its marks for the next load.
        std::wstring text = found->second.m_text;
        for (std::size_t i = 0; i < in_parameters.size(); ++i)
        {
            // Marks count from 1 while the vector counts from 0. With the parameters a and b,
            // "First %1%, second %2%." becomes "First a, second b."
            const std::wstring mark = L"%" + std::to_wstring(i + 1) + L"%";
            // Finds the first occurrence only, so a mark that appears twice is filled once. A
            // parameter without a mark is dropped, and a mark without a parameter stays in the
            // text.
            const std::size_t at = text.find(mark);
            if (std::wstring::npos != at)
                text.replace(at, mark.size(), ToStd(in_parameters[i]));
        }
        out_message = Support::quarn_wstring(text.c_str());
        out_nativeErrorCode = found->second.m_nativeCode;
    }

    // Gives the map its std::wstring keys and lets parameters be spliced into the text. The cast
    // keeps a full code point where wchar_t has 32 bits, as on Linux.
    static std::wstring ToStd(const Support::quarn_wstring& in_text)
    {
        std::wstring text;
        for (int i = 0; i < in_text.GetLength(); ++i)
            text += static_cast<wchar_t>(in_text.Char32At(i));
        return text;
    }

    // Atomic, like m_fail, so a test can read the count or flip the switch while another thread is
    // loading.
    std::atomic<int> m_loads{0};
    std::atomic<bool> m_fail{false};
    std::string m_lastLocale;

private:
    std::map<std::wstring, Entry> m_entries;
};

}
}

#endif
