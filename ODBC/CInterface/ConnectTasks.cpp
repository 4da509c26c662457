/*
 * Runs the three connect functions, narrow and wide, on top of the connection's wide methods. A
 * wide call passes its arguments straight on, while a narrow one converts its input to wide text
 * and the completed string back. A wide task built for later running first copies the input text
 * and redirects the output into memory of its own; CollectOutput then hands the result to the
 * buffers of the collecting call. Text lengths travel as SQLSMALLINT, so they have to be checked
 * before they are narrowed.
 */
#include "CInterface/ConnectTasks.h"

#include "CInterface/CInterfaceUtilities.h"
#include "CInterface/NarrowText.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"
#include "Support/quarn_wstring.h"

namespace Quarn {
namespace ODBC {

using Support::AutoArrayPtr;

namespace {

// Bytes per code unit in the driver manager's encoding, 2 for UTF-16 and 4 for UTF-32. Buffers are
// sized with this rather than with sizeof(SQLWCHAR), which need not match it.
std::size_t ConnectWideUnit()
{
    return Support::EncodingInfo::GetNumBytesInCodeUnit(
        Support::quarn_wstring::s_driverManagerEncoding);
}

// Points a task's copied text argument at the task's own copy of the application's text. A
// null text stays null with its length.
void CopyInputText(SQLWCHAR*& io_text, SQLSMALLINT& io_length, AutoArrayPtr<unsigned char>& io_copy)
{
    if (!io_text)
        return;
    // The returned length replaces the one the application gave, so the copied text is described
    // by an actual count.
    const SQLINTEGER length = CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(
        reinterpret_cast<const wchar_t*>(io_text), io_length, io_copy);
    // The bound is the largest SQLSMALLINT. Without it a text of 40000 would be stored below as
    // -25536.
    if (length > 32767)
    {
        QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH,
                                            Support::ODBC_ERROR, L"InvalidStrOrBuffLen"));
    }
    // From here on the record points into io_copy, which must live as long as the record is used.
    io_text = reinterpret_cast<SQLWCHAR*>(io_copy.Get());
    io_length = static_cast<SQLSMALLINT>(length);
}

// The wide driver-connect and browse tasks: the input text copied, and an output buffer and
// length of the task's own, which CollectConnectionString hands to the collecting call.
template <typename TParameters>
void CopyConnectionStrings(TParameters& io_copy, AutoArrayPtr<unsigned char>& io_input,
                           AutoArrayPtr<unsigned char>& io_output, SQLSMALLINT& io_length2)
{
    CopyInputText(io_copy.m_inConnectionString, io_copy.m_stringLength1, io_input);
    // With a null buffer or a capacity of zero or less nothing is allocated, and io_output stays
    // null, which the collecting step tests for.
    if (io_copy.m_outConnectionString && (0 < io_copy.m_bufferLength))
    {
        // One zero code unit beyond the capacity keeps the output terminated.
        const std::size_t bytes =
            static_cast<std::size_t>(io_copy.m_bufferLength) * ConnectWideUnit();
        // For a capacity of 100 units of 2 bytes, 202 zeroed bytes are allocated but 200 are
        // declared to Attach, so the last unit lies outside the stated size.
        io_output.Attach(new unsigned char[bytes + ConnectWideUnit()](), bytes);
        io_copy.m_outConnectionString = reinterpret_cast<SQLWCHAR*>(io_output.Get());
    }
    // Set even when the application passed no length pointer, because collecting needs the length
    // itself. It points at a member of the task, so the task must stay in place until the
    // connection has stored the value.
    io_copy.m_stringLength2Ptr = &io_length2;
}

// Hands the stored output to the call that collects the result. in_task describes the buffer the
// connection wrote to, io_caller the one the application offers now, and the two capacities may
// differ.
template <typename TParameters>
SQLRETURN CollectConnectionString(SQLRETURN in_result, const TParameters& in_task,
                                  const AutoArrayPtr<unsigned char>& in_output,
                                  SQLSMALLINT in_length2, TParameters& io_caller,
                                  DiagManager& io_diagnostics)
{
    // SQL_NEED_DATA carries output too: SQLBrowseConnect returns with it the string that names the
    // attributes still wanted.
    if (!HasOutput(in_result) && (SQL_NEED_DATA != in_result))
        return in_result;
    // The length is stored before the buffer is looked at, so an application that passes no buffer
    // still learns it.
    if (io_caller.m_stringLength2Ptr)
        *io_caller.m_stringLength2Ptr = in_length2;
    if (!io_caller.m_outConnectionString || (io_caller.m_bufferLength <= 0) || in_output.IsNull())
        return in_result;
    bool isTruncated = false;
    CInterfaceUtilities::CopySQLWCHARBufferToDriverManager(
        in_output, in_length2, reinterpret_cast<wchar_t*>(io_caller.m_outConnectionString),
        io_caller.m_bufferLength, false, isTruncated, true);
    // A cut the connection made for the task's own buffer carries its own warning already.
    if (isTruncated && (io_caller.m_bufferLength < in_task.m_bufferLength))
    {
        // If the task ran with a capacity of 100 and the collecting call offers 10, a string of 40
        // fitted the first buffer and is cut only here, so the warning is posted here. With equal
        // capacities this block is skipped.
        io_diagnostics.PostWarning(Support::DIAG_STR_RIGHT_TRUNC_WARNING, Support::ODBC_ERROR,
                                   L"StrRightTruncWarn", -1, -1);
        // Only SQL_SUCCESS changes. SQL_NEED_DATA has to stay as it is, or the application would
        // not know that the browse goes on.
        if (SQL_SUCCESS == in_result)
            return SQL_SUCCESS_WITH_INFO;
    }
    return in_result;
}

// The narrow driver-connect and browse operations around in_call, which runs the wide method
// with the converted input, the wide output buffer, its capacity and the length to store.
template <typename TParameters, typename TCall>
SQLRETURN ConnectWithNarrowStrings(Connection& io_connection, const TParameters& in_parameters,
                                   bool in_isNeedDataOutput, TCall in_call)
{
    // The wide input and output must exist until in_call has returned, since the connection works
    // on their memory.
    WideInput input(in_parameters.m_inConnectionString, in_parameters.m_stringLength1);
    WideOutput output(in_parameters.m_outConnectionString, in_parameters.m_bufferLength, false);
    // The connection stores its length here and not in the application's variable, because it
    // counts wide text; CopyOut receives both this value and the application's pointer.
    SQLSMALLINT wideLength = 0;
    const SQLRETURN result = in_call(input.Get(), input.GetSmallLength(), output.Get(),
                                     output.GetCapacity(), &wideLength);
    // Results without output end here and leave the application's buffers alone. SQL_NEED_DATA
    // passes on to the copy for a browse and returns at once for a driver connect.
    if (!HasOutput(result) && !(in_isNeedDataOutput && (SQL_NEED_DATA == result)))
        return result;
    // A connect whose completed string cannot be handed back answers an error: it must leave
    // the handle unconnected.
    const bool isConnected = (SQL_SUCCESS == result) || (SQL_SUCCESS_WITH_INFO == result);
    SQLRETURN copied = SQL_ERROR;
    try
    {
        copied = output.CopyOut(result, in_parameters.m_outConnectionString,
                                in_parameters.m_bufferLength, false,
                                io_connection.GetAppCharEncoding(), wideLength,
                                in_parameters.m_stringLength2Ptr, io_connection.GetDiagManager());
    }
    catch (...)
    {
        // Only an established connection is abandoned. After SQL_NEED_DATA the browse is still
        // under way, and the exception alone reports the failure.
        if (isConnected)
            io_connection.AbandonConnection();
        QUARN_RETHROW();
    }
    // CopyOut can also fail by its return value, without an exception, and that path needs the
    // same undoing.
    if (isConnected && (SQL_ERROR == copied))
        io_connection.AbandonConnection();
    // The code of the copy is returned, not that of the connect, so the outcome of handing the
    // string back reaches the application.
    return copied;
}
}

