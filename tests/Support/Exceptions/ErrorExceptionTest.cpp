#include "FakeMessageSource.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quarn::Support;
using QuarnTest::FakeMessageSource;

TEST(ErrorException, ToStringOfAnUnformattedException)
{
    const ErrorException plain(DIAG_GENERAL_ERROR, SUPPORT_ERROR, quarn_wstring(L"Foo"), -1, 7);
    EXPECT_EQ("Unformatted ErrorException: {Message=\"LocalizableDiagnostic(MessageKey=\\\"Foo\\\" "
              "ComponentID=3)\" ComponentID=3' RowNumber=UNKNOWN ColumnNumber=7 DiagState=63}",
              plain.ToString().GetAsUTF8());

    const ErrorException custom(SQLState("HY001"), 101, quarn_wstring(L"Bar"),
                                std::vector<quarn_wstring>{L"p"}, 12, -1);
    EXPECT_EQ("Unformatted ErrorException: {Message=\"LocalizableDiagnostic(MessageKey=\\\"Bar\\\" "
              "ComponentID=101 Params=[p])\" ComponentID=101' RowNumber=12 ColumnNumber=UNKNOWN "
              "CustomState=\"HY001\" DiagState=63}",
              custom.ToString().GetAsUTF8());
    EXPECT_TRUE(custom.HasCustomState());
    EXPECT_STREQ("HY001", custom.GetCustomState().c_str());
    EXPECT_EQ(DIAG_GENERAL_ERROR, custom.GetStateKey());
}

TEST(ErrorException, PreformattedFormsNeedNoSource)
{
    const ErrorException byState(true, DIAG_COMM_LINK_FAILURE, 55, quarn_wstring(L"link down"));
    const ErrorException byCustom(true, SQLState("08S01"), 56, quarn_wstring(L"gone"), 3, 4);
    const ErrorException byDiagnostic(DIAG_TIMEOUT_EXPIRED,
                                      LocalizableDiagnostic(quarn_wstring(L"late"), 57));

    EXPECT_EQ("link down", byState.ToString().GetAsUTF8());
    EXPECT_EQ("link down", byState.GetMessageText(nullptr, "").GetAsUTF8());
    EXPECT_EQ(55, byState.GetNativeErrorCode(nullptr, ""));
    EXPECT_TRUE(byState.HasPreformattedMessage());
    EXPECT_EQ(0, byState.GetComponentId());
    EXPECT_EQ(DIAG_COMM_LINK_FAILURE, byState.GetStateKey());

    EXPECT_EQ("gone", byCustom.GetMessageText(nullptr, "").GetAsUTF8());
    EXPECT_EQ(56, byCustom.GetNativeErrorCode(nullptr, ""));
    EXPECT_EQ(DIAG_GENERAL_ERROR, byCustom.GetStateKey());
    EXPECT_EQ(3, byCustom.GetRowNumber());
    EXPECT_EQ(4, byCustom.GetColumnNumber());

    EXPECT_EQ("late", byDiagnostic.ToString().GetAsUTF8());
    EXPECT_EQ(57, byDiagnostic.GetNativeErrorCode(nullptr, ""));
    EXPECT_EQ(DIAG_TIMEOUT_EXPIRED, byDiagnostic.GetStateKey());
}

TEST(ErrorException, MessageIsLoadedOnceAndThenKept)
{
    SharedPtr<FakeMessageSource> source(new FakeMessageSource);
    SharedPtr<FakeMessageSource> other(new FakeMessageSource);
    const ErrorException exception(DIAG_INVALID_CURSOR_STATE, 101, quarn_wstring(L"Key"),
                                   std::vector<quarn_wstring>{L"a", L"b"});
    EXPECT_FALSE(exception.HasPreformattedMessage());
    EXPECT_EQ("Key", exception.GetMessageKeyOrText().GetAsUTF8());

    const SharedPtr<IMessageSource> asInterface(source.Get());
    EXPECT_EQ("ja|101|Key(a,b)", exception.GetMessageText(asInterface, "ja").GetAsUTF8());
    EXPECT_EQ(1, static_cast<int>(source->m_lookups.size()));

    // Fixed for the life of the exception, whatever source or locale comes later.
    EXPECT_EQ("ja|101|Key(a,b)", exception.GetMessageText(other.Get(), "en-US").GetAsUTF8());
    EXPECT_EQ(1101, exception.GetNativeErrorCode(other.Get(), "en-US"));
    EXPECT_TRUE(other->m_lookups.empty());
    EXPECT_TRUE(exception.HasPreformattedMessage());
    quarn_wstring keyOrText;
    exception.GetMessageKeyOrText(keyOrText);
    EXPECT_EQ("ja|101|Key(a,b)", keyOrText.GetAsUTF8());
    EXPECT_EQ("ja|101|Key(a,b)", exception.ToString().GetAsUTF8());

    // A copy carries the loaded text.
    const ErrorException copy(exception);
    EXPECT_EQ("ja|101|Key(a,b)", copy.GetMessageText(nullptr, "").GetAsUTF8());
}

