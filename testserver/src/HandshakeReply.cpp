/*
 * Fills the server's handshake message from configured values and parses the version text that
 * goes into it. toMessage starts from an empty message and sets an optional field only when it was
 * configured, so a client can tell absent from default. Status and method numbers outside their
 * enums are appended to the message's unknown fields, which protobuf writes out with the rest.
 */
#include "testserver/HandshakeReply.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "User.pb.h"

namespace Raziv::TestServer {

namespace {

// These must equal the field numbers in BitToUserHandshake, since the unknown fields are written
// past the generated setters.
constexpr int STATUS_FIELD = 3;
constexpr int SUPPORTED_METHODS_FIELD = 8;

// Appends a varint field to a message's unknown fields, kept in their wire form.
void addUnknownVarint(std::string* io_unknown, int in_field, int32_t in_value) {
  using google::protobuf::internal::WireFormatLite;
  // The stream appends to the string, so repeated calls add up. The coded stream is declared
  // second and so destroyed first, which flushes it while the string stream still exists.
  google::protobuf::io::StringOutputStream stream(io_unknown);
  google::protobuf::io::CodedOutputStream output(&stream);
  output.WriteTag(WireFormatLite::MakeTag(in_field, WireFormatLite::WIRETYPE_VARINT));
  // Widening with the sign is how protobuf writes a negative enum: -1 takes ten bytes.
  output.WriteVarint64(static_cast<uint64_t>(int64_t{in_value}));
}

// One decimal number of a version, ending at in_end (a '.' or the end of the text).
uint32_t versionPart(const std::string& in_text, size_t& io_at, char in_end) {
  // A missing '.' gives npos, which the check below turns into an exception.
  const size_t stop = in_end == '\0' ? in_text.size() : in_text.find(in_end, io_at);
  const std::string part =
      in_text.substr(io_at, stop == std::string::npos ? std::string::npos : stop - io_at);
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(part.c_str(), &end, 10);
  if (stop == std::string::npos || part.empty() || part[0] < '0' || part[0] > '9' || *end != '\0' ||
      errno != 0 || value > UINT32_MAX) {
    throw std::invalid_argument("a server version is X.Y.Z, not '" + in_text + "'");
  }
  io_at = stop + 1;
  return static_cast<uint32_t>(value);
}

}  // namespace

void HandshakeReply::setServerVersion(const std::string& in_version) {
  // All three parts are parsed before any member is assigned, so a bad text throws and leaves the
  // old version in place. "2.10.0" gives 2, 10 and 0.
  size_t at = 0;
  const uint32_t major = versionPart(in_version, at, '.');
  const uint32_t minor = versionPart(in_version, at, '.');
  const uint32_t patch = versionPart(in_version, at, '\0');
  serverVersion = in_version;
  majorVersion = major;
  minorVersion = minor;
  patchVersion = patch;
}

void HandshakeReply::toMessage(int32_t in_clientRpcVersion,
                               const std::vector<int32_t>& in_handledTypes,
                               exec::user::BitToUserHandshake& out_message) const {
  out_message.Clear();
  if (rpcVersion) {
    out_message.set_rpc_version(*rpcVersion);
  }

  // A configured status wins even when the client's version matches; otherwise the comparison
  // decides. It is kept as a plain number so that it may lie outside the enum.
  const int32_t resolved =
      status.value_or(in_clientRpcVersion == SERVER_RPC_VERSION ? exec::user::SUCCESS
                                                                : exec::user::RPC_VERSION_MISMATCH);
  if (exec::user::HandshakeStatus_IsValid(resolved)) {
    out_message.set_status(static_cast<exec::user::HandshakeStatus>(resolved));
  } else {
    // A number outside the enum can only travel as an unknown field; tests use it to see how a
    // client treats a status it does not know.
    addUnknownVarint(out_message.mutable_unknown_fields(), STATUS_FIELD, resolved);
  }
  if (errorId) {
    out_message.set_errorid(*errorId);
  }
  if (errorMessage) {
    out_message.set_errormessage(*errorMessage);
  }

  if (sendServerInfos) {
    exec::user::RpcEndpointInfos* infos = out_message.mutable_server_infos();
    infos->set_name(serverName);
    infos->set_version(serverVersion);
    infos->set_majorversion(majorVersion);
    infos->set_minorversion(minorVersion);
    infos->set_patchversion(patchVersion);
  }

  for (const std::string& mechanism : authenticationMechanisms) {
    out_message.add_authenticationmechanisms(mechanism);
  }

  // A configured list replaces the handled types entirely, even when it is empty. The numbers are
  // not checked against what the server handles.
  for (int32_t method : supportedMethods.value_or(in_handledTypes)) {
    if (exec::user::RpcType_IsValid(method)) {
      out_message.add_supported_methods(static_cast<exec::user::RpcType>(method));
    } else {
      addUnknownVarint(out_message.mutable_unknown_fields(), SUPPORTED_METHODS_FIELD, method);
    }
  }

  if (encrypted) {
    out_message.set_encrypted(*encrypted);
  }
  if (maxWrappedSize) {
    out_message.set_maxwrappedsize(*maxWrappedSize);
  }
}

}  // namespace Raziv::TestServer
