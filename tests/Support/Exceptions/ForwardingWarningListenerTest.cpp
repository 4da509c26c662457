// A ForwardingWarningListener hands every post of the family to one of its two hooks, and the
// WarningPost replays it onto another listener through the overload it came in by, with the
// same arguments: a wrapping listener passes posts on unchanged.
#include "RecordingWarningListener.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/ForwardingWarningListener.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Quarn::Support;
using QuarnTest::PostedDiagnostic;
using QuarnTest::RecordingWarningListener;

namespace {

// Replays every post onto m_target, noting which hook received it.
class Replayer : public ForwardingWarningListener {
public:
    const std::string& GetLocale() const override { return m_target.GetLocale(); }
    void SetLocale(const std::string& in_locale) override { m_target.SetLocale(in_locale); }

    RecordingWarningListener m_target;
    std::vector<bool> m_hookWasError;

protected:
    void OnError(const WarningPost& in_post) override { Replay(true, in_post); }
    void OnWarning(const WarningPost& in_post) override { Replay(false, in_post); }

private:
    void Replay(bool in_isErrorHook, const WarningPost& in_post)
    {
        m_hookWasError.push_back(in_isErrorHook);
        in_post.PostTo(m_target);
    }
};

struct PostCase {
    const char* m_name;
    std::function<void(IWarningListener&)> m_post;
};

const quarn_wstring KEY(L"Key");
const quarn_wstring TEXT(L"made by the poster");
const std::vector<quarn_wstring> PARAMS{L"a", L"b"};
const SQLState STATE("42S02");

// Every overload of the family, each with arguments of its own.
const std::vector<PostCase>& Cases()
{
    using L = IWarningListener;
    static const std::vector<PostCase> s_cases = {
        {"error, DiagState, params",
         [](L& l) { l.PostError(DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, 7, KEY, PARAMS, 1, 2); }},
        {"error, DiagState", [](L& l) { l.PostError(DIAG_GENERAL_ERROR, 8, KEY, 3, 4); }},
        {"error, SQLState, params", [](L& l) { l.PostError(STATE, 9, KEY, PARAMS, 5, 6); }},
        {"error, SQLState", [](L& l) { l.PostError(STATE, 10, KEY, 7, 8); }},
        {"error, exception",
         [](L& l) {
             ErrorException e(STATE, 11, KEY, PARAMS, 9, 10);
             l.PostError(e);
         }},
        {"preformatted error, DiagState",
         [](L& l) { l.PostPreformattedError(DIAG_GENERAL_ERROR, 12, TEXT, 11, 12); }},
        {"preformatted error, SQLState",
         [](L& l) { l.PostPreformattedError(STATE, 13, TEXT, 13, 14); }},
        {"preformatted warning, DiagState",
         [](L& l) { l.PostPreformattedWarning(DIAG_GENERAL_WARNING, 14, TEXT, 15, 16); }},
        {"preformatted warning, SQLState",
         [](L& l) { l.PostPreformattedWarning(STATE, 15, TEXT, 17, 18); }},
        {"warning, DiagState",
         [](L& l) { l.PostWarning(DIAG_GENERAL_WARNING, 16, KEY, 19, 20); }},
        {"warning, SQLState", [](L& l) { l.PostWarning(STATE, 17, KEY, 21, 22); }},
        {"warning, DiagState, params",
         [](L& l) { l.PostWarning(DIAG_GENERAL_WARNING, 18, KEY, PARAMS, 23, 24); }},
        {"warning, SQLState, params",
         [](L& l) { l.PostWarning(STATE, 19, KEY, PARAMS, 25, 26); }},
        {"warning, exception, DiagState",
         [](L& l) {
             ErrorException e(DIAG_GENERAL_ERROR, 20, KEY, 27, 28);
             l.PostWarning(e, DIAG_GENERAL_WARNING);
         }},
        {"warning, exception, SQLState",
         [](L& l) {
             ErrorException e(true, STATE, 21, TEXT, 29, 30);
             l.PostWarning(e, STATE);
         }},
    };
    return s_cases;
}

// Every field of a post on one line, so that a mismatch shows them all.
std::string Describe(const PostedDiagnostic& in_post)
{
    std::ostringstream out;
    out << (in_post.m_isError ? "error" : "warning")
        << (in_post.m_isPreformatted ? " preformatted" : "") << " diag " << in_post.m_diagState
        << " state " << in_post.m_sqlState << " component " << in_post.m_componentId
        << " native " << in_post.m_nativeErrorCode << " \"" << in_post.m_keyOrText << "\" (";
    for (const std::string& param : in_post.m_params)
        out << param << ";";
    out << ") at " << in_post.m_row << "," << in_post.m_column;
    return out.str();
}

}

TEST(ForwardingWarningListener, EveryPostIsReplayedThroughItsOwnOverload)
{
    for (const PostCase& c : Cases())
    {
        SCOPED_TRACE(c.m_name);
        RecordingWarningListener direct;
        c.m_post(direct);
        Replayer replayer;
        c.m_post(replayer);

        ASSERT_EQ(1u, direct.m_posts.size());
        ASSERT_EQ(1u, replayer.m_target.m_posts.size());
        EXPECT_EQ(Describe(direct.m_posts[0]), Describe(replayer.m_target.m_posts[0]));
        ASSERT_EQ(1u, replayer.m_hookWasError.size());
        EXPECT_EQ(direct.m_posts[0].m_isError, replayer.m_hookWasError[0]);
    }
}