TEST(ErrorException, NullSourceTextIsNotKept)
{
    SharedPtr<FakeMessageSource> source(new FakeMessageSource);
    const ErrorException exception(DIAG_GENERAL_ERROR, SUPPORT_ERROR, quarn_wstring(L"Key"));

    EXPECT_EQ("Cannot create a message with a NULL message source",
              exception.GetMessageText(nullptr, "en-US").GetAsUTF8());
    EXPECT_EQ(-1, exception.GetNativeErrorCode(nullptr, "en-US"));
    EXPECT_FALSE(exception.HasPreformattedMessage());

    // A real source later still gives the real text and code.
    EXPECT_EQ(1003, exception.GetNativeErrorCode(source.Get(), "en-US"));
    EXPECT_EQ("en-US|3|Key", exception.GetMessageText(nullptr, "").GetAsUTF8());
}

TEST(ErrorException, ParametersAsLoggingTexts)
{
    const ErrorException none(DIAG_GENERAL_ERROR, 2, quarn_wstring(L"K"));
    EXPECT_FALSE(none.HasMessageParams());
    EXPECT_TRUE(none.GetMessageParams().empty());

    const ErrorException nested(
        DIAG_GENERAL_ERROR,
        TAV_LOCALIZABLE_DIAG2(2, L"Outer", L"x", LocalizableDiagnostic(3, quarn_wstring(L"In"))));
    EXPECT_TRUE(nested.HasMessageParams());
    const std::vector<quarn_wstring>& params = nested.GetMessageParams();
    ASSERT_EQ(2u, params.size());
    EXPECT_EQ("x", params[0].GetAsUTF8());
    EXPECT_EQ("LocalizableDiagnostic(MessageKey=\"In\" ComponentID=3)", params[1].GetAsUTF8());
    EXPECT_EQ(&params, &nested.GetMessageParams());
    EXPECT_EQ(2u, nested.GetMessageParams().size());
}

TEST(ErrorException, RowAndColumnAreOverwrittenOnlyWhenUnknownOrForced)
{
    struct Case {
        std::int64_t m_initial;
        std::int64_t m_new;
        bool m_force;
        std::int64_t m_expected;
    };
    const Case cases[] = {
        {3, 5, false, 3}, {3, 5, true, 5}, {-1, 5, false, 5}, {-1, 5, true, 5}};
    for (const Case& c : cases)
    {
        ErrorException exception(DIAG_GENERAL_ERROR, 1, quarn_wstring(L"K"), c.m_initial,
                                 static_cast<std::int32_t>(c.m_initial));
        exception.SetRowNumber(c.m_new, c.m_force);
        exception.SetColumnNumber(static_cast<std::int32_t>(c.m_new), c.m_force);
        EXPECT_EQ(c.m_expected, exception.GetRowNumber());
        EXPECT_EQ(c.m_expected, exception.GetColumnNumber());
    }
}

TEST(ErrorException, CopiesShareTheDiagnostic)
{
    const ErrorException original(DIAG_DIVISION_BY_ZERO, 5, quarn_wstring(L"Div"),
                                  std::vector<quarn_wstring>{L"n"}, 9, 8);
    const ErrorException copy(original);
    EXPECT_EQ(&original.GetDiagnostic().GetMessageKey(), &copy.GetDiagnostic().GetMessageKey());
    EXPECT_EQ(DIAG_DIVISION_BY_ZERO, copy.GetStateKey());
    EXPECT_EQ(5, copy.GetComponentId());
    EXPECT_EQ(9, copy.GetRowNumber());
    EXPECT_EQ(8, copy.GetColumnNumber());
}

TEST(ErrorException, NumberCastFailureCarriesItsSevenParameters)
{
    try
    {
        Impl::ThrowNumberCastException("Fn", 42, "300", "int", "unsigned char", "file.cpp",
                                       "in_value <= 255");
        FAIL() << "no exception";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetStateKey());
        EXPECT_EQ(SUPPORT_ERROR, e.GetComponentId());
        EXPECT_EQ("NumberCastError", e.GetMessageKeyOrText().GetAsUTF8());
        std::vector<std::string> params;
        for (const quarn_wstring& p : e.GetMessageParams())
            params.push_back(p.GetAsUTF8());
        EXPECT_EQ((std::vector<std::string>{"300", "int", "unsigned char", "in_value <= 255",
                                            "Fn", "42", "file.cpp"}),
                  params);
    }
}
