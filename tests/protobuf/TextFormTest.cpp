// The text form the client writes into its log for a message is protoc's own text form of the
// message's bytes: nested messages, repeated fields, enums and values the schema does not know.

#include "WireBytes.h"

#include "SchemaPool.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

#include <gtest/gtest.h>

namespace RazivProtocolTest {
namespace {

TEST(TextFormTest, IsProtocsTextOfTheBytes)
{
    exec::shared::QueryResult result;
    result.set_query_state(exec::shared::QueryResult_QueryState_FAILED);
    result.mutable_query_id()->set_part1(-7);
    result.mutable_query_id()->set_part2(0x123456789);
    exec::shared::RazivPBError* error = result.add_error();
    error->set_error_id("e-1");
    error->set_message("line one\nline \"two\" \xC3\xA9");
    error->mutable_exception()->mutable_cause()->set_message("inner");
    result.add_error()->set_error_type(exec::shared::RazivPBError_ErrorType_RESOURCE);

    exec::user::BitToUserHandshake handshake;
    handshake.add_authenticationmechanisms("PLAIN");
    handshake.add_supported_methods(exec::user::GET_CATALOGS);
    // A status and a method the schema does not know are kept as unknown fields.
    const Bytes unknown = Wire({0x18, 0x63, 0x40, 0x7F});
    ASSERT_TRUE(handshake.MergeFromString(unknown));

    exec::user::RunQuery empty;

    for (const google::protobuf::MessageLite* message :
         std::initializer_list<const google::protobuf::MessageLite*>{&result, &handshake, &empty})
    {
        const Bytes bytes = Encode(*message);
        EXPECT_EQ(ProtocDecode(DescriptionOf(*message), bytes), Raziv::textForm(*message))
            << message->GetTypeName();
    }
}

} // namespace
} // namespace RazivProtocolTest
