// A peer that answers the handshake without a verdict: the connect fails at once with the
// state the answer calls for, and never lets a query through.
#include "ExportsTestSupport.h"

#include "GeneralRPC.pb.h"
#include "User.pb.h"
#include "testserver/HandshakeReply.h"
#include "testserver/RequestContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Quarn {
namespace HostileHandshake {

using DriverTest::ExportsTest;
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

}
}