template <bool WIDE>
SQLConnectTask<WIDE>::SQLConnectTask(Connection* in_connection, const TaskParameters& in_parameters)
    : ConnectionTask<SQLConnectTask>(in_connection),
      m_parameters(in_parameters)
{
    if constexpr (WIDE)
    {
        // Each text has a buffer of its own, as the record keeps pointing into all three. A text
        // that is too long throws here, so the task is never built.
        CopyInputText(m_parameters.m_serverName, m_parameters.m_nameLength1, m_serverNameBuffer);
        CopyInputText(m_parameters.m_userName, m_parameters.m_nameLength2, m_userNameBuffer);
        CopyInputText(m_parameters.m_authentication, m_parameters.m_nameLength3,
                      m_authenticationBuffer);
    }
}

template <bool WIDE>
SQLRETURN SQLConnectTask<WIDE>::DoSynchronously(Connection& io_connection,
                                                const TaskParameters& in_parameters)
{
    if constexpr (WIDE)
    {
        return io_connection.SQLConnectW(in_parameters.m_serverName, in_parameters.m_nameLength1,
                                         in_parameters.m_userName, in_parameters.m_nameLength2,
                                         in_parameters.m_authentication,
                                         in_parameters.m_nameLength3);
    }
    else
    {
        // The converted texts are locals that last until SQLConnectW has returned. GetSmallLength
        // supplies the SQLSMALLINT lengths the wide method takes.
        WideInput serverName(in_parameters.m_serverName, in_parameters.m_nameLength1);
        WideInput userName(in_parameters.m_userName, in_parameters.m_nameLength2);
        WideInput authentication(in_parameters.m_authentication, in_parameters.m_nameLength3);
        return io_connection.SQLConnectW(serverName.Get(), serverName.GetSmallLength(),
                                         userName.Get(), userName.GetSmallLength(),
                                         authentication.Get(), authentication.GetSmallLength());
    }
}

