// Connecting: SQLDriverConnect's completion modes, browse-connect sequences, and the output
// connection string in buffers that are too small, for both widths of SQLWCHAR.
#include "ConnectionTestSupport.h"

#include "Connection/ConnectionSettings.h"

#include <cstring>
#include <memory>

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

const char* const COMPLETE = "DRIVER={Raziv};UID=u;PWD=p";
const char* const MISSING = "DRIVER={Raziv};UID=u";

struct CompletionCase {
    const char* m_name;
    SQLUSMALLINT m_completion;
    bool m_canPrompt;
    bool m_promptAnswers;
    const char* m_text;
    std::uint32_t m_property34;  // the driver completes the settings before a connect
    SQLRETURN m_rc;
    std::vector<std::string> m_states;
    int m_connects;
    int m_prompts;
};

const CompletionCase s_completionCases[] = {
    {"NoPromptComplete", SQL_DRIVER_NOPROMPT, true, false, COMPLETE, 1, SQL_SUCCESS, {}, 1, 0},
    {"NoPromptMissing", SQL_DRIVER_NOPROMPT, true, false, MISSING, 1, SQL_ERROR,
     {"28000", "08001"}, 0, 0},
    {"NoPromptMissingDriverNotAsked", SQL_DRIVER_NOPROMPT, true, false, MISSING, 0, SQL_SUCCESS,
     {}, 1, 0},
    {"CompleteComplete", SQL_DRIVER_COMPLETE, false, false, COMPLETE, 1, SQL_SUCCESS, {}, 1, 0},
    {"CompleteMissingCannotPrompt", SQL_DRIVER_COMPLETE, false, false, MISSING, 1, SQL_ERROR,
     {"28000", "08001", "IM008"}, 0, 0},
    {"CompleteMissingDialogCancelled", SQL_DRIVER_COMPLETE, true, false, MISSING, 1, SQL_NO_DATA,
     {}, 0, 1},
    {"CompleteMissingDialogAnswers", SQL_DRIVER_COMPLETE, true, true, MISSING, 1, SQL_SUCCESS,
     {}, 1, 1},
    {"RequiredMissingCannotPrompt", SQL_DRIVER_COMPLETE_REQUIRED, false, false, MISSING, 1,
     SQL_ERROR, {"28000", "08001", "IM008"}, 0, 0},
    {"PromptGoesToTheDialog", SQL_DRIVER_PROMPT, true, false, COMPLETE, 1, SQL_NO_DATA, {}, 0, 1},
    {"PromptCannotButComplete", SQL_DRIVER_PROMPT, false, false, COMPLETE, 1, SQL_SUCCESS, {}, 1,
     0},
    {"PromptCannotMissing", SQL_DRIVER_PROMPT, false, false, MISSING, 1, SQL_ERROR,
     {"28000", "08001", "IM008"}, 0, 0},
};

class CompletionModeTest : public ConnectionFixture,
                           public ::testing::WithParamInterface<CompletionCase> {
protected:
    void SetUp() override
    {
        g_knobs.m_uint32Properties[Quarn::DSI::DSI_DRIVER_CALL_UPDATE_CONNECTION_SETTINGS] =
            GetParam().m_property34;
        ConnectionFixture::SetUp();
        NextScript().m_required = {"PWD"};
        NextScript().m_canPrompt = GetParam().m_canPrompt;
        NextScript().m_promptAnswers = GetParam().m_promptAnswers;
    }
};

}

