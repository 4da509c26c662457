// The key and parameters of the ErrorException a call throws, for table-driven tests.
#ifndef QUARN_TESTS_THROWNERROR_H
#define QUARN_TESTS_THROWNERROR_H

#include "Support/Exceptions/ErrorException.h"

#include <string>
#include <vector>

namespace TypedDataTest {

// Runs a callable and keeps the ErrorException it may throw as plain UTF-8 strings, so a table row
// can compare key and parameters by value. When nothing is thrown, m_thrown stays false and the
// rest stays empty; an exception of another type passes on to the caller.
struct ThrownError
{
    bool m_thrown = false;
    std::string m_key;
    std::vector<std::string> m_params;
};

template <typename Call>
ThrownError CatchError(Call in_call)
{
    ThrownError result;
    try
    {
        in_call();
    }
    catch (const Quarn::Support::ErrorException& e)
    {
        result.m_thrown = true;
        result.m_key = e.GetMessageKeyOrText().GetAsUTF8();
        for (const Quarn::Support::quarn_wstring& param : e.GetMessageParams())
            result.m_params.push_back(param.GetAsUTF8());
    }
    return result;
}

}

#endif
