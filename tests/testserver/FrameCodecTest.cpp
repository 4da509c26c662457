/*
 * Checks the test server's frame codec against fixed bytes and against frames built from the
 * generated CompleteRpcMessage class. A frame is a varint length followed by a header, a body and
 * an optional raw part. The tests follow the order a reader needs: decodeLengthPrefix() finds
 * where the frame body starts and how long it is, then decodeFrameBody() splits it. Malformed
 * input must be refused through the return value, while encoding an oversized frame throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "GeneralRPC.pb.h"
#include "RawClient.h"
#include "testserver/FrameCodec.h"

using namespace Raziv::TestServer;

namespace {

// Built byte by byte, so a 0x00 in the list is kept and does not end the string.
std::string bytes(std::initializer_list<int> in_values) {
  std::string out;
  for (int value : in_values) {
    out.push_back(static_cast<char>(value));
  }
  return out;
}

// Points into the string without copying, so the string must outlive the use of the pointer; the
// tests pass named strings.
const uint8_t* data(const std::string& in_bytes) {
  return reinterpret_cast<const uint8_t*>(in_bytes.data());
}

exec::rpc::Ack okAck() {
  exec::rpc::Ack ack;
  ack.set_ok(true);
  return ack;
}

}  // namespace

// The prefix 0x0C counts the 12 bytes after it. 0A 06 opens a six-byte header: mode 1 (08 01),
// coordination id 42 (10 2A) and type 1 (18 01). 12 02 opens the body, the acknowledgement 08 01.
TEST(TestServerFrameCodec, EncodesTheDocumentedAcknowledgement) {
  EXPECT_EQ(encodeFrame(makeFrame(1, 1, 42, okAck())),
            bytes({0x0C, 0x0A, 0x06, 0x08, 0x01, 0x10, 0x2A, 0x18, 0x01, 0x12, 0x02, 0x08, 0x01}));
}

// The generated CompleteRpcMessage class is the oracle: a frame body has its layout.
TEST(TestServerFrameCodec, EncodingMatchesTheCompleteMessageLayout) {
  struct Case {
    int32_t mode, type, coordinationId;
    std::string raw;
  };
  // The 300 raw bytes need a two-byte length (AC 02) and also push the frame's own prefix to two
  // bytes. 2147483647 is the largest coordination id an int32_t holds.
  const std::vector<Case> cases = {
      {0, 0, 0, ""},
      {4, 1, -1, ""},  // negative ids are ten-byte varints
      {0, 6, 7, std::string(300, 'r')},
      {1, 7, 2147483647, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coordinationId);
    const std::string encoded = encodeFrame(makeFrame(c.mode, c.type, c.coordinationId,
                                                      okAck(), c.raw));
    EXPECT_EQ(encoded, RazivTest::frameOf(c.mode, c.type, c.coordinationId, okAck(), c.raw));

    uint32_t length = 0;
    size_t prefixBytes = 0;
    ASSERT_EQ(decodeLengthPrefix(data(encoded), encoded.size(), length, prefixBytes),
              PrefixStatus::COMPLETE);
    // Prefix and announced length together must cover the encoded frame exactly, with no byte left
    // over.
    ASSERT_EQ(prefixBytes + length, encoded.size());
    InboundFrame frame;
    ASSERT_TRUE(decodeFrameBody(data(encoded) + prefixBytes, length, frame));
    EXPECT_EQ(frame.mode, c.mode);
    EXPECT_EQ(frame.rpcType, c.type);
    EXPECT_EQ(frame.coordinationId, c.coordinationId);
    EXPECT_EQ(frame.body, okAck().SerializeAsString());
    // An empty raw part must come back as absent, not as present with length zero.
    EXPECT_EQ(frame.hasRaw, !c.raw.empty());
    EXPECT_EQ(frame.raw, c.raw);
  }
}

TEST(TestServerFrameCodec, LengthPrefixes) {
  struct Case {
    std::string input;
    PrefixStatus status;
    uint32_t length;
    size_t prefixBytes;
  };
  // Each byte gives seven bits, lowest first: 96 01 is 0x16 + (1 << 7) = 150. Input that ends on a
  // continuation bit asks for more, but five such bytes are already invalid. In the fifth byte
  // 0x0F fills bits 28 to 31, while 0x1F would set bit 32.
  const std::vector<Case> cases = {
      {bytes({0x00}), PrefixStatus::COMPLETE, 0, 1},
      {bytes({0x96, 0x01}), PrefixStatus::COMPLETE, 150, 2},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), PrefixStatus::COMPLETE, 0xFFFFFFFFu, 5},
      {bytes({0x80, 0x80}), PrefixStatus::NEED_MORE, 0, 0},
      {"", PrefixStatus::NEED_MORE, 0, 0},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x80}), PrefixStatus::INVALID, 0, 0},
      // The fifth byte may carry only 4 more bits of a 32-bit length.
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x1F}), PrefixStatus::INVALID, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t length = 0;
    size_t prefixBytes = 0;
    EXPECT_EQ(decodeLengthPrefix(data(c.input), c.input.size(), length, prefixBytes), c.status);
    // The length and prefix size are compared only for a complete prefix; the zeros in the other
    // rows are not checked.
    if (c.status == PrefixStatus::COMPLETE) {
      EXPECT_EQ(length, c.length);
      EXPECT_EQ(prefixBytes, c.prefixBytes);
    }
  }
}

TEST(TestServerFrameCodec, RefusesMalformedFrameBodies) {
  // A valid header with mode 1, so that the rows starting with it are refused for what follows it.
  const std::string header = bytes({0x0A, 0x02, 0x08, 0x01});
  // In the last row the varint is nine 0x80 bytes and 0x01, which is 2 to the power of 63. Its low
  // 32 bits are zero, so cut to 32 bits it would pass as an empty body.
  const std::vector<std::string> cases = {
      "",
      bytes({0x12, 0x00}),                                    // no header
      header,                                                 // no body
      header + bytes({0x12, 0x03, 0x08, 0x01}),               // body runs past the end
      bytes({0x0A, 0x09, 0x08, 0x01}) + bytes({0x12, 0x00}),  // header runs past the end
      header + bytes({0x12, 0x00, 0x1A, 0x02, 0x61}),         // raw shorter than announced
      header + bytes({0x12, 0x00, 0x1A, 0x01, 0x61, 0x62}),   // bytes after the raw part
      header + bytes({0x12, 0x00, 0x22, 0x00}),               // an unexpected fourth field
      bytes({0x0A, 0x02, 0x08, 0xFF}) + bytes({0x12, 0x00}),  // header that does not parse
      // A length varint beyond 32 bits must not wrap to a small length.
      header + bytes({0x12, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The rows have no names; the index tells which one failed.
    SCOPED_TRACE(i);
    InboundFrame frame;
    EXPECT_FALSE(decodeFrameBody(data(cases[i]), cases[i].size(), frame));
  }
}

TEST(TestServerFrameCodec, AbsentHeaderFieldsReadZero) {
  // Header and body are both present with length zero, which is valid, unlike leaving either out.
  // The has flags tell an absent field from one sent as zero.
  const std::string body = bytes({0x0A, 0x00, 0x12, 0x00});
  InboundFrame frame;
  ASSERT_TRUE(decodeFrameBody(data(body), body.size(), frame));
  EXPECT_FALSE(frame.hasMode);
  EXPECT_FALSE(frame.hasRpcType);
  EXPECT_EQ(frame.mode, 0);
  EXPECT_EQ(frame.rpcType, 0);
  EXPECT_EQ(frame.coordinationId, 0);
  EXPECT_FALSE(frame.hasRaw);
}

TEST(TestServerFrameCodec, RefusesToEncodeAFrameOverTheLimit) {
  OutboundFrame frame;
  // The body alone is as long as the limit, so the tags and lengths around it take the frame over.
  frame.body.assign(MAX_FRAME_LENGTH, 'x');
  EXPECT_THROW(encodeFrame(frame), std::length_error);
}
