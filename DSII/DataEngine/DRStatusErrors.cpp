#include "DataEngine/DRStatusErrors.h"

#include "API/OrvanClient.h"
#include "DRShared.h"
#include "DSI/IConnection.h"
#include "DSII/DRUtils.h"
#include "DSII/Settings.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/ErrorException.h"
#include "raziv/RazivClientError.h"
#include "Support/QuarnThrow.h"

#include <vector>

namespace Quarn {
namespace Orvan {

using Support::quarn_wstring;

namespace {

struct StatusError {
    Raziv::status_t m_status;
    const wchar_t* m_key;
    Support::DiagState m_liveState;
};

// A status not listed is "DRQueryMiscFailure", HY000.
const StatusError STATUS_ERRORS[] = {
    {Raziv::QRY_FAILURE, L"DRQueryExecFailure", Support::DIAG_GENERAL_ERROR},
    {Raziv::QRY_FAILED, L"DRQueryExecFailure", Support::DIAG_GENERAL_ERROR},
    {Raziv::QRY_CLIENT_OUTOFMEM, L"DRClientOutOfMem", Support::DIAG_MEM_ALLOC_ERR},
    {Raziv::QRY_COMM_ERROR, L"DRCommError", Support::DIAG_COMM_LINK_FAILURE},
    {Raziv::QRY_TIMEOUT, L"DRQueryTimeout", Support::DIAG_TIMEOUT_EXPIRED},
};

}

bool IsQuerySuccess(Raziv::status_t in_status)
{
    return (Raziv::QRY_SUCCESS == in_status) || (Raziv::QRY_SUCCESS_WITH_INFO == in_status) ||
           (Raziv::QRY_COMPLETED == in_status);
}

std::string MakeQueryErrorText(const quarn_wstring& in_sql, const Raziv::RazivClientError* in_error,
                               const Settings& in_settings, Support::ILogger* in_log)
{
    if (nullptr == in_error)
        return std::string();
    std::string text = in_sql.GetAsUTF8() + "\n" + in_error->m_message;
    DRUtils::TruncateErrorMessage(text, in_settings, in_log);
    return text;
}

void ThrowQueryCanceled(const quarn_wstring& in_sql)
{
    QUARN_THROW(DSI::OperationCanceledException(DR_ERROR, quarn_wstring(L"DRQueryCancel"),
                                                std::vector<quarn_wstring>{in_sql}));
}

void ThrowQueryStatus(Raziv::status_t in_status, const std::string& in_errorText,
                      const std::string& in_clientMessage, const quarn_wstring& in_sql,
                      const Settings& in_settings, DSI::IConnection* in_connection,
                      OrvanClient* in_client)
{
    // The SQL that heads the error text may hold a bracketed id of its own, and the cut may
    // drop the client's: only the client's message tells.
    const bool isDead = DRConnectionStateUtils::ParseConnectionState(in_status, in_clientMessage);
    // A loss the client saw under another message (a frame it refused, say) is a lost
    // connection all the same; only a time-out that closed the connection keeps its own state.
    const bool isLost =
        isDead || DRConnectionStateUtils::HasClientLostConnection(in_status, in_client);
    // Running short of memory is said as such by the call that ran short, even when the
    // connection could not survive it; the calls after it hear of the lost connection.
    const bool isLinkFailure = (Raziv::QRY_CLIENT_OUTOFMEM != in_status) &&
                               (isDead || (isLost && (Raziv::QRY_TIMEOUT != in_status)));
    if (isLost && (nullptr != in_connection))
    {
        in_connection->SetProperty(DSI::DSI_CONN_CONNECTION_DEAD,
                                   Support::AttributeData::MakeNewUInt32AttributeData(1));
    }
    if (Raziv::QRY_CANCELED == in_status)
        ThrowQueryCanceled(in_sql);

    const wchar_t* key = L"DRQueryMiscFailure";
    Support::DiagState state = Support::DIAG_GENERAL_ERROR;
    for (const StatusError& entry : STATUS_ERRORS)
    {
        if (entry.m_status == in_status)
        {
            key = entry.m_key;
            state = entry.m_liveState;
        }
    }
    // A request the lost link ended may have heard nothing of why: the client knows.
    std::string errorText = in_errorText;
    if (isLinkFailure && in_clientMessage.empty() && (nullptr != in_client) &&
        (errorText.empty() || ('\n' == errorText.back())))
    {
        errorText = in_sql.GetAsUTF8() + "\n" + in_client->GetLinkLostCause();
        DRUtils::TruncateErrorMessage(errorText, in_settings, nullptr);
    }
    std::vector<quarn_wstring> parameters{FromUtf8(errorText)};
    if (Raziv::QRY_TIMEOUT == in_status)
        parameters.push_back(quarn_wstring(std::to_string(in_settings.m_queryTimeout)));
    QUARN_THROW(Support::ErrorException(isLinkFailure ? Support::DIAG_COMM_LINK_FAILURE : state,
                                        DR_ERROR, quarn_wstring(key), parameters));
}

}
}