template <typename TTask, bool WIDE, typename TParameters>
ConnectionStringTask<TTask, WIDE, TParameters>::ConnectionStringTask(
    Connection* in_connection, const TaskParameters& in_parameters)
    : ConnectionTask<TTask>(in_connection),
      m_parameters(in_parameters),
      m_stringLength2(0)
{
    // The copying rewrites m_parameters, the task's own record, and leaves the caller's untouched.
    // m_stringLength2 starts at zero, so collecting never reads an indeterminate length.
    if constexpr (WIDE)
    {
        CopyConnectionStrings(m_parameters, m_inConnectionStringBuffer, m_outConnectionStringBuffer,
                              m_stringLength2);
    }
}

template <typename TTask, bool WIDE, typename TParameters>
SQLRETURN
ConnectionStringTask<TTask, WIDE, TParameters>::CollectOutput(TaskParameters& io_parameters)
{
    // m_parameters still holds the capacity given when the task was built, which the truncation
    // test compares with io_parameters. GetResult and m_handle need this-> because their base
    // class depends on TTask.
    return CollectConnectionString(this->GetResult(), m_parameters, m_outConnectionStringBuffer,
                                   m_stringLength2, io_parameters,
                                   this->m_handle->GetDiagManager());
}

template <bool WIDE>
SQLRETURN
SQLDriverConnectTask<WIDE>::DoSynchronously(Connection& io_connection,
                                            const DriverConnectParameters<WIDE>& in_parameters)
{
    if constexpr (WIDE)
    {
        return io_connection.SQLDriverConnectW(
            in_parameters.m_windowHandle, in_parameters.m_inConnectionString,
            in_parameters.m_stringLength1, in_parameters.m_outConnectionString,
            in_parameters.m_bufferLength, in_parameters.m_stringLength2Ptr,
            in_parameters.m_driverCompletion);
    }
    else
    {
        // Refused before WideOutput is given the capacity. Either string is enough for the refusal
        // here, whereas the browse below asks for an output buffer.
        if ((in_parameters.m_bufferLength < 0) &&
            (in_parameters.m_inConnectionString || in_parameters.m_outConnectionString))
        {
            return RefuseBufferLength(io_connection.GetDiagManager());
        }
        // The false says that SQL_NEED_DATA brings no string to copy out of a driver connect.
        return ConnectWithNarrowStrings(
            io_connection, in_parameters, false,
            [&](SQLWCHAR* in_text, SQLSMALLINT in_length, SQLWCHAR* out_text,
                SQLSMALLINT in_capacity, SQLSMALLINT* out_length) {
                // The window handle and the completion mode contain no text, so they go through
                // unconverted.
                return io_connection.SQLDriverConnectW(in_parameters.m_windowHandle, in_text,
                                                       in_length, out_text, in_capacity, out_length,
                                                       in_parameters.m_driverCompletion);
            });
    }
}

template <bool WIDE>
SQLRETURN
SQLBrowseConnectTask<WIDE>::DoSynchronously(Connection& io_connection,
                                            const BrowseConnectParameters<WIDE>& in_parameters)
{
    if constexpr (WIDE)
    {
        return io_connection.SQLBrowseConnectW(
            in_parameters.m_inConnectionString, in_parameters.m_stringLength1,
            in_parameters.m_outConnectionString, in_parameters.m_bufferLength,
            in_parameters.m_stringLength2Ptr);
    }
    else
    {
        // A negative capacity must not reach the wide buffer's sizing.
        if ((in_parameters.m_bufferLength < 0) && in_parameters.m_outConnectionString)
            return RefuseBufferLength(io_connection.GetDiagManager());
        // The true makes SQL_NEED_DATA copy its string out as well, since the application needs it
        // to form the next browse request.
        return ConnectWithNarrowStrings(
            io_connection, in_parameters, true,
            [&](SQLWCHAR* in_text, SQLSMALLINT in_length, SQLWCHAR* out_text,
                SQLSMALLINT in_capacity, SQLSMALLINT* out_length) {
                return io_connection.SQLBrowseConnectW(in_text, in_length, out_text, in_capacity,
                                                       out_length);
            });
    }
}

// The member definitions are in this source file, so every specialization used elsewhere has to be
// instantiated here.
template class SQLConnectTask<false>;
template class SQLConnectTask<true>;
// Instantiating a derived task does not instantiate the members of its base, so the constructor
// and CollectOutput of ConnectionStringTask get their own lines.
template class ConnectionStringTask<SQLDriverConnectTask<false>, false,
                                    DriverConnectParameters<false>>;
template class ConnectionStringTask<SQLDriverConnectTask<true>, true,
                                    DriverConnectParameters<true>>;
template class ConnectionStringTask<SQLBrowseConnectTask<false>, false,
                                    BrowseConnectParameters<false>>;
template class ConnectionStringTask<SQLBrowseConnectTask<true>, true,
                                    BrowseConnectParameters<true>>;
template class SQLDriverConnectTask<false>;
template class SQLDriverConnectTask<true>;
template class SQLBrowseConnectTask<false>;
template class SQLBrowseConnectTask<true>;

}
}
