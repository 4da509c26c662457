// Helpers for comparing encoded Raziv messages byte for byte.
#pragma once

#include <google/protobuf/message.h>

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
Bytes Encode(const google::protobuf::Message& in_message);

/// A new, empty message of the generated type with this full name; null when there is none.
std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& in_fullName);

/// Encodes a text-format message with the protoc found at build time, reading the schema files
/// of this project. Fails the current test (and returns empty bytes) when protoc fails.
Bytes ProtocEncode(const google::protobuf::Descriptor& in_type, const std::string& in_text);

} // namespace RazivProtocolTest
