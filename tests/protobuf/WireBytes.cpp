/*
 * Gives tests two views of the same message: what the generated lite classes write, and what the
 * protoc program makes of it when run through the shell. Lite classes carry no descriptions, so a
 * type is looked up by its full name in the driver's schema pool. The reflective copy is built
 * from that description, and the protoc helpers take the message name and the schema file from it.
 * Input and output of protoc pass through temporary files that live for one call. Apart from an
 * unknown name in NewMessage(), problems are reported as failures of the running test.
 */
#include "WireBytes.h"

#include <google/protobuf/descriptor.h>

#include "BitControl.pb.h"
#include "BitData.pb.h"
#include "Coordination.pb.h"
#include "ExecutionProtos.pb.h"
#include "GeneralRPC.pb.h"
#include "SchemaPool.h"
#include "Types.pb.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace RazivProtocolTest {

Bytes Wire(std::initializer_list<int> in_bytes)
{
    Bytes out;
    for (int byte : in_bytes)
    {
        // The cast keeps the low eight bits, so 0xFF becomes the byte FF even where char is
        // signed.
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

Bytes Repeat(int in_byte, size_t in_count)
{
    return Bytes(in_count, static_cast<char>(in_byte));
}

std::string Hex(const Bytes& in_bytes)
{
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a byte from 0x80 up would be negative as a signed char and the shift below
    // would index before DIGITS. For example, 0x2A gives 2 and 10, written as "2A".
    for (unsigned char byte : in_bytes)
    {
        if (!out.empty())
        {
            out.push_back(' ');
        }
        out.push_back(DIGITS[byte >> 4]);
        out.push_back(DIGITS[byte & 0x0F]);
    }
    return out;
}

Bytes Encode(const google::protobuf::MessageLite& in_message)
{
    // The size must be computed first: ByteSizeLong() also caches the sizes of nested messages,
    // which the serializer below relies on. The message must not change between the two calls.
    Bytes out(in_message.ByteSizeLong(), '\0');
    uint8_t* end = in_message.SerializeWithCachedSizesToArray(
        reinterpret_cast<uint8_t*>(out.data()));
    // The serializer returns the position after its last byte; it must be the end of the buffer,
    // or the computed size and the written bytes disagree.
    EXPECT_EQ(reinterpret_cast<char*>(end), out.data() + out.size());
    return out;
}

std::unique_ptr<google::protobuf::MessageLite> NewMessage(const std::string& in_fullName)
{
    // Lite classes cannot be found by name: the types the tests name.
    const google::protobuf::MessageLite* const PROTOTYPES[] = {
        &common::MajorType::default_instance(),
        &exec::RazivnodeEndpoint::default_instance(),
        &exec::bit::FragmentHandle::default_instance(),
        &exec::bit::control::BitControlHandshake::default_instance(),
        &exec::bit::control::Collector::default_instance(),
        &exec::bit::data::BitClientHandshake::default_instance(),
        &exec::bit::data::FragmentRecordBatch::default_instance(),
        &exec::bit::data::RuntimeFilterBDef::default_instance(),
        &exec::rpc::RpcHeader::default_instance(),
        &exec::shared::MinorFragmentProfile::default_instance(),
        &exec::shared::NamePart::default_instance(),
        &exec::shared::OperatorProfile::default_instance(),
        &exec::shared::ParsingError::default_instance(),
        &exec::shared::QueryProfile::default_instance(),
        &exec::shared::QueryResult::default_instance(),
        &exec::shared::RazivPBError::default_instance(),
        &exec::shared::SaslMessage::default_instance(),
        &exec::shared::SerializedField::default_instance(),
        &exec::user::BitToUserHandshake::default_instance(),
        &exec::user::ConvertSupport::default_instance(),
        &exec::user::CreatePreparedStatementResp::default_instance(),
        &exec::user::GetCatalogsResp::default_instance(),
        &exec::user::GetQueryPlanFragments::default_instance(),
        &exec::user::GetServerMetaReq::default_instance(),
        &exec::user::GetServerMetaResp::default_instance(),
        &exec::user::GetTablesResp::default_instance(),
        &exec::user::PreparedStatementHandle::default_instance(),
        &exec::user::Property::default_instance(),
        &exec::user::QueryPlanFragments::default_instance(),
        &exec::user::ResultColumnMetadata::default_instance(),
        &exec::user::RunQuery::default_instance(),
        &exec::user::SchemaMetadata::default_instance(),
        &exec::user::ServerMeta::default_instance(),
        &exec::user::UserProperties::default_instance(),
        &exec::user::UserToBitHandshake::default_instance(),
    };
    for (const google::protobuf::MessageLite* prototype : PROTOTYPES)
    {
        // The match is on the full name with its package, such as "exec.rpc.RpcHeader". New()
        // makes a separate empty message that the caller owns; the prototype is a shared static
        // object and is never handed out.
        if (prototype->GetTypeName() == in_fullName)
        {
            return std::unique_ptr<google::protobuf::MessageLite>(prototype->New());
        }
    }
    // A test that needs another type gets null here until its default instance is added to
    // PROTOTYPES.
    return nullptr;
}

const google::protobuf::Descriptor& DescriptionOf(const google::protobuf::MessageLite& in_message)
{
    const google::protobuf::Descriptor* type = Raziv::findSchemaMessage(in_message.GetTypeName());
    EXPECT_NE(nullptr, type) << in_message.GetTypeName();
    return *type;
}

std::unique_ptr<google::protobuf::Message> FullCopy(const google::protobuf::MessageLite& in_message)
{
    // The prototype stays with the factory; only the message made by New() belongs to the returned
    // pointer.
    std::unique_ptr<google::protobuf::Message> copy(
        Raziv::schemaMessageFactory()->GetPrototype(&DescriptionOf(in_message))->New());
    // The lite class and the pool's class share only the wire format, so the content is carried
    // over as bytes. The partial variants on both sides let a message without its required fields
    // be copied too.
    EXPECT_TRUE(copy->ParsePartialFromString(in_message.SerializePartialAsString()));
    return copy;
}

namespace {

/// A temporary file removed when it goes out of scope.
class TempFile
{
public:
    TempFile()
    {
        // A writable array, since mkstemp() replaces the six X characters in place with the name
        // it chose.
        char path[] = "/tmp/razivprotoXXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0)
        {
            // Only the name is needed from here on: the streams and the shell open the file by its
            // path. When mkstemp() fails, m_path stays empty, which RunProtoc() checks and the
            // destructor skips.
            close(fd);
            m_path = path;
        }
    }

    ~TempFile()
    {
        if (!m_path.empty())
        {
            unlink(m_path.c_str());
        }
    }

    // A copy would hold the same path, and the first of the two to be destroyed would remove the
    // file under the other.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

/// What protoc writes when it reads in_input with the option in_mode ("encode" or "decode") for
/// in_type; fails the current test (and returns nothing) when protoc fails. Bytes either way.
std::string RunProtoc(const char* in_mode, const google::protobuf::Descriptor& in_type,
                      const std::string& in_input)
{
    TempFile input;
    TempFile output;
    if (input.Path().empty() || output.Path().empty())
    {
        ADD_FAILURE() << "cannot create temporary files";
        return std::string();
    }
    {
        // The inner block closes the stream, and so flushes it, before protoc reads the file.
        std::ofstream file(input.Path(), std::ios::binary);
        file << in_input;
    }
    std::ostringstream command;
    // protoc reads the message from standard input and writes the result to standard output, so
    // both are redirected to the temporary files. Its error text is discarded; a failure below
    // shows the status and the command, which can be run again by hand.
    command << "'" << RAZIV_PROTOC << "' --" << in_mode << "=" << in_type.full_name() << " -I'"
            << RAZIV_PROTO_DIR << "' " << in_type.file()->name() << " < '" << input.Path()
            << "' > '" << output.Path() << "' 2>/dev/null";
    int status = std::system(command.str().c_str());
    // This is the raw status of system(), not the exit code: on Linux an exit code of 1 appears as
    // 256.
    if (status != 0)
    {
        ADD_FAILURE() << "protoc failed (" << status << "): " << command.str();
        return std::string();
    }
    std::ifstream file(output.Path(), std::ios::binary);
    std::ostringstream written;
    // Copies the file unformatted, so zero bytes and line ends survive. An empty file sets the
    // fail bit of the string stream, but str() still returns the empty string, which is the
    // encoding of an empty message.
    written << file.rdbuf();
    return written.str();
}

} // namespace

Bytes ProtocEncode(const google::protobuf::Descriptor& in_type, const std::string& in_text)
{
    return RunProtoc("encode", in_type, in_text);
}

std::string ProtocDecode(const google::protobuf::Descriptor& in_type, const Bytes& in_bytes)
{
    return RunProtoc("decode", in_type, in_bytes);
}

} // namespace RazivProtocolTest
