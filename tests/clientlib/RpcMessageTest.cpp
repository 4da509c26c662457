/*
 * Checks the wire format of RPC frames in both directions and the guess at what a server's first
 * bytes are. Frames from the client's encoder are compared with ones that protobuf serializes
 * itself, then cut into prefix and body and decoded again. Hand-written bytes cover what protobuf
 * would not produce: absent header fields, lengths that overflow and bodies cut short. The decoder
 * is given only the body, so the length prefix has to be taken off first.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <gtest/gtest.h>

#include "GeneralRPC.pb.h"
#include "RpcMessage.h"
#include "ServerFirstBytes.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

namespace {

using google::protobuf::io::CodedOutputStream;
using Raziv::rpc::DataBuf;
using Raziv::rpc::InBoundRpcMessage;
using Raziv::rpc::OutBoundRpcMessage;

// A varint carries 7 bits per byte, so 64 bits need at most 10 bytes. The write returns the end of
// what it used, and the rest is cut off: 300 becomes AC 02.
DataBuf varint(uint64_t in_value) {
  DataBuf bytes(10);
  const uint8_t* end = CodedOutputStream::WriteVarint64ToArray(in_value, bytes.data());
  bytes.resize(end - bytes.data());
  return bytes;
}

// The frame as protobuf itself writes a CompleteRpcMessage, behind its varint length.
DataBuf oracleFrame(exec::rpc::RpcMode in_mode, int32_t in_coordId, int32_t in_rpcType,
                    const std::string& in_body, const std::string* in_raw = nullptr) {
  exec::rpc::CompleteRpcMessage message;
  message.mutable_header()->set_mode(in_mode);
  message.mutable_header()->set_coordination_id(in_coordId);
  message.mutable_header()->set_rpc_type(in_rpcType);
  message.set_protobuf_body(in_body);
  // Without raw data the field stays unset, so that no raw tag is written at all. An empty raw
  // body that was set would still add a tag and a zero length.
  if (in_raw != nullptr) {
    message.set_raw_body(*in_raw);
  }
  const std::string body = message.SerializeAsString();
  DataBuf frame = varint(body.size());
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// A failed encode is reported but does not stop the test, so the caller still gets whatever the
// frame holds and its comparison runs too.
DataBuf encodeFrame(exec::rpc::RpcMode in_mode, int32_t in_rpcType, int32_t in_coordId,
                    const google::protobuf::MessageLite& in_body) {
  DataBuf frame;
  EXPECT_TRUE(Raziv::rpc::encode(frame, OutBoundRpcMessage(in_mode, in_rpcType, in_coordId,
                                                           &in_body)));
  return frame;
}

// Splits off the length prefix as the read loop does (5 bytes first, zero-padded here).
DataBuf frameBody(const DataBuf& in_frame) {
  // A frame may be shorter than five bytes, hence the minimum. The zeros added after it have no
  // continuation bit, so they cannot lengthen a prefix.
  DataBuf prefix(in_frame.begin(), in_frame.begin() + std::min<size_t>(5, in_frame.size()));
  prefix.resize(5, 0);
  uint32_t length = 0;
  const int64_t prefixSize = Raziv::rpc::lengthDecode(prefix.data(), length);
  EXPECT_GT(prefixSize, 0);
  // Prefix and announced length must cover the frame exactly, with no byte left over.
  EXPECT_EQ(in_frame.size(), static_cast<size_t>(prefixSize) + length);
  return DataBuf(in_frame.begin() + prefixSize, in_frame.end());
}

// Read from the left: 0C announces 12 bytes; 0A 06 opens a header of six, with mode 1 (08 01),
// coordination id 42 (10 2A) and type 1 (18 01); 12 02 opens a body of two, 08 01, which is ok =
// true.
TEST(RpcFrame, AckResponseGoldenBytes) {
  exec::rpc::Ack ack;
  ack.set_ok(true);
  const DataBuf expected = {0x0C, 0x0A, 0x06, 0x08, 0x01, 0x10, 0x2A,
                            0x18, 0x01, 0x12, 0x02, 0x08, 0x01};
  EXPECT_EQ(encodeFrame(exec::rpc::RESPONSE, exec::user::ACK, 42, ack), expected);
}

TEST(RpcFrame, EncodeMatchesProtobufLayout) {
  exec::user::UserToBitHandshake handshake;
  handshake.set_channel(exec::shared::USER);
  handshake.set_support_listening(true);
  handshake.set_rpc_version(5);
  handshake.mutable_credentials()->set_user_name("alice");
  exec::user::Property* property = handshake.mutable_properties()->add_properties();
  property->set_key("schema");
  property->set_value("dfs.tmp");
  handshake.set_support_complex_types(false);
  handshake.set_support_timeout(true);
  handshake.mutable_client_infos()->set_name("Darovi Zevud U++ Vavuda");
  handshake.set_sasl_support(exec::user::SASL_PRIVACY);

  exec::rpc::Ack emptyAck;
  exec::user::RunQuery bigQuery;
  bigQuery.set_plan(std::string(70000, 'q'));  // three-byte body length, three-byte prefix

  struct Case {
    const char* name;
    exec::rpc::RpcMode mode;
    int32_t rpcType;
    int32_t coordId;
    const google::protobuf::MessageLite* body;
  };
  // The coordination ids cover zero, a small value, a negative one and the largest 32-bit one. An
  // id with high bits set takes more varint bytes than a small one, so the header's own length has
  // to follow its content.
  const Case cases[] = {
      {"handshake", exec::rpc::REQUEST, exec::user::HANDSHAKE, 1, &handshake},
      {"empty body", exec::rpc::PING, exec::user::ACK, 0, &emptyAck},
      {"negative coordination id", exec::rpc::REQUEST, exec::user::RUN_QUERY, -7, &handshake},
      {"large body", exec::rpc::REQUEST, exec::user::RUN_QUERY, 2147483647, &bigQuery},
  };
  for (const Case& c : cases) {
    const DataBuf frame = encodeFrame(c.mode, c.rpcType, c.coordId, *c.body);
    EXPECT_EQ(frame, oracleFrame(c.mode, c.coordId, c.rpcType, c.body->SerializeAsString()))
        << c.name;

    // The same frame goes back through the decoder, so that encoder and decoder are held to one
    // layout.
    InBoundRpcMessage decoded;
    const DataBuf body = frameBody(frame);
    ASSERT_TRUE(Raziv::rpc::decode(body.data(), static_cast<int32_t>(body.size()), decoded))
        << c.name;
    EXPECT_TRUE(decoded.has_mode());
    EXPECT_EQ(decoded.m_mode, c.mode);
    EXPECT_TRUE(decoded.m_has_rpc_type);
    EXPECT_EQ(decoded.m_rpc_type, c.rpcType);
    EXPECT_EQ(decoded.m_coord_id, c.coordId);
    EXPECT_EQ(std::string(decoded.m_pbody.begin(), decoded.m_pbody.end()),
              c.body->SerializeAsString());
    // A frame without raw data leaves the pointer null, which is how a caller can tell.
    EXPECT_EQ(decoded.m_dbody, nullptr);
  }
  // An empty body is written as its tag and a zero length.
  const DataBuf ping = encodeFrame(exec::rpc::PING, 1, 0, emptyAck);
  EXPECT_EQ(DataBuf(ping.end() - 2, ping.end()), (DataBuf{0x12, 0x00}));
}

TEST(RpcFrame, RawDataIsPointedAtNotCopied) {
  // The explicit length 3 keeps the leading zero byte, which a plain C string would end at. With
  // 303 bytes in all, the raw length needs a two-byte varint.
  const std::string raw = std::string("\x00\x01\x02", 3) + std::string(300, 'r');
  exec::shared::QueryData data;
  data.set_row_count(3);
  const DataBuf frame =
      oracleFrame(exec::rpc::REQUEST, 9, exec::user::QUERY_DATA, data.SerializeAsString(), &raw);
  const DataBuf body = frameBody(frame);

  InBoundRpcMessage decoded;
  ASSERT_TRUE(Raziv::rpc::decode(body.data(), static_cast<int32_t>(body.size()), decoded));
  ASSERT_NE(decoded.m_dbody, nullptr);
  // Raw data is the last field, so it starts its own size before the end of the body. The pointer
  // leads into that buffer, which must therefore outlive the decoded message.
  EXPECT_EQ(decoded.m_dbody, body.data() + body.size() - raw.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.m_dbody), raw.size()), raw);
  exec::shared::QueryData parsed;
  ASSERT_TRUE(parsed.ParseFromArray(decoded.m_pbody.data(),
                                    static_cast<int>(decoded.m_pbody.size())));
  EXPECT_EQ(parsed.row_count(), 3);
}

TEST(RpcFrame, HeaderFieldsAbsentReadZero) {
  // Header without mode or rpc type, only a coordination id; empty body.
  const DataBuf body = {0x0A, 0x02, 0x10, 0x05, 0x12, 0x00};
  InBoundRpcMessage decoded;
  ASSERT_TRUE(Raziv::rpc::decode(body.data(), static_cast<int32_t>(body.size()), decoded));
  EXPECT_FALSE(decoded.has_mode());
  EXPECT_FALSE(decoded.m_has_rpc_type);
  // An absent mode reads the same as a sent REQUEST; only has_mode() tells them apart.
  EXPECT_EQ(decoded.m_mode, exec::rpc::REQUEST);
  EXPECT_EQ(decoded.m_rpc_type, 0);
  EXPECT_EQ(decoded.m_coord_id, 5);
  EXPECT_TRUE(decoded.m_pbody.empty());
}

TEST(RpcFrame, LengthPrefixDecoding) {
  const uint32_t cap = Raziv::rpc::MAX_FRAME_LENGTH;
  struct Case {
    const char* name;
    DataBuf bytes;
    int64_t prefixSize;
    uint32_t length;
  };
  auto padded = [](DataBuf in_bytes) {
    // The filler is not zero and has no continuation bit, so a decoder that reads on past the end
    // of the prefix returns a wrong length instead of passing by luck.
    in_bytes.resize(5, 0x55);
    return in_bytes;
  };
  // Each group of 7 bits counts from the low end: 96 01 is 0x16 + 1 * 128 = 150. In the five-byte
  // cases the last byte 0x10 is shifted by 28 and gives 2^32, which 32 bits would cut to 0. The
  // cap itself is accepted, one more is not.
  const Case cases[] = {
      {"zero", padded({0x00}), 1, 0},
      {"one byte", padded({0x7F}), 1, 127},
      {"two bytes", padded({0x96, 0x01}), 2, 150},
      {"at the cap", padded(varint(cap)), static_cast<int64_t>(varint(cap).size()), cap},
      {"one past the cap", padded(varint(cap + 1)), -1, 0},
      {"largest 32-bit value", padded(varint(0xFFFFFFFFu)), -1, 0},
      {"2^32 must not wrap to 0", {0x80, 0x80, 0x80, 0x80, 0x10}, -1, 0},
      {"2^32 + 12 must not wrap to 12", {0x8C, 0x80, 0x80, 0x80, 0x10}, -1, 0},
      {"no end within five bytes", {0x80, 0x80, 0x80, 0x80, 0x80}, -1, 0},
  };
  for (const Case& c : cases) {
    // The odd start value shows that a refused prefix also writes the length, as 0, rather than
    // leaving the caller's value.
    uint32_t length = 12345;
    EXPECT_EQ(Raziv::rpc::lengthDecode(c.bytes.data(), length), c.prefixSize) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
  }
}

TEST(RpcFrame, MalformedBodiesAreRejected) {
  // A well-formed body to start from: header {mode 0, coord 1, type 6}, body "AB", raw "xyz".
  const DataBuf good = {0x0A, 0x06, 0x08, 0x00, 0x10, 0x01, 0x18, 0x06, 0x12, 0x02,
                        'A',  'B',  0x1A, 0x03, 'x',  'y',  'z'};
  {
    InBoundRpcMessage decoded;
    ASSERT_TRUE(Raziv::rpc::decode(good.data(), static_cast<int32_t>(good.size()), decoded));
    // Offset 14 is 2 + 6 for the header, 2 + 2 for the body, and 2 for the raw tag and its length.
    EXPECT_EQ(decoded.m_dbody, good.data() + 14);
  }
  struct Case {
    const char* name;
    DataBuf bytes;
    int32_t length;  // -1: the size of bytes
  };
  // Each entry breaks one rule: the header and then the body must be there, every length must fit
  // in what remains, and raw data must end exactly at the end. In the wrapping case the header
  // length is 2^32 + 2; cut to 32 bits it would be 2 and fit the two bytes that follow, so it has
  // to be checked at full width.
  const Case cases[] = {
      {"empty", {}, -1},
      {"header missing, starts with the body tag", {0x12, 0x02, 'A', 'B'}, -1},
      {"header length beyond the end", {0x0A, 0x09, 0x08, 0x00}, -1},
      {"header length wraps when cut to 32 bits",
       {0x0A, 0x82, 0x80, 0x80, 0x80, 0x10, 0x08, 0x00, 0x12, 0x00}, -1},
      {"header does not parse", {0x0A, 0x02, 0x08, 0x80, 0x12, 0x00}, -1},
      {"body tag missing", {0x0A, 0x02, 0x08, 0x00, 0x1A, 0x00}, -1},
      {"header only", {0x0A, 0x02, 0x08, 0x00}, -1},
      {"body length beyond the end", {0x0A, 0x02, 0x08, 0x00, 0x12, 0x05, 'A'}, -1},
      {"body length unreadable", {0x0A, 0x02, 0x08, 0x00, 0x12, 0x80}, -1},
      {"wrong raw tag", {0x0A, 0x02, 0x08, 0x00, 0x12, 0x00, 0x22, 0x01, 'x'}, -1},
      {"raw length one less than what remains",
       {0x0A, 0x02, 0x08, 0x00, 0x12, 0x00, 0x1A, 0x01, 'x', 'y'}, -1},
      {"raw length one more than what remains",
       {0x0A, 0x02, 0x08, 0x00, 0x12, 0x00, 0x1A, 0x03, 'x', 'y'}, -1},
      {"raw tag without length", {0x0A, 0x02, 0x08, 0x00, 0x12, 0x00, 0x1A}, -1},
      {"negative length", good, -5},
      {"length cut inside the raw data", good, static_cast<int32_t>(good.size()) - 1},
  };
  for (const Case& c : cases) {
    // Copied to the heap at their exact size, so that a read past the length is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.bytes.size() + 1]);
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
    // Since -1 stands for the real size, the negative length case has to use another value, -5.
    // The cut case passes 16 of 17 bytes, so a raw length of 3 meets only two remaining bytes.
    const int32_t length = c.length == -1 ? static_cast<int32_t>(c.bytes.size()) : c.length;
    InBoundRpcMessage decoded;
    EXPECT_FALSE(Raziv::rpc::decode(bytes.get(), length, decoded)) << c.name;
  }
}

// A server's first bytes, as a failed handshake judges them: frames of both prefix widths
// (written by protobuf itself) begin a frame and never a TLS record, even when their length
// reads as a record's content type; a TLS record needs its major version 3 after the type. The
// bytes may come in one read or one at a time.
TEST(RpcFrame, FirstBytesTellAFrameFromATlsRecord) {
  const DataBuf shortFrame =
      oracleFrame(exec::rpc::RESPONSE_FAILURE, 1, exec::user::HANDSHAKE, std::string(11, 'x'));
  // Guards the setup: the header field takes 8 bytes and the body field 2 + 11, so the length is
  // 21, inside the range of record types. If the layout changed, the case below would no longer
  // test the clash.
  ASSERT_TRUE(shortFrame[0] >= 20 && shortFrame[0] <= 23) << int(shortFrame[0]);
  const DataBuf longFrame =
      oracleFrame(exec::rpc::RESPONSE_FAILURE, 1, exec::user::HANDSHAKE, std::string(300, 'x'));
  // The high bit says that the prefix goes on in a second byte.
  ASSERT_NE(longFrame[0] & 0x80, 0);
  // Both flags false means that the bytes settle nothing. A lone 0x16 is such a case: it could be
  // a record type or a frame length of 22.
  const struct {
    const char* name;
    DataBuf bytes;
    bool tlsRecord;
    bool plainFrame;
  } cases[] = {
      {"frame whose length reads as a content type", shortFrame, false, true},
      {"frame with a two-byte prefix", longFrame, false, true},
      {"alert record", {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x46}, true, false},
      {"handshake record", {0x16, 0x03, 0x01, 0x00, 0x2a, 0x02}, true, false},
      {"application data record", {0x17, 0x03, 0x03, 0x01, 0x00}, true, false},
      {"content type without major version 3", {0x16, 0x02, 0x00}, false, false},
      {"content type alone", {0x16}, false, false},
      {"another protocol", {'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4'}, false, false},
      {"nothing", {}, false, false},
  };
  for (const auto& c : cases) {
    Raziv::ServerFirstBytes whole;
    // For the empty case this passes a length of 0 with a pointer that may be null, while the
    // piecewise object is never given anything. Both must answer false twice.
    whole.note(c.bytes.data(), c.bytes.size());
    Raziv::ServerFirstBytes piecewise;
    for (const uint8_t byte : c.bytes) {
      piecewise.note(&byte, 1);
    }
    // How the bytes were split between reads must not change either answer.
    for (const Raziv::ServerFirstBytes* heard : {&whole, &piecewise}) {
      EXPECT_EQ(heard->beginTlsRecord(), c.tlsRecord) << c.name;
      EXPECT_EQ(heard->beginPlainFrame(), c.plainFrame) << c.name;
    }
  }
}

}  // namespace
