// The narrow connect tasks with connection handles from the driver object: the completed or
// browse string converted back, its length, truncation, and refused buffer lengths.
#include "TaskHandleFixture.h"

#include "CInterface/ConnectionControlTasks.h"

#include <algorithm>
#include <cstring>

using namespace TaskHandleTest;

namespace {

// Connects through the narrow driver-connect and browse-connect tasks and checks the returned
// string, its length, the diagnostic states and the bytes behind the buffer. Each attempt needs a
// new connection from NewConnectionNeeding, which also makes it the one whose states OtherStates
// reads. The truncation tests first fetch the whole string into a large buffer, then repeat the
// call on another connection with a small one and compare the two. Buffers are filled with '#' so
// that a stray write can be seen.
class ConnectTaskTest : public TaskHandleFixture {
protected:
    // A new connection that needs in_required before it connects; its handle.
    SQLHANDLE NewConnectionNeeding(std::vector<std::string> in_required)
    {
        // The script is for the next connection, so it has to be filled in before NewConnection is
        // called.
        Quarn::ODBCTest::NextScript().m_required = std::move(in_required);
        m_other = NewConnection();
        // The handle is the last one in the list, so no other connection may be added between the
        // creation and this line.
        return m_connections.back();
    }

    // Covers the latest connection only; read the states before asking for the next connection.
    std::vector<std::string> OtherStates() { return States(m_other->GetDiagManager()); }

    // Null until NewConnectionNeeding is first called, and replaced by each further call. This
    // class does not delete it.
    Connection* m_other = nullptr;
};

}

TEST_F(ConnectTaskTest, DriverConnectOutputAndTruncation)
{
    std::vector<SQLCHAR> in = Narrow("DRIVER={Test};UID=someone;");
    // The whole completed string first, then cut to ten bytes.
    SQLHANDLE whole = NewConnectionNeeding({});
    SQLCHAR full[256] = {};
    SQLSMALLINT fullLength = 0;
    SQLDriverConnectTask<false>::TaskParameters all{
        nullptr, in.data(), SQL_NTS, full, 256, &fullLength, SQL_DRIVER_NOPROMPT};
    ASSERT_EQ(SQL_SUCCESS, DoTask<SQLDriverConnectTask<false>>("SQLDriverConnect", whole, all));
    const std::string completed(reinterpret_cast<char*>(full));
    // The reported length leaves out the terminator.
    ASSERT_EQ(static_cast<std::size_t>(fullLength), completed.size());
    // If the string were shorter than ten bytes, the second connect would not truncate and the
    // test would prove nothing.
    ASSERT_LT(10u, completed.size());

    SQLHANDLE cut = NewConnectionNeeding({});
    // The array is larger than the ten bytes announced below, so an overrun lands on a '#' that
    // can be checked.
    SQLCHAR buffer[16];
    std::memset(buffer, '#', sizeof(buffer));
    SQLSMALLINT length = 0;
    SQLDriverConnectTask<false>::TaskParameters ten{
        nullptr, in.data(), SQL_NTS, buffer, 10, &length, SQL_DRIVER_NOPROMPT};
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              DoTask<SQLDriverConnectTask<false>>("SQLDriverConnect", cut, ten));
    // Ten bytes hold nine characters and the terminator at index 9; index 10 is the first byte
    // that must stay untouched.
    EXPECT_EQ(completed.substr(0, 9), std::string(reinterpret_cast<char*>(buffer)));
    EXPECT_EQ('#', buffer[10]);
    // The length is that of the whole string, not of the part that fitted, so an application can
    // tell how large a buffer it needs.
    EXPECT_EQ(fullLength, length);
    const std::vector<std::string> states = OtherStates();
    ASSERT_FALSE(states.empty());
    for (const std::string& state : states)
        EXPECT_EQ("01004", state);
}

TEST_F(ConnectTaskTest, DriverConnectMultibyteLengthIsWholeInBytes)
{
    // Two bytes per letter of the user name: the completed string's narrow length exceeds its
    // wide one, and small buffers are too small for the wide text as well.
    const std::string uid = "\xc3\xa9t\xc3\xa9\xc3\xa0\xc3\xbc\xc3\xb6\xc3\xa8\xc3\xa7";
    // The user name has 8 letters in 15 bytes, since all but the t take two. A length counted in
    // wide characters would therefore come out at least 7 too small.
    std::vector<SQLCHAR> in = Narrow("DRIVER={Test};UID=" + uid + ";");
    SQLHANDLE whole = NewConnectionNeeding({});
    std::vector<SQLCHAR> full(512, 0);
    SQLSMALLINT fullLength = 0;
    SQLDriverConnectTask<false>::TaskParameters all{
        nullptr, in.data(), SQL_NTS, full.data(), 512, &fullLength, SQL_DRIVER_NOPROMPT};
    ASSERT_EQ(SQL_SUCCESS, DoTask<SQLDriverConnectTask<false>>("SQLDriverConnect", whole, all));
    const std::string completed(reinterpret_cast<char*>(full.data()));
    // The name must survive the way to wide text and back, or the lengths below would not test
    // multibyte text.
    ASSERT_NE(std::string::npos, completed.find(uid));
    ASSERT_EQ(static_cast<SQLSMALLINT>(completed.size()), fullLength);
    const SQLSMALLINT bytes = fullLength;

    // Exact, one byte short (which cuts a two-byte letter or not), one byte, nothing.
    for (SQLSMALLINT bufferLength : {SQLSMALLINT(bytes + 1), bytes, SQLSMALLINT(1), SQLSMALLINT(0)})
    {
        SCOPED_TRACE(bufferLength);
        SQLHANDLE handle = NewConnectionNeeding({});
        // The largest length tried is bytes + 1, so one more element is needed for the check at
        // buffer[bufferLength].
        std::vector<SQLCHAR> buffer(bytes + 2, '#');
        SQLSMALLINT length = 0;
        SQLDriverConnectTask<false>::TaskParameters connect{
            nullptr, in.data(), SQL_NTS, buffer.data(), bufferLength, &length,
            SQL_DRIVER_NOPROMPT};
        // The terminator needs a byte too: a buffer of exactly bytes is already one short.
        const bool cut = bufferLength <= bytes;
        EXPECT_EQ(cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS,
                  DoTask<SQLDriverConnectTask<false>>("SQLDriverConnect", handle, connect));
        // The full length is reported in each round, even when the buffer length is 0 and no text
        // is returned.
        EXPECT_EQ(bytes, length);
        EXPECT_EQ('#', buffer[bufferLength]) << "written past the buffer";
        // With length 0 not even a terminator is written, so the buffer must not be read as a
        // string.
        if (0 < bufferLength)
        {
            const std::string kept(reinterpret_cast<char*>(buffer.data()));
            // The kept text may be shorter than the room for it, because a two-byte letter that
            // does not fit whole may be left out. With length 1 it is empty.
            EXPECT_LE(kept.size(), static_cast<std::size_t>(bufferLength - 1));
            EXPECT_EQ(completed.substr(0, kept.size()), kept);
        }
        EXPECT_EQ(cut ? std::vector<std::string>{"01004"} : std::vector<std::string>{},
                  OtherStates());
    }
}

