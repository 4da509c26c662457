// The connect operations of C2 and the browse-connect continuation of C3: settings from the
// application's strings and the data source, completed through the driver or a dialog, then
// handed to the connection's DSI connect.
#include "Connection/Connection.h"
#include "Connection/ConnectionSettings.h"
#include "Connection/ConnectionState.h"
#include "Connection/ConnectionStateUtilities.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/IConnection.h"
#include "DSI/IDriver.h"
#include "DSI/ODBCSemantics.h"
#include "Environment/IDriverServices.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/PostWatch.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

using namespace ConnectionStateUtilities;

namespace {

// Whether the settings are completed through the driver before a connect.
bool CallUpdateConnectionSettings()
{
    // The assert makes this property mandatory for a DSI driver; there is no default to fall back
    // on.
    const AttributeData* value = DSI::DSIDriverSingleton::GetDSIDriver()->GetProperty(
        DSI::DSI_DRIVER_CALL_UPDATE_CONNECTION_SETTINGS);
    QUARN_ASSERT(value);
    // Zero means off and any other number on. SQLConnectW and a no-prompt SQLDriverConnectW heed
    // the answer, while the browse calls run UpdateSettings whatever it is.
    return 0 != ReadUInt32(value);
}

// Posts 28000 for missing credentials, if any, and gives the 08001 error for the caller to
// raise or post.
ErrorException GetAndPostErrorsOnCannotConnect(ConnectionSettings& in_settings,
                                               Connection* in_connection)
{
    // Covers the still-required settings that the DSI connection counts as credentials, in a form
    // such as {[UID] [PWD]}. An empty string means that none of them is one, and then 28000 is not
    // posted.
    const quarn_wstring credentials = in_settings.GetMissingCredentialsAsString();
    if (!credentials.IsEmpty())
        in_connection->GetDiagManager().PostError(DIAG_INVALID_AUTH_SPEC, ODBC_ERROR,
                                                  L"CredentialMissing",
                                                  std::vector<quarn_wstring>{credentials}, -1, -1);
    // This text lists the whole required map and asserts that the map has entries, so call the
    // function only while a required setting is outstanding.
    return ErrorException(
        DIAG_UNABLE_TO_CONNECT, ODBC_ERROR, L"UnableToEstConn",
        std::vector<quarn_wstring>{in_settings.GetMissingRequiredSettingsAsString()});
}

void NotifyMethod(Connection* in_connection, DSI::ODBCSemantics::ConnectionMethod in_method)
{
    in_connection->GetDriverServices().GetSemantics()->NotifyConnectionMethod(
        *in_connection->GetDSIConnection(), in_method);
}

// Posts the record and leaves the return code to the caller: SQL_SUCCESS_WITH_INFO after a
// finished connect, SQL_NEED_DATA within a browse.
void PostTruncation(Connection* in_connection)
{
    in_connection->GetDiagManager().PostWarning(DIAG_STR_RIGHT_TRUNC_WARNING, ODBC_ERROR,
                                                L"StrRightTruncWarn", -1, -1);
}

// A connect that posted an error failed. Only its own posts count: a statement allocation of
// another thread posts its refusal to the same area meanwhile.
SQLRETURN ResultOf(const PostWatch& in_posts, SQLRETURN in_result)
{
    return in_posts.HasErrorBeenPosted() ? SQLRETURN(SQL_ERROR) : in_result;
}

// Writes the browse result string again and reports its truncation.
void WriteBrowseResult(Connection* in_connection, ConnectionSettings& in_settings,
                       SQLWCHAR* out_connStr, SQLSMALLINT in_bufferLength,
                       SQLSMALLINT* out_connStrLength, bool in_reportTruncation)
{
    bool isTruncated = false;
    // The completeness this overload returns is dropped, as the callers answer SQL_NEED_DATA
    // either way.
    in_settings.GetResultConnectionString(isTruncated, out_connStr, in_bufferLength,
                                          out_connStrLength);
    if (isTruncated && in_reportTruncation)
        PostTruncation(in_connection);
}

}

