// How a failed Raziv query status becomes the driver's error: the same table for a refused
// prepare and for the end of a query's delivery.
#ifndef QUARN_DSII_DRSTATUSERRORS_H
#define QUARN_DSII_DRSTATUSERRORS_H

#include "Support/quarn_wstring.h"
#include "raziv/RazivClient.h"

#include <string>

namespace Quarn {
namespace DSI {
class IConnection;
}
namespace Support {
class ILogger;
}

namespace Orvan {

class OrvanClient;
struct Settings;

// Success, success with information or completion: the query (or prepare) went through.
bool IsQuerySuccess(Raziv::status_t in_status);

// The text an error reports: the SQL in UTF-8, a line feed and the client's message, cut to
// the settings' error size. Empty without a client error.
std::string MakeQueryErrorText(const Support::quarn_wstring& in_sql,
                               const Raziv::RazivClientError* in_error, const Settings& in_settings,
                               Support::ILogger* in_log);

// Marks in_connection dead when the status and the client's own message, or in_client (may be
// null) having lost its connection, say the connection is lost (the SQL in the error text is
// not read for that), then throws the status's error of component 101: "DRQueryExecFailure",
// "DRClientOutOfMem", "DRCommError", "DRQueryTimeout" (with the query time-out) or
// "DRQueryMiscFailure" with the UTF-8 text in_errorText, each 08S01 when the client's message
// says the connection is lost; QRY_CANCELED is an OperationCanceledException "DRQueryCancel"
// naming in_sql. Not for a successful status.
[[noreturn]] void ThrowQueryStatus(Raziv::status_t in_status, const std::string& in_errorText,
                                   const std::string& in_clientMessage,
                                   const Support::quarn_wstring& in_sql,
                                   const Settings& in_settings, DSI::IConnection* in_connection,
                                   OrvanClient* in_client);

// The OperationCanceledException "DRQueryCancel" naming in_sql.
[[noreturn]] void ThrowQueryCanceled(const Support::quarn_wstring& in_sql);

}
}

#endif
