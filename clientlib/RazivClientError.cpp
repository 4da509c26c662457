#include "raziv/RazivClientError.h"

#include "UserBitShared.pb.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivTypes.h"

namespace Raziv {

namespace {
constexpr uint32_t MSG_QUERY_EXECUTION_ERROR = 30039;
}  // namespace

RazivClientError* RazivClientError::getErrorObject(
    const exec::shared::RazivPBError& in_serverError) {
  // The server's text is an argument, never a format: printf characters in it stay as they are.
  return new RazivClientError(
      QRY_FAILURE, QRY_ERROR_CODE_BASE + QRY_FAILURE,
      getMessage(MSG_QUERY_EXECUTION_ERROR, in_serverError.message().c_str()));
}

}  // namespace Raziv