// Connects by data source name, with no dialog to fall back on: if the driver still requires a
// setting after UpdateSettings, the call ends in 08001 with the list of what is missing.
SQLRETURN ConnectionState2::SQLConnectW(Connection* in_connection, SQLWCHAR* in_serverName,
                                        SQLSMALLINT in_serverNameLength, SQLWCHAR* in_userName,
                                        SQLSMALLINT in_userNameLength, SQLWCHAR* in_authentication,
                                        SQLSMALLINT in_authenticationLength)
{
    EnterFunction(in_connection, "ConnectionState2", "SQLConnectW");
    // Made ahead of the work so that ResultOf can turn the result into SQL_ERROR when the connect
    // posts an error and returns without throwing.
    const PostWatch posts(in_connection->GetDiagManager());
    NotifyMethod(in_connection, DSI::ODBCSemantics::CONNECTION_METHOD_CONNECT);
    const quarn_wstring server = ToWString(in_serverName, in_serverNameLength);
    // Without a name there is no data source to look up, so the call stops with IM002 before any
    // settings are built.
    if (server.IsNull() || server.IsEmpty())
        QUARN_THROW(ErrorException(SQLState("IM002"), ODBC_ERROR, L"InvalidDSN"));
    const quarn_wstring user = ToWString(in_userName, in_userNameLength);
    const quarn_wstring password = ToWString(in_authentication, in_authenticationLength);
    in_connection->GetDSIConnection()->SetAppDialogInfo(false, nullptr);

    // The pointers are non-null here, so it is a null string that tells the constructor a user or
    // password was not given. An empty string is stored, but gives way to a value the data source
    // holds under the same name.
    ConnectionSettings settings(server, &user, &password, *in_connection);
    // With the property off, the settings go to CompleteConnection as loaded, and nothing at this
    // level checks them for missing entries.
    if (CallUpdateConnectionSettings())
    {
        settings.UpdateSettings();
        if (!settings.IsRequiredUnknownSettingsEmpty())
            QUARN_THROW(ErrorException(
                DIAG_UNABLE_TO_CONNECT, ODBC_ERROR, L"UnableToEstConn",
                std::vector<quarn_wstring>{settings.GetMissingRequiredSettingsAsString()}));
    }
    in_connection->CompleteConnection(settings);
    return ResultOf(posts, SQL_SUCCESS);
}

// Works in two stages: the completion mode and the driver's answers first choose between
// connecting, prompting and refusing, then the result string is written and the connection
// completed. Settings come from the string and, when it names a DSN, from that data source.
SQLRETURN ConnectionState2::SQLDriverConnectW(Connection* in_connection, SQLHWND in_windowHandle,
                                              SQLWCHAR* in_connStr, SQLSMALLINT in_connStrLength,
                                              SQLWCHAR* out_connStr, SQLSMALLINT in_bufferLength,
                                              SQLSMALLINT* out_connStrLength,
                                              SQLUSMALLINT in_driverCompletion)
{
    EnterFunction(in_connection, "ConnectionState2", "SQLDriverConnectW");
    const PostWatch posts(in_connection->GetDiagManager());
    if (nullptr == in_connStr)
        RaiseInternal(L"InvalidConnStr");
    NotifyMethod(in_connection, DSI::ODBCSemantics::CONNECTION_METHOD_DRIVER_CONNECT);
    DSI::IConnection* dsiConnection = in_connection->GetDSIConnection();
    // Every mode except SQL_DRIVER_NOPROMPT announces a possible dialog, and the DSI connection
    // hears of it before it is first asked about settings.
    dsiConnection->SetAppDialogInfo(SQL_DRIVER_NOPROMPT != in_driverCompletion, in_windowHandle);
    // Loading can throw here: the string must give DRIVER or DSN, whichever the parser reports as
    // leading.
    ConnectionSettings settings(ToWString(in_connStr, in_connStrLength), *in_connection);

    enum
    {
        CONNECT,
        PROMPT,
        CANNOT_PROMPT
    } next = CONNECT;
    // SQL_DRIVER_PROMPT goes to the dialog at once, without UpdateSettings first, because the
    // dialog loop calls the driver itself. If the driver cannot prompt, this mode falls to the
    // last branch and may still connect when nothing is missing.
    if ((SQL_DRIVER_PROMPT == in_driverCompletion) &&
        dsiConnection->CanPrompt(settings.GetConnectionSettingRequest()))
    {
        next = PROMPT;
    }
    else if ((SQL_DRIVER_NOPROMPT == in_driverCompletion) && !CallUpdateConnectionSettings())
    {
        next = CONNECT;
    }
    else
    {
        // Reached by the two completing modes, by SQL_DRIVER_PROMPT without a dialog, and by
        // SQL_DRIVER_NOPROMPT with the property on. For instance, SQL_DRIVER_COMPLETE with PWD
        // still required prompts if the driver can and otherwise ends in CANNOT_PROMPT; with
        // nothing required it connects without a dialog.
        settings.UpdateSettings();
        if (settings.IsRequiredUnknownSettingsEmpty())
            next = CONNECT;
        else if (SQL_DRIVER_NOPROMPT == in_driverCompletion)
            QUARN_THROW(GetAndPostErrorsOnCannotConnect(settings, in_connection));
        else if (SQL_DRIVER_PROMPT == in_driverCompletion)
            next = CANNOT_PROMPT;
        else
            next = dsiConnection->CanPrompt(settings.GetConnectionSettingRequest()) ? PROMPT
                                                                                    : CANNOT_PROMPT;
    }

    SQLRETURN result = SQL_SUCCESS;
    if (CANNOT_PROMPT == next)
    {
        if (!settings.IsRequiredUnknownSettingsEmpty())
        {
            // The application can thus find the reason next to IM008: 28000 if a credential is
            // missing, then 08001 with the full list. The 08001 error is posted, not thrown,
            // because IM008 is what ends the call.
            ErrorException error = GetAndPostErrorsOnCannotConnect(settings, in_connection);
            in_connection->GetDiagManager().PostError(error);
        }
        QUARN_THROW(ErrorException(SQLState("IM008"), ODBC_ERROR, L"UnableToOpenPromptDialog"));
    }
    if (PROMPT == next)
    {
        result = settings.UpdateSettingsWithDialog(in_windowHandle, in_driverCompletion);
        // The dialog was given up: no connect is tried and the output buffer is left unwritten.
        if (SQL_NO_DATA == result)
            return SQL_NO_DATA;
    }

    bool isTruncated = false;
    quarn_wstring completed;
    // Written before the connect, so the application's buffer is filled even if the connect then
    // throws. The separate copy keeps the whole text for CompleteConnection when the buffer is too
    // short for it.
    const bool isComplete = settings.GetResultConnectionString(
        isTruncated, out_connStr, in_bufferLength, out_connStrLength, &completed);
    in_connection->CompleteConnection(settings, isComplete ? &completed : nullptr);
    // The truncation warning waits for the connect, so a connect that throws does not add it. An
    // error posted meanwhile still outweighs SQL_SUCCESS_WITH_INFO in ResultOf.
    if (isTruncated)
    {
        PostTruncation(in_connection);
        result = SQL_SUCCESS_WITH_INFO;
    }
    return ResultOf(posts, result);
}

