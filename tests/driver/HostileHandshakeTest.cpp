// A peer that answers the handshake without a verdict, or refuses it: the connect fails at once
// with the state the answer calls for, and never lets a query through.
#include "ExportsTestSupport.h"

#include "GeneralRPC.pb.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"
#include "testserver/FrameCodec.h"
#include "testserver/HandshakeReply.h"
#include "testserver/RequestContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Quarn {
namespace HostileHandshake {

using DriverTest::ExportsTest;
using DriverTest::ReadFirstRecord;
using DriverTest::StateAndText;
using DriverTest::StateOf;
namespace ts = Raziv::TestServer;

class HostileHandshakeTest : public ExportsTest {
protected:
    // Answers every handshake with a frame of in_mode and in_rpcType whose body is in_body.
    void Answer(int32_t in_mode, int32_t in_rpcType, const exec::user::BitToUserHandshake& in_body)
    {
        m_server.setHandler(exec::user::HANDSHAKE, [=](ts::RequestContext& io_context) {
            io_context.reply(in_mode, in_rpcType, in_body);
        });
    }
};

TEST_F(HostileHandshakeTest, AnAnswerWithoutAVerdictFailsTheConnect)
{
    exec::user::BitToUserHandshake empty;
    exec::user::BitToUserHandshake refused;
    refused.set_status(exec::user::AUTH_FAILED);
    refused.set_errormessage("wrong password");
    struct Case
    {
        const char* m_name;
        std::int32_t m_mode;
        const exec::user::BitToUserHandshake& m_body;
        const char* m_state;
    };
    const Case cases[] = {
        {"empty answer", exec::rpc::RESPONSE, empty, "08001"},
        {"ping in its place", exec::rpc::PING, empty, "08001"},
        {"pong in its place", exec::rpc::PONG, empty, "08001"},
        {"authentication refused", exec::rpc::RESPONSE, refused, "28000"},
    };
    m_server.start();
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        Answer(test.m_mode, exec::user::HANDSHAKE, test.m_body);
        AllocateConnection();
        // A refusal comes at once; a connect that waited for more would end with HYT00.
        std::string keys = ConnectionString() + ";UID=alice;PWD=wrong;"
                                                "AdvancedProperties={HandshakeTimeout=30}";
        keys.replace(keys.find("No Authentication"), 17, "Plain");
        EXPECT_EQ(SQL_ERROR,
                  ODBC(SQLDriverConnect)(m_dbc, nullptr,
                                         reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())),
                                         SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
        EXPECT_EQ(test.m_state, StateOf(SQL_HANDLE_DBC, m_dbc));
        // Not connected: no statement can be made.
        SQLHSTMT stmt = nullptr;
        EXPECT_EQ(SQL_ERROR, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &stmt));
        FreeHandles();
    }
}

// A plain server refuses the handshake with an error frame whose length (20 to 23 reads as a
// TLS record's content type) is its first byte: the refusal is the server's own, over the one
// connection, and no TLS is tried on a second one.
TEST_F(HostileHandshakeTest, ARefusalFrameOfAnyLengthFailsOverOneConnection)
{
    m_server.start();
    for (std::uint32_t length = 19; length <= 24; ++length)
    {
        SCOPED_TRACE(length);
        m_server.setHandler(exec::user::HANDSHAKE, [length](ts::RequestContext& io_context) {
            // The refusal's text is padded until the frame has the length asked for.
            for (std::string text = "no"; text.size() < 64; text += '!')
            {
                exec::shared::RazivPBError error;
                error.set_message(text);
                const std::string frame = ts::encodeFrame(
                    ts::makeFrame(exec::rpc::RESPONSE_FAILURE, exec::user::HANDSHAKE,
                                  io_context.request().coordinationId, error));
                if (frame.size() == length + 1)
                {
                    io_context.sendBytes(frame);
                    return;
                }
            }
            ADD_FAILURE() << "no refusal of " << length << " bytes";
        });
        const std::size_t before = m_server.connectionCount();
        AllocateConnection();
        const std::string keys = ConnectionString() + ";AdvancedProperties={HandshakeTimeout=30}";
        EXPECT_EQ(SQL_ERROR,
                  ODBC(SQLDriverConnect)(m_dbc, nullptr,
                                         reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())),
                                         SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
        StateAndText record;
        ASSERT_NO_FATAL_FAILURE(ReadFirstRecord(SQL_HANDLE_DBC, m_dbc, record));
        EXPECT_EQ("08001", record.m_state);
        const std::string& message = record.m_text;
        EXPECT_NE(std::string::npos, message.find("no!")) << message;
        EXPECT_EQ(std::string::npos, message.find("TLS")) << message;
        EXPECT_EQ(before + 1, m_server.connectionCount());
        FreeHandles();
    }
}

}
}
