// How received bytes are taken: numbers outside an enum and undeclared fields are kept aside and
// written back after the known fields, absent fields read their defaults, required fields and
// nesting depth decide whether a body parses, and invalid UTF-8 is reported but kept.

#include "WireBytes.h"

#include "BitControl.pb.h"
#include "BitData.pb.h"
#include "Coordination.pb.h"
#include "GeneralRPC.pb.h"
#include "Types.pb.h"
#include "User.pb.h"
#include "TextFieldCheck.h"
#include "UserBitShared.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageLite;
using google::protobuf::Reflection;

namespace RazivProtocolTest {
namespace {

struct ReencodeCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold letters,
    // digits or underscores.
    const char* m_name;
    const char* m_type;
    // A tag is the field number shifted left by three plus the wire type: 0x08 is field 1 as a
    // varint, 0x0A field 1 with a length. From 128 up a tag takes two bytes: 0x98 0x01 is 152,
    // field 19 as a varint.
    Bytes m_input;
    // Known fields come first in field-number order, then what was kept aside, in the order it
    // arrived. RpcHeaderUnknownMode sends field 1 with the undeclared number 7, then field 2 with
    // 5; the result starts with field 2, and 0x08 0x07 follows it.
    Bytes m_output;
    // A singular enum field that must stay absent, and the value name it then reads; or null.
    const char* m_absentField;
    const char* m_readsAs;
};

std::ostream& operator<<(std::ostream& io_out, const ReencodeCase& in_case)
{
    return io_out << in_case.m_name;
}

// A negative enum number is sign-extended to 64 bits, so -1 needs ten varint bytes: nine 0xFF
// bytes carry seven one-bits each, 63 in all, and the last 0x01 carries the sixty-fourth. These
// constants must stay above REENCODE_CASES, as objects in one source file are initialised in order
// of definition.
const Bytes MINUS_ONE_BYTES = Repeat(0xFF, 9) + Wire({0x01});
// Tag 0x09 is field 1 as a little-endian fixed64, here 1. One tag byte and eight value bytes make
// nine, the length 0x09 given in FragmentHandleRepeatedFields.
const Bytes QUERY_ID_PART1_1 = Wire({0x09, 0x01}) + Repeat(0x00, 7);
// Field 2 as a fixed64 holding 2. Joined to QUERY_ID_PART1_1 it gives 18 bytes, the 0x12 that
// heads the merged message: both parts survive, while the scalar field 2 of FragmentHandle keeps
// its last value.
const Bytes QUERY_ID_PART2_2 = Wire({0x11, 0x02}) + Repeat(0x00, 7);

// List fields lose undeclared numbers one element at a time. In MajorTypeSubTypePacked, 0x3A 0x03
// opens a packed block with 24, 36 and 5; 36 is not declared, so 24 and 5 are written first, each
// with its own 0x38 tag, and 36 follows as 0x38 0x24. In Uint32KeepsLowBits the five varint bytes
// hold 4294967301, which is 2 to the power 32 plus 5, and the field keeps 5.
const ReencodeCase REENCODE_CASES[] = {
    // Enum numbers outside their enum: the field stays absent, the number is kept as field data.
    {"RpcHeaderUnknownMode", "exec.rpc.RpcHeader", Wire({0x08, 0x07, 0x10, 0x05}),
     Wire({0x10, 0x05, 0x08, 0x07}), "mode", "REQUEST"},
    {"EndpointUnknownState", "exec.RazivnodeEndpoint", Wire({0x38, 0x09, 0x0A, 0x01, 'a'}),
     Wire({0x0A, 0x01, 'a', 0x38, 0x09}), "state", "STARTUP"},
    {"MajorTypeMinorTypeGap", "common.MajorType", Wire({0x08, 0x02, 0x10, 0x01}),
     Wire({0x10, 0x01, 0x08, 0x02}), "minor_type", "LATE"},
    {"MajorTypeSubTypeUnpacked", "common.MajorType", Wire({0x38, 0x18, 0x38, 0x24, 0x38, 0x05}),
     Wire({0x38, 0x18, 0x38, 0x05, 0x38, 0x24}), nullptr, nullptr},
    {"MajorTypeSubTypePacked", "common.MajorType", Wire({0x3A, 0x03, 0x18, 0x24, 0x05}),
     Wire({0x38, 0x18, 0x38, 0x05, 0x38, 0x24}), nullptr, nullptr},
    {"QueryResultNewerState", "exec.shared.QueryResult", Wire({0x08, 0x09}), Wire({0x08, 0x09}),
     "query_state", "STARTING"},
    {"ErrorUnknownType", "exec.shared.RazivPBError", Wire({0x18, 0x0E, 0x22, 0x01, 'm'}),
     Wire({0x22, 0x01, 'm', 0x18, 0x0E}), "error_type", "CONNECTION"},
    {"SaslUnknownStatus", "exec.shared.SaslMessage", Wire({0x18, 0x07}), Wire({0x18, 0x07}),
     "status", "SASL_UNKNOWN"},
    {"NamePartUnknownType", "exec.shared.NamePart", Wire({0x08, 0x02}), Wire({0x08, 0x02}), "type",
     "NAME"},
    {"QueryProfileTypeZero", "exec.shared.QueryProfile", Wire({0x10, 0x00}), Wire({0x10, 0x00}),
     "type", "SQL"},
    {"MinorFragmentUnknownState", "exec.shared.MinorFragmentProfile", Wire({0x08, 0x07, 0x18, 0x01}),
     Wire({0x18, 0x01, 0x08, 0x07}), "state", "SENDING"},
    {"DataHandshakeUnknownChannel", "exec.bit.data.BitClientHandshake", Wire({0x10, 0x05}),
     Wire({0x10, 0x05}), "channel", "BIT_DATA"},
    {"ControlHandshakeNegativeChannel", "exec.bit.control.BitControlHandshake",
     Wire({0x10}) + MINUS_ONE_BYTES, Wire({0x10}) + MINUS_ONE_BYTES, "channel", "BIT_CONTROL"},
    {"HandshakeResponseStatusZero", "exec.user.BitToUserHandshake", Wire({0x18, 0x00}),
     Wire({0x18, 0x00}), "status", "SUCCESS"},
    {"HandshakeResponseMethodsPacked", "exec.user.BitToUserHandshake", Wire({0x42, 0x02, 0x08, 0x0E}),
     Wire({0x40, 0x08, 0x40, 0x0E}), nullptr, nullptr},
    {"HandshakeResponseUnknownMethod", "exec.user.BitToUserHandshake", Wire({0x40, 0x19}),
     Wire({0x40, 0x19}), nullptr, nullptr},
    {"CatalogsResponseUnknownStatus", "exec.user.GetCatalogsResp", Wire({0x08, 0x07}),
     Wire({0x08, 0x07}), "status", "UNKNOWN_STATUS"},
    {"PrepareResponseUnknownStatus", "exec.user.CreatePreparedStatementResp", Wire({0x08, 0x07}),
     Wire({0x08, 0x07}), "status", "UNKNOWN_STATUS"},
    {"ResultColumnUnknownSearchability", "exec.user.ResultColumnMetadata",
     Wire({0x68, 0x05, 0x50, 0x01}), Wire({0x50, 0x01, 0x68, 0x05}), "searchability",
     "UNKNOWN_SEARCHABILITY"},
    {"RunQueryResultsModeZero", "exec.user.RunQuery", Wire({0x08, 0x00}), Wire({0x08, 0x00}),
     "results_mode", "STREAM_FULL"},
    {"ServerMetaCorrelationZero", "exec.user.ServerMeta", Wire({0x48, 0x00, 0x08, 0x01}),
     Wire({0x08, 0x01, 0x48, 0x00}), "correlation_names_support", "CN_NONE"},
    {"ServerMetaGroupByZero", "exec.user.ServerMeta", Wire({0x60, 0x00}), Wire({0x60, 0x00}),
     "group_by_support", "GB_NONE"},
    {"ServerMetaCollatePacked", "exec.user.ServerMeta", Wire({0x32, 0x01, 0x01}),
     Wire({0x30, 0x01}), nullptr, nullptr},

    // Undeclared numbers and mismatched wire types are kept and written after the known fields.
    {"ParsingErrorFieldOne", "exec.shared.ParsingError", Wire({0x08, 0x01, 0x10, 0x02}),
     Wire({0x10, 0x02, 0x08, 0x01}), nullptr, nullptr},
    {"SerializedFieldSix", "exec.shared.SerializedField", Wire({0x30, 0x05, 0x38, 0x10}),
     Wire({0x38, 0x10, 0x30, 0x05}), nullptr, nullptr},
    {"OperatorProfileFieldTwo", "exec.shared.OperatorProfile", Wire({0x10, 0x05, 0x52, 0x01, 'x'}),
     Wire({0x52, 0x01, 'x', 0x10, 0x05}), nullptr, nullptr},
    {"FragmentHandleFieldFive", "exec.bit.FragmentHandle", Wire({0x28, 0x01, 0x10, 0x02}),
     Wire({0x10, 0x02, 0x28, 0x01}), nullptr, nullptr},
    {"HandshakeResponseFieldOne", "exec.user.BitToUserHandshake", Wire({0x08, 0x05, 0x10, 0x02}),
     Wire({0x10, 0x02, 0x08, 0x05}), nullptr, nullptr},
    {"ResultColumnFieldNineteen", "exec.user.ResultColumnMetadata",
     Wire({0x98, 0x01, 0x01, 0xA0, 0x01, 0x01}), Wire({0xA0, 0x01, 0x01, 0x98, 0x01, 0x01}),
     nullptr, nullptr},
    {"TablesResponseStatusAsBytes", "exec.user.GetTablesResp", Wire({0x0A, 0x00}),
     Wire({0x0A, 0x00}), "status", "UNKNOWN_STATUS"},
    {"ServerMetaRequestWithContent", "exec.user.GetServerMetaReq", Wire({0x08, 0x01, 0x12, 0x00}),
     Wire({0x08, 0x01, 0x12, 0x00}), nullptr, nullptr},

    // Repeated occurrences: scalars replace, messages merge, lists take both forms.
    {"FragmentHandleRepeatedFields", "exec.bit.FragmentHandle",
     Wire({0x0A, 0x09}) + QUERY_ID_PART1_1 + Wire({0x10, 0x01, 0x0A, 0x09}) + QUERY_ID_PART2_2 +
         Wire({0x10, 0x02}),
     Wire({0x0A, 0x12}) + QUERY_ID_PART1_1 + QUERY_ID_PART2_2 + Wire({0x10, 0x02}), nullptr,
     nullptr},
    {"CollectorMixedForms", "exec.bit.control.Collector",
     Wire({0x10, 0x01, 0x10, 0x02, 0x12, 0x01, 0x03}), Wire({0x12, 0x03, 0x01, 0x02, 0x03}),
     nullptr, nullptr},
    {"FragmentRecordBatchPackedIds", "exec.bit.data.FragmentRecordBatch",
     Wire({0x1A, 0x02, 0x01, 0x02}), Wire({0x18, 0x01, 0x18, 0x02}), nullptr, nullptr},
    {"RuntimeFilterMixedForms", "exec.bit.data.RuntimeFilterBDef",
     Wire({0x28, 0x07, 0x2A, 0x02, 0x08, 0x09}), Wire({0x28, 0x07, 0x28, 0x08, 0x28, 0x09}),
     nullptr, nullptr},

    // Scalar readings.
    {"BoolFromTwo", "exec.user.ServerMeta", Wire({0x08, 0x02}), Wire({0x08, 0x01}), nullptr,
     nullptr},
    {"Uint32KeepsLowBits", "exec.user.ServerMeta", Wire({0xC8, 0x01, 0x85, 0x80, 0x80, 0x80, 0x10}),
     Wire({0xC8, 0x01, 0x05}), nullptr, nullptr},
};

class ReencodeTest : public testing::TestWithParam<ReencodeCase>
{
};

// Parsing has to succeed for each row, since a value that cannot be placed is no error in itself.
// The bytes compared come from the generated message, not from the reflective copy.
TEST_P(ReencodeTest, KeepsWhatItCannotPlace)
{
    const ReencodeCase& reencode = GetParam();
    std::unique_ptr<MessageLite> message = NewMessage(reencode.m_type);
    ASSERT_NE(nullptr, message) << reencode.m_type;
    ASSERT_TRUE(message->ParseFromArray(reencode.m_input.data(),
                                        static_cast<int>(reencode.m_input.size())));
    // Rows about repeated fields leave this null, because HasField and the singular GetEnum must
    // not be called on a repeated field.
    if (reencode.m_absentField != nullptr)
    {
        // Read through a reflective copy of what the generated message holds.
        const std::unique_ptr<Message> copy = FullCopy(*message);
        const FieldDescriptor* field = copy->GetDescriptor()->FindFieldByName(reencode.m_absentField);
        ASSERT_NE(nullptr, field);
        const Reflection* reflection = copy->GetReflection();
        EXPECT_FALSE(reflection->HasField(*copy, field));
        // With the field absent, GetEnum gives the descriptor of the default value, so a status of
        // 7 in GetCatalogsResp reads as UNKNOWN_STATUS.
        EXPECT_EQ(reencode.m_readsAs, reflection->GetEnum(*copy, field)->name());
    }
    EXPECT_EQ(Hex(reencode.m_output), Hex(Encode(*message)));
}

INSTANTIATE_TEST_SUITE_P(Raziv, ReencodeTest, testing::ValuesIn(REENCODE_CASES),
                         [](const testing::TestParamInfo<ReencodeCase>& in_info) {
                             return std::string(in_info.param.m_name);
                         });

TEST(ParseRulesTest, ListsDropNumbersOutsideTheirEnumAndKeepOrder)
{
    common::MajorType type;
    // Elements 24, 36 and 5: 24 becomes index 0, 36 is dropped without leaving a hole, and 5
    // becomes index 1 though it was sent third.
    const Bytes packed = Wire({0x3A, 0x03, 0x18, 0x24, 0x05});
    ASSERT_TRUE(type.ParseFromArray(packed.data(), static_cast<int>(packed.size())));
    ASSERT_EQ(2, type.sub_type_size());
    EXPECT_EQ(common::VARCHAR, type.sub_type(0));
    EXPECT_EQ(common::INT, type.sub_type(1));

    exec::user::BitToUserHandshake response;
    // Field 8 arrives in both forms: a single element 25, one past the highest declared number,
    // then a packed block with 8 and 14. Both forms append to the same list, which ends as 8, 14.
    const Bytes methods = Wire({0x40, 0x19, 0x42, 0x02, 0x08, 0x0E});
    ASSERT_TRUE(response.ParseFromArray(methods.data(), static_cast<int>(methods.size())));
    ASSERT_EQ(2, response.supported_methods_size());
    EXPECT_EQ(exec::user::GET_SERVER_META, response.supported_methods(0));
    EXPECT_EQ(exec::user::GET_CATALOGS, response.supported_methods(1));
}

// Absent fields read the schema's explicit default or the first value of their enum, which is
// not 0 for enums that start at 1; nothing absent is written.
TEST(ParseRulesTest, AbsentFieldsReadTheirDefaults)
{
    exec::RazivnodeEndpoint endpoint;
    // Reading an unset submessage gives the shared default instance, whose own fields read their
    // declared defaults, here true. The read does not create the submessage, as has_roles confirms
    // below.
    EXPECT_TRUE(endpoint.roles().sql_query());
    EXPECT_TRUE(endpoint.roles().distributed_cache());
    EXPECT_FALSE(endpoint.has_roles());

    exec::shared::QueryInfo info;
    // A value is set and then cleared so that Clear is covered too: it must bring back the
    // declared default, not an empty string, and drop the presence flag.
    info.set_user("someone");
    info.Clear();
    EXPECT_EQ("-", info.user());
    EXPECT_EQ("-", info.queue_name());
    EXPECT_FALSE(info.has_user());

    exec::shared::QueryProfile profile;
    EXPECT_EQ(exec::shared::SQL, profile.type());
    EXPECT_EQ(exec::shared::QueryResult_QueryState_STARTING, profile.state());
    EXPECT_EQ("-", profile.queue_name());

    exec::bit::control::PlanFragment fragment;
    EXPECT_EQ(20000000, fragment.mem_initial());
    EXPECT_EQ(2000000000, fragment.mem_max());
    EXPECT_EQ(exec::shared::BIT_CONTROL, exec::bit::control::BitControlHandshake().channel());
    EXPECT_EQ(exec::shared::BIT_DATA, exec::bit::data::BitClientHandshake().channel());

    exec::user::BitToUserHandshake response;
    // An empty body is a valid message with no field set; it parses here because
    // BitToUserHandshake has no required field.
    ASSERT_TRUE(response.ParseFromArray("", 0));
    EXPECT_EQ(exec::user::SUCCESS, response.status());
    EXPECT_FALSE(response.has_encrypted());
    EXPECT_FALSE(response.has_maxwrappedsize());
    EXPECT_FALSE(response.server_infos().has_name());

    EXPECT_EQ(exec::shared::USER, exec::user::UserToBitHandshake().channel());
    exec::user::RunQuery query;
    EXPECT_EQ(exec::user::STREAM_FULL, query.results_mode());
    EXPECT_EQ(exec::shared::SQL, query.type());
    exec::user::GetQueryPlanFragments fragments;
    EXPECT_EQ(exec::shared::SQL, fragments.type());
    EXPECT_FALSE(fragments.split_plan());

    exec::user::ServerMeta meta;
    EXPECT_EQ(exec::user::CN_NONE, meta.correlation_names_support());
    EXPECT_EQ(exec::user::GB_NONE, meta.group_by_support());
    EXPECT_EQ(exec::user::IC_UNKNOWN, meta.identifier_casing());
    EXPECT_EQ(exec::user::NC_UNKNOWN, meta.null_collation());
    EXPECT_EQ(common::LATE, exec::user::ConvertSupport().from());
    EXPECT_EQ(exec::user::UNKNOWN_STATUS, exec::user::GetServerMetaResp().status());

    // None of the reads above may leave a trace: a getter that created a submessage or set a
    // presence flag would give a size above zero.
    for (const MessageLite* fresh : std::initializer_list<const MessageLite*>{
             &endpoint, &info, &profile, &fragment, &query, &fragments, &meta})
    {
        EXPECT_EQ(0u, fresh->ByteSizeLong()) << fresh->GetTypeName();
    }
}

struct RequiredCase
{
    const char* m_name;
    const char* m_type;
    Bytes m_input;
    bool m_complete;
};

// Each body is well formed on the wire, which ParsePartialFromArray proves by accepting it; a
// refusal by ParseFromArray can then come from a missing required field alone.
TEST(ParseRulesTest, RequiredFieldsDecideWhetherABodyParses)
{
    // A required field counts as missing at any depth: in HandshakeHoldingIncomplete, field 5
    // holds properties whose single entry has field 1 but no field 2, and the whole handshake is
    // refused. An enum number outside its enum counts as missing too: ConvertSupport fails with 2,
    // in the gap between 1 and 3, and with 45, above the highest number 44, while 5 passes.
    const RequiredCase cases[] = {
        {"PropertyWithoutValue", "exec.user.Property", Wire({0x0A, 0x01, 'a'}), false},
        {"PropertyComplete", "exec.user.Property", Wire({0x0A, 0x01, 'a', 0x12, 0x00}), true},
        {"PropertiesHoldingIncomplete", "exec.user.UserProperties",
         Wire({0x0A, 0x03, 0x0A, 0x01, 'a'}), false},
        {"HandshakeHoldingIncomplete", "exec.user.UserToBitHandshake",
         Wire({0x2A, 0x05, 0x0A, 0x03, 0x0A, 0x01, 'a'}), false},
        {"PlanFragmentsRequestWithoutQuery", "exec.user.GetQueryPlanFragments",
         Wire({0x10, 0x01, 0x18, 0x01}), false},
        {"PlanFragmentsRequestWithQuery", "exec.user.GetQueryPlanFragments",
         Wire({0x0A, 0x01, 'q'}), true},
        {"PlanFragmentsStatusOutsideEnum", "exec.user.QueryPlanFragments", Wire({0x08, 0x09}),
         false},
        {"PlanFragmentsStatusStarting", "exec.user.QueryPlanFragments",
         Wire({0x08, 0x00, 0x1A, 0x00}), true},
        {"ConvertSupportFromInGap", "exec.user.ConvertSupport", Wire({0x08, 0x02, 0x10, 0x18}),
         false},
        {"ConvertSupportFromAboveDict", "exec.user.ConvertSupport", Wire({0x08, 0x2D, 0x10, 0x18}),
         false},
        {"ConvertSupportComplete", "exec.user.ConvertSupport", Wire({0x08, 0x05, 0x10, 0x18}), true},
        {"ServerMetaResponseWithBadPair", "exec.user.GetServerMetaResp",
         Wire({0x08, 0x01, 0x12, 0x06, 0x42, 0x04, 0x08, 0x24, 0x10, 0x18}), false},
        {"ServerMetaResponseWithGoodPair", "exec.user.GetServerMetaResp",
         Wire({0x08, 0x01, 0x12, 0x06, 0x42, 0x04, 0x08, 0x05, 0x10, 0x18}), true},
        {"RunQueryWithEmptyFragment", "exec.user.RunQuery", Wire({0x22, 0x00}), true},
    };
    for (const RequiredCase& required : cases)
    {
        std::unique_ptr<MessageLite> message = NewMessage(required.m_type);
        ASSERT_NE(nullptr, message) << required.m_type;
        const int size = static_cast<int>(required.m_input.size());
        EXPECT_EQ(required.m_complete, message->ParseFromArray(required.m_input.data(), size))
            << required.m_name;
        // Parsing clears the message first, so this call does not build on what the strict parse
        // left behind.
        EXPECT_TRUE(message->ParsePartialFromArray(required.m_input.data(), size))
            << required.m_name;
        EXPECT_EQ(required.m_complete, message->IsInitialized()) << required.m_name;
    }
}

// QueryResult suits this because UserBitShared.proto declares no required field, so a refusal can
// come from the wire format alone.
TEST(ParseRulesTest, MalformedBodiesFail)
{
    // Field 1 expects a varint, but the fixed64 row still has to fail: a value of the wrong wire
    // type is kept as an unknown field and must be complete for that. Tag 0x00 would be field
    // number 0, which no field may have.
    const Bytes malformed[] = {
        Wire({0x08}),                    // varint missing
        Wire({0x08, 0x80}),              // varint truncated
        Wire({0x09, 0x01, 0x02}),        // fixed64 truncated
        Wire({0x12, 0x05, 0x01}),        // length past the end
        Wire({0x00, 0x01}),              // zero tag
        Wire({0x0C}),                    // end-group without a group
    };
    for (const Bytes& bytes : malformed)
    {
        exec::shared::QueryResult result;
        EXPECT_FALSE(result.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
            << Hex(bytes);
    }
}

// A QueryResult whose error's exception chain puts the innermost cause in_depth levels below the
// QueryResult: the error is at level 1 and its exception at level 2.
Bytes QueryResultWithCauseDepth(int in_depth)
{
    exec::shared::QueryResult result;
    // The mutable_ calls create each submessage on first use and link it into result, which owns
    // the whole chain; wrapper just points to the current innermost one.
    exec::shared::ExceptionWrapper* wrapper = result.add_error()->mutable_exception();
    // wrapper starts at level 2. For a depth of 100 the loop runs for levels 2 to 99, takes 98
    // steps down and ends at level 100. A depth of 2 or less adds no cause, so the message goes
    // into the exception itself.
    for (int level = 2; level < in_depth; ++level)
    {
        wrapper = wrapper->mutable_cause();
    }
    wrapper->set_message("innermost");
    return Encode(result);
}

// Pins the runtime's default limit: the outer message does not count, 100 nested levels are
// accepted and one more is refused. Encoding has no such limit, which is why the helper can build
// the body that must fail.
TEST(ParseRulesTest, NestingBeyondOneHundredLevelsFails)
{
    exec::shared::QueryResult result;
    const Bytes deepest = QueryResultWithCauseDepth(100);
    EXPECT_TRUE(result.ParseFromArray(deepest.data(), static_cast<int>(deepest.size())));
    const Bytes tooDeep = QueryResultWithCauseDepth(101);
    EXPECT_FALSE(result.ParseFromArray(tooDeep.data(), static_cast<int>(tooDeep.size())));
}

/// Collects the string-field check's reports, and the protobuf runtime's log lines, while it
/// lives: the check reports to its caller alone.
class LogCapture
{
public:
    LogCapture()
    {
        // The lines are static and outlive a capture, so they are emptied first; lines from an
        // earlier case would otherwise be counted again. Two captures must not overlap, as the
        // second would wipe what the first has gathered.
        s_lines.clear();
        s_runtimeLines.clear();
        m_previous = google::protobuf::SetLogHandler(&LogCapture::Handle);
    }

    // Puts the earlier handler back even when a fatal assertion leaves the test early, so later
    // tests do not log into these vectors.
    ~LogCapture() { google::protobuf::SetLogHandler(m_previous); }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& Lines() const { return s_lines; }
    const std::vector<std::string>& RuntimeLines() const { return s_runtimeLines; }

    static void Report(const std::string& in_report) { s_lines.push_back(in_report); }

private:
    static void Handle(google::protobuf::LogLevel, const char*, int, const std::string& in_message)
    {
        s_runtimeLines.push_back(in_message);
    }

    // Static because neither callback receives an object it could store into.
    static std::vector<std::string> s_lines;
    static std::vector<std::string> s_runtimeLines;
    google::protobuf::LogHandler* m_previous;
};

std::vector<std::string> LogCapture::s_lines;
std::vector<std::string> LogCapture::s_runtimeLines;

struct Utf8Case
{
    const char* m_type;
    Bytes m_input;
    // Full field name the report must carry; empty when nothing may be reported.
    const char* m_reportedField;
};

TEST(ParseRulesTest, InvalidUtf8IsReportedByFieldNameAndKept)
{
    // 0xFF can occur nowhere in valid UTF-8, so one such byte is enough. The QueryResult row puts
    // it in a nested error: 0x1A 0x03 opens field 3, 0x22 0x01 its field 4, and the report must
    // name the field by its own message type, not by the path from QueryResult. In SaslMessage the
    // byte is reported in field 1 but must pass without a report in field 2.
    const Utf8Case cases[] = {
        {"exec.user.SchemaMetadata", Wire({0x1A, 0x01, 0xFF}), "exec.user.SchemaMetadata.owner"},
        {"exec.user.SchemaMetadata", Wire({0x2A, 0x01, 0xFF}), "exec.user.SchemaMetadata.mutable"},
        {"exec.shared.SaslMessage", Wire({0x0A, 0x01, 0xFF}), "exec.shared.SaslMessage.mechanism"},
        {"exec.user.BitToUserHandshake", Wire({0x3A, 0x01, 0xFF}),
         "exec.user.BitToUserHandshake.authenticationMechanisms"},
        {"exec.shared.QueryProfile", Wire({0x72, 0x01, 0xFF}),
         "exec.shared.QueryProfile.verboseError"},
        {"exec.shared.QueryResult", Wire({0x1A, 0x03, 0x22, 0x01, 0xFF}),
         "exec.shared.RazivPBError.message"},
        {"exec.shared.SaslMessage", Wire({0x12, 0x01, 0xFF}), ""},
        {"exec.user.PreparedStatementHandle", Wire({0x0A, 0x01, 0xFF}), ""},
    };
    for (const Utf8Case& utf8 : cases)
    {
        std::unique_ptr<MessageLite> message = NewMessage(utf8.m_type);
        ASSERT_NE(nullptr, message);
        const std::string expected = utf8.m_reportedField;
        {
            // Lives in its own block so that it is gone, and the handler restored, before
            // encodeLog starts and clears the shared lines.
            LogCapture parseLog;
            EXPECT_TRUE(message->ParseFromArray(utf8.m_input.data(),
                                                static_cast<int>(utf8.m_input.size())));
            // The client checks each body it parses.
            Raziv::checkTextFields(*message, utf8.m_input.data(), utf8.m_input.size(),
                                   Raziv::TextFieldUse::PARSING, &LogCapture::Report);
            ASSERT_EQ(expected.empty() ? 0u : 1u, parseLog.Lines().size()) << Hex(utf8.m_input);
            EXPECT_TRUE(parseLog.RuntimeLines().empty());
            if (!expected.empty())
            {
                // The quotes tie the match to the whole name; a longer field name that contains
                // this one would not pass.
                EXPECT_NE(std::string::npos, parseLog.Lines()[0].find("'" + expected + "'"))
                    << parseLog.Lines()[0];
            }
        }
        // Created before Encode so that whatever the runtime logs during encoding is caught too.
        LogCapture encodeLog;
        const Bytes encoded = Encode(*message);
        // And each body it encodes.
        Raziv::checkTextFields(*message, encoded.data(), encoded.size(),
                               Raziv::TextFieldUse::SERIALIZING, &LogCapture::Report);
        EXPECT_EQ(Hex(utf8.m_input), Hex(encoded));
        EXPECT_EQ(expected.empty() ? 0u : 1u, encodeLog.Lines().size()) << Hex(utf8.m_input);
        EXPECT_TRUE(encodeLog.RuntimeLines().empty());
    }
}

} // namespace
} // namespace RazivProtocolTest
