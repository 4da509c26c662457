/*
 * Compares logging strings, resolved texts and error codes of localizable strings and diagnostics
 * with literal expectations. Log and LoggedParams reduce objects to UTF-8 text so that results can
 * be compared directly. Where resolution matters, a FakeMessageSource records the lookups made
 * through it, which lets a test check their order or that none happened. The builder tests hold
 * chained calls and the macros to the same logging string, and the last tests pin how misuse ends:
 * an exception for a null key, a stopped process for the rest.
 */
#include "FakeMessageSource.h"

#include "Support/Exceptions/LocalizableDiagnostic.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quarn::Support;
using QuarnTest::FakeMessageSource;

namespace {

std::string Log(const LocalizableString& in_string)
{
    return in_string.GetStringForLogging().GetAsUTF8();
}

std::vector<std::string> LoggedParams(const LocalizableDiagnostic& in_diagnostic)
{
    std::vector<std::string> texts;
    for (const LocalizableString& parameter : in_diagnostic.GetMessageParameters())
        texts.push_back(Log(parameter));
    return texts;
}

}

TEST(LocalizableDiagnostic, LoggingString)
{
    // SUPPORT_ERROR shows up as component 3, and the Params part is left out entirely when there
    // are no parameters.
    EXPECT_EQ("LocalizableDiagnostic(MessageKey=\"Foo\" ComponentID=3)",
              Log(LocalizableDiagnostic(SUPPORT_ERROR, quarn_wstring(L"Foo"))));
    // Parameters are joined with ", " and carry no quotes, unlike the key; wide and narrow
    // literals may be mixed.
    EXPECT_EQ("LocalizableDiagnostic(MessageKey=\"Foo\" ComponentID=3 Params=[a, b])",
              Log(TAV_LOCALIZABLE_DIAG2(SUPPORT_ERROR, L"Foo", L"a", "b")));
    // Quotes inside the key are logged with a backslash before them, so the key cannot be confused
    // with the quotes around it.
    EXPECT_EQ("LocalizableDiagnostic(MessageKey=\"Say \\\"hi\\\"\" ComponentID=101)",
              Log(LocalizableDiagnostic(101, quarn_wstring(L"Say \"hi\""))));

    // A nested diagnostic logs as its own logging string.
    const LocalizableDiagnostic inner(2, quarn_wstring(L"Inner"));
    EXPECT_EQ("LocalizableDiagnostic(MessageKey=\"Outer\" ComponentID=1 Params=["
              "LocalizableDiagnostic(MessageKey=\"Inner\" ComponentID=2)])",
              Log(TAV_LOCALIZABLE_DIAG1(1, L"Outer", inner)));
}

TEST(LocalizableDiagnostic, UnlocalizedResolvesThroughTheSourceWithNestedParametersFirst)
{
    SharedPtr<FakeMessageSource> source(new FakeMessageSource);
    const LocalizableDiagnostic inner(2, quarn_wstring(L"Inner"));
    const LocalizableDiagnostic outer = TAV_LOCALIZABLE_DIAG2(7, L"Outer", inner, L"plain");

    std::int32_t native = 0;
    const quarn_wstring text = outer.GetLocalizedString(*source, "de-DE", native);
    // The fake's text reads locale|component|key(parameters). The inner diagnostic arrives as the
    // finished text "de-DE|2|Inner", in the locale of the outer call, while "plain" passes through
    // unchanged.
    EXPECT_EQ("de-DE|7|Outer(de-DE|2|Inner,plain)", text.GetAsUTF8());
    EXPECT_EQ(1007, native);
    // Only the two diagnostics cause lookups, the inner one first because the outer message needs
    // its finished text. The count has to be taken here, since the calls below hand in the same
    // source again.
    ASSERT_EQ(2u, source->m_lookups.size());
    EXPECT_EQ("Inner", source->m_lookups[0].m_key);
    EXPECT_EQ("de-DE", source->m_lookups[0].m_locale);
    EXPECT_EQ("Outer", source->m_lookups[1].m_key);

    EXPECT_FALSE(outer.IsPreFormatted());
    EXPECT_TRUE(outer.IsLocalizedDiagnostic());
    EXPECT_EQ(7, outer.GetComponentID());
    EXPECT_EQ(1007, outer.GetNativeErrorCode(*source));
    // The locale belongs to the call and not to the object: resolving again yields en-US at both
    // levels, with nothing kept from the de-DE result.
    EXPECT_EQ("en-US|7|Outer(en-US|2|Inner,plain)", outer.GetLocalizedString(*source, "en-US").GetAsUTF8());
}

TEST(LocalizableDiagnostic, PreFormattedNeverConsultsTheSource)
{
    SharedPtr<FakeMessageSource> source(new FakeMessageSource);
    // Argument order selects the kind of diagnostic: text before number is ready text with a
    // native code, number before text is a component with a message key.
    const LocalizableDiagnostic diagnostic(quarn_wstring(L"Ready text"), 77);
    EXPECT_TRUE(diagnostic.IsPreFormatted());
    EXPECT_EQ(0, diagnostic.GetComponentID());
    EXPECT_EQ("Ready text", diagnostic.GetMessageKey().GetAsUTF8());
    EXPECT_TRUE(diagnostic.GetMessageParameters().empty());
    // The overload without a source works only for ready text; the death test at the end shows it
    // stopping on any diagnostic that still needs a lookup.
    EXPECT_EQ(77, diagnostic.GetNativeErrorCode());
    EXPECT_EQ(77, diagnostic.GetNativeErrorCode(*source));
    std::int32_t native = 0;
    EXPECT_EQ("Ready text", diagnostic.GetLocalizedString(*source, "fr", native).GetAsUTF8());
    EXPECT_EQ(77, native);
    EXPECT_EQ("Ready text", Log(diagnostic));
    // Stays last, so that it covers every call above that was given the source.
    EXPECT_TRUE(source->m_lookups.empty());
}

