// Every message is encoded to the exact bytes a Razivnode expects, and those bytes decode back to
// an equal message. Where a text form is given, protoc encodes it to the same bytes.

#include "WireBytes.h"

#include "BitControl.pb.h"
#include "BitData.pb.h"
#include "Coordination.pb.h"
#include "ExecutionProtos.pb.h"
#include "GeneralRPC.pb.h"
#include "Types.pb.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using google::protobuf::MessageLite;
using google::protobuf::util::MessageDifferencer;

namespace RazivProtocolTest {
namespace {

// One row of the table that drives both test suites below. The encode and decode test uses the
// builder and the expected bytes of each row, while the protoc test takes just the rows whose text
// is not null and checks that text against the same bytes. A wrong byte in a row with text
// therefore fails in both suites.
struct GoldenCase
{
    const char* m_name;
    // Makes a new message on each call, so no test sees changes another made. The return type is
    // the common base MessageLite, which lets one array hold rows for unrelated message types.
    std::function<std::unique_ptr<MessageLite>()> m_build;
    Bytes m_wire;
    // Text form for the protoc cross-check, or null.
    const char* m_text;
};

// GoogleTest prints a parameter with this operator when it finds one in the type's namespace.
// Without it, a failure would show the raw bytes of the struct instead of the case name.
std::ostream& operator<<(std::ostream& io_out, const GoldenCase& in_case)
{
    return io_out << in_case.m_name;
}

// Turns a filler into a factory for T. T has to be named at each call, because it cannot be
// deduced from a lambda that is only convertible to std::function. Naming it also fixes what auto&
// means in the generic lambdas of the table.
template <typename T>
std::function<std::unique_ptr<MessageLite>()> Build(std::function<void(T&)> in_fill)
{
    // The filler is captured by value because the factory is stored in the table and runs long
    // after this call has returned; a reference to the parameter would dangle.
    return [in_fill]() {
        auto message = std::make_unique<T>();
        in_fill(*message);
        // The move hands the object over as a pointer to its base. Deleting it through that
        // pointer is well defined, since MessageLite has a virtual destructor.
        return std::unique_ptr<MessageLite>(std::move(message));
    };
}

// The client's handshake request with heartbeats on, complex types off, client name "c" and an
// empty application name.
void FillHandshake(exec::user::UserToBitHandshake& io_request)
{
    // Set out of field order on purpose: the encoding must not depend on it.
    io_request.set_sasl_support(exec::user::SASL_PRIVACY);
    // Creates the nested message inside the request, which keeps ownership, so the pointer must
    // not be deleted. Its fields add up to 3 + 8 + 2 + 2 + 2 + 2 = 19 bytes, the 0x13 after key
    // 0x42 in the expected bytes. Changing the name or the version text changes that length too.
    exec::user::RpcEndpointInfos* infos = io_request.mutable_client_infos();
    // Setting an empty string still marks the field as present, so it is written as 0x32 0x00.
    // Without this call those two bytes would be absent.
    infos->set_application("");
    infos->set_name("c");
    infos->set_version("1.19.0");
    infos->set_majorversion(1);
    infos->set_minorversion(19);
    infos->set_patchversion(0);
    io_request.set_support_timeout(true);
    // An explicit false is written as 0x30 0x00, not dropped as an unset field would be.
    io_request.set_support_complex_types(false);
    io_request.set_rpc_version(5);
    io_request.set_support_listening(true);
    io_request.set_channel(exec::shared::USER);
}

// Sets both fields whatever the pattern is, so an empty pattern still yields 0x0A 0x00. A filter
// filled here takes 5 bytes for an empty pattern and 6 for a one-character one, which are the
// lengths the request rows put in front of it.
void FillFilter(exec::user::LikeFilter* io_filter, const std::string& in_pattern)
{
    io_filter->set_pattern(in_pattern);
    // The C++ literal is a single backslash, the byte 0x5C. In a text form the same value needs
    // four backslashes in the source: C++ halves them to two, and the text format reads those two
    // as one.
    io_filter->set_escape("\\");
}

// The body of a filter only. A row that uses it puts the key of its own field and the length 0x06
// in front.
const Bytes PERCENT_FILTER = Wire({0x0A, 0x01, 0x25, 0x12, 0x01, 0x5C});
// Both fields are present and empty, which makes 4 bytes and so a length of 0x04. This is not the
// same as a filter whose fields were never set, which has no bytes at all.
const Bytes EMPTY_FILTER = Wire({0x0A, 0x00, 0x12, 0x00});
// A varint carries 7 bits in each byte, and a negative int32 or int64 is sign-extended to 64 bits
// first. That takes ten bytes: nine full ones with the continuation bit set, then 0x01 for the
// last bit. The constants above the table must stay above it, because objects in one source file
// are initialised in the order they are defined.
const Bytes MINUS_ONE = Repeat(0xFF, 9) + Wire({0x01});

// Bytes are listed by rising field number, whatever order the setters run in. A key is the field
// number times 8 plus the wire type: 0x08 is field 1 as a varint, 0x12 is field 2 with a length.
// The names become test names, so each must be unique and made of letters, digits or underscores.
const GoldenCase GOLDEN_CASES[] = {
    // Envelope.
    {"AckOk", Build<exec::rpc::Ack>([](auto& m) { m.set_ok(true); }), Wire({0x08, 0x01}),
     "ok: true"},
    {"AckFalseButPresent", Build<exec::rpc::Ack>([](auto& m) { m.set_ok(false); }),
     Wire({0x08, 0x00}), nullptr},
    {"AckNeverSet", Build<exec::rpc::Ack>([](auto&) {}), Bytes(), nullptr},
    {"RpcHeaderAllFields",
     Build<exec::rpc::RpcHeader>([](auto& m) {
         // The header carries the message type as its number, so ACK appears as 1 both in the
         // bytes and in the text form.
         m.set_rpc_type(exec::user::ACK);
         m.set_coordination_id(5);
         m.set_mode(exec::rpc::RESPONSE);
     }),
     Wire({0x08, 0x01, 0x10, 0x05, 0x18, 0x01}), "mode: RESPONSE coordination_id: 5 rpc_type: 1"},
    {"RpcHeaderNegativeCoordinationId",
     Build<exec::rpc::RpcHeader>([](auto& m) { m.set_coordination_id(-1); }),
     Wire({0x10}) + MINUS_ONE, "coordination_id: -1"},
    {"CompleteRpcMessage",
     Build<exec::rpc::CompleteRpcMessage>([](auto& m) {
         // REQUEST has the value 0 and is still written, as 0x08 0x00, because it was set. That
         // makes the header 6 bytes long.
         m.mutable_header()->set_mode(exec::rpc::REQUEST);
         m.mutable_header()->set_coordination_id(3);
         m.mutable_header()->set_rpc_type(exec::user::QUERY_DATA);
         // The body is a plain byte field: its two bytes are copied unchanged behind key 0x12 and
         // length 2, even though they look like an encoded message themselves.
         m.set_protobuf_body(Wire({0x10, 0x02}));
         m.set_raw_body(Wire({0xAA, 0xBB}));
     }),
     Wire({0x0A, 0x06, 0x08, 0x00, 0x10, 0x03, 0x18, 0x06, 0x12, 0x02, 0x10, 0x02, 0x1A, 0x02, 0xAA,
           0xBB}),
     nullptr},

    // Razivnode records.
    {"ServiceInstanceWithEndpoint",
     Build<exec::RazivServiceInstance>([](auto& m) {
         m.mutable_endpoint()->set_address("node1");
         // 300 does not fit in 7 bits. It is 2 * 128 + 44, so the low part 44 goes first with the
         // continuation bit, as 0xAC, and 0x02 follows. The endpoint is then 7 + 3 = 10 bytes
         // long, the 0x0A after key 0x1A.
         m.mutable_endpoint()->set_user_port(300);
     }),
     Wire({0x1A, 0x0A, 0x0A, 0x05, 'n', 'o', 'd', 'e', '1', 0x10, 0xAC, 0x02}),
     "endpoint { address: \"node1\" user_port: 300 }"},
    {"RolesSqlQueryOff", Build<exec::Roles>([](auto& m) { m.set_sql_query(false); }),
     Wire({0x08, 0x00}), nullptr},
    {"RolesSqlQueryOnExplicitly", Build<exec::Roles>([](auto& m) { m.set_sql_query(true); }),
     Wire({0x08, 0x01}), nullptr},

    // Value types.
    {"MajorTypeVarchar",
     Build<common::MajorType>([](auto& m) {
         m.set_mode(common::DM_OPTIONAL);
         m.set_minor_type(common::VARCHAR);
     }),
     Wire({0x08, 0x18, 0x10, 0x00}), "minor_type: VARCHAR mode: DM_OPTIONAL"},
    {"MajorTypeSubTypesUnpacked",
     Build<common::MajorType>([](auto& m) {
         // This repeated field is not packed: key 0x38 comes before each element, with no overall
         // length.
         m.add_sub_type(common::VARCHAR);
         m.add_sub_type(common::INT);
     }),
     Wire({0x38, 0x18, 0x38, 0x05}), "sub_type: [VARCHAR, INT]"},

    // Shared messages.
    {"QueryIdNegativeHalf",
     Build<exec::shared::QueryId>([](auto& m) {
         m.set_part2(1);
         // The halves are fixed 64-bit fields (wire type 1), so -1 is eight 0xFF bytes and not the
         // ten of MINUS_ONE. The 1 in the other half is little-endian: 0x01 first, then seven
         // zeros.
         m.set_part1(-1);
     }),
     Wire({0x09}) + Repeat(0xFF, 8) + Wire({0x11, 0x01}) + Repeat(0x00, 7),
     "part1: -1 part2: 1"},
    {"QueryIdZeroHalvesStillEighteenBytes",
     Build<exec::shared::QueryId>([](auto& m) {
         // A fixed field has the same width for each value, so two zero halves take 2 * (1 + 8) =
         // 18 bytes.
         m.set_part1(0);
         m.set_part2(0);
     }),
     Wire({0x09}) + Repeat(0x00, 8) + Wire({0x11}) + Repeat(0x00, 8), nullptr},
    {"SaslFirstMessageWithEmptyData",
     Build<exec::shared::SaslMessage>([](auto& m) {
         m.set_mechanism("PLAIN");
         m.set_data("", 0);
         m.set_status(exec::shared::SASL_START);
     }),
     Wire({0x0A, 0x05, 'P', 'L', 'A', 'I', 'N', 0x12, 0x00, 0x18, 0x01}),
     "mechanism: \"PLAIN\" data: \"\" status: SASL_START"},
    {"SaslDataNotText",
     Build<exec::shared::SaslMessage>([](auto& m) {
         // The explicit length is needed because the second byte is zero. Taken as a C string, the
         // data would end after 0xFF.
         m.set_data("\xFF\x00", 2);
         m.set_status(exec::shared::SASL_IN_PROGRESS);
     }),
     Wire({0x12, 0x02, 0xFF, 0x00, 0x18, 0x02}), nullptr},
    {"UserCredentials",
     Build<exec::shared::UserCredentials>([](auto& m) { m.set_user_name("u"); }),
     Wire({0x0A, 0x01, 'u'}), nullptr},
    {"SerializedFieldWithChildren",
     Build<exec::shared::SerializedField>([](auto& m) {
         m.set_buffer_length(16);
         // Each call appends a child and returns it, and the children keep that order. They come
         // before the buffer length in the bytes, although it is set first, because their field
         // number is 3 and its number is 7.
         m.add_child()->set_value_count(1);
         m.add_child()->set_value_count(2);
     }),
     Wire({0x1A, 0x02, 0x20, 0x01, 0x1A, 0x02, 0x20, 0x02, 0x38, 0x10}),
     "child { value_count: 1 } child { value_count: 2 } buffer_length: 16"},
    {"NodeStatusNegativeValues",
     Build<exec::shared::NodeStatus>([](auto& m) {
         m.set_memory_footprint(-1);
         m.set_node_id(-1);
     }),
     Wire({0x08}) + MINUS_ONE + Wire({0x10}) + MINUS_ONE, nullptr},
    {"QueryResultFailedWithErrors",
     Build<exec::shared::QueryResult>([](auto& m) {
         m.set_query_state(exec::shared::QueryResult_QueryState_FAILED);
         m.add_error()->set_message("x");
         // Adding an element without setting anything in it still counts: it is written as 0x1A
         // 0x00 and must survive decoding as a second, empty error.
         m.add_error();
     }),
     Wire({0x08, 0x04, 0x1A, 0x03, 0x22, 0x01, 'x', 0x1A, 0x00}), nullptr},

    // Profiles.
    {"QueryInfoUserDashExplicitly",
     Build<exec::shared::QueryInfo>([](auto& m) { m.set_user("-"); }), Wire({0x22, 0x01, 0x2D}),
     nullptr},
    {"QueryProfileTypeSqlExplicitly",
     Build<exec::shared::QueryProfile>([](auto& m) { m.set_type(exec::shared::SQL); }),
     Wire({0x10, 0x01}), nullptr},
    {"QueryProfileTwoByteKeys",
     Build<exec::shared::QueryProfile>([](auto& m) {
         // From field number 16 on, a key no longer fits in one byte. This is field 23: 23 * 8 =
         // 184, written as 0xB8 0x01, followed by the value 7.
         m.set_autolimit(7);
         // A double is eight little-endian bytes. 1.5 is 0x3FF8000000000000, so the six zero bytes
         // come first and 0xF8 0x3F last.
         m.set_total_cost(1.5);
         m.set_error_node("n");
         m.add_fragment_profile()->set_major_fragment_id(2);
     }),
     Wire({0x5A, 0x02, 0x08, 0x02, 0x82, 0x01, 0x01, 'n', 0xA1, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
           0x00, 0xF8, 0x3F, 0xB8, 0x01, 0x07}),
     "fragment_profile { major_fragment_id: 2 } error_node: \"n\" total_cost: 1.5 autoLimit: 7"},
    {"MetricValueNegativeInt32",
     Build<exec::shared::MetricValue>([](auto& m) { m.set_metric_id(-1); }),
     Wire({0x08}) + MINUS_ONE, nullptr},
    {"JarKeepsEmptyAndDuplicateSignatures",
     Build<exec::shared::Jar>([](auto& m) {
         // Repeated strings are a list, not a set: the empty entry and both equal ones are each
         // written, in the order they were added.
         m.add_function_signature("");
         m.add_function_signature("f");
         m.add_function_signature("f");
     }),
     Wire({0x12, 0x00, 0x12, 0x01, 'f', 0x12, 0x01, 'f'}), nullptr},

    // Fragment handles and the data channel.
    {"FragmentHandleExplicitZero",
     Build<exec::bit::FragmentHandle>([](auto& m) {
         m.set_minor_fragment_id(0);
         m.set_major_fragment_id(1);
     }),
     Wire({0x10, 0x01, 0x18, 0x00}), nullptr},
    {"FragmentHandleNegativeMinor",
     Build<exec::bit::FragmentHandle>([](auto& m) { m.set_minor_fragment_id(-1); }),
     Wire({0x18}) + MINUS_ONE, nullptr},
    {"FragmentHandleParentOnly",
     Build<exec::bit::FragmentHandle>([](auto& m) { m.mutable_parent_query_id()->set_part1(1); }),
     Wire({0x22, 0x09, 0x09, 0x01}) + Repeat(0x00, 7), nullptr},
    {"ServerPreparedStatementStateEmptyText",
     Build<exec::bit::ServerPreparedStatementState>([](auto& m) { m.set_sql_query(""); }),
     Wire({0x0A, 0x00}), nullptr},
    {"BitClientHandshakeControlChannel",
     Build<exec::bit::data::BitClientHandshake>([](auto& m) {
         // BIT_CONTROL is the value 0, so this row shows that a channel set to it is still sent.
         m.set_channel(exec::shared::BIT_CONTROL);
     }),
     Wire({0x10, 0x00}), nullptr},
    {"FragmentRecordBatchUnpackedIds",
     Build<exec::bit::data::FragmentRecordBatch>([](auto& m) {
         m.set_islastbatch(true);
         m.set_sending_major_fragment_id(4);
         // Not packed, so each id has its own key 0x18. The collector rows below hold the packed
         // form of a similar list.
         m.add_receiving_minor_fragment_id(1);
         m.add_receiving_minor_fragment_id(2);
         m.set_receiving_major_fragment_id(3);
     }),
     Wire({0x10, 0x03, 0x18, 0x01, 0x18, 0x02, 0x20, 0x04, 0x38, 0x01}),
     "receiving_major_fragment_id: 3 receiving_minor_fragment_id: [1, 2] "
     "sending_major_fragment_id: 4 isLastBatch: true"},
    {"RuntimeFilterProbeFieldsAndNegativeId",
     Build<exec::bit::data::RuntimeFilterBDef>([](auto& m) {
         m.set_rf_identifier(-1);
         m.add_probe_fields("");
         m.add_probe_fields("a");
     }),
     Wire({0x32, 0x00, 0x32, 0x01, 'a', 0x40}) + MINUS_ONE, nullptr},
    {"AckWithCreditZero",
     Build<exec::bit::data::AckWithCredit>([](auto& m) { m.set_allowed_credit(0); }),
     Wire({0x08, 0x00}), nullptr},

    // Control channel.
    {"CollectorPacked",
     Build<exec::bit::control::Collector>([](auto& m) {
         // Packed: one key 0x12, the length 3 in bytes, then the bare values. The length counts
         // bytes, not elements, so the single -1 of the next row has length 0x0A.
         m.add_incoming_minor_fragment(1);
         m.add_incoming_minor_fragment(2);
         m.add_incoming_minor_fragment(3);
     }),
     Wire({0x12, 0x03, 0x01, 0x02, 0x03}), "incoming_minor_fragment: [1, 2, 3]"},
    {"CollectorPackedNegative",
     Build<exec::bit::control::Collector>([](auto& m) { m.add_incoming_minor_fragment(-1); }),
     Wire({0x12, 0x0A}) + MINUS_ONE, nullptr},
    {"PlanFragmentFloatCost",
     Build<exec::bit::control::PlanFragment>([](auto& m) { m.set_cpu_cost(1.0f); }),
     Wire({0x2D, 0x00, 0x00, 0x80, 0x3F}), "cpu_cost: 1"},

    // Handshake.
    {"Property", Build<exec::user::Property>([](auto& m) {
         m.set_value("b");
         m.set_key("a");
     }),
     Wire({0x0A, 0x01, 0x61, 0x12, 0x01, 0x62}), nullptr},
    {"UserProperties",
     Build<exec::user::UserProperties>([](auto& m) {
         exec::user::Property* property = m.add_properties();
         property->set_key("a");
         property->set_value("b");
     }),
     Wire({0x0A, 0x06, 0x0A, 0x01, 0x61, 0x12, 0x01, 0x62}), "properties { key: \"a\" value: \"b\" }"},
    {"HandshakeRequest", Build<exec::user::UserToBitHandshake>(FillHandshake),
     Wire({0x08, 0x02, 0x10, 0x01, 0x18, 0x05, 0x30, 0x00, 0x38, 0x01, 0x42, 0x13, 0x0A, 0x01, 0x63,
           0x12, 0x06, '1', '.', '1', '9', '.', '0', 0x18, 0x01, 0x20, 0x13, 0x28, 0x00, 0x32, 0x00,
           0x48, 0x02}),
     "channel: USER support_listening: true rpc_version: 5 support_complex_types: false "
     "support_timeout: true client_infos { name: \"c\" version: \"1.19.0\" majorVersion: 1 "
     "minorVersion: 19 patchVersion: 0 application: \"\" } sasl_support: SASL_PRIVACY"},
    {"HandshakeRequestWithUserAndProperty",
     Build<exec::user::UserToBitHandshake>([](auto& m) {
         m.set_channel(exec::shared::USER);
         // Two levels are created in one go, and the lengths nest: the property takes 6 + 3 = 9
         // bytes, and its wrapper adds a key and a length to make 11, the 0x0B after key 0x2A. The
         // credentials are set last but come first, as field 4 before field 5.
         exec::user::Property* property = m.mutable_properties()->add_properties();
         property->set_key("user");
         property->set_value("u");
         m.mutable_credentials()->set_user_name("u");
     }),
     Wire({0x08, 0x02, 0x22, 0x03, 0x0A, 0x01, 'u', 0x2A, 0x0B, 0x0A, 0x09, 0x0A, 0x04, 'u', 's',
           'e', 'r', 0x12, 0x01, 'u'}),
     nullptr},
    {"EndpointInfosLargestMajorVersion",
     Build<exec::user::RpcEndpointInfos>([](auto& m) { m.set_majorversion(4294967295u); }),
     Wire({0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), "majorVersion: 4294967295"},
    {"HandshakeResponse",
     Build<exec::user::BitToUserHandshake>([](auto& m) {
         m.set_maxwrappedsize(-1);
         // The methods are not packed and stay in the order they were added: 0x40 0x08, then 0x40
         // 0x0E.
         m.add_supported_methods(exec::user::GET_SERVER_META);
         m.add_supported_methods(exec::user::GET_CATALOGS);
         m.add_authenticationmechanisms("plain");
         m.set_status(exec::user::AUTH_REQUIRED);
     }),
     Wire({0x18, 0x05, 0x3A, 0x05, 'p', 'l', 'a', 'i', 'n', 0x40, 0x08, 0x40, 0x0E, 0x50}) + MINUS_ONE,
     "status: AUTH_REQUIRED authenticationMechanisms: \"plain\" "
     "supported_methods: [GET_SERVER_META, GET_CATALOGS] maxWrappedSize: -1"},

    // Query submission.
    {"RunQueryText",
     Build<exec::user::RunQuery>([](auto& m) {
         m.set_plan("abc");
         m.set_type(exec::shared::SQL);
         m.set_results_mode(exec::user::STREAM_FULL);
     }),
     Wire({0x08, 0x01, 0x10, 0x01, 0x1A, 0x03, 0x61, 0x62, 0x63}),
     "results_mode: STREAM_FULL type: SQL plan: \"abc\""},
    {"RunQueryPrepared",
     Build<exec::user::RunQuery>([](auto& m) {
         exec::user::PreparedStatementHandle received;
         received.set_server_info(Wire({0x01, 0x02}));
         m.set_results_mode(exec::user::STREAM_FULL);
         m.set_type(exec::shared::PREPARED_STATEMENT);
         // The request takes ownership of the pointer and deletes it later, so it must be given a
         // heap object that nobody else frees. The local handle is therefore copied, and its
         // address is never passed.
         m.set_allocated_prepared_statement_handle(
             new exec::user::PreparedStatementHandle(received));
     }),
     Wire({0x08, 0x01, 0x10, 0x05, 0x2A, 0x04, 0x0A, 0x02, 0x01, 0x02}),
     "results_mode: STREAM_FULL type: PREPARED_STATEMENT "
     "prepared_statement_handle { server_info: \"\\001\\002\" }"},
    {"RunQueryEmptyText",
     Build<exec::user::RunQuery>([](auto& m) {
         m.set_results_mode(exec::user::STREAM_FULL);
         m.set_type(exec::shared::SQL);
         m.set_plan("");
     }),
     Wire({0x08, 0x01, 0x10, 0x01, 0x1A, 0x00}), nullptr},
    {"RunQueryNegativeAutolimit",
     Build<exec::user::RunQuery>([](auto& m) { m.set_autolimit_rowcount(-1); }),
     Wire({0x30}) + MINUS_ONE, nullptr},
    {"RunQueryWithFragment",
     Build<exec::user::RunQuery>([](auto& m) { m.add_fragments()->set_leaf_fragment(true); }),
     Wire({0x22, 0x02, 0x48, 0x01}), nullptr},
    {"GetQueryPlanFragmentsQueryOnly",
     Build<exec::user::GetQueryPlanFragments>([](auto& m) { m.set_query("q"); }),
     Wire({0x0A, 0x01, 0x71}), nullptr},
    {"QueryPlanFragmentsStarting",
     Build<exec::user::QueryPlanFragments>([](auto& m) {
         // STARTING is the value 0, so only its presence tells it from a status that was never
         // set.
         m.set_status(exec::shared::QueryResult_QueryState_STARTING);
     }),
     Wire({0x08, 0x00}), "status: STARTING"},

    // Prepared statements.
    {"PrepareRequest",
     Build<exec::user::CreatePreparedStatementReq>([](auto& m) { m.set_sql_query("abc"); }),
     Wire({0x0A, 0x03, 0x61, 0x62, 0x63}), "sql_query: \"abc\""},
    {"PrepareRequestEmptyText",
     Build<exec::user::CreatePreparedStatementReq>([](auto& m) { m.set_sql_query(""); }),
     Wire({0x0A, 0x00}), nullptr},
    {"ResultColumnTwoByteKeys",
     Build<exec::user::ResultColumnMetadata>([](auto& m) {
         m.set_is_currency(true);
         m.set_case_sensitivity(true);
         // The accessor ends in an underscore because signed is a C++ keyword. In the text form
         // the field is plain signed.
         m.set_signed_(true);
     }),
     Wire({0x50, 0x01, 0x80, 0x01, 0x01, 0xA0, 0x01, 0x01}),
     "signed: true case_sensitivity: true is_currency: true"},
    {"ResultColumnNegativePrecision",
     Build<exec::user::ResultColumnMetadata>([](auto& m) { m.set_precision(-1); }),
     Wire({0x40}) + MINUS_ONE, nullptr},
    {"PreparedStatementColumnsInOrder",
     Build<exec::user::PreparedStatement>([](auto& m) {
         // Touching the handle is enough to make it present, so it is written as 0x12 0x00. It
         // comes after the columns because its field number is higher.
         m.mutable_server_handle();
         m.add_columns()->set_column_name("a");
         m.add_columns()->set_column_name("b");
         m.add_columns()->set_column_name("c");
     }),
     Wire({0x0A, 0x03, 0x22, 0x01, 'a', 0x0A, 0x03, 0x22, 0x01, 'b', 0x0A, 0x03, 0x22, 0x01, 'c',
           0x12, 0x00}),
     nullptr},

    // Catalog, schema, table and column requests.
    {"CatalogsRequestEmptyPattern",
     Build<exec::user::GetCatalogsReq>(
         [](auto& m) { FillFilter(m.mutable_catalog_name_filter(), ""); }),
     Wire({0x0A, 0x05, 0x0A, 0x00, 0x12, 0x01, 0x5C}),
     "catalog_name_filter { pattern: \"\" escape: \"\\\\\" }"},
    {"CatalogsRequestPercent",
     Build<exec::user::GetCatalogsReq>(
         [](auto& m) { FillFilter(m.mutable_catalog_name_filter(), "%"); }),
     Wire({0x0A, 0x06}) + PERCENT_FILTER, nullptr},
    {"CatalogsRequestTouchedButEmptyFilter",
     Build<exec::user::GetCatalogsReq>([](auto& m) { m.mutable_catalog_name_filter(); }),
     Wire({0x0A, 0x00}), nullptr},
    {"SchemasRequest",
     Build<exec::user::GetSchemasReq>([](auto& m) {
         FillFilter(m.mutable_schema_name_filter(), "");
         FillFilter(m.mutable_catalog_name_filter(), "%");
     }),
     Wire({0x0A, 0x06}) + PERCENT_FILTER + Wire({0x12, 0x05, 0x0A, 0x00, 0x12, 0x01, 0x5C}),
     nullptr},
    {"CatalogsResponseTwoRows",
     Build<exec::user::GetCatalogsResp>([](auto& m) {
         m.add_catalogs()->set_catalog_name("");
         m.set_status(exec::user::OK);
         m.add_catalogs()->set_catalog_name("A");
     }),
     Wire({0x08, 0x01, 0x12, 0x02, 0x0A, 0x00, 0x12, 0x03, 0x0A, 0x01, 0x41}), nullptr},
    {"SchemaRowEmptyMutable",
     Build<exec::user::SchemaMetadata>([](auto& m) { m.set_mutable_(""); }), Wire({0x2A, 0x00}),
     nullptr},
    {"TablesRequestEmptyPatterns",
     Build<exec::user::GetTablesReq>([](auto& m) {
         // The three calls build the list before the loop starts, so each filter already exists in
         // the request. The request owns them, and the pointers are only borrowed.
         for (exec::user::LikeFilter* filter :
              {m.mutable_catalog_name_filter(), m.mutable_schema_name_filter(),
               m.mutable_table_name_filter()})
         {
             filter->set_pattern("");
             filter->set_escape("");
         }
     }),
     Wire({0x0A, 0x04}) + EMPTY_FILTER + Wire({0x12, 0x04}) + EMPTY_FILTER + Wire({0x1A, 0x04}) +
         EMPTY_FILTER,
     "catalog_name_filter { pattern: \"\" escape: \"\" } "
     "schema_name_filter { pattern: \"\" escape: \"\" } "
     "table_name_filter { pattern: \"\" escape: \"\" }"},
    {"TablesRequestWithTypes",
     Build<exec::user::GetTablesReq>([](auto& m) {
         m.add_table_type_filter("TABLE");
         m.add_table_type_filter("VIEW");
         FillFilter(m.mutable_table_name_filter(), "%");
         FillFilter(m.mutable_schema_name_filter(), "%");
         FillFilter(m.mutable_catalog_name_filter(), "%");
     }),
     Wire({0x0A, 0x06}) + PERCENT_FILTER + Wire({0x12, 0x06}) + PERCENT_FILTER +
         Wire({0x1A, 0x06}) + PERCENT_FILTER +
         Wire({0x22, 0x05, 'T', 'A', 'B', 'L', 'E', 0x22, 0x04, 'V', 'I', 'E', 'W'}),
     nullptr},
    {"ColumnsRequest",
     Build<exec::user::GetColumnsReq>([](auto& m) {
         FillFilter(m.mutable_column_name_filter(), "%");
         FillFilter(m.mutable_table_name_filter(), "%");
         FillFilter(m.mutable_schema_name_filter(), "%");
         FillFilter(m.mutable_catalog_name_filter(), "%");
     }),
     Wire({0x0A, 0x06}) + PERCENT_FILTER + Wire({0x12, 0x06}) + PERCENT_FILTER +
         Wire({0x1A, 0x06}) + PERCENT_FILTER + Wire({0x22, 0x06}) + PERCENT_FILTER,
     nullptr},
    {"ColumnRowKeys",
     Build<exec::user::ColumnMetadata>([](auto& m) {
         m.set_column_size(2);
         m.set_interval_precision(1);
         m.set_interval_type("x");
         m.set_date_time_precision(3);
         m.set_is_nullable(false);
         // The position is a varint, so -1 takes the full ten bytes after key 0x28, unlike the
         // short positive values in this row.
         m.set_ordinal_position(-1);
     }),
     Wire({0x28}) + MINUS_ONE +
         Wire({0x38, 0x00, 0x70, 0x03, 0x7A, 0x01, 'x', 0x80, 0x01, 0x01, 0x88, 0x01, 0x02}),
     nullptr},

    // Server metadata.
    {"ServerMetaRequest", Build<exec::user::GetServerMetaReq>([](auto&) {}), Bytes(), ""},
    {"ConvertSupportIntToVarchar",
     Build<exec::user::ConvertSupport>([](auto& m) {
         m.set_to(common::VARCHAR);
         m.set_from(common::INT);
     }),
     Wire({0x08, 0x05, 0x10, 0x18}), "from: INT to: VARCHAR"},
    {"ServerMetaConvertSupport",
     Build<exec::user::ServerMeta>([](auto& m) {
         // The returned pair belongs to the metadata message and is filled in place. Its 4 bytes
         // are those of the row above, wrapped in key 0x42 and length 0x04.
         exec::user::ConvertSupport* pair = m.add_convert_support();
         pair->set_from(common::INT);
         pair->set_to(common::VARCHAR);
     }),
     Wire({0x42, 0x04, 0x08, 0x05, 0x10, 0x18}), nullptr},
    {"ServerMetaTwoByteKeys",
     Build<exec::user::ServerMeta>([](auto& m) {
         // This is field 50: 50 * 8 + 2 = 402, which is 3 * 128 + 18, so the key is 0x92 0x03.
         m.set_current_schema("s");
         m.set_null_collation(exec::user::NC_AT_END);
         // Key and value both take two bytes here: field 16 gives 0x80 0x01, and 1024 = 8 * 128
         // gives 0x80 0x08.
         m.set_max_binary_literal_length(1024);
         m.add_collate_support(exec::user::CS_GROUP_BY);
     }),
     Wire({0x30, 0x01, 0x80, 0x01, 0x80, 0x08, 0x80, 0x02, 0x02, 0x92, 0x03, 0x01, 's'}),
     "collate_support: CS_GROUP_BY max_binary_literal_length: 1024 null_collation: NC_AT_END "
     "current_schema: \"s\""},
};

// Selects the rows for the protoc suite. It returns copies, each with its own builder and bytes,
// while the name and text pointers still refer to string literals.
std::vector<GoldenCase> CasesWithText()
{
    std::vector<GoldenCase> cases;
    for (const GoldenCase& golden : GOLDEN_CASES)
    {
        // The test is for null, not for an empty text. The row ServerMetaRequest has the text "",
        // which stands for a message with no fields set, and it must be kept.
        if (golden.m_text != nullptr)
        {
            cases.push_back(golden);
        }
    }
    return cases;
}

// GoogleTest appends this to the suite and test name, so a single case can be chosen with a
// filter. It rejects duplicates and names with other characters, which is why the table sticks to
// plain words.
std::string CaseName(const testing::TestParamInfo<GoldenCase>& in_info)
{
    return in_info.param.m_name;
}

class GoldenBytesTest : public testing::TestWithParam<GoldenCase>
{
};

TEST_P(GoldenBytesTest, EncodesExactlyAndDecodesBack)
{
    const GoldenCase& golden = GetParam();
    std::unique_ptr<MessageLite> built = golden.m_build();
    // EXPECT lets the decoding half run even when the encoding differs, so one run shows both
    // results. Comparing as hex keeps the failure message readable for bytes that are not text.
    EXPECT_EQ(Hex(golden.m_wire), Hex(Encode(*built)));

    // Only the base type is known here, so the message itself is asked for a new, empty one of its
    // own type. The caller owns the result.
    std::unique_ptr<MessageLite> parsed(built->New());
    // ParseFromArray returns false for malformed bytes and also when a required field is missing.
    // ASSERT ends the test then, because a comparison with a half-filled message would only add
    // noise.
    ASSERT_TRUE(parsed->ParseFromArray(golden.m_wire.data(), static_cast<int>(golden.m_wire.size())));
    // The differencer works on full Message objects, and both pointers here are MessageLite, hence
    // the conversion. Equals also compares presence: a field set to false or zero differs from one
    // that was never set, which the explicit-zero rows depend on.
    EXPECT_TRUE(MessageDifferencer::Equals(*FullCopy(*built), *FullCopy(*parsed)))
        << "built: " << FullCopy(*built)->ShortDebugString()
        << "\nparsed: " << FullCopy(*parsed)->ShortDebugString();
    // Encoding the decoded message again shows that nothing was lost or added on the way,
    // including empty strings and empty nested messages.
    EXPECT_EQ(Hex(golden.m_wire), Hex(Encode(*parsed)));
}

INSTANTIATE_TEST_SUITE_P(Raziv, GoldenBytesTest, testing::ValuesIn(GOLDEN_CASES), CaseName);

// protoc reads the schema files itself, so this does not only trust the generated classes.
class ProtocCrossCheckTest : public testing::TestWithParam<GoldenCase>
{
};

TEST_P(ProtocCrossCheckTest, EncodesTheTextFormToTheSameBytes)
{
    const GoldenCase& golden = GetParam();
    std::unique_ptr<MessageLite> built = golden.m_build();
    // The built message serves only to name the type for protoc; its field values play no part in
    // this comparison. The text is the sole source of the bytes, so a row whose text and builder
    // disagree fails in one of the two suites.
    EXPECT_EQ(Hex(golden.m_wire), Hex(ProtocEncode(DescriptionOf(*built), golden.m_text)));
}

INSTANTIATE_TEST_SUITE_P(Raziv, ProtocCrossCheckTest, testing::ValuesIn(CasesWithText()),
                         CaseName);

} // namespace
} // namespace RazivProtocolTest
