// The diagnostics exports read what earlier calls left on a handle. Unlike every other export
// they never clear nor add a record: their own problems go to the driver log and the return
// code only.
#include "CInterface/CInterfaceUtilities.h"
#include "CInterface/ExportFrame.h"
#include "CInterface/NarrowBuffers.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/IDriver.h"
#include "Support/ILogger.h"
#include "Support/quarn_wstring.h"

using namespace Quarn::ODBC;
using Quarn::Support::ErrorException;
using Quarn::Support::ILogger;

namespace {

ILogger* DriverLog()
{
    return Driver::GetDriverUnchecked()->GetDSILog();
}

// The frame without a handle announcement and with failures that touch no diagnostics area.
template <typename TBody>
SQLRETURN DiagnosticsExport(const char* in_functionName, SQLUSMALLINT in_functionId,
                            TBody&& in_body)
{
    if (!CheckDriverState(in_functionName))
        return SQL_ERROR;
    errno = 0;
    FPExceptionDisabler fpDisabler;
    ILogger* log = DriverLog();
    ProfileLogger profileLogger(in_functionName, log);
    try
    {
        EventHandlerHelper eventHelper(in_functionId,
                                       Driver::GetDriverUnchecked()->GetEventHandler(), log);
        return in_body();
    }
    catch (const std::bad_alloc&)
    {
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

bool HasDiagnostics(SQLSMALLINT in_handleType, SQLHANDLE in_handle)
{
    return nullptr != CInterfaceUtilities::GetDiagManager(Driver::GetDriverUnchecked(),
                                                          in_handleType, in_handle);
}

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

// The application encoding of the handle's connection, or the process's.
Quarn::Support::EncodingType GetAppCharEncodingFromHandle(SQLSMALLINT in_handleType,
                                                          SQLHANDLE in_handle)
{
    Driver* driver = Driver::GetDriverUnchecked();
    Connection* connection = nullptr;
    switch (in_handleType)
    {
    case SQL_HANDLE_DESC:
        if (Descriptor* descriptor = driver->GetDescriptor(in_handle))
            connection = descriptor->GetParentConnection();
        break;
    case SQL_HANDLE_STMT:
        if (Statement* statement = driver->GetStatementHandleMap().MapStatementHandle(in_handle))
            connection = statement->GetParentConnection();
        break;
    case SQL_HANDLE_DBC:
        connection = driver->GetConnectionHandleMap().MapConnectionHandle(in_handle);
        break;
    default:
        break;
    }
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
    return DiagnosticsExport(name, SQL_API_SQLGETDIAGFIELD, [&]() -> SQLRETURN {
        if (!HasDiagnostics(HandleType, Handle))
        {
            LogInvalidHandle(DriverLog(), name, "Invalid handle.");
            return SQL_INVALID_HANDLE;
        }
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
    return DiagnosticsExport(name, SQL_API_SQLGETDIAGFIELD, [&]() -> SQLRETURN {
        if (!IsStringDiagnostic(DiagIdentifier))
            return CInterfaceUtilities::DoGetDiagFieldW(HandleType, Handle, RecNumber,
                                                        DiagIdentifier, DiagInfo, BufferLength,
                                                        StringLength);
        if (BufferLength < 0)
            return SQL_ERROR;
        return CallWithNarrowOutput(
            GetAppCharEncodingFromHandle(HandleType, Handle), DiagInfo, BufferLength, StringLength,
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
    return DiagnosticsExport(name, SQL_API_SQLGETDIAGREC, [&]() -> SQLRETURN {
        if (BufferLength < 0)
            return SQL_ERROR;
        if (!HasDiagnostics(HandleType, Handle))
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
    return DiagnosticsExport(name, SQL_API_SQLGETDIAGREC, [&]() -> SQLRETURN {
        if (BufferLength < 0)
            return SQL_ERROR;
        // Five characters and a terminator, in the widest form.
        NarrowTextOutput state(SQLState, SQL_SQLSTATE_SIZE + 1, WIDE_LENGTH_IN_CHARACTERS,
                               MAX_WIDE_LENGTH_16);
        const SQLRETURN result = CallWithNarrowOutput(
            GetAppCharEncodingFromHandle(HandleType, Handle), MessageText, BufferLength,
            TextLengthPtr, WIDE_LENGTH_IN_CHARACTERS, MAX_WIDE_LENGTH_16,
            [&](SQLWCHAR* out_wide, SQLSMALLINT in_wideLength, SQLSMALLINT* out_length) {
                return CInterfaceUtilities::DoGetDiagRecW(HandleType, Handle, RecNumber,
                                                          state.GetWideBuffer(), NativeErrorPtr,
                                                          out_wide, in_wideLength, out_length);
            },
            [&] { LogTruncation(name); });
        if (!SQL_SUCCEEDED(result) || !SQLState)
            return result;
        // A SQLSTATE is five characters, or the record is not readable.
        std::int64_t stateLength = 0;
        bool isStateTruncated = false;
        state.Finish(result, stateLength, Quarn::Support::quarn_wstring::s_appCharEncoding,
                     [&] { isStateTruncated = true; });
        return (isStateTruncated || (SQL_SQLSTATE_SIZE != stateLength)) ? SQL_ERROR : result;
    });
}