TEST_P(CompletionModeTest, CodeRecordsAndConnect) {
    const CompletionCase& c = GetParam();
    Connection* connection = NewConnection();
    EXPECT_EQ(c.m_rc, DriverConnect(connection, c.m_text, c.m_completion));
    EXPECT_EQ(c.m_states, States(connection->GetDiagManager()));
    EXPECT_EQ(c.m_connects, static_cast<int>(Scripted(connection).m_connected.size()));
    EXPECT_EQ(c.m_prompts, Scripted(connection).m_prompts);
    EXPECT_EQ(SQL_SUCCEEDED(c.m_rc) ? 4 : 2, StateOf(connection));
    if (c.m_prompts && SQL_SUCCEEDED(c.m_rc))
    {
        EXPECT_EQ(quarn_wstring(L"prompted"),
                  Scripted(connection).m_connected.back().at(quarn_wstring(L"PWD")).GetWStringValue());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CompletionModeTest, ::testing::ValuesIn(s_completionCases),
                         [](const ::testing::TestParamInfo<CompletionCase>& in_info) {
                             return std::string(in_info.param.m_name);
                         });

namespace {

class BrowseTest : public ConnectionFixture {};

}

TEST_F(BrowseTest, InvalidAttributeCutsToTheDataSource) {
    NextScript().m_required = {"Role"};
    NextScript().m_invalidKey = "Bogus";
    Connection* connection = NewConnection();
    std::string result;
    EXPECT_EQ(SQL_NEED_DATA, Browse(connection, "DSN=Sales;Bogus=1;Extra=2", &result));
    EXPECT_EQ(std::vector<std::string>{"01S00"}, States(connection->GetDiagManager()));
    EXPECT_EQ("Role:Role=?;", result);
    const DSIConnSettingRequestMap& master = connection->GetSettings()->GetMasterSettings();
    EXPECT_EQ(0u, master.count(quarn_wstring(L"Extra")));
    EXPECT_EQ(0u, master.count(quarn_wstring(L"Bogus")));
    EXPECT_EQ(1u, master.count(quarn_wstring(L"Host")));
    EXPECT_EQ(3, StateOf(connection));
}

TEST_F(BrowseTest, AuthenticationFailureAsksAgain) {
    NextScript().m_required = {"UID", "PWD"};
    NextScript().m_connect = ConnectionScript::CONNECT_AUTH_FAILS;
    Connection* connection = NewConnection();
    std::string result;

    // A first call that connects and fails asks for the credentials again.
    EXPECT_EQ(SQL_NEED_DATA, Browse(connection, "DRIVER={Raziv};UID=u;PWD=p", &result));
    EXPECT_EQ(std::vector<std::string>{"28000"}, States(connection->GetDiagManager()));
    EXPECT_EQ("PWD:PWD=?;UID:UID=?;", result);
    EXPECT_EQ(3, StateOf(connection));

    // A later call restores what the previous call asked for.
    EXPECT_EQ(SQL_NEED_DATA, Browse(connection, "UID=u;PWD=wrong", &result));
    EXPECT_EQ(std::vector<std::string>{"28000"}, States(connection->GetDiagManager()));
    EXPECT_EQ("PWD:PWD=?;UID:UID=?;", result);
    EXPECT_EQ(3, StateOf(connection));

    // Pairs nobody asked for are refused; the sequence goes on.
    EXPECT_EQ(SQL_ERROR, Browse(connection, "UID=u;PWD=p;Other=1"));
    EXPECT_EQ(std::vector<std::string>{"HY000"}, States(connection->GetDiagManager()));
    EXPECT_EQ(3, StateOf(connection));

    Scripted(connection).m_script.m_connect = ConnectionScript::CONNECT_OK;
    EXPECT_EQ(SQL_SUCCESS, Browse(connection, "UID=u;PWD=right", &result));
    EXPECT_EQ(4, StateOf(connection));
    EXPECT_EQ(quarn_wstring(L"right"),
              Scripted(connection).m_connected.back().at(quarn_wstring(L"PWD")).GetWStringValue());
    EXPECT_EQ(std::string::npos, result.find("wrong"));
}

TEST_F(BrowseTest, ConnectThatPostsAnErrorFailsEvenWhenItsStringWasCut) {
    NextScript().m_required = {"Role"};
    Connection* connection = NewConnection();
    ASSERT_EQ(SQL_NEED_DATA, Browse(connection, "DRIVER={Raziv}"));
    Scripted(connection).m_script.m_connect = ConnectionScript::CONNECT_POSTS_ERROR;
    std::vector<SQLWCHAR> text = W("Role=r");
    SQLWCHAR buffer[4] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_ERROR, connection->SQLBrowseConnectW(text.data(), SQL_NTS, buffer, 4, &length));
    EXPECT_EQ(std::vector<std::string>{"08001"}, States(connection->GetDiagManager()));
    EXPECT_EQ(3, StateOf(connection));
}

