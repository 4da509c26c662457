// The shape of each schema file as the driver's own schema pool holds it: package, imports, how
// many messages, enums and fields it declares, and the declaration order that fixes descriptor
// indices.

#include "BitControl.pb.h"
#include "BitData.pb.h"
#include "GeneralRPC.pb.h"
#include "SchemaPool.h"
#include "Types.pb.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::FileOptions;

namespace {

// Expected shape of one schema file. The counts catch an added or lost declaration, though not a
// swap of two; the SchemaOrderTest cases cover order for UserBitShared.proto and User.proto.
struct FileShape
{
    const char* m_file;
    const char* m_package;
    // Compared element by element, so the order of the import statements counts.
    std::vector<std::string> m_imports;
    int m_messages;        // top level
    // Nested enums are left out: QueryState sits inside QueryResult, so it is not among the four
    // of UserBitShared.proto.
    int m_enums;           // top level
    int m_fields;          // in all messages, nested ones included
    int m_requiredFields;
    // Fields with a default written in the schema; one that falls back to zero or to the first
    // enum value is not counted.
    int m_explicitDefaults;
};

// A change to a schema file has to be matched here. User.proto is the sole one with required
// fields, six of them, and its 31 messages and 17 enums are the ones
// UserFileDeclaresInProtocolOrder names one by one.
const FileShape FILE_SHAPES[] = {
    {"Types.proto", "common", {}, 1, 2, 7, 0, 0},
    {"Coordination.proto", "exec", {}, 3, 0, 16, 0, 5},
    {"GeneralRPC.proto", "exec.rpc", {"Coordination.proto"}, 3, 1, 7, 0, 0},
    {"SchemaDef.proto", "exec", {"Types.proto"}, 0, 1, 0, 0, 0},
    {"UserBitShared.proto",
     "exec.shared",
     {"Types.proto", "Coordination.proto", "SchemaDef.proto"},
     22,
     4,
     109,
     0,
     4},
    {"ExecutionProtos.proto",
     "exec.bit",
     {"Coordination.proto", "UserBitShared.proto"},
     2,
     0,
     5,
     0,
     0},
    {"BitData.proto",
     "exec.bit.data",
     {"ExecutionProtos.proto", "Coordination.proto", "UserBitShared.proto"},
     5,
     1,
     20,
     0,
     1},
    {"BitControl.proto",
     "exec.bit.control",
     {"ExecutionProtos.proto", "Coordination.proto", "UserBitShared.proto"},
     10,
     1,
     39,
     0,
     3},
    {"User.proto",
     "exec.user",
     {"SchemaDef.proto", "Types.proto", "UserBitShared.proto", "BitData.proto",
      "BitControl.proto", "ExecutionProtos.proto"},
     31,
     17,
     179,
     6,
     4},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FileShape; failures then show the file name.
void PrintTo(const FileShape& in_shape, std::ostream* io_out)
{
    *io_out << in_shape.m_file;
}

// Visits a message's own fields first, then goes down into its nested types, so each field of the
// tree is reported once. A message without nested types ends the recursion.
void ForEachField(const Descriptor& in_message, const std::function<void(const FieldDescriptor&)>& in_visit)
{
    for (int i = 0; i < in_message.field_count(); ++i)
    {
        in_visit(*in_message.field(i));
    }
    for (int i = 0; i < in_message.nested_type_count(); ++i)
    {
        ForEachField(*in_message.nested_type(i), in_visit);
    }
}

// Starts from the top-level messages alone; nested ones are reached by the recursion, and adding
// them here too would count their fields twice.
void ForEachField(const FileDescriptor& in_file, const std::function<void(const FieldDescriptor&)>& in_visit)
{
    for (int i = 0; i < in_file.message_type_count(); ++i)
    {
        ForEachField(*in_file.message_type(i), in_visit);
    }
}

const FileDescriptor& File(const char* in_name)
{
    const DescriptorPool* pool = Raziv::schemaPool();
    const FileDescriptor* file = pool != nullptr ? pool->FindFileByName(in_name) : nullptr;
    if (file == nullptr)
    {
        // Non-fatal, as the ASSERT macros cannot be used in a function that returns a value. The
        // test is marked as failed but goes on with the descriptor of Types.proto, so mismatches
        // reported after this message are its consequence.
        ADD_FAILURE() << in_name << " is not in the schema pool";
        static const FileDescriptor* s_empty = Raziv::schemaPool()->FindFileByName("Types.proto");
        return *s_empty;
    }
    return *file;
}

class FileShapeTest : public testing::TestWithParam<FileShape>
{
};

TEST_P(FileShapeTest, MatchesTheProtocol)
{
    const FileShape& shape = GetParam();
    const FileDescriptor& file = File(shape.m_file);

    EXPECT_EQ(shape.m_package, file.package());
    // Proto2 is what the parsing rules rest on: closed enums whose undeclared numbers are set
    // aside, presence for scalar fields, and required fields.
    EXPECT_EQ(FileDescriptor::SYNTAX_PROTO2, file.syntax());
    EXPECT_EQ(FileOptions::SPEED, file.options().optimize_for());

    std::vector<std::string> imports;
    for (int i = 0; i < file.dependency_count(); ++i)
    {
        imports.push_back(file.dependency(i)->name());
    }
    EXPECT_EQ(shape.m_imports, imports);

    EXPECT_EQ(shape.m_messages, file.message_type_count());
    EXPECT_EQ(shape.m_enums, file.enum_type_count());
    EXPECT_EQ(0, file.service_count());
    // ForEachField does not visit extensions, so the field totals below are complete just as long
    // as there are none.
    EXPECT_EQ(0, file.extension_count());

    int fields = 0;
    int required = 0;
    int defaults = 0;
    ForEachField(file, [&](const FieldDescriptor& in_field) {
        ++fields;
        required += in_field.is_required() ? 1 : 0;
        defaults += in_field.has_default_value() ? 1 : 0;
    });
    EXPECT_EQ(shape.m_fields, fields);
    EXPECT_EQ(shape.m_requiredFields, required);
    EXPECT_EQ(shape.m_explicitDefaults, defaults);
}

INSTANTIATE_TEST_SUITE_P(Raziv, FileShapeTest, testing::ValuesIn(FILE_SHAPES),
                         [](const testing::TestParamInfo<FileShape>& in_info) {
                             // Cut at the dot, which a test name may not hold: UserBitShared.proto
                             // becomes UserBitShared.
                             std::string name = in_info.param.m_file;
                             return name.substr(0, name.find('.'));
                         });

// message_type(i) follows the order of declaration in the file, so the list mirrors the descriptor
// indices; nested messages do not appear.
std::vector<std::string> MessageNames(const FileDescriptor& in_file)
{
    std::vector<std::string> names;
    for (int i = 0; i < in_file.message_type_count(); ++i)
    {
        names.push_back(in_file.message_type(i)->name());
    }
    return names;
}

std::vector<std::string> EnumNames(const FileDescriptor& in_file)
{
    std::vector<std::string> names;
    for (int i = 0; i < in_file.enum_type_count(); ++i)
    {
        names.push_back(in_file.enum_type(i)->name());
    }
    return names;
}

TEST(SchemaOrderTest, SharedFileDeclaresInProtocolOrder)
{
    const FileDescriptor& file = File("UserBitShared.proto");
    // The extra parentheses keep the commas of the braced list from being read as macro argument
    // separators. A message inserted in the middle shifts the index of each one after it, which
    // shows up here as a mismatch.
    EXPECT_EQ((std::vector<std::string>{
                  "UserCredentials", "QueryId", "RazivPBError", "ExceptionWrapper",
                  "StackTraceElementWrapper", "ParsingError", "RecordBatchDef", "NamePart",
                  "SerializedField", "NodeStatus", "QueryResult", "QueryData", "QueryInfo",
                  "QueryProfile", "MajorFragmentProfile", "MinorFragmentProfile", "OperatorProfile",
                  "StreamProfile", "MetricValue", "Registry", "Jar", "SaslMessage"}),
              MessageNames(file));
    EXPECT_EQ((std::vector<std::string>{"RpcChannel", "QueryType", "FragmentState", "SaslStatus"}),
              EnumNames(file));
}

TEST(SchemaOrderTest, UserFileDeclaresInProtocolOrder)
{
    const FileDescriptor& file = File("User.proto");
    EXPECT_EQ((std::vector<std::string>{
                  "Property", "UserProperties", "RpcEndpointInfos", "UserToBitHandshake",
                  "RequestResults", "GetQueryPlanFragments", "QueryPlanFragments",
                  "BitToUserHandshake", "LikeFilter", "GetCatalogsReq", "CatalogMetadata",
                  "GetCatalogsResp", "GetSchemasReq", "SchemaMetadata", "GetSchemasResp",
                  "GetTablesReq", "TableMetadata", "GetTablesResp", "GetColumnsReq",
                  "ColumnMetadata", "GetColumnsResp", "CreatePreparedStatementReq",
                  "ResultColumnMetadata", "PreparedStatementHandle", "PreparedStatement",
                  "CreatePreparedStatementResp", "GetServerMetaReq", "ConvertSupport",
                  "GetServerMetaResp", "ServerMeta", "RunQuery"}),
              MessageNames(file));
    EXPECT_EQ((std::vector<std::string>{
                  "RpcType", "SaslSupport", "QueryResultsMode", "HandshakeStatus",
                  "RequestStatus", "ColumnSearchability", "ColumnUpdatability", "CollateSupport",
                  "CorrelationNamesSupport", "DateTimeLiteralsSupport", "GroupBySupport",
                  "IdentifierCasing", "NullCollation", "OrderBySupport", "OuterJoinSupport",
                  "SubQuerySupport", "UnionSupport"}),
              EnumNames(file));
}

TEST(SchemaOrderTest, UserRpcTypeListsRequestsBeforeAnswers)
{
    const EnumDescriptor* type = Raziv::schemaPool()->FindEnumTypeByName("exec.user.RpcType");
    ASSERT_NE(nullptr, type);
    ASSERT_EQ(25, type->value_count());
    // With 25 values, each within 0 to 24 and none seen twice, each number in that range must be
    // used exactly once.
    std::vector<bool> numberSeen(25, false);
    for (int i = 0; i < type->value_count(); ++i)
    {
        int number = type->value(i)->number();
        ASSERT_TRUE(number >= 0 && number < 25) << number;
        EXPECT_FALSE(numberSeen[number]) << number;
        numberSeen[number] = true;
    }
    // Position and number are separate things: index 13 holds number 8 and index 14 holds number
    // 6, so neither can be derived from the other.
    EXPECT_EQ("GET_SERVER_META", type->value(13)->name());
    EXPECT_EQ(8, type->value(13)->number());
    EXPECT_EQ("QUERY_DATA", type->value(14)->name());
    EXPECT_EQ(6, type->value(14)->number());
    EXPECT_EQ("SASL_MESSAGE", type->value(24)->name());
    EXPECT_EQ(24, type->value(24)->number());

    // From here on the names compiled into the generated code are checked; 25, one past the last
    // number, has no name, and asking for it must do no harm.
    EXPECT_EQ("GET_SERVER_META", exec::user::RpcType_Name(exec::user::GET_SERVER_META));
    EXPECT_EQ("", exec::user::RpcType_Name(25));
    EXPECT_EQ("SASL_IN_PROGRESS", exec::shared::SaslStatus_Name(exec::shared::SASL_IN_PROGRESS));
}

TEST(SchemaOrderTest, ControlRpcTypeKeepsItsDeclarationOrder)
{
    const EnumDescriptor* type =
        Raziv::schemaPool()->FindEnumTypeByName("exec.bit.control.RpcType");
    ASSERT_NE(nullptr, type);
    ASSERT_EQ(18, type->value_count());
    EXPECT_EQ(15, type->value(9)->number());   // REQ_QUERY_CANCEL
    EXPECT_EQ(11, type->value(12)->number());  // RESP_FRAGMENT_HANDLE
    // Unused numbers in the middle of the range, which a plain comparison with the lowest and
    // highest value would let through.
    EXPECT_FALSE(exec::bit::control::RpcType_IsValid(4));
    EXPECT_FALSE(exec::bit::control::RpcType_IsValid(5));
}

TEST(SchemaOrderTest, ChannelRpcTypesLiveInTheirOwnNamespaces)
{
    // The same name has a different number on each channel, 24, 19 and 4, so a received number
    // means something only together with its channel's enum.
    EXPECT_EQ(24, exec::user::SASL_MESSAGE);
    EXPECT_EQ(19, exec::bit::control::SASL_MESSAGE);
    EXPECT_EQ(4, exec::bit::data::SASL_MESSAGE);
    EXPECT_EQ(exec::user::ACK, exec::bit::data::ACK);
}

// In proto2 a repeated field is written packed only if its declaration says so. Rows of
// REENCODE_CASES depend on this: Collector's list goes out as one 0x12 block, while sub_type goes
// out with a 0x38 tag per element.
TEST(SchemaOrderTest, OnlyTheCollectorListIsPacked)
{
    std::vector<std::string> packed;
    // SchemaDef.proto is left out, as it declares no fields.
    for (const char* name : {"Types.proto", "Coordination.proto", "GeneralRPC.proto",
                             "UserBitShared.proto", "ExecutionProtos.proto", "BitData.proto",
                             "BitControl.proto", "User.proto"})
    {
        ForEachField(File(name), [&](const FieldDescriptor& in_field) {
            if (in_field.is_packed())
            {
                packed.push_back(in_field.full_name());
            }
        });
    }
    EXPECT_EQ(std::vector<std::string>{"exec.bit.control.Collector.incoming_minor_fragment"}, packed);
}

// The validity tests decide which received enum numbers are kept; a wrong gap would drop or
// accept values.
struct ValidityCase
{
    const char* m_name;
    bool (*m_isValid)(int);
    // Both ends are included, and a number in none of the ranges must be refused.
    std::vector<std::pair<int, int>> m_validRanges;
};

TEST(EnumValidityTest, AcceptsExactlyTheDeclaredNumbers)
{
    // The gaps matter as much as the ends: MinorType leaves out 2, 27, 28, 35 and 36, and
    // HandshakeStatus starts at 1, so 0 is refused.
    const ValidityCase cases[] = {
        {"MinorType", common::MinorType_IsValid, {{0, 1}, {3, 26}, {29, 34}, {37, 44}}},
        {"DataMode", common::DataMode_IsValid, {{0, 2}}},
        {"RpcMode", exec::rpc::RpcMode_IsValid, {{0, 4}}},
        {"QueryType", exec::shared::QueryType_IsValid, {{1, 5}}},
        {"QueryState", exec::shared::QueryResult_QueryState_IsValid, {{0, 8}}},
        {"UserRpcType", exec::user::RpcType_IsValid, {{0, 24}}},
        {"HandshakeStatus", exec::user::HandshakeStatus_IsValid, {{1, 5}}},
        {"SaslSupport", exec::user::SaslSupport_IsValid, {{0, 2}}},
        {"QueryResultsMode", exec::user::QueryResultsMode_IsValid, {{1, 1}}},
        {"RequestStatus", exec::user::RequestStatus_IsValid, {{0, 3}}},
        {"CorrelationNamesSupport", exec::user::CorrelationNamesSupport_IsValid, {{1, 3}}},
        {"GroupBySupport", exec::user::GroupBySupport_IsValid, {{1, 4}}},
        {"DataRpcType", exec::bit::data::RpcType_IsValid, {{0, 6}}},
    };
    for (const ValidityCase& validity : cases)
    {
        // Runs past both ends of each range, from two below zero to six above the highest declared
        // number, 44, so a bound that is off by one is noticed.
        for (int number = -2; number <= 50; ++number)
        {
            bool expected = false;
            for (const auto& range : validity.m_validRanges)
            {
                // Once a range matches, expected stays true. For 36 the MinorType ranges 29 to 34
                // and 37 to 44 both miss, so it stays false.
                expected = expected || (number >= range.first && number <= range.second);
            }
            EXPECT_EQ(expected, validity.m_isValid(number)) << validity.m_name << " " << number;
        }
    }
}

} // namespace
