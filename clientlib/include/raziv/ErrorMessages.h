// The client's numbered messages. Each error text starts with its id in square brackets, and the
// driver recognises lost connections from that id, so ids and texts are part of the interface.
#ifndef RAZIV_ERRORMESSAGES_H
#define RAZIV_ERRORMESSAGES_H

#include <cstdint>
#include <string>

namespace Raziv {

/// Ids that carry a name; the other ids of the table are used by number.
enum : uint32_t {
  ERR_NONE = 30000,  ///< The no-error value and first valid id.
  ERR_CONN_RDFAIL = 30004,
  ERR_CONN_HSHAKETIMOUT = 30015,
  ERR_QRY_COMMERR = 30032,
  ERR_QRY_INVRPCTYPE = 30035,
  ERR_QRY_INVRPC = 30037,
  ERR_QRY_TIMOUT = 30038,
  ERR_QRY_MAX = 30050  ///< One past the last id that may be formatted.
};

/// Categories of the table's records (carried as data only).
enum : uint32_t { ERR_CATEGORY_NONE = 0, ERR_CATEGORY_CONN = 10000, ERR_CATEGORY_QRY = 20000 };

/// Room for the longest format text of the table and its terminating NUL.
constexpr size_t ERR_MSG_TEXT_SIZE = 256;

/// Room for one formatted text, NUL included: longer results are cut.
constexpr size_t ERR_MSG_FORMAT_BUFFER_SIZE = 10240;

struct ErrorMessage {
  uint32_t msgId;
  uint32_t category;
  uint32_t argCount;
  char text[ERR_MSG_TEXT_SIZE];
};

/// One record per id from ERR_NONE to ERR_QRY_MAX, in id order.
constexpr size_t ERR_MSG_COUNT = ERR_QRY_MAX - ERR_NONE + 1;
extern const ErrorMessage errorMessages[ERR_MSG_COUNT];

/// "[" id "]" followed by the id's format text filled with the variable arguments (printf rules),
/// the formatted part cut to ERR_MSG_FORMAT_BUFFER_SIZE - 1 characters. The arguments are C
/// values (const char*, int) as the format needs. An id outside [ERR_NONE, ERR_QRY_MAX) consumes no
/// argument and gives "[" id "]Unknown error message id.".
std::string getMessage(uint32_t in_msgId, ...);

}  // namespace Raziv

#endif  // RAZIV_ERRORMESSAGES_H