TEST(LocalizableString, PlainTextIgnoresTheSource)
{
    SharedPtr<FakeMessageSource> source(new FakeMessageSource);
    const LocalizableString plain(quarn_wstring(L"x"));
    EXPECT_FALSE(plain.IsLocalizedDiagnostic());
    EXPECT_EQ("x", plain.GetLocalizedString(*source, "en-US").GetAsUTF8());
    EXPECT_TRUE(source->m_lookups.empty());
}

TEST(LocalizableStringVecBuilder, ParameterForms)
{
    // The embedded zero separates the length forms: -3 reads up to the terminator and gives
    // "wide", 0 gives an empty text that is not null, and 6 counts characters straight through the
    // zero.
    const wchar_t wide[] = L"wide\0tail";
    // "hi" in little-endian UTF-16, a two-byte terminator, then an "x" that must not be read.
    // Looking for a single zero byte would already stop after the "h".
    const char utf16[] = {'h', 0, 'i', 0, 0, 0, 'x', 0};
    // Seven parameters go into a builder constructed with 6, so that number does not limit how
    // many it accepts.
    const std::vector<LocalizableString> params =
        LocalizableStringVecBuilder(6)
            .AddParameter(wide, -3)
            .AddParameter(wide, 0)
            .AddParameter(wide, 6)
            .AddParameter(utf16, -3, ENC_UTF16_LE)
            .AddParameter(std::string("narrow"))
            .AddParameter(LocalizableString(quarn_wstring(L"shared")))
            .AddParameter(static_cast<const wchar_t*>(nullptr), -3)
            .GetParameters();
    ASSERT_EQ(7u, params.size());
    EXPECT_EQ("wide", Log(params[0]));
    EXPECT_TRUE(params[1].GetStringForLogging().IsEmpty());
    EXPECT_FALSE(params[1].GetStringForLogging().IsNull());
    // The explicit length 6 is needed because a std::string made from the bare literal would end
    // at the embedded zero.
    EXPECT_EQ(std::string("wide\0t", 6), Log(params[2]));
    EXPECT_EQ("hi", Log(params[3]));
    EXPECT_EQ("narrow", Log(params[4]));
    EXPECT_EQ("shared", Log(params[5]));
    // A missing text is a NULL parameter, not a crash.
    EXPECT_TRUE(params[6].GetStringForLogging().IsNull());
}

TEST(LocalizableDiagnosticBuilder, BuildsRepeatablyAndMatchesTheMacros)
{
    LocalizableDiagnosticBuilder builder(SUPPORT_ERROR, quarn_wstring(L"Key"), 2);
    builder.AddParameter("p1").AddParameter(quarn_wstring(L"p2"));
    // The first Build must leave the key and both parameters in the builder, or the second result
    // would log differently.
    const LocalizableDiagnostic first = builder.Build();
    const LocalizableDiagnostic second = builder.Build(false);
    EXPECT_EQ(Log(first), Log(second));
    EXPECT_EQ(Log(first), Log(TAV_LOCALIZABLE_DIAG2(SUPPORT_ERROR, L"Key", "p1", L"p2")));

    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}),
              LoggedParams(TAV_LOCALIZABLE_DIAG5(1, L"K", "1", "2", "3", "4", "5")));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}),
              LoggedParams(TAV_LOCALIZABLE_DIAG4(1, L"K", "1", "2", "3", "4")));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}),
              LoggedParams(TAV_LOCALIZABLE_DIAG3(1, L"K", "1", "2", "3")));
    EXPECT_TRUE(TAV_LOCALIZABLE_DIAG(1, L"K").GetMessageParameters().empty());
    EXPECT_EQ(3u, TAV_LOCALIZABLE_STRING_VEC3("a", "b", "c").size());
}

TEST(LocalizableDiagnosticBuilder, NullKeyThrowsInvalidOperation)
{
    try
    {
        // The constructor itself must throw; FAIL is reached only if it accepts the null key.
        LocalizableDiagnosticBuilder builder(SUPPORT_ERROR, quarn_wstring(), 0);
        FAIL() << "no exception";
    }
    catch (const InvalidOperationException& e)
    {
        EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetStateKey());
        EXPECT_EQ(SUPPORT_ERROR, e.GetComponentId());
        EXPECT_EQ("InvalidOperation", e.GetMessageKeyOrText().GetAsUTF8());
        ASSERT_EQ(3u, e.GetMessageParams().size());
        EXPECT_EQ("LocalizableDiagnosticBuilder::LocalizableDiagnosticBuilder",
                  e.GetMessageParams()[0].GetAsUTF8());
        EXPECT_NE(std::string::npos,
                  e.GetMessageParams()[1].GetAsUTF8().find("LocalizableDiagnosticBuilder"));
        // Any positive number passes, so the test does not depend on an exact value; std::stoi
        // throws on text that is not a number, which also fails the test.
        EXPECT_GT(std::stoi(e.GetMessageParams()[2].GetAsUTF8()), 0);
    }
}

TEST(LocalizableDiagnosticDeathTest, MisuseStops)
{
    const LocalizableDiagnostic unlocalized(SUPPORT_ERROR, quarn_wstring(L"Foo"));
    // EXPECT_DEATH runs its statement in a child process, so the stop does not end this test. The
    // expected text is a regular expression, hence the escaped parentheses in the next check.
    EXPECT_DEATH(unlocalized.GetNativeErrorCode(), "Should never be called, is not preformatted!");
    EXPECT_DEATH(LocalizableString(SharedPtr<LocalizableString::IImpl>()),
                 "Assertion Failed: !m_impl.IsNull\\(\\)");
}
