// The exports on environment and connection handles: connecting, transactions, attributes,
// information and the translation of SQL text.
#include "CInterface/AttributeKinds.h"
#include "CInterface/CInterfaceUtilities.h"
#include "CInterface/ConnectTasks.h"
#include "CInterface/ConnectionControlTasks.h"
#include "CInterface/ExportFrame.h"
#include "CInterface/NarrowBuffers.h"
#include "Support/quarn_wstring.h"

using namespace Quarn::ODBC;
using Quarn::Support::ATTR_WSTRING;

namespace {

// Runs a wide connection operation with a narrow output text; truncation is posted on the
// connection.
template <typename TLength, typename TCall>
SQLRETURN WithNarrowOutput(Connection& io_connection, SQLPOINTER out_value,
                           std::int64_t in_bufferLength, TLength* io_length, WideLengthUnit in_unit,
                           std::int64_t in_maxWideLength, TCall&& in_call)
{
    // The connection supplies both the diagnostics manager, so a truncation warning lands on the
    // handle the application will query, and the application's narrow encoding. in_unit and
    // in_maxWideLength must fit the wide function that in_call invokes: they say how it counts
    // lengths and how large a length it can take.
    return CallWithNarrowOutput(io_connection.GetDiagManager(), io_connection.GetAppCharEncoding(),
                                out_value, in_bufferLength, io_length, in_unit, in_maxWideLength,
                                in_call);
}

}

