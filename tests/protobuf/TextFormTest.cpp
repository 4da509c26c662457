// The text form the client writes into its log for a message is protoc's own text form of the
// message's bytes: nested messages, repeated fields, enums and values the schema does not know.
// Neither it nor the names of missing required fields say anything through protobuf's log, whose
// handler is the application's, whatever the text fields hold.

#include "WireBytes.h"

#include "SchemaPool.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

std::vector<std::string> s_runtimeLines;

void KeepRuntimeLine(google::protobuf::LogLevel, const char*, int, const std::string& in_message)
{
    s_runtimeLines.push_back(in_message);
}

TEST(TextFormTest, ShowsTextThatIsNotUtf8EscapedAndLeavesProtobufsLogAlone)
{
    // A property whose key is no UTF-8 and whose required value is missing, in a message whose
    // own text is; and a query result whose error text is no UTF-8, nested two deep.
    exec::user::UserProperties properties;
    properties.add_properties()->set_key("bad\xFFkey");
    exec::user::Property* whole = properties.add_properties();
    whole->set_key("k");
    whole->set_value("\xC3\xA9");
    exec::shared::QueryResult result;
    result.add_error()->mutable_exception()->set_message("\xC0\xAF");

    s_runtimeLines.clear();
    google::protobuf::LogHandler* const previous = google::protobuf::SetLogHandler(&KeepRuntimeLine);
    const std::string propertiesText = Raziv::textForm(properties);
    const std::string missing = Raziv::missingFields(properties);
    const std::string resultText = Raziv::textForm(result);
    google::protobuf::SetLogHandler(previous);

    EXPECT_EQ(std::vector<std::string>(), s_runtimeLines);
    EXPECT_EQ("properties {\n  key: \"bad\\377key\"\n}\nproperties {\n  key: \"k\"\n"
              "  value: \"\\303\\251\"\n}\n",
              propertiesText);
    EXPECT_EQ("properties[0].value", missing);
    EXPECT_EQ("error {\n  exception {\n    message: \"\\300\\257\"\n  }\n}\n", resultText);
}

} // namespace
} // namespace RazivProtocolTest
