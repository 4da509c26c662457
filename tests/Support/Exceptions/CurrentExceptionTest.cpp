#include "FakeMessageSource.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnAbort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

using namespace Quarn::Support;
using QuarnTest::FakeMessageSource;

namespace {

// Runs the operation inside a catch block of whatever in_throw throws.
template <typename T>
T WhileHandling(const std::function<void()>& in_throw, const std::function<T()>& in_operation)
{
    try
    {
        in_throw();
    }
    catch (...)
    {
        return in_operation();
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::logic_error("nothing thrown");
}

struct ThrownKind {
    const char* m_name;
    std::function<void()> m_throw;
    const char* m_messageWithoutSource;
    const char* m_messageWithSource;
};

const ErrorException KEYED(DIAG_GENERAL_ERROR, 3, quarn_wstring(L"Foo"));

const ThrownKind KINDS[] = {
    {"ErrorException", [] { throw KEYED; },
     "Unformatted ErrorException: {Message=\"LocalizableDiagnostic(MessageKey=\\\"Foo\\\" "
     "ComponentID=3)\" ComponentID=3' RowNumber=UNKNOWN ColumnNumber=UNKNOWN DiagState=63}",
     "fr|3|Foo"},
    {"std::exception", [] { throw std::runtime_error("boom"); }, "boom", "boom"},
    {"std::string", [] { throw std::string("narrow"); }, "narrow", "narrow"},
    {"std::wstring", [] { throw std::wstring(L"wide \u00e9"); }, "wide \xc3\xa9",
     "wide \xc3\xa9"},
    {"quarn_wstring", [] { throw quarn_wstring(L"own"); }, "own", "own"},
    {"LocalizableDiagnostic", [] { throw LocalizableDiagnostic(5, quarn_wstring(L"Bar")); },
     "LocalizableDiagnostic(MessageKey=\"Bar\" ComponentID=5)", "fr|5|Bar"},
    {"LocalizableString", [] { throw LocalizableString(quarn_wstring(L"ls")); }, "ls", "ls"},
    {"char*", [] { throw "c text"; }, "c text", "c text"},
    {"wchar_t*", [] { throw L"w text"; }, "w text", "w text"},
    {"int", [] { throw 7; }, "Unknown exception.", "Unknown exception."},
};

}

TEST(CurrentException, MessageOfEveryKind)
{
    for (const ThrownKind& kind : KINDS)
    {
        SCOPED_TRACE(kind.m_name);
        SharedPtr<FakeMessageSource> source(new FakeMessageSource);
        EXPECT_EQ(kind.m_messageWithoutSource,
                  WhileHandling<std::string>(kind.m_throw, [] {
                      return ErrorException::GetCurrentExceptionMessage().GetAsUTF8();
                  }));
        EXPECT_EQ(kind.m_messageWithSource,
                  WhileHandling<std::string>(kind.m_throw, [&] {
                      return ErrorException::GetCurrentExceptionMessage(source.Get(), "fr")
                          .GetAsUTF8();
                  }));

        // The failure-safe form gives the same text as a malloc'd copy.
        bool isStatic = true;
        const std::string noFail = WhileHandling<std::string>(kind.m_throw, [&] {
            const char* text = quarn_getCurrentExceptionMessageNoFail(&isStatic);
            std::string copy(text);
            if (!isStatic)
                std::free(const_cast<char*>(text));
            return copy;
        });
        EXPECT_EQ(kind.m_messageWithoutSource, noFail);
        EXPECT_FALSE(isStatic);
    }
}

TEST(CurrentException, LocalizableDiagnosticOfEveryKind)
{
    struct Expectation {
        const char* m_kind;
        bool m_preFormatted;
        int m_component;
        const char* m_key;
        std::size_t m_params;
    };
    const Expectation expectations[] = {
        {"ErrorException", false, 3, "Foo", 0},
        {"std::exception", true, 0, "boom", 0},
        {"std::string", true, 0, "narrow", 0},
        {"std::wstring", true, 0, "wide \xc3\xa9", 0},
        {"quarn_wstring", true, 0, "own", 0},
        {"LocalizableDiagnostic", false, 5, "Bar", 0},
        {"LocalizableString", false, 3, "WrapperMessage", 1},
        {"char*", true, 0, "c text", 0},
        {"wchar_t*", true, 0, "w text", 0},
        {"int", true, 0, "Unknown exception.", 0},
    };
    for (std::size_t i = 0; i < sizeof(expectations) / sizeof(expectations[0]); ++i)
    {
        const Expectation& e = expectations[i];
        SCOPED_TRACE(e.m_kind);
        ASSERT_STREQ(e.m_kind, KINDS[i].m_name);
        const LocalizableDiagnostic diagnostic = WhileHandling<LocalizableDiagnostic>(
            KINDS[i].m_throw, [] { return ErrorException::GetCurrentExceptionLocalizableDiagnostic(); });
        EXPECT_EQ(e.m_preFormatted, diagnostic.IsPreFormatted());
        EXPECT_EQ(e.m_component, diagnostic.GetComponentID());
        EXPECT_EQ(e.m_key, diagnostic.GetMessageKey().GetAsUTF8());
        EXPECT_EQ(e.m_params, diagnostic.GetMessageParameters().size());
        if (e.m_preFormatted)
        {
            EXPECT_EQ(0, diagnostic.GetNativeErrorCode());
        }
    }
}

TEST(CurrentException, AsErrorException)
{
    const ErrorException fromRuntime = WhileHandling<ErrorException>(
        [] { throw std::runtime_error("boom"); },
        [] { return ErrorException::GetCurrentExceptionAsErrorException(101); });
    EXPECT_EQ(DIAG_GENERAL_ERROR, fromRuntime.GetStateKey());
    EXPECT_EQ(101, fromRuntime.GetComponentId());
    EXPECT_EQ("boom", fromRuntime.GetMessageKeyOrText().GetAsUTF8());
    EXPECT_EQ(-1, fromRuntime.GetRowNumber());
    EXPECT_EQ(-1, fromRuntime.GetColumnNumber());

    const ErrorException fromError = WhileHandling<ErrorException>(
        [] { throw ErrorException(SQLState("HY001"), 1, quarn_wstring(L"K"), 4, 5); },
        [] { return ErrorException::GetCurrentExceptionAsErrorException(101); });
    EXPECT_EQ(1, fromError.GetComponentId());
    EXPECT_STREQ("HY001", fromError.GetCustomState().c_str());
    EXPECT_EQ(4, fromError.GetRowNumber());
    EXPECT_EQ(5, fromError.GetColumnNumber());
}

TEST(CurrentException, ErrorTraceNeverThrows)
{
    EXPECT_NO_THROW(WhileHandling<int>([] { throw 1; }, [] {
        QUARN_ERROR_TRACE();
        return 0;
    }));
    EXPECT_NO_THROW(WhileHandling<int>([] { throw KEYED; }, [] {
        QUARN_ERROR_TRACE();
        return 0;
    }));
}
