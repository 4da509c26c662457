// Helpers for comparing encoded Raziv messages byte for byte.
#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace RazivProtocolTest {

/// Encoded message bytes.
using Bytes = std::string;

/// Bytes from a list of byte values, e.g. Wire({0x08, 0x01}).
Bytes Wire(std::initializer_list<int> in_bytes);

/// in_count copies of in_byte.
Bytes Repeat(int in_byte, size_t in_count);

/// Upper-case hexadecimal with a space between bytes, for readable failures.
std::string Hex(const Bytes& in_bytes);

/// Encodes the way the client does: ByteSizeLong, then SerializeWithCachedSizesToArray.
Bytes Encode(const google::protobuf::MessageLite& in_message);

/// A new, empty message of the generated type with this full name; null when the tests list no
/// such type.
std::unique_ptr<google::protobuf::MessageLite> NewMessage(const std::string& in_fullName);

/// A reflective copy of a generated message, of its type in the driver's own schema pool, for
/// what only descriptions can do (field presence by name, comparison, text form).
std::unique_ptr<google::protobuf::Message> FullCopy(const google::protobuf::MessageLite& in_message);

/// The description of a generated message's type in the driver's own schema pool.
const google::protobuf::Descriptor& DescriptionOf(const google::protobuf::MessageLite& in_message);

/// Encodes a text-format message with the protoc found at build time, reading the schema files
/// of this project. Fails the current test (and returns empty bytes) when protoc fails.
Bytes ProtocEncode(const google::protobuf::Descriptor& in_type, const std::string& in_text);

/// The text form protoc gives of in_bytes as a message of in_type, read by the same schema files.
std::string ProtocDecode(const google::protobuf::Descriptor& in_type, const Bytes& in_bytes);

} // namespace RazivProtocolTest
