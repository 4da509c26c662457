// The diagnostics exports read what earlier calls left on a handle. Unlike every other export
// they never clear nor add a record: their own problems go to the driver log and the return
// code only.
#include "CInterface/CInterfaceUtilities.h"
#include "CInterface/DiagnosticsHold.h"
#include "CInterface/ExportFrame.h"
#include "CInterface/NarrowBuffers.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/IDriver.h"
#include "Support/ILogger.h"
#include "Support/StepUtilities.h"
#include "Support/quarn_wstring.h"

#include <optional>
#include <string>

using namespace Quarn::ODBC;
using Quarn::Support::ErrorException;
using Quarn::Support::ILogger;

namespace {

// Reads the log through the driver without a check, so it is called from DiagnosticsExport and the
// bodies it runs, after CheckDriverState has passed. The result can be null.
ILogger* DriverLog()
{
    return Driver::GetDriverUnchecked()->GetDSILog();
}

// The handle of one request, held by its frame (DiagnosticsExport) until the request ends, as
// every other function holds its own.
struct RequestHandle {
    SQLSMALLINT m_type;
    SQLHANDLE m_handle;
    // Empty until DiagnosticsExport fills it inside its try block. The export declares the request
    // outside the frame, so the hold outlasts the body and the frame's catch blocks and ends when
    // the export returns.
    std::optional<DiagnosticsHold> m_hold;
};

// The frame without a handle announcement and with failures that touch no diagnostics area.
template <typename TBody>
SQLRETURN DiagnosticsExport(const char* in_functionName, SQLUSMALLINT in_functionId,
                            RequestHandle& io_handle, TBody&& in_body)
{
    // Comes first because the steps below dereference the driver for its log, its log level reader
    // and its event handler.
    if (!CheckDriverState(in_functionName))
        return SQL_ERROR;
    errno = 0;
    FPExceptionDisabler fpDisabler;
    ILogger* log = DriverLog();
    ProfileLogger profileLogger(in_functionName, log,
                                Driver::GetDriverUnchecked()->GetDSILogLevelReader());
    try
    {
        EventHandlerHelper eventHelper(in_functionId,
                                       Driver::GetDriverUnchecked()->GetEventHandler(), log);
        // Built inside the try, so that an exception from the look-up ends as SQL_ERROR instead of
        // leaving the export. The body sees the hold because its lambda captured the same
        // RequestHandle by reference.
        io_handle.m_hold.emplace(io_handle.m_type, io_handle.m_handle);
        if (Quarn::Support::StepUtilities::IsEnabled())
            Quarn::Support::StepUtilities::SendStepMessage(
                (std::string("HoldHandle_") + in_functionName).c_str());
        return in_body();
    }
    catch (const std::bad_alloc&)
    {
        // Building the exception or writing the entry may fail too, above all while memory is
        // still short; the inner try keeps that failure from crossing the C interface.
        try
        {
            if (log)
                log->LogError("", "CInterface", in_functionName,
                              ErrorException(Quarn::Support::DIAG_MEM_ALLOC_ERR,
                                             Quarn::Support::ODBC_ERROR, L"MemAllocErr"));
        }
        catch (...)
        {
            LogSwallowedException(log, "", "CInterface", in_functionName);
        }
    }
    catch (...)
    {
        LogSwallowedException(log, "", "CInterface", in_functionName);
    }
    return SQL_ERROR;
}

// Both tests are needed: m_hold is engaged once DiagnosticsExport has built it, even for an
// unknown handle, and its diagnostics area is null then.
bool HasDiagnostics(const RequestHandle& in_handle)
{
    return in_handle.m_hold && in_handle.m_hold->GetDiagManager();
}

// Decides whether the narrow SQLGetDiagField has to convert the value. For instance,
// SQL_DIAG_SQLSTATE is text and gives true, while SQL_DIAG_NATIVE is an integer, falls to the
// default and is passed on unconverted.
bool IsStringDiagnostic(SQLSMALLINT in_diagIdentifier)
{
    switch (in_diagIdentifier)
    {
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_DYNAMIC_FUNCTION:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
        return true;
    default:
        return false;
    }
}

// The application encoding of the held handle's connection, or the process's.
Quarn::Support::EncodingType GetAppCharEncodingFromHandle(const RequestHandle& in_handle)
{
    // An environment handle has no connection, so it takes the process-wide encoding, as does a
    // handle that could not be held.
    Connection* connection = in_handle.m_hold ? in_handle.m_hold->GetConnection() : nullptr;
    return connection ? connection->GetAppCharEncoding()
                      : Quarn::Support::quarn_wstring::s_appCharEncoding;
}

// A truncated narrow diagnostic is told in the log only: no record may be added here.
void LogTruncation(const char* in_functionName)
{
    ILogger* log = DriverLog();
    try
    {
        if (!log)
            return;
        const ErrorException warning(Quarn::Support::DIAG_STR_RIGHT_TRUNC_WARNING,
                                     Quarn::Support::ODBC_ERROR, L"StrRightTruncWarn");
        const std::string text =
            warning
                .GetMessageText(Quarn::DSI::DSIDriverSingleton::GetDSIDriver()->GetMessageSource(),
                                log->GetLocale())
                .GetAsUTF8();
        // The text goes through "%s" so that a percent sign in the localized message is not read
        // as a format directive.
        log->LogWarning("", "CInterface", in_functionName, "%s", text.c_str());
    }
    catch (...)
    {
        LogSwallowedException(log, "", "CInterface", in_functionName);
    }
}

}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                                     SQLSMALLINT RecNumber,
                                                     SQLSMALLINT DiagIdentifier,
                                                     SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                                                     SQLSMALLINT* StringLength)
{
    const char* const name = "SQLGetDiagFieldW";
    RequestHandle handle{HandleType, Handle, std::nullopt};
    return DiagnosticsExport(name, SQL_API_SQLGETDIAGFIELD, handle, [&]() -> SQLRETURN {
        if (!HasDiagnostics(handle))
        {
            LogInvalidHandle(DriverLog(), name, "Invalid handle.");
            return SQL_INVALID_HANDLE;
        }
        // The hold keeps the object alive until the export returns, so the raw type and handle can
        // be passed on for a second look-up.
        return CInterfaceUtilities::DoGetDiagFieldW(HandleType, Handle, RecNumber, DiagIdentifier,
                                                    DiagInfo, BufferLength, StringLength);
    });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                                    SQLSMALLINT RecNumber,
                                                    SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                                    SQLSMALLINT BufferLength,
                                                    SQLSMALLINT* StringLength)
{
    const char* const name = "SQLGetDiagField";
    RequestHandle handle{HandleType, Handle, std::nullopt};
    return DiagnosticsExport(name, SQL_API_SQLGETDIAGFIELD, handle, [&]() -> SQLRETURN {
        // Tested before the length: for an integer field the application may pass a type code such
        // as SQL_IS_INTEGER, which is -6, and the check below would refuse it. Such values need no
        // encoding conversion either, so they are written straight to DiagInfo.
        if (!IsStringDiagnostic(DiagIdentifier))
            return CInterfaceUtilities::DoGetDiagFieldW(HandleType, Handle, RecNumber,
                                                        DiagIdentifier, DiagInfo, BufferLength,
                                                        StringLength);
        if (BufferLength < 0)
            return SQL_ERROR;
        // The wide field call counts its text lengths in bytes, unlike the record call in
        // SQLGetDiagRec, hence WIDE_LENGTH_IN_BYTES. The first lambda fills the wide buffer it is
        // handed, and the second runs when the narrow text was cut.
        return CallWithNarrowOutput(
            GetAppCharEncodingFromHandle(handle), DiagInfo, BufferLength, StringLength,
            WIDE_LENGTH_IN_BYTES, MAX_WIDE_LENGTH_16,
            [&](SQLWCHAR* out_wide, SQLSMALLINT in_wideLength, SQLSMALLINT* out_length) {
                return CInterfaceUtilities::DoGetDiagFieldW(HandleType, Handle, RecNumber,
                                                            DiagIdentifier, out_wide, in_wideLength,
                                                            out_length);
            },
            [&] { LogTruncation(name); });
    });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                                   SQLSMALLINT RecNumber, SQLWCHAR* SQLState,
                                                   SQLINTEGER* NativeErrorPtr,
                                                   SQLWCHAR* MessageText, SQLSMALLINT BufferLength,
                                                   SQLSMALLINT* TextLengthPtr)
{
    const char* const name = "SQLGetDiagRecW";
    RequestHandle handle{HandleType, Handle, std::nullopt};
    return DiagnosticsExport(name, SQL_API_SQLGETDIAGREC, handle, [&]() -> SQLRETURN {
        // Precedes the handle test, so a negative length on an invalid handle returns SQL_ERROR
        // rather than SQL_INVALID_HANDLE.
        if (BufferLength < 0)
            return SQL_ERROR;
        if (!HasDiagnostics(handle))
        {
            LogInvalidHandle(DriverLog(), name, "Invalid handle.");
            return SQL_INVALID_HANDLE;
        }
        return CInterfaceUtilities::DoGetDiagRecW(HandleType, Handle, RecNumber, SQLState,
                                                  NativeErrorPtr, MessageText, BufferLength,
                                                  TextLengthPtr);
    });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                                  SQLSMALLINT RecNumber, SQLCHAR* SQLState,
                                                  SQLINTEGER* NativeErrorPtr, SQLCHAR* MessageText,
                                                  SQLSMALLINT BufferLength,
                                                  SQLSMALLINT* TextLengthPtr)
{
    const char* const name = "SQLGetDiagRec";
    RequestHandle handle{HandleType, Handle, std::nullopt};
    return DiagnosticsExport(name, SQL_API_SQLGETDIAGREC, handle, [&]() -> SQLRETURN {
        if (BufferLength < 0)
            return SQL_ERROR;
        // Five characters and a terminator, in the widest form.
        NarrowTextOutput state(SQLState, SQL_SQLSTATE_SIZE + 1, WIDE_LENGTH_IN_CHARACTERS,
                               MAX_WIDE_LENGTH_16);
        // One wide call delivers both texts: the message goes through CallWithNarrowOutput, while
        // the SQLSTATE lands in the wide buffer of state, which must therefore be built before
        // this call and finished after it.
        const SQLRETURN result = CallWithNarrowOutput(
            GetAppCharEncodingFromHandle(handle), MessageText, BufferLength, TextLengthPtr,
            WIDE_LENGTH_IN_CHARACTERS, MAX_WIDE_LENGTH_16,
            [&](SQLWCHAR* out_wide, SQLSMALLINT in_wideLength, SQLSMALLINT* out_length) {
                return CInterfaceUtilities::DoGetDiagRecW(HandleType, Handle, RecNumber,
                                                          state.GetWideBuffer(), NativeErrorPtr,
                                                          out_wide, in_wideLength, out_length);
            },
            [&] { LogTruncation(name); });
        // SQL_SUCCEEDED accepts SQL_SUCCESS and SQL_SUCCESS_WITH_INFO. SQL_NO_DATA, which is 100,
        // leaves here, so no SQLSTATE is converted when there is no such record. A null SQLState
        // means that the caller did not ask for it.
        if (!SQL_SUCCEEDED(result) || !SQLState)
            return result;
        // A SQLSTATE is five characters, or the record is not readable.
        std::int64_t stateLength = 0;
        // A cut message is logged and keeps its result, but a cut SQLSTATE changes the return
        // code, so this callback sets a flag instead of logging.
        bool isStateTruncated = false;
        state.Finish(result, stateLength, Quarn::Support::quarn_wstring::s_appCharEncoding,
                     [&] { isStateTruncated = true; });
        // "HY000" has length 5 and keeps the result, including SQL_SUCCESS_WITH_INFO for a
        // shortened message; a length of 4 gives SQL_ERROR.
        return (isStateTruncated || (SQL_SQLSTATE_SIZE != stateLength)) ? SQL_ERROR : result;
    });
}
