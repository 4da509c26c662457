#include "WireBytes.h"

#include <google/protobuf/descriptor.h>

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

Bytes Encode(const google::protobuf::Message& in_message)
{
    Bytes out(in_message.ByteSizeLong(), '\0');
    uint8_t* end = in_message.SerializeWithCachedSizesToArray(
        reinterpret_cast<uint8_t*>(out.data()));
    EXPECT_EQ(reinterpret_cast<char*>(end), out.data() + out.size());
    return out;
}

std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& in_fullName)
{
    const google::protobuf::Descriptor* type =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(in_fullName);
    if (type == nullptr)
    {
        return nullptr;
    }
    const google::protobuf::Message* prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
    return std::unique_ptr<google::protobuf::Message>(prototype->New());
}

namespace {

/// A temporary file removed when it goes out of scope.
class TempFile
{
public:
    TempFile()
    {
        char path[] = "/tmp/razivprotoXXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0)
        {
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

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

Bytes ProtocEncode(const google::protobuf::Descriptor& in_type, const std::string& in_text)
{
    TempFile input;
    TempFile output;
    if (input.Path().empty() || output.Path().empty())
    {
        ADD_FAILURE() << "cannot create temporary files";
        return Bytes();
    }
    {
        std::ofstream text(input.Path());
        text << in_text;
    }
    std::ostringstream command;
    command << "'" << RAZIV_PROTOC << "' --encode=" << in_type.full_name() << " -I'"
            << RAZIV_PROTO_DIR << "' " << in_type.file()->name() << " < '" << input.Path()
            << "' > '" << output.Path() << "' 2>/dev/null";
    int status = std::system(command.str().c_str());
    if (status != 0)
    {
        ADD_FAILURE() << "protoc failed (" << status << "): " << command.str();
        return Bytes();
    }
    std::ifstream encoded(output.Path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << encoded.rdbuf();
    return bytes.str();
}

} // namespace RazivProtocolTest