// Opens a browse sequence. If the first string suffices, it connects at once; otherwise it writes
// what is still wanted to the output, parks the settings on the connection and returns
// SQL_NEED_DATA, and ConnectionState3 goes on from there.
SQLRETURN ConnectionState2::SQLBrowseConnectW(Connection* in_connection, SQLWCHAR* in_connStr,
                                              SQLSMALLINT in_connStrLength, SQLWCHAR* out_connStr,
                                              SQLSMALLINT in_bufferLength,
                                              SQLSMALLINT* out_connStrLength)
{
    EnterFunction(in_connection, "ConnectionState2", "SQLBrowseConnectW");
    const PostWatch posts(in_connection->GetDiagManager());
    if (nullptr == in_connStr)
        RaiseInternal(L"InvalidConnStr");
    NotifyMethod(in_connection, DSI::ODBCSemantics::CONNECTION_METHOD_BROWSE_CONNECT);
    const quarn_wstring text = ToWString(in_connStr, in_connStrLength);
    in_connection->GetDSIConnection()->SetAppDialogInfo(false, nullptr);

    AutoPtr<ConnectionSettings> settings(new ConnectionSettings(text, *in_connection));
    settings->UpdateSettings();

    // An invalid attribute restarts the browse from the bare DSN or DRIVER. The 01S00 record also
    // stops CompareRequestResponseMaps from objecting to settings the driver asks for again, so
    // neither UpdateSettings call throws for that reason.
    if (in_connection->GetDiagManager().HasRecordWithODBC3xState(SQLState("01S00")))
    {
        settings->RemoveExceptDSNOrDriver();
        settings->UpdateSettings();
        WriteBrowseResult(in_connection, *settings, out_connStr, in_bufferLength, out_connStrLength,
                          true);
        // Ownership passes to the connection, and the next browse call picks the settings up
        // through GetSettings. The local pointer must not be used after this.
        in_connection->SetSettings(std::move(settings));
        return SQL_NEED_DATA;
    }

    bool isTruncated = false;
    quarn_wstring completed;
    const bool isComplete = settings->GetResultConnectionString(
        isTruncated, out_connStr, in_bufferLength, out_connStrLength, &completed);
    // A complete but cut string also stops short of connecting, so that the application can call
    // again; ConnectionState3 then accepts an empty string as the word to go on.
    if (!isComplete || isTruncated)
    {
        if (isTruncated)
            PostTruncation(in_connection);
        in_connection->SetSettings(std::move(settings));
        return SQL_NEED_DATA;
    }
    try
    {
        in_connection->CompleteConnection(*settings, &completed);
    }
    catch (ErrorException& e)
    {
        // Refused credentials can be asked for again, so they keep the browse alive. Other errors
        // leave through the rethrow, and the settings are not handed to the connection.
        if (DIAG_INVALID_AUTH_SPEC != e.GetStateKey())
        {
            QUARN_RETHROW();
        }
        // The exception ends here, so its record has to be posted by hand for the application to
        // see why it is asked again.
        in_connection->GetDiagManager().PostError(e);
        // With UID and PWD gone, the driver can ask for them anew in UpdateSettings. The result
        // string already written above is then replaced by that new request.
        settings->RemoveUidPwdSettings();
        settings->UpdateSettings();
        WriteBrowseResult(in_connection, *settings, out_connStr, in_bufferLength, out_connStrLength,
                          true);
        in_connection->SetSettings(std::move(settings));
        return SQL_NEED_DATA;
    }
    return ResultOf(posts, SQL_SUCCESS);
}