TEST_F(ConnectTaskTest, NegativeBufferLengthsRefused)
{
    std::vector<SQLCHAR> in = Narrow("DRIVER={Test};");
    SQLCHAR buffer[16];
    std::memset(buffer, '#', sizeof(buffer));
    // A value to recognise: it must still be 5 after each refused call.
    SQLSMALLINT length = 5;
    // Driver-connect with an input string, or with an output buffer; browse with an output
    // buffer. The connection is not called: it stays unconnected.
    struct Case {
        const char* m_what;
        bool m_isBrowse;
        bool m_hasInput;
        bool m_hasOutput;
    };
    // The first case has no output buffer at all: the negative length is refused all the same
    // because there is an input string.
    const Case cases[] = {
        {"driver-connect, input", false, true, false},
        {"driver-connect, output", false, false, true},
        {"browse, output", true, true, true},
        {"browse, output only", true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        // Nothing is required of this connection, so a missing attribute cannot be the reason for
        // the error.
        SQLHANDLE handle = NewConnectionNeeding({});
        SQLCHAR* input = c.m_hasInput ? in.data() : nullptr;
        SQLCHAR* output = c.m_hasOutput ? buffer : nullptr;
        SQLRETURN result;
        if (c.m_isBrowse)
        {
            SQLBrowseConnectTask<false>::TaskParameters browse{input, SQL_NTS, output, -1, &length};
            result = DoTask<SQLBrowseConnectTask<false>>("SQLBrowseConnect", handle, browse);
        }
        else
        {
            SQLDriverConnectTask<false>::TaskParameters connect{
                nullptr, input, SQL_NTS, output, -1, &length, SQL_DRIVER_NOPROMPT};
            result = DoTask<SQLDriverConnectTask<false>>("SQLDriverConnect", handle, connect);
        }
        EXPECT_EQ(SQL_ERROR, result);
        EXPECT_EQ(std::vector<std::string>{"HY090"}, OtherStates());
        EXPECT_FALSE(m_other->IsConnected());
        // The same buffer serves all cases and is never refilled, so a write in an earlier one
        // would show here too.
        EXPECT_EQ('#', buffer[0]);
        EXPECT_EQ(5, length);
    }
}

TEST_F(ConnectTaskTest, BrowseNeedDataConvertedAndCut)
{
    // The input has no PWD, so the browse cannot finish and has to ask for it.
    SQLHANDLE handle = NewConnectionNeeding({"PWD"});
    std::vector<SQLCHAR> in = Narrow("DRIVER={Test};");
    SQLCHAR whole[256] = {};
    SQLSMALLINT wholeLength = 0;
    SQLBrowseConnectTask<false>::TaskParameters first{in.data(), SQL_NTS, whole, 256, &wholeLength};
    ASSERT_EQ(SQL_NEED_DATA, DoTask<SQLBrowseConnectTask<false>>("SQLBrowseConnect", handle, first));
    const std::string needed(reinterpret_cast<char*>(whole));
    EXPECT_NE(std::string::npos, needed.find("PWD")) << needed;
    EXPECT_EQ(static_cast<std::size_t>(wholeLength), needed.size());

    // Another browse on a fresh connection, into four bytes: still SQL_NEED_DATA.
    SQLHANDLE again = NewConnectionNeeding({"PWD"});
    // Four of these eight bytes are announced to the task.
    SQLCHAR small[8];
    std::memset(small, '#', sizeof(small));
    SQLSMALLINT length = 0;
    SQLBrowseConnectTask<false>::TaskParameters cut{in.data(), SQL_NTS, small, 4, &length};
    // The return code does not tell of the truncation here; only the 01004 state and the length
    // do.
    EXPECT_EQ(SQL_NEED_DATA, DoTask<SQLBrowseConnectTask<false>>("SQLBrowseConnect", again, cut));
    // Four bytes leave room for three characters and the terminator.
    EXPECT_EQ(needed.substr(0, 3), std::string(reinterpret_cast<char*>(small)));
    EXPECT_EQ(wholeLength, length);
    const std::vector<std::string> states = OtherStates();
    // The state is searched for, not compared as a whole, so other records beside it do not fail
    // the test.
    EXPECT_NE(states.end(), std::find(states.begin(), states.end(), "01004"));
}