// Connecting.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName,
                                               SQLSMALLINT NameLength1, SQLCHAR* UserName,
                                               SQLSMALLINT NameLength2, SQLCHAR* Authentication,
                                               SQLSMALLINT NameLength3)
{
    // The arguments after the handle follow the field order of SQLConnectTask's TaskParameters.
    // The three lengths share one type, as do the three texts, so a swapped pair would still
    // compile and pair a text with the wrong length.
    return TaskExport<SQLConnectTask<false>>("SQLConnect", ConnectionHandle, ServerName,
                                             NameLength1, UserName, NameLength2, Authentication,
                                             NameLength3);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC ConnectionHandle, SQLWCHAR* ServerName,
                                                SQLSMALLINT NameLength1, SQLWCHAR* UserName,
                                                SQLSMALLINT NameLength2, SQLWCHAR* Authentication,
                                                SQLSMALLINT NameLength3)
{
    // Same argument order as the narrow form; the true variant selects SQLWCHAR fields, so the
    // texts reach the task without a conversion here.
    return TaskExport<SQLConnectTask<true>>("SQLConnectW", ConnectionHandle, ServerName,
                                            NameLength1, UserName, NameLength2, Authentication,
                                            NameLength3);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API
SQLDriverConnect(SQLHDBC ConnectionHandle, SQLHWND WindowHandle, SQLCHAR* InConnectionString,
                 SQLSMALLINT StringLength1, SQLCHAR* OutConnectionString, SQLSMALLINT BufferLength,
                 SQLSMALLINT* StringLength2Ptr, SQLUSMALLINT DriverCompletion)
{
    // BufferLength counts bytes in this variant, and the completed connection string has to be
    // converted back into OutConnectionString, which is why the narrow task cannot simply forward
    // the caller's buffer to the connection.
    return TaskExport<SQLDriverConnectTask<false>>(
        "SQLDriverConnect", ConnectionHandle, WindowHandle, InConnectionString, StringLength1,
        OutConnectionString, BufferLength, StringLength2Ptr, DriverCompletion);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLDriverConnectW(
    SQLHDBC ConnectionHandle, SQLHWND WindowHandle, SQLWCHAR* InConnectionString,
    SQLSMALLINT StringLength1, SQLWCHAR* OutConnectionString, SQLSMALLINT BufferLength,
    SQLSMALLINT* StringLength2Ptr, SQLUSMALLINT DriverCompletion)
{
    // BufferLength counts code units here, not bytes: 1024 describes a buffer of 2048 bytes where
    // SQLWCHAR has 16 bits.
    return TaskExport<SQLDriverConnectTask<true>>(
        "SQLDriverConnectW", ConnectionHandle, WindowHandle, InConnectionString, StringLength1,
        OutConnectionString, BufferLength, StringLength2Ptr, DriverCompletion);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLBrowseConnect(
    SQLHDBC ConnectionHandle, SQLCHAR* InConnectionString, SQLSMALLINT StringLength1,
    SQLCHAR* OutConnectionString, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength2Ptr)
{
    // Browsing takes neither a window handle nor a completion mode, so the list matches
    // BrowseConnectParameters and starts at the input string. SQL_NEED_DATA is a normal outcome
    // that still carries output text, unlike in SQLDriverConnect.
    return TaskExport<SQLBrowseConnectTask<false>>(
        "SQLBrowseConnect", ConnectionHandle, InConnectionString, StringLength1,
        OutConnectionString, BufferLength, StringLength2Ptr);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLBrowseConnectW(
    SQLHDBC ConnectionHandle, SQLWCHAR* InConnectionString, SQLSMALLINT StringLength1,
    SQLWCHAR* OutConnectionString, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength2Ptr)
{
    return TaskExport<SQLBrowseConnectTask<true>>(
        "SQLBrowseConnectW", ConnectionHandle, InConnectionString, StringLength1,
        OutConnectionString, BufferLength, StringLength2Ptr);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    // Like a release, a disconnect during unload may succeed silently.
    if (IsRelaxedRelease())
        return SQL_SUCCESS;
    // Reached only when the relaxed check above did not apply. That check returns before
    // ConnectionHandle is looked at, so during unload even a null or stale handle yields
    // SQL_SUCCESS.
    return TaskExport<SQLDisconnectTask>("SQLDisconnect", ConnectionHandle);
}

// Picks the route by HandleType, since one entry point serves two kinds of handle: a connection
// goes through the task frame, an environment is called directly, and any other type is refused
// without Handle being used.
QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                               SQLSMALLINT CompletionType)
{
    // Shared by the three routes below, so that each reports under the same function name.
    const char* const name = "SQLEndTran";
    if (SQL_HANDLE_DBC == HandleType)
    {
        // Only the completion type is passed on, because SQLEndTranTask itself supplies
        // SQL_HANDLE_DBC when it calls the connection.
        return TaskExport<SQLEndTranTask>(name, Handle, CompletionType);
    }
    if (SQL_HANDLE_ENV == HandleType)
    {
        // SQLEndTranTask is bound to a Connection, so an environment cannot use it. The function
        // number is given explicitly here, whereas the task route has it as the task's
        // FUNCTION_ID.
        return DirectExport<Environment>(
            name, SQL_API_SQLENDTRAN, Handle,
            [&](Environment& io_environment) { return io_environment.SQLEndTran(CompletionType); });
    }
    // Must precede the logging below, which dereferences GetDriverUnchecked() with no test of its
    // own. A driver in an unusable state therefore gives SQL_ERROR, not SQL_INVALID_HANDLE.
    if (!CheckDriverState(name))
        return SQL_ERROR;
    // A statement handle, for example, ends up here. Handle is not interpreted as any object, so
    // there is nowhere to post a diagnostic record and the reason goes to the driver's log alone.
    LogInvalidHandle(Driver::GetDriverUnchecked()->GetDSILog(), name, "Invalid handle.");
    return SQL_INVALID_HANDLE;
}

// Environment attributes.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute,
                                                  SQLPOINTER Value, SQLINTEGER BufferLength,
                                                  SQLINTEGER* StringLength)
{
    return DirectExport<Environment>("SQLGetEnvAttr", SQL_API_SQLGETENVATTR, EnvironmentHandle,
                                     [&](Environment& io_environment) {
                                         // Value is passed through untouched, with no text
                                         // conversion: environment attributes have a single entry
                                         // point instead of a narrow and a wide one.
                                         return io_environment.SQLGetEnvAttr(
                                             Attribute, Value, BufferLength, StringLength);
                                     });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute,
                                                  SQLPOINTER Value, SQLINTEGER StringLength)
{
    return DirectExport<Environment>("SQLSetEnvAttr", SQL_API_SQLSETENVATTR, EnvironmentHandle,
                                     [&](Environment& io_environment) {
                                         // Value may be an integer carried in the pointer itself,
                                         // so it must not be dereferenced at this level.
                                         return io_environment.SQLSetEnvAttr(Attribute, Value,
                                                                             StringLength);
                                     });
}

// Connection attributes.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle,
                                                      SQLINTEGER Attribute, SQLPOINTER Value,
                                                      SQLINTEGER BufferLength,
                                                      SQLINTEGER* StringLength)
{
    return DirectExport<Connection>(
        "SQLGetConnectAttr", SQL_API_SQLGETCONNECTATTR, ConnectionHandle,
        [&](Connection& io_connection) {
            // The kind is settled before the length is judged, because for values that are not
            // text a negative BufferLength can be legitimate: ODBC defines SQL_IS_INTEGER as -6,
            // for instance. Such values are written straight into the caller's buffer.
            if (ATTR_WSTRING != GetConnectionAttributeKind(io_connection, Attribute))
                return io_connection.SQLGetConnectAttr(Attribute, Value, BufferLength,
                                                       StringLength);
            // No size can be derived from a negative length, buffer or not.
            if (BufferLength < 0)
                ThrowInvalidBufferLength();
            // SQLGetConnectAttr's wide form measures text in bytes, hence WIDE_LENGTH_IN_BYTES:
            // five ASCII letters in a 16-bit encoding count as 10 there, but as 5 in the narrow
            // result. The 32-bit limit goes with the SQLINTEGER lengths of the callback.
            return WithNarrowOutput(
                io_connection, Value, BufferLength, StringLength, WIDE_LENGTH_IN_BYTES,
                MAX_WIDE_LENGTH_32,
                [&](SQLWCHAR* out_wide, SQLINTEGER in_wideLength, SQLINTEGER* out_length) {
                    // Uses the wide buffer and lengths handed to the callback, not the caller's
                    // Value, BufferLength and StringLength; passing those would put wide text into
                    // a narrow buffer.
                    return io_connection.SQLGetConnectAttr(Attribute, out_wide, in_wideLength,
                                                           out_length);
                });
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC ConnectionHandle,
                                                       SQLINTEGER Attribute, SQLPOINTER Value,
                                                       SQLINTEGER BufferLength,
                                                       SQLINTEGER* StringLength)
{
    return DirectExport<Connection>("SQLGetConnectAttrW", SQL_API_SQLGETCONNECTATTR,
                                    ConnectionHandle, [&](Connection& io_connection) {
                                        return io_connection.SQLGetConnectAttr(
                                            Attribute, Value, BufferLength, StringLength);
                                    });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle,
                                                      SQLINTEGER Attribute, SQLPOINTER Value,
                                                      SQLINTEGER StringLength)
{
    // The narrow task looks up the attribute's type first, so an unknown number fails before Value
    // is read. A null Value is forwarded as it is for other text attributes, but refused for
    // SQL_ATTR_CURRENT_CATALOG.
    return TaskExport<SQLSetConnectAttrTask<false>>("SQLSetConnectAttr", ConnectionHandle,
                                                    Attribute, Value, StringLength);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC ConnectionHandle,
                                                       SQLINTEGER Attribute, SQLPOINTER Value,
                                                       SQLINTEGER StringLength)
{
    // The wide task inspects only SQL_ATTR_CURRENT_CATALOG; other attributes go to the connection
    // unchanged, so there an unknown number is not caught by the task's own type lookup.
    // StringLength counts bytes: a five-letter catalog in 16-bit units is 10.
    return TaskExport<SQLSetConnectAttrTask<true>>("SQLSetConnectAttrW", ConnectionHandle,
                                                   Attribute, Value, StringLength);
}

// Information.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle,
                                                    SQLUSMALLINT FunctionId,
                                                    SQLUSMALLINT* Supported)
{
    return DirectExport<Connection>("SQLGetFunctions", SQL_API_SQLGETFUNCTIONS, ConnectionHandle,
                                    [&](Connection& io_connection) {
                                        // No size accompanies Supported, so the caller must
                                        // provide enough room: one element for a single function,
                                        // but a whole array for the ODBC identifiers that ask
                                        // about all functions at once.
                                        return io_connection.SQLGetFunctions(FunctionId, Supported);
                                    });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType,
                                               SQLPOINTER InfoValue, SQLSMALLINT BufferLength,
                                               SQLSMALLINT* StringLength)
{
    return DirectExport<Connection>(
        "SQLGetInfo", SQL_API_SQLGETINFO, ConnectionHandle, [&](Connection& io_connection) {
            // The type depends on InfoType alone. Numeric answers have no encoding, so the narrow
            // export can let SQLGetInfoW fill the caller's buffer directly.
            if (ATTR_WSTRING != CInterfaceUtilities::GetInfoSqlType(InfoType))
                return io_connection.SQLGetInfoW(InfoType, InfoValue, BufferLength, StringLength);
            // Applies to text answers only, and even when InfoValue is null. Throwing inside the
            // callback keeps the exception within DirectExport's frame instead of leaving the C
            // entry point directly.
            if (BufferLength < 0)
                ThrowInvalidBufferLength();
            // SQLGetInfo's lengths are SQLSMALLINT, so the wide buffer is held to the 16-bit
            // limit; using the 32-bit one of SQLGetConnectAttr could produce a length that the
            // callback's parameters cannot represent.
            return WithNarrowOutput(
                io_connection, InfoValue, BufferLength, StringLength, WIDE_LENGTH_IN_BYTES,
                MAX_WIDE_LENGTH_16,
                [&](SQLWCHAR* out_wide, SQLSMALLINT in_wideLength, SQLSMALLINT* out_length) {
                    return io_connection.SQLGetInfoW(InfoType, out_wide, in_wideLength, out_length);
                });
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType,
                                                SQLPOINTER InfoValue, SQLSMALLINT BufferLength,
                                                SQLSMALLINT* StringLength)
{
    return DirectExport<Connection>(
        "SQLGetInfoW", SQL_API_SQLGETINFO, ConnectionHandle, [&](Connection& io_connection) {
            return io_connection.SQLGetInfoW(InfoType, InfoValue, BufferLength, StringLength);
        });
}

// SQL text.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC ConnectionHandle, SQLCHAR* InStatementText,
                                                 SQLINTEGER TextLength1, SQLCHAR* OutStatementText,
                                                 SQLINTEGER BufferLength,
                                                 SQLINTEGER* TextLength2Ptr)
{
    return DirectExport<Connection>(
        "SQLNativeSql", SQL_API_SQLNATIVESQL, ConnectionHandle, [&](Connection& io_connection) {
            // A negative length is refused here only if there is statement text. With a null
            // InStatementText the call continues, so the missing text is not reported as a bad
            // buffer length at this point.
            if (InStatementText && (BufferLength < 0))
                ThrowInvalidBufferLength();
            // Converted before the output call and kept in this outer scope, because the inner
            // callback captures it by reference and needs its wide text until WithNarrowOutput
            // returns.
            NarrowTextInput input(InStatementText, TextLength1, WIDE_LENGTH_IN_CHARACTERS,
                                  MAX_WIDE_LENGTH_32);
            // Unlike attributes and information, SQLNativeSqlW counts both its input and its
            // output in characters, so the unit differs from the calls above. Giving bytes here
            // would misstate the wide buffer's size by the width of a code unit.
            return WithNarrowOutput(
                io_connection, OutStatementText, BufferLength, TextLength2Ptr,
                WIDE_LENGTH_IN_CHARACTERS, MAX_WIDE_LENGTH_32,
                [&](SQLWCHAR* out_wide, SQLINTEGER in_wideLength, SQLINTEGER* out_length) {
                    return io_connection.SQLNativeSqlW(
                        input.GetWideText(), static_cast<SQLINTEGER>(input.GetWideLength()),
                        out_wide, in_wideLength, out_length);
                });
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC ConnectionHandle,
                                                  SQLWCHAR* InStatementText, SQLINTEGER TextLength1,
                                                  SQLWCHAR* OutStatementText,
                                                  SQLINTEGER BufferLength,
                                                  SQLINTEGER* TextLength2Ptr)
{
    return DirectExport<Connection>(
        "SQLNativeSqlW", SQL_API_SQLNATIVESQL, ConnectionHandle, [&](Connection& io_connection) {
            // Lengths are in characters and go on unchecked, including a negative BufferLength, so
            // judging them is left to the connection; the narrow export tests earlier because it
            // has to size a conversion.
            return io_connection.SQLNativeSqlW(InStatementText, TextLength1, OutStatementText,
                                               BufferLength, TextLength2Ptr);
        });
}