namespace {

// Text in the driver manager's wide encoding, 2 or 4 bytes a character.
std::vector<unsigned char> Wide(const std::string& in_text, int in_width)
{
    std::vector<unsigned char> bytes((in_text.size() + 1) * in_width, 0);
    for (std::size_t i = 0; i < in_text.size(); ++i)
        bytes[i * in_width] = static_cast<unsigned char>(in_text[i]);
    return bytes;
}

std::string FromWide(const unsigned char* in_bytes, std::size_t in_units, int in_width)
{
    std::string text;
    for (std::size_t i = 0; i < in_units && in_bytes[i * in_width]; ++i)
        text += static_cast<char>(in_bytes[i * in_width]);
    return text;
}

enum CallKind { DRIVER_CONNECT, FIRST_BROWSE, LATER_BROWSE };

const char* const s_callNames[] = {"DriverConnect", "FirstBrowse", "LaterBrowse"};

class OutputBufferTest : public ConnectionFixture,
                         public ::testing::WithParamInterface<std::tuple<int, bool, CallKind>> {
protected:
    void SetUp() override
    {
        m_width = std::get<0>(GetParam());
        m_encoding = (2 == m_width) ? "UTF-16" : "UTF-32";
        ConnectionFixture::SetUp();
        NextScript().m_required = {"Role"};
    }

    // One call whose output buffer holds in_units characters (exactly that many, so that a
    // write past it is caught).
    SQLRETURN RunCall(Connection* in_connection, CallKind in_call, const std::string& in_text,
                   SQLSMALLINT in_units, std::string& out_text, SQLSMALLINT& out_length)
    {
        std::vector<unsigned char> text = Wide(in_text, m_width);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[in_units * m_width]);
        std::memset(buffer.get(), 0x7f, in_units * m_width);
        SQLWCHAR* input = reinterpret_cast<SQLWCHAR*>(text.data());
        SQLWCHAR* output = reinterpret_cast<SQLWCHAR*>(buffer.get());
        const SQLRETURN rc =
            (DRIVER_CONNECT == in_call)
                ? in_connection->SQLDriverConnectW(nullptr, input, SQL_NTS, output, in_units,
                                                   &out_length, SQL_DRIVER_NOPROMPT)
                : in_connection->SQLBrowseConnectW(input, SQL_NTS, output, in_units,
                                                   &out_length);
        out_text = (0 == in_units) ? std::string() : FromWide(buffer.get(), in_units, m_width);
        if (0 < in_units)
        {
            EXPECT_LT(out_text.size(), static_cast<std::size_t>(in_units))
                << "terminated within the buffer";
        }
        return rc;
    }

    int m_width = 2;
};

}

TEST_P(OutputBufferTest, TooSmallIsCutAndReportedWithItsFullLength) {
    const bool isZero = std::get<1>(GetParam());
    const CallKind call = std::get<2>(GetParam());
    const std::string complete = "DRIVER={Raziv};Role=r;UID=u";

    // The full output first, on a connection of its own.
    std::string full;
    SQLSMALLINT fullLength = 0;
    Connection* probe = NewConnection();
    ASSERT_EQ(SQL_SUCCESS, RunCall(probe, DRIVER_CONNECT, complete, 200, full, fullLength));
    ASSERT_EQ(static_cast<SQLSMALLINT>(full.size()), fullLength);

    Connection* connection = NewConnection();
    if (LATER_BROWSE == call)
    {
        std::string asked;
        SQLSMALLINT askedLength = 0;
        ASSERT_EQ(SQL_NEED_DATA, RunCall(connection, FIRST_BROWSE, "DRIVER={Raziv};UID=u", 200,
                                      asked, askedLength));
    }
    const SQLSMALLINT units = isZero ? 0 : fullLength;
    std::string text;
    SQLSMALLINT length = 0;
    const std::string input = (LATER_BROWSE == call) ? "Role=r" : complete;
    const SQLRETURN rc = RunCall(connection, call, input, units, text, length);

    EXPECT_EQ(fullLength, length);
    if (!isZero)
    {
        EXPECT_EQ(full.substr(0, full.size() - 1), text);
    }
    if (FIRST_BROWSE == call)
    {
        // Complete but cut: nothing is connected until the application has the whole string.
        EXPECT_EQ(SQL_NEED_DATA, rc);
        EXPECT_TRUE(Scripted(connection).m_connected.empty());
        EXPECT_EQ(3, StateOf(connection));
        std::string rest;
        SQLSMALLINT restLength = 0;
        EXPECT_EQ(SQL_SUCCESS, RunCall(connection, LATER_BROWSE, "", 200, rest, restLength));
        EXPECT_EQ(full, rest);
    }
    else
    {
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, rc);
        EXPECT_EQ(1u, Scripted(connection).m_connected.size());
    }
    EXPECT_EQ(4, StateOf(connection));
    if (2 == m_width && (FIRST_BROWSE != call))
    {
        EXPECT_EQ(std::vector<std::string>{"01004"}, States(connection->GetDiagManager()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, OutputBufferTest,
    ::testing::Combine(::testing::Values(2, 4), ::testing::Bool(),
                       ::testing::Values(DRIVER_CONNECT, FIRST_BROWSE, LATER_BROWSE)),
    [](const ::testing::TestParamInfo<std::tuple<int, bool, CallKind>>& in_info) {
        return std::string("Width") + std::to_string(std::get<0>(in_info.param)) +
               (std::get<1>(in_info.param) ? "_Zero_" : "_OneShort_") +
               s_callNames[std::get<2>(in_info.param)];
    });
