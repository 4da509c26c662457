// The ids of the error messages (raziv/ErrorMessages.h) that several source files raise.
#ifndef RAZIV_MESSAGEIDS_H
#define RAZIV_MESSAGEIDS_H

#include <cstdint>

namespace Raziv {

constexpr uint32_t MSG_UNKNOWN_PROTOCOL = 30003;
constexpr uint32_t MSG_ZOOKEEPER_ERROR = 30006;
constexpr uint32_t MSG_NO_RAZIVNODE = 30012;
constexpr uint32_t MSG_NO_CONNECTION = 30019;
constexpr uint32_t MSG_ALREADY_CONNECTED = 30020;
constexpr uint32_t MSG_EMPTY_HOST_OR_PORT = 30021;
constexpr uint32_t MSG_SOCKET_OPEN_FAILED = 30023;
constexpr uint32_t MSG_TLS_EXCEPTION = 30026;
constexpr uint32_t MSG_OUT_OF_MEMORY = 30031;
constexpr uint32_t MSG_INVALID_READ_LENGTH = 30033;
constexpr uint32_t MSG_QUERY_ID_NOT_FOUND = 30034;

}  // namespace Raziv

#endif