// Takes one more answer of the browse sequence and merges it into the settings held by the
// connection. It works on them in place, so whatever is merged stays for the next call unless it
// is rolled back.
SQLRETURN ConnectionState3::SQLBrowseConnectW(Connection* in_connection, SQLWCHAR* in_connStr,
                                              SQLSMALLINT in_connStrLength, SQLWCHAR* out_connStr,
                                              SQLSMALLINT in_bufferLength,
                                              SQLSMALLINT* out_connStrLength)
{
    EnterFunction(in_connection, "ConnectionState3", "SQLBrowseConnectW");
    const PostWatch posts(in_connection->GetDiagManager());
    in_connection->GetDSIConnection()->SetAppDialogInfo(false, nullptr);
    quarn_wstring text = ToWString(in_connStr, in_connStrLength);
    // A null string is treated like an empty one, so both can confirm settings that are already
    // complete.
    if (text.IsNull())
        text = quarn_wstring(L"");

    ConnectionSettings* settings = in_connection->GetSettings();
    QUARN_ASSERT(settings && !settings->IsSettingClear());
    // Taken before the answer is merged, so a refused login can return to the exact state this
    // call found, required and optional lists included.
    AutoPtr<ConnectionSettings> backup = settings->Clone();

    // Settings left complete by a call whose string did not fit need nothing more: an empty
    // string goes on to connect, or the sequence could never end.
    const bool isCompleteAlready = text.IsEmpty() && settings->IsRequiredUnknownSettingsEmpty();
    // An empty string while something is still required fails in AddAdditionalSettings, as does a
    // value outside the allowed ones. Both lead to the same request being written once more, with
    // nothing merged.
    if (!isCompleteAlready && !settings->AddAdditionalSettings(text))
    {
        WriteBrowseResult(in_connection, *settings, out_connStr, in_bufferLength, out_connStrLength,
                          false);
        return SQL_NEED_DATA;
    }
    settings->UpdateSettings();
    bool isTruncated = false;
    quarn_wstring completed;
    // Unlike the first browse call, a complete string that was cut does not stop here: the connect
    // goes ahead and the cut is reported afterwards.
    if (!settings->GetResultConnectionString(isTruncated, out_connStr, in_bufferLength,
                                             out_connStrLength, &completed))
    {
        if (isTruncated)
            PostTruncation(in_connection);
        return SQL_NEED_DATA;
    }
    try
    {
        in_connection->CompleteConnection(*settings, &completed);
    }
    catch (ErrorException& e)
    {
        if (DIAG_INVALID_AUTH_SPEC != e.GetStateKey())
        {
            QUARN_RETHROW();
        }
        *settings = *backup;
        bool isBrowseTruncated = false;
        // Overwrites the completed string written before the connect with the request that the
        // restored settings stand for.
        settings->GetResultConnectionString(isBrowseTruncated, out_connStr, in_bufferLength,
                                            out_connStrLength);
        in_connection->GetDiagManager().PostError(e);
        if (isBrowseTruncated)
            PostTruncation(in_connection);
        return SQL_NEED_DATA;
    }
    // A connect that posted an error failed, whether or not its string also was cut.
    if (posts.HasErrorBeenPosted())
        return SQL_ERROR;
    if (isTruncated)
    {
        PostTruncation(in_connection);
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

}
}
