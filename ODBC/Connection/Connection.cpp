/*
 * Carries out the connection-level ODBC calls and owns what hangs off a connection: its
 * statements, explicit descriptors, attributes, settings and the DSI connection. An entry point
 * hands a lambda to RunFunction, which takes the locks, looks after diagnostics and turns
 * exceptions into return codes, while the lambda passes the work to the current state object of
 * m_stateManager. Connects also go through RunConnect, which settles the handle after a success
 * and undoes a DSI connect whose later steps failed. Disconnecting and allocating statements
 * exclude each other through a gate taken before the connection lock. Separate locks guard the
 * statement list, the descriptor list, the info map and the child statement counters, so they can
 * be used while a query holds the connection lock.
 */
#include "Connection/Connection.h"

#include "Attributes/ConnectionAttributes.h"
#include "Attributes/EnvironmentAttributes.h"
#include "CatalogFunctions/CatalogFunctionInfo.h"
#include "Connection/ConnectionSettings.h"
#include "Connection/ConnectionState.h"
#include "Connection/ConnectionStateUtilities.h"
#include "DSI/DSIConnPropertyKey.h"
#include "DSI/DSIConnProperties.h"
#include "DSI/DSIDriverProperties.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "DSI/DSIEnvProperties.h"
#include "DSI/IConnection.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "Descriptor/AppDescriptor.h"
#include "Environment/Environment.h"
#include "ODBCDiagnostics/HandleRecordTarget.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/PostWatch.h"
#include "Statement/Statement.h"
#include "Support/DMCharacteristics.h"
#include "Support/ILogger.h"
#include "Support/ImplTrace.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/Security/ICredentials.h"
#include "Support/SingletonWrapperT.h"
#include "Support/StepUtilities.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

using namespace Quarn::Support;
using Quarn::ODBC::ConnectionStateUtilities::ReadUnsigned;

namespace Quarn {
namespace ODBC {

// Holds the cancel lock for a whole non-cancelable function, so no cancel request reaches the
// DSI connection meanwhile.
class NonCancelableConnectionSection {
public:
    explicit NonCancelableConnectionSection(Connection* in_connection)
        : m_connection(in_connection)
    {
        // The flag is written under m_cancelLock, as in SetCancelable. Unlike there, the lock then
        // stays held until the destructor, so a thread that wants it waits for the whole function.
        m_connection->m_cancelLock.Lock();
        m_connection->m_isInCancelableFunction = false;
    }
    ~NonCancelableConnectionSection() { m_connection->m_cancelLock.Unlock(); }

    // A copy would unlock m_cancelLock a second time from its own destructor.
    NonCancelableConnectionSection(const NonCancelableConnectionSection&) = delete;
    NonCancelableConnectionSection& operator=(const NonCancelableConnectionSection&) = delete;

private:
    // Borrowed; the connection must outlive the section, whose destructor still uses its lock.
    Connection* m_connection;
};

namespace {

// Gives the name of an attribute for trace and log lines. An unlisted number yields a fixed text
// instead of null, so the result can go straight into a "%s" format. The pointers refer to string
// literals and stay valid.
const char* GetConnAttrName(std::int32_t in_attribute)
{
    // A function-local static: the map is built on the first call, and once even when several
    // threads make that call together.
    static const Support::NeverDestroyed<std::map<std::int32_t, const char*>> s_connAttrStrings(
        Support::MADE_BY, [] {
            return std::map<std::int32_t, const char*>{
                {SQL_ATTR_ASYNC_ENABLE, "SQL_ATTR_ASYNC_ENABLE"},
                {SQL_ATTR_ACCESS_MODE, "SQL_ATTR_ACCESS_MODE"},
                {SQL_ATTR_AUTOCOMMIT, "SQL_ATTR_AUTOCOMMIT"},
                {SQL_ATTR_LOGIN_TIMEOUT, "SQL_ATTR_LOGIN_TIMEOUT"},
                {SQL_ATTR_TRACE, "SQL_ATTR_TRACE"},
                {SQL_ATTR_TRACEFILE, "SQL_ATTR_TRACEFILE"},
                {SQL_ATTR_TRANSLATE_LIB, "SQL_ATTR_TRANSLATE_LIB"},
                {SQL_ATTR_TRANSLATE_OPTION, "SQL_ATTR_TRANSLATE_OPTION"},
                {SQL_ATTR_TXN_ISOLATION, "SQL_ATTR_TXN_ISOLATION"},
                {SQL_ATTR_CURRENT_CATALOG, "SQL_ATTR_CURRENT_CATALOG"},
                {SQL_ATTR_ODBC_CURSORS, "SQL_ATTR_ODBC_CURSORS"},
                {SQL_ATTR_QUIET_MODE, "SQL_ATTR_QUIET_MODE"},
                {SQL_ATTR_PACKET_SIZE, "SQL_ATTR_PACKET_SIZE"},
                {SQL_ATTR_CONNECTION_TIMEOUT, "SQL_ATTR_CONNECTION_TIMEOUT"},
                {SQL_ATTR_DISCONNECT_BEHAVIOR, "SQL_ATTR_DISCONNECT_BEHAVIOR"},
                {SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, "SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE"},
                {SQL_ATTR_METADATA_ID, "SQL_ATTR_METADATA_ID"},
                {SQL_ATTR_AUTO_IPD, "SQL_ATTR_AUTO_IPD"},
                {SQL_ATTR_CONNECTION_DEAD, "SQL_ATTR_CONNECTION_DEAD"}};
        });
    auto found = s_connAttrStrings->find(in_attribute);
    return (s_connAttrStrings->end() == found) ? "Unknown Attribute" : found->second;
}

// Climbs from the connection to its environment and on to the driver. Neither step is checked for
// null, so the connection must already belong to an environment that has a driver.
DSI::IDriver* GetDSIDriver(DSI::IConnection& in_connection)
{
    return in_connection.GetParentEnvironment()->GetParentDriver();
}

// The arguments of a catalog call as its log line shows them: NULL, quoted text with NUL
// characters written as \0, or a bare number; separated by ", ".
std::string GetParameterString(const std::vector<Variant>& in_arguments)
{
    // Worked example: a null name, the text dbo and the number 1 give NULL, "dbo", 1. An empty
    // text still adds its two quotes, so it can be told from a null one.
    std::string text;
    for (const Variant& argument : in_arguments)
    {
        if (!text.empty())
            text += ", ";
        // Tested before the value is converted, as a null string has no text to convert or quote.
        if (argument.GetWStringValue().IsNull())
        {
            text += "NULL";
            continue;
        }
        std::string value =
            argument.GetWStringValue().GetAsAnsiString(quarn_wstring::s_appCharEncoding);
        std::string escaped;
        // The finished line is logged through c_str() and "%s", where a raw NUL would cut it
        // short. The three characters a, NUL, b come out as the four characters a\0b.
        for (char c : value)
            escaped += ('\0' == c) ? std::string("\\0") : std::string(1, c);
        const bool isText = (Variant::TYPE_WSTRING == argument.GetValueType()) ||
                            (Variant::TYPE_STRING == argument.GetValueType());
        text += isText ? ("\"" + escaped + "\"") : escaped;
    }
    return text;
}

// Runs a step message pair around a scope.
class StepScope {
public:
    // Builds no name unless stepping is on.
    StepScope(const char* in_name)
        : m_name(StepUtilities::IsEnabled() ? in_name : nullptr)
    {
        Send("GetConnectionLock_");
    }
    ~StepScope() { Send("FreeConnectionLock_"); }

private:
    // The name is made on the stack: the destructor runs while memory may be short, and an
    // allocation that failed there would end the process.
    void Send(const char* in_prefix) const noexcept
    {
        if (nullptr == m_name)
            return;
        // snprintf cuts a longer name instead of writing past the buffer. The longest one sent
        // from here, FreeConnectionLock_ExecuteCatalogFunction, has 41 characters.
        char step[128];
        std::snprintf(step, sizeof(step), "%s%s", in_prefix, m_name);
        StepUtilities::SendStepMessage(step);
    }

    // Null means silent, either because stepping was off at construction or because the caller
    // gave no name. The choice is made once, so the two messages stay a pair even if stepping is
    // switched in between. The text is borrowed and must outlive the scope.
    const char* m_name;
};

}

// in_dsiConnection must not be null: the member initialisers read its message source and log
// before m_dsiConnection holds it. Once the constructor has succeeded, this object owns the DSI
// connection. The credentials are passed by value, so they have left the caller even when
// construction fails.
Connection::Connection(Environment* in_parentEnvironment, DSI::IConnection* in_dsiConnection,
                       AutoPtr<ICredentials> in_credentials)
    : m_transactionManager(*this),
      m_stateManager(m_transactionManager),
      m_dsiConnection(),
      m_diagManager(*in_dsiConnection->GetMessageSource(), quarn_wstring(L""), quarn_wstring(L"")),
      m_parentEnvironment(in_parentEnvironment),
      m_log(in_dsiConnection->GetLog()),
      m_defaultQueryTimeout(0),
      m_isInCancelableFunction(false),
      m_credentials(std::move(in_credentials)),
      m_appCharEncoding(quarn_wstring::s_appCharEncoding),
      m_isAutocommitOffDelayed(0),
      m_numChildStatementsInAsync(0),
      m_numChildStatementsInNeedData(0),
      m_statementAllocations(0),
      m_statementReleases(0),
      m_executionModeChanges(0),
      m_isAsyncEnabled(false),
      m_isCatalogRefused(false),
      m_isCatalogReplayDue(false),
      m_isConnectUnsettled(false)
{
    try
    {
        // Held only from here, where a failure lets it go: a member made above that fails (one
        // short of memory for its text) would otherwise free it as its caller still owns it.
        m_dsiConnection.Attach(in_dsiConnection);
        m_attributes = AutoPtr<ConnectionAttributes>(
            new ConnectionAttributes(this, in_parentEnvironment->GetAttributes()));
        m_diagManager.SetODBCVersion(GetODBCVersion());

        // The values stored from here on are a last resort: GetInfo turns to m_infoMap when an
        // info type maps to no driver, environment or connection property.
        m_infoMap.TakeOwnership(SQL_NEED_LONG_DATA_LEN,
                                AttributeData::MakeNewWStringAttributeData(quarn_wstring(L"N")));
        m_infoMap.TakeOwnership(SQL_SCROLL_OPTIONS,
                                AttributeData::MakeNewUInt32AttributeData(SQL_SO_FORWARD_ONLY));
        m_infoMap.TakeOwnership(SQL_FETCH_DIRECTION,
                                AttributeData::MakeNewInt32AttributeData(SQL_FD_FETCH_NEXT));
        m_infoMap.TakeOwnership(SQL_LOCK_TYPES,
                                AttributeData::MakeNewInt32AttributeData(SQL_LCK_EXCLUSIVE));
        m_infoMap.TakeOwnership(SQL_ODBC_API_CONFORMANCE,
                                AttributeData::MakeNewInt16AttributeData(SQL_OAC_LEVEL2));
        m_infoMap.TakeOwnership(SQL_POS_OPERATIONS, AttributeData::MakeNewInt32AttributeData(0));
        m_infoMap.TakeOwnership(SQL_POSITIONED_STATEMENTS,
                                AttributeData::MakeNewInt32AttributeData(0));
        m_infoMap.TakeOwnership(SQL_SCROLL_CONCURRENCY,
                                AttributeData::MakeNewInt32AttributeData(SQL_SCCO_READ_ONLY));
        m_infoMap.TakeOwnership(SQL_STATIC_SENSITIVITY, AttributeData::MakeNewInt32AttributeData(
                                                            SQL_SS_ADDITIONS | SQL_SS_DELETIONS));
        m_infoMap.TakeOwnership(SQL_ODBC_SAG_CLI_CONFORMANCE,
                                AttributeData::MakeNewInt16AttributeData(SQL_OSCC_NOT_COMPLIANT));
        const AttributeData* anyOrder =
            GetDSIDriver(*in_dsiConnection)->GetProperty(DSI::DSI_DRIVER_RETRIEVE_DATA_ANY_ORDER);
        std::uint64_t anyOrderValue = 0;
        // The property must be readable and exactly 1. A value of 1 gives the three SQL_GD flags
        // below; a missing property, 0 or 2 gives 0.
        const bool isAnyOrder = ReadUnsigned(anyOrder, anyOrderValue) && (1 == anyOrderValue);
        // No SQL_GD_BLOCK: it promises SQLGetData on any row of a block after
        // SQLSetPos(SQL_POSITION), which this driver does not offer.
        m_infoMap.TakeOwnership(
            SQL_GETDATA_EXTENSIONS,
            AttributeData::MakeNewUInt32AttributeData(
                isAnyOrder ? (SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND) : 0));

        // Registered as the last step that can fail. If an earlier step throws, the DSI connection
        // goes back to the caller without a pointer to the transaction manager of a half-built
        // object.
        in_dsiConnection->RegisterTransactionStateListener(&m_transactionManager);
    }
    catch (...)
    {
        // The caller still owns the DSI connection when construction fails.
        m_attributes = nullptr;
        m_dsiConnection.Detach();
        QUARN_RETHROW();
    }
}

// Tears down in order of use: statements, the DSI session, descriptors, settings, attributes and
// finally the DSI connection itself. The first two steps each have their own try block, so a
// failure in one does not skip the next, and no exception from them leaves the destructor, which
// would end the process.
Connection::~Connection()
{
    try
    {
        DeleteAllStatements();
    }
    catch (...)
    {
        if (nullptr != m_log)
            ErrorException::LogCurrentException(*m_log, "Quarn::ODBC", "Connection", "~Connection");
    }
    try
    {
        // A browse connect that stopped at SQL_NEED_DATA does not count as connected, yet it may
        // have begun work in the DSI connection, so it is disconnected as well.
        if (m_stateManager.GetIsConnected() || m_stateManager.GetNeedsData())
            m_dsiConnection->Disconnect();
    }
    catch (...)
    {
        if (nullptr != m_log)
            ErrorException::LogCurrentException(*m_log, "Quarn::ODBC", "Connection", "~Connection");
    }
    // Statements use the attributes and the DSI connection; none is left unless the walk
    // above failed part-way.
    m_statements.DeleteClear();
    IDriverServices& driver = GetDriverServices();
    // Handles leave the driver's table before the objects are deleted; otherwise a lookup by
    // handle could still return a deleted descriptor.
    for (AppDescriptor* descriptor : m_explicitAppDescriptors)
    {
        QUARN_ASSERT(descriptor);
        driver.UnregisterAppDescriptor(descriptor->GetHandle());
    }
    m_explicitAppDescriptors.DeleteClear();
    m_settings = nullptr;
    m_attributes = nullptr;
    m_dsiConnection = nullptr;
}

// Holds m_cancelLock just for the write. While a cancelable function runs, the lock is therefore
// free and another thread can take it, in contrast to NonCancelableConnectionSection.
void Connection::SetCancelable(bool in_isCancelable)
{
    CriticalSectionGuard guard(m_cancelLock);
    m_isInCancelableFunction = in_isCancelable;
}

// The frame around the ODBC calls. It takes the connection lock, then sets up cancelling, runs
// in_body and gives both back in reverse order. in_flags chooses whether the lock may be skipped,
// whether the call can be cancelled, and whether diagnostics belong to this handle or to another
// one. For this handle, exceptions become records and a return code; for another handle, they are
// thrown on to the caller once the locks are free.
template <typename TBody>
SQLRETURN Connection::RunFunction(const char* in_function, unsigned in_flags,
                                  const char* in_stepName, TBody in_body)
{
    // iODBC sets the attributes given before the connect first thing after it, then asks for
    // information before the application has the handle back: any other call ends that.
    if (m_isCatalogReplayDue.load(std::memory_order_relaxed) &&
        (0 != std::strcmp(in_function, "SQLSetConnectAttr")))
        m_isCatalogReplayDue = false;
    // The lock is skipped only if the frame permits it and the driver allows more concurrency
    // between statements. Allocating and freeing handles do so, and as they are not cancelable
    // they still hold m_cancelLock through their section.
    const bool takeLock = !((0 != (in_flags & FRAME_SKIP_LOCK_IF_CONC)) &&
                            GetDriverServices().AllowsIncreasedStmtConcurrency());
    if (takeLock)
        m_connectionLock.Lock();
    SQLRETURN result = SQL_ERROR;
    {
        StepScope step(in_stepName);
        const bool isCancelable = 0 != (in_flags & FRAME_CANCELABLE);
        const bool isOnOther = 0 != (in_flags & FRAME_ON_OTHER_HANDLE);
        // On the stack: a frame that allocates before its try would fail with the connection
        // lock still held, and a free could then run short before it begins.
        std::optional<NonCancelableConnectionSection> section;
        // A cancelable call raises the flag and leaves m_cancelLock free while the body runs; any
        // other call holds the lock for that whole time.
        if (isCancelable)
            SetCancelable(true);
        else
            section.emplace(this);
        try
        {
            if (0 == (in_flags & FRAME_NO_ENTRY_TRACE))
            {
                QUARN_TRACE(4, "%s", "Entering function");
                if ((nullptr != m_log) && (LOG_TRACE <= m_log->GetLogLevel()))
                    m_log->LogFunctionEntrance("Quarn::ODBC", "Connection", in_function);
            }
            if (isOnOther)
            {
                // That handle's own frame clears its records and decides its answer.
                result = in_body();
            }
            else
            {
                // ODBC keeps diagnostics for the latest function called on a handle, so the
                // records of the previous call go before the body can post new ones. Clearing also
                // has to come before the watch starts.
                m_diagManager.Clear();
                // Only this call's own warnings make its success one with information: the
                // frames that skip the connection lock post to the same area meanwhile.
                const PostWatch posts(m_diagManager);
                result = in_body();
                // Only a plain success is raised. Codes such as SQL_NEED_DATA or SQL_ERROR keep
                // their meaning for the application, and warnings posted beside them can still be
                // read from the handle.
                if ((SQL_SUCCESS == result) && posts.HasWarningBeenPosted())
                    result = SQL_SUCCESS_WITH_INFO;
            }
        }
        catch (...)
        {
            // Posting the exception can itself throw, for instance when memory is short, so the
            // locks have a second way out below. A result made here without a new exception goes
            // on to the normal release.
            try
            {
                // The handle called on reports it, once the locks are given back below.
                if (isOnOther)
                    QUARN_RETHROW();
                HandleRecordTarget target(m_diagManager, m_log, "Connection", in_function);
                ExceptionReportOptions options;
                options.m_noData = NO_DATA_AS_NO_DATA;
                if (0 != (in_flags & FRAME_ONLY_ERRORS))
                    options.m_reported = REPORT_ONLY_ERROR_EXCEPTIONS;
                result = PostCurrentException(target, options);
            }
            catch (...)
            {
                // m_connectionLock has no guard object, so it must be released by hand before the
                // exception leaves, or it would stay locked. The section is reset explicitly
                // because unwinding would otherwise free m_cancelLock after the connection lock.
                if (isCancelable)
                    SetCancelable(false);
                section.reset();
                if (takeLock)
                    m_connectionLock.Unlock();
                QUARN_RETHROW();
            }
        }
        if (isCancelable)
            SetCancelable(false);
    }
    // The inner block has ended, so the section has already let go of m_cancelLock: the locks are
    // released in the reverse of the order they were taken.
    if (takeLock)
        m_connectionLock.Unlock();
    return result;
}

SQLRETURN Connection::SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                     SQLHANDLE* out_outputHandle)
{
    // Other handle types pass straight through, since the gate protects the statements that a
    // disconnect deletes.
    if (SQL_HANDLE_STMT != in_handleType)
        return AllocateHandle(in_handleType, in_inputHandle, out_outputHandle);
    // A statement allocated while a disconnect deletes the statements would be deleted under
    // the application's first call on it: the two exclude each other. Counted before the
    // connection lock, which a running execution holds for as long as its query runs.
    BeginStatementAllocation();
    // Ends the count on a return and on an exception alike. It is built after
    // BeginStatementAllocation has returned, so a begin that throws is not matched by an end.
    struct End {
        Connection& m_connection;
        ~End() { m_connection.EndStatementAllocation(); }
    } end{*this};
    return AllocateHandle(in_handleType, in_inputHandle, out_outputHandle);
}

SQLRETURN Connection::AllocateHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                     SQLHANDLE* out_outputHandle)
{
    return RunFunction("SQLAllocHandle", FRAME_SKIP_LOCK_IF_CONC, "SQLAllocHandle", [&] {
        return m_stateManager.GetCurrentState()->SQLAllocHandle(this, in_handleType, in_inputHandle,
                                                                out_outputHandle);
    });
}

// Shared by the three connect calls. in_connect does the state's part, after which FollowUpConnect
// runs whatever the result was. If the result is no success, or anything throws, AbandonConnect
// takes back a DSI connect that had already gone through, so a failed call does not leave an open
// session behind.
template <typename TConnect>
SQLRETURN Connection::RunConnect(bool in_setLocale, TConnect in_connect)
{
    try
    {
        const SQLRETURN result = in_connect();
        FollowUpConnect(result, in_setLocale);
        // SQL_NEED_DATA from a browse connect also comes this way. AbandonConnect returns at once
        // unless CompleteConnection has marked a DSI connect as unsettled, so a browse still under
        // way is not cut off.
        if ((SQL_SUCCESS != result) && (SQL_SUCCESS_WITH_INFO != result))
            AbandonConnect();
        return result;
    }
    catch (...)
    {
        AbandonConnect();
        QUARN_RETHROW();
    }
}

// Brings the handle in line with the outcome of a connect. Autocommit and the character encoding
// are refreshed after failures too; the delayed autocommit setting, the data source name and the
// connected state need a success.
void Connection::FollowUpConnect(SQLRETURN in_result, bool in_setLocale)
{
    const bool isConnected = (SQL_SUCCESS == in_result) || (SQL_SUCCESS_WITH_INFO == in_result);
    // What can fail comes first: the handle counts as connected only once nothing is left that
    // could make the connect answer an error.
    if (isConnected)
        ApplyDelayedAutocommitSetting();
    std::uint64_t autocommit = SQL_AUTOCOMMIT_ON;
    // Read after the delayed setting was applied, so it sees that change: a pending "off" on a
    // data source with transactions makes this SQL_AUTOCOMMIT_OFF and manual commit follows. When
    // the attribute cannot be read, autocommit is on, which is the ODBC default.
    const bool hasAutocommit =
        ReadUnsigned(m_attributes->GetAttribute(SQL_ATTR_AUTOCOMMIT), autocommit);
    m_transactionManager.SetAutoCommitEnabled(!hasAutocommit || (SQL_AUTOCOMMIT_ON == autocommit));
    if (isConnected)
        SetDataSourceName();
    if (in_setLocale)
        SetConnectionLocale();
    std::uint64_t encoding = 0;
    // The property is read as an unsigned 64-bit number but stands for a signed 16-bit one.
    // Narrowing it first restores a negative value: 65535 becomes -1 before it is turned into the
    // enum.
    if (ReadUnsigned(m_dsiConnection->GetProperty(DSI::DSI_CONN_APP_CHAR_ENCODING), encoding))
        m_appCharEncoding = static_cast<EncodingType>(static_cast<std::int16_t>(encoding));
    if (isConnected)
    {
        // The unsettled mark is cleared after the state change. Should NotifyConnected throw, the
        // mark is still set and RunConnect disconnects the DSI connection.
        m_stateManager.NotifyConnected();
        m_isConnectUnsettled = false;
    }
}

// Drops a connection that already counts as connected; on any other it does nothing.
// FollowUpConnect has cleared the unsettled mark by then, so it is set again here, as
// AbandonConnect would otherwise return without disconnecting.
void Connection::AbandonConnection() noexcept
{
    if (!m_stateManager.GetIsConnected())
        return;
    m_stateManager.NotifyDisconnected();
    m_isConnectUnsettled = true;
    AbandonConnect();
}

// Undoes a DSI connect that never became a settled ODBC connection. Failures are logged and
// swallowed, because this runs while another error is on its way to the application and must not
// replace it.
void Connection::AbandonConnect() noexcept
{
    if (!m_isConnectUnsettled)
        return;
    // Cleared before the attempt, so a second call does not disconnect again, even if this attempt
    // throws.
    m_isConnectUnsettled = false;
    try
    {
        m_dsiConnection->Disconnect();
        // The next connect sets it anew; a shortage here leaves only the failed one's text.
        m_dsiConnection->SetProperty(DSI::DSI_CONN_CONNECTION_STRING,
                                     AttributeData::MakeNewWStringAttributeData(quarn_wstring()));
    }
    catch (...)
    {
        if (nullptr != m_log)
            ErrorException::LogCurrentException(*m_log, "Quarn::ODBC", "Connection",
                                                "AbandonConnect");
    }
}

SQLRETURN Connection::SQLBrowseConnectW(SQLWCHAR* in_connStr, SQLSMALLINT in_connStrLength,
                                        SQLWCHAR* out_connStr, SQLSMALLINT in_bufferLength,
                                        SQLSMALLINT* out_connStrLength)
{
    return RunFunction("SQLBrowseConnectW", FRAME_CANCELABLE, nullptr, [&] {
        return RunConnect(false, [&] {
            const SQLRETURN result = m_stateManager.GetCurrentState()->SQLBrowseConnectW(
                this, in_connStr, in_connStrLength, out_connStr, in_bufferLength,
                out_connStrLength);
            // Noted inside the connect step, before FollowUpConnect. From then on the handle
            // counts as waiting for data, which also makes the destructor disconnect it.
            if (SQL_NEED_DATA == result)
                m_stateManager.NotifyNeedData();
            return result;
        });
    });
}

SQLRETURN Connection::SQLConnectW(SQLWCHAR* in_serverName, SQLSMALLINT in_serverNameLength,
                                  SQLWCHAR* in_userName, SQLSMALLINT in_userNameLength,
                                  SQLWCHAR* in_authentication, SQLSMALLINT in_authenticationLength)
{
    return RunFunction("SQLConnectW", FRAME_CANCELABLE, nullptr, [&] {
        // The true asks FollowUpConnect to set the locale again. It replaces the one
        // CompleteConnection gave the diagnostics with one that falls back to the driver's locale
        // when the DSI connection names none. Browse and driver connects keep the first.
        return RunConnect(true, [&] {
            return m_stateManager.GetCurrentState()->SQLConnectW(
                this, in_serverName, in_serverNameLength, in_userName, in_userNameLength,
                in_authentication, in_authenticationLength);
        });
    });
}

// Closes the gate for statements, runs the disconnect and opens the gate again on every path. When
// the gate cannot be closed because statements are in use, the call is refused without waiting for
// the connection lock.
SQLRETURN Connection::SQLDisconnect()
{
    // Checked before the connection lock: a running execution holds that lock for as long as
    // its query runs, and deleting a statement under any running call destroys what it uses.
    if (!BeginStatementsRelease())
        return RefuseWhileStatementsRun("SQLDisconnect");
    SQLRETURN result = SQL_ERROR;
    try
    {
        result = Disconnect();
    }
    catch (...)
    {
        CancelStatementsRelease();
        QUARN_RETHROW();
    }
    // The statements of a failed disconnect stay usable.
    CancelStatementsRelease();
    return result;
}

// Settles an open transaction, closes cursors, lets the state object disconnect and then marks the
// handle as disconnected. An ordinary open transaction refuses the call before anything has
// changed, so the application can commit or roll back and try again.
SQLRETURN Connection::Disconnect()
{
    return RunFunction("SQLDisconnect", FRAME_CANCELABLE, "SQLDisconnect", [&]() -> SQLRETURN {
        if (m_transactionManager.GetTransactionInProgress())
        {
            if (!m_transactionManager.IsInSuspendedState())
            {
                m_diagManager.PostError(DIAG_INVALID_TRANS_STATE, ODBC_ERROR,
                                        L"OutstandingTransDuringDisconn", -1, -1);
                return SQL_ERROR;
            }
            QUARN_TRACE(2, "%s", "Allowing disconnect because connection is in suspended state");
            if ((nullptr != m_log) && (LOG_WARNING <= m_log->GetLogLevel()))
                m_log->LogWarning("Quarn::ODBC", "Connection", "SQLDisconnect", "%s",
                                  "Allowing disconnect because connection is in suspended state");
            // The dropped transaction no longer counts in the environment either, or every
            // later manual-commit begin there would be refused.
            m_transactionManager.SetTransactionInProgress(false);
            m_parentEnvironment->FinishTransaction();
            m_transactionManager.SetAutoCommitEnabled(true);
        }
        // The branch for a suspended connection has just switched autocommit on, so its cursors
        // are closed here too. In manual-commit mode without a transaction, this step leaves the
        // cursors to the state object.
        if (m_transactionManager.GetAutoCommitEnabled())
            CloseOpenCursors();
        // If the state throws, NotifyDisconnected is skipped: the handle still counts as
        // connected, and the destructor will disconnect it.
        const SQLRETURN result = m_stateManager.GetCurrentState()->SQLDisconnect(this);
        m_stateManager.NotifyDisconnected();
        return result;
    });
}

SQLRETURN Connection::SQLDriverConnectW(SQLHWND in_windowHandle, SQLWCHAR* in_connStr,
                                        SQLSMALLINT in_connStrLength, SQLWCHAR* out_connStr,
                                        SQLSMALLINT in_bufferLength, SQLSMALLINT* out_connStrLength,
                                        SQLUSMALLINT in_driverCompletion)
{
    return RunFunction("SQLDriverConnectW", FRAME_CANCELABLE, nullptr, [&] {
        return RunConnect(false, [&] {
            return m_stateManager.GetCurrentState()->SQLDriverConnectW(
                this, in_windowHandle, in_connStr, in_connStrLength, out_connStr, in_bufferLength,
                out_connStrLength, in_driverCompletion);
        });
    });
}

// Ends the transaction of this connection. When called for an environment handle, the frame leaves
// this connection's diagnostics alone and passes exceptions on, so that the environment's own call
// can report them.
SQLRETURN Connection::SQLEndTran(SQLSMALLINT in_handleType, SQLSMALLINT in_completionType)
{
    const unsigned flags =
        FRAME_CANCELABLE |
        ((SQL_HANDLE_ENV == in_handleType) ? unsigned(FRAME_ON_OTHER_HANDLE) : 0u);
    return RunFunction("SQLEndTran", flags, nullptr, [&]() -> SQLRETURN {
        // ODBC treats ending a transaction when none is open as a success, so neither the state
        // object nor the transaction manager is involved.
        if (!m_transactionManager.GetTransactionInProgress())
            return SQL_SUCCESS;
        SQLRETURN result = SQL_ERROR;
        try
        {
            result = m_stateManager.GetCurrentState()->SQLEndTran(this, in_handleType,
                                                                  in_completionType);
        }
        catch (...)
        {
            // The manager must hear of the failure before the exception goes on, as nothing after
            // the throw runs here. A normal return is reported to it as a success below.
            m_transactionManager.OnSQLEndTranError();
            QUARN_RETHROW();
        }
        m_transactionManager.OnSQLEndTranSuccess();
        return result;
    });
}

// Holds the connection lock for as long as the query runs, but leaves m_cancelLock free so the
// execution can be cancelled. Diagnostics belong to the statement, so this connection's records
// are neither cleared nor added to.
SQLRETURN Connection::SQLExecute(Statement* in_statement)
{
    return RunFunction("SQLExecute", FRAME_CANCELABLE | FRAME_ON_OTHER_HANDLE, "SQLExecute", [&] {
        return m_stateManager.GetCurrentState()->SQLExecute(this, in_statement);
    });
}

SQLRETURN Connection::SQLExecDirectW(Statement* in_statement, SQLWCHAR* in_text,
                                     SQLINTEGER in_textLength)
{
    return RunFunction("SQLExecDirectW", FRAME_CANCELABLE | FRAME_ON_OTHER_HANDLE, "SQLExecDirect",
                       [&] {
                           return m_stateManager.GetCurrentState()->SQLExecDirectW(
                               this, in_statement, in_text, in_textLength);
                       });
}

// The state's function gives no result: a failure arrives as an exception, which the frame passes
// to the caller because the records belong to another handle. Reaching the return therefore means
// success.
SQLRETURN Connection::SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle)
{
    return RunFunction(
        "SQLFreeHandle", FRAME_SKIP_LOCK_IF_CONC | FRAME_ON_OTHER_HANDLE, "SQLFreeHandle", [&] {
            m_stateManager.GetCurrentState()->SQLFreeHandle(this, in_handleType, in_handle);
            return SQLRETURN(SQL_SUCCESS);
        });
}

SQLRETURN Connection::SQLGetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER out_value,
                                        SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength)
{
    return RunFunction("SQLGetConnectAttr", 0, nullptr, [&] {
        QUARN_TRACE(3, "Attribute: %s (%d)", GetConnAttrName(in_attribute), in_attribute);
        if ((nullptr != m_log) && (LOG_INFO <= m_log->GetLogLevel()))
            m_log->LogInfo("Quarn::ODBC", "Connection", "SQLGetConnectAttr", "Attribute: %s (%d)",
                           GetConnAttrName(in_attribute), in_attribute);
        m_stateManager.GetCurrentState()->SQLGetConnectAttr(this, in_attribute, out_value,
                                                            in_bufferLength, out_stringLength);
        // RunFunction turns this into SQL_SUCCESS_WITH_INFO if the state posted a warning on the
        // way.
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN Connection::SQLGetInfoW(SQLUSMALLINT in_infoType, SQLPOINTER out_value,
                                  SQLSMALLINT in_bufferLength, SQLSMALLINT* out_stringLength)
{
    return RunFunction("SQLGetInfoW", FRAME_NO_ENTRY_TRACE | FRAME_ONLY_ERRORS, nullptr, [&] {
        QUARN_TRACE(3, "InfoType: %u", static_cast<unsigned>(in_infoType));
        if ((nullptr != m_log) && (LOG_INFO <= m_log->GetLogLevel()))
            m_log->LogInfo("Quarn::ODBC", "Connection", "SQLGetInfoW", "InfoType: %u",
                           static_cast<unsigned>(in_infoType));
        m_stateManager.GetCurrentState()->SQLGetInfoW(this, in_infoType, out_value, in_bufferLength,
                                                      out_stringLength);
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN Connection::SQLNativeSqlW(SQLWCHAR* in_text, SQLINTEGER in_textLength, SQLWCHAR* out_text,
                                    SQLINTEGER in_bufferLength, SQLINTEGER* out_textLength)
{
    return RunFunction("SQLNativeSqlW", 0, nullptr, [&] {
        m_stateManager.GetCurrentState()->SQLNativeSqlW(this, in_text, in_textLength, out_text,
                                                        in_bufferLength, out_textLength);
        return SQLRETURN(SQL_SUCCESS);
    });
}

// Refused with a function sequence error while a child statement runs asynchronously or waits for
// data; one such statement of either kind is enough. Otherwise the state object stores the value
// or passes it on.
SQLRETURN Connection::SQLSetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER in_value,
                                        SQLINTEGER in_stringLength)
{
    return RunFunction("SQLSetConnectAttr", FRAME_CANCELABLE, nullptr, [&] {
        QUARN_TRACE(3, "Attribute: %s (%d)", GetConnAttrName(in_attribute), in_attribute);
        if ((nullptr != m_log) && (LOG_INFO <= m_log->GetLogLevel()))
            m_log->LogInfo("Quarn::ODBC", "Connection", "SQLSetConnectAttr", "Attribute: %s (%d)",
                           GetConnAttrName(in_attribute), in_attribute);
        std::uint32_t inAsync = 0;
        std::uint32_t inNeedData = 0;
        {
            // Both counters are copied under one lock, so they belong to the same moment. The lock
            // is dropped before the state is called, because statements take it when they report a
            // change of their own.
            CriticalSectionGuard guard(m_childStatementsLock);
            inAsync = m_numChildStatementsInAsync;
            inNeedData = m_numChildStatementsInNeedData;
        }
        if ((0 < inAsync) || (0 < inNeedData))
        {
            static const char* const s_format =
                "Cannot set an attribute, since %u child statements are running "
                "asynchronously, and %u child statements are in a NEED DATA state.";
            if (quarn_trace_mode)
                Impl::TraceError("SQLSetConnectAttr", __FILE__, __LINE__, s_format, inAsync,
                                 inNeedData);
            // A logging failure is swallowed so that the application gets the sequence error below
            // and not an exception from the log.
            try
            {
                if ((nullptr != m_log) && (LOG_ERROR <= m_log->GetLogLevel()))
                    m_log->LogError("Quarn::ODBC", "Connection", "SQLSetConnectAttr", s_format,
                                    inAsync, inNeedData);
            }
            catch (...)
            {
            }
            QUARN_THROW(ErrorException(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr"));
        }
        m_stateManager.GetCurrentState()->SQLSetConnectAttr(this, in_attribute, in_value,
                                                            in_stringLength);
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN Connection::SQLGetFunctions(SQLUSMALLINT in_functionId, SQLUSMALLINT* out_supported)
{
    return RunFunction("SQLGetFunctions", 0, nullptr, [&] {
        return m_stateManager.GetCurrentState()->SQLGetFunctions(this, in_functionId,
                                                                 out_supported);
    });
}

SQLRETURN Connection::ExecuteCatalogFunction(Statement* in_statement,
                                             CatalogFunctionId in_functionId,
                                             const std::vector<Variant>& in_arguments)
{
    const unsigned flags = FRAME_CANCELABLE | FRAME_ON_OTHER_HANDLE;
    return RunFunction("ExecuteCatalogFunction", flags, "ExecuteCatalogFunction", [&] {
        const bool isLogged = (nullptr != m_log) && (LOG_INFO <= m_log->GetLogLevel());
        // Building the line converts every argument to text, so it is done only when a trace or
        // the log will show it.
        if ((0 != quarn_trace_mode) || isLogged)
        {
            // A failure to make the line (a shortage) loses only the line, not the call.
            try
            {
                const std::string call =
                    std::string(CatalogFunctionInfo::GetInstance().GetString(in_functionId)) + "(" +
                    GetParameterString(in_arguments) + ")";
                QUARN_TRACE(3, "%s", call.c_str());
                if (isLogged)
                    m_log->LogInfo("Quarn::ODBC", "Connection", "ExecuteCatalogFunction", "%s",
                                   call.c_str());
            }
            catch (...)
            {
            }
        }
        return m_stateManager.GetCurrentState()->ExecuteCatalogFunction(
            this, in_statement, in_functionId, in_arguments);
    });
}

// For a caller that did not note the mode count earlier. If the mode changes between this read and
// the list lock, the other overload sees the difference and corrects the statement.
void Connection::AddStatement(Statement* in_statement)
{
    AddStatement(in_statement, GetExecutionModeChanges());
}

// Takes ownership of the statement. in_modeChanges is the count noted before the statement got its
// execution mode. If it was 3 and SetStatementExecutionMode has since made it 4, that call missed
// this statement because it was not listed yet, so the current mode is applied here. With equal
// counts nothing needs correcting.
void Connection::AddStatement(Statement* in_statement, std::uint64_t in_modeChanges)
{
    {
        CriticalSectionGuard guard(m_statementsLock);
        const std::vector<Statement*>& statements = m_statements.GetVector();
        // A statement listed twice would be deleted twice.
        QUARN_ASSERT(statements.end() ==
                     std::find(statements.begin(), statements.end(), in_statement));
        m_statements.TakeOwnership(in_statement);
        // Under this lock the mode and the listed statements change together.
        if (in_modeChanges != m_executionModeChanges)
        {
            const bool isAsyncEnabled = m_isAsyncEnabled.load();
            in_statement->SQLSetStmtAttrW(SQL_ATTR_ASYNC_ENABLE,
                                          reinterpret_cast<SQLPOINTER>(isAsyncEnabled ? 1 : 0), 0);
        }
    }
    m_stateManager.NotifyStatementAllocated();
}

// Removes one statement from the list and deletes it. A statement that is not listed raises an
// exception before anything has changed.
void Connection::DeleteStatement(Statement* in_statement)
{
    // Asked now, because the statement is gone by the time the state manager is told.
    const bool hasCursor = in_statement->HasCursor();
    AutoPtr<Statement> removed;
    {
        CriticalSectionGuard guard(m_statementsLock);
        const std::vector<Statement*>& statements = m_statements.GetVector();
        auto found = std::find(statements.begin(), statements.end(), in_statement);
        if (statements.end() == found)
            QUARN_THROW(ODBCInternalException(L"InvalidStmt"));
        const std::size_t index = static_cast<std::size_t>(found - statements.begin());
        // The handle goes first, so that a lookup by handle cannot find the statement once its
        // deletion has begun.
        UnregisterStatementHandle(in_statement);
        // Detach moves ownership out and DeleteErase then drops the empty slot. The other way
        // round, the statement would be deleted here, under the list lock.
        removed = AutoPtr<Statement>(m_statements.Detach(index));
        m_statements.DeleteErase(index);
    }
    // Deleted outside the list lock: a statement's teardown takes the connection's attribute
    // store lock, which a reset holds while it asks for the list.
    removed = nullptr;
    if (hasCursor)
        m_stateManager.NotifyCursorClosed(1);
    m_stateManager.NotifyStatementFreed(1);
}

void Connection::DeleteAllStatements()
{
    std::uint64_t numCursors = 0;
    AutoVector<Statement> removed;
    {
        CriticalSectionGuard guard(m_statementsLock);
        // Swapping empties the list in one step, so the deletions can run without the list lock
        // while other threads see no statements.
        std::swap(removed, m_statements);
        for (Statement* statement : removed)
            UnregisterStatementHandle(statement);
    }
    // Counted before the deletion, since a deleted statement cannot be asked. With three
    // statements of which one has a cursor, the state manager is told of one closed cursor and
    // three freed statements.
    for (Statement* statement : removed)
        if (statement->HasCursor())
            ++numCursors;
    const std::uint64_t numStatements = removed.size();
    removed.DeleteClear();
    m_stateManager.NotifyCursorClosed(numCursors);
    m_stateManager.NotifyStatementFreed(numStatements);
}

void Connection::UnregisterStatementHandle(Statement* in_statement)
{
    // Only a handle that still names this statement: giving a value back to the generator
    // twice would let two later handles share it.
    IDriverServices& driver = GetDriverServices();
    void* handle = in_statement->GetHandle();
    if ((nullptr != handle) && (in_statement == driver.MapStatementHandle(handle)))
        driver.UnregisterStatement(handle);
}

bool Connection::HasStatements()
{
    CriticalSectionGuard guard(m_statementsLock);
    return !m_statements.empty();
}

void Connection::CloseOpenCursors()
{
    // Held during the whole walk, so no statement can be removed from the list while its cursor is
    // being closed.
    CriticalSectionGuard guard(m_statementsLock);
    for (Statement* statement : m_statements.GetVector())
        if (statement->HasCursor())
            statement->SQLCloseCursor();
}

// Answers from the state manager's count and not by walking the statements. The count holds only
// if each opened cursor is matched by one closing notice.
bool Connection::HasOpenCursors()
{
    return m_stateManager.HasOpenCursors();
}

void Connection::NotifyCursorOpened()
{
    m_stateManager.NotifyCursorOpened();
}

void Connection::NotifyCursorClosed()
{
    m_stateManager.NotifyCursorClosed(1);
}

void Connection::SetCursorNameForStatement(const quarn_wstring& in_name, Statement* in_statement)
{
    QUARN_TRACE(4, "%s", "Entering function");
    if ((nullptr != m_log) && (LOG_TRACE <= m_log->GetLogLevel()))
        m_log->LogFunctionEntrance("Quarn::ODBC", "Connection", "SetCursorNameForStatement");
    // ODBC uses 0 for a limit that is absent or unknown, so 0 or an unreadable value sets no
    // limit. With a limit of 128, a name of 128 characters passes and one of 129 is refused.
    std::uint64_t maxLength = 0;
    if (ReadUnsigned(GetInfo(SQL_MAX_CURSOR_NAME_LEN), maxLength) && (0 != maxLength) &&
        (static_cast<std::uint64_t>(in_name.GetLength()) > maxLength))
        QUARN_THROW(ErrorException(DIAG_INVALID_CURSOR_NAME, ODBC_ERROR, L"CursorNameTooLong"));
    // Taken again only: the statement frame took it before the statement lock.
    CriticalSectionGuard guard(m_statementsLock);
    // The comparison and the setting happen under one lock, so two statements cannot both take the
    // same name. The statement itself is skipped, which lets it set its present name again.
    for (Statement* statement : m_statements.GetVector())
    {
        if ((statement != in_statement) && (statement->GetCursorName() == in_name))
            QUARN_THROW(
                ErrorException(DIAG_DUPLICATE_CURSOR_NAME, ODBC_ERROR, L"DuplicateCursorName"));
    }
    in_statement->SetCursorName(in_name);
}

// Changes the mode for the listed statements and for those added later. Flag, count and statements
// change under one lock, which is what lets AddStatement recognise a statement that fell between.
void Connection::SetStatementExecutionMode(bool in_isAsyncEnabled)
{
    CriticalSectionGuard guard(m_statementsLock);
    m_isAsyncEnabled = in_isAsyncEnabled;
    // Goes up on every call, even when the mode stays the same; a late statement is then merely
    // given the mode it already has.
    ++m_executionModeChanges;
    for (Statement* statement : m_statements.GetVector())
        statement->SQLSetStmtAttrW(SQL_ATTR_ASYNC_ENABLE,
                                   reinterpret_cast<SQLPOINTER>(in_isAsyncEnabled ? 1 : 0), 0);
}

// Read this before a new statement takes its mode, and pass it to AddStatement. Read afterwards,
// it would hide a change made in between.
std::uint64_t Connection::GetExecutionModeChanges()
{
    CriticalSectionGuard guard(m_statementsLock);
    return m_executionModeChanges;
}

void Connection::AddExplicitAppDescriptor(AppDescriptor* in_descriptor)
{
    CriticalSectionGuard guard(m_explicitAppDescriptorsLock);
    const std::vector<AppDescriptor*>& descriptors = m_explicitAppDescriptors.GetVector();
    // The list owns its descriptors, so a second entry for the same one would lead to a second
    // delete.
    QUARN_ASSERT(descriptors.end() ==
                 std::find(descriptors.begin(), descriptors.end(), in_descriptor));
    m_explicitAppDescriptors.TakeOwnership(in_descriptor);
}

void Connection::DeleteExplicitAppDescriptor(AppDescriptor* in_descriptor)
{
    // Declared outside the inner block so that it is destroyed after the guard there.
    AutoPtr<AppDescriptor> deleted;
    {
        CriticalSectionGuard guard(m_explicitAppDescriptorsLock);
        const std::vector<AppDescriptor*>& descriptors = m_explicitAppDescriptors.GetVector();
        auto found = std::find(descriptors.begin(), descriptors.end(), in_descriptor);
        if (descriptors.end() == found)
            QUARN_THROW(ODBCInternalException(L"InvalidExplAppDesc"));
        const std::size_t index = static_cast<std::size_t>(found - descriptors.begin());
        deleted = AutoPtr<AppDescriptor>(m_explicitAppDescriptors.Detach(index));
        m_explicitAppDescriptors.DeleteErase(index);
    }
    // Deleted outside the list's lock: the descriptor waits for the locks of the statements
    // that use it, which a fetch may hold for long.
}

bool Connection::BeginTransaction(Statement* in_statement)
{
    return m_transactionManager.BeginTransaction(in_statement);
}

void Connection::CommitAllTransactions(bool in_flag)
{
    m_transactionManager.CommitAllTransactions(in_flag);
}

void Connection::RollbackAllTransactions(bool in_flag)
{
    m_transactionManager.RollbackAllTransactions(in_flag);
}

void Connection::CompleteStatementTransactions()
{
    m_transactionManager.CompleteStatementTransactions();
}

bool Connection::IsTransactionInProgress()
{
    return m_transactionManager.GetTransactionInProgress();
}

void Connection::SetAutocommitEnabled(bool in_isEnabled)
{
    m_transactionManager.SetAutoCommitEnabled(in_isEnabled);
}

// True when the data source reports some level of transaction support. An unreadable value counts
// as none, which keeps a delayed autocommit setting from being applied.
bool Connection::IsTransactionsSupported()
{
    std::uint64_t capable = SQL_TC_NONE;
    return ReadUnsigned(GetInfo(SQL_TXN_CAPABLE), capable) && (SQL_TC_NONE != capable);
}

// Mind the sense of the argument: true means that switching autocommit off is pending, not that
// autocommit is on. The request waits in m_isAutocommitOffDelayed until a connect succeeds.
void Connection::SetDelayedAutocommitOff(bool in_autocommitSetting)
{
    const char* text = in_autocommitSetting ? "True" : "False";
    QUARN_TRACE(3, "in_autocommitSetting=%s", text);
    // The setting below matters more than its log line, so a failure to log must not keep it from
    // being stored.
    try
    {
        if ((nullptr != m_log) && (LOG_DEBUG <= m_log->GetLogLevel()))
            m_log->LogDebug("Quarn::ODBC", "Connection", "SetDelayedAutocommitOff",
                            "in_autocommitSetting=%s", text);
    }
    catch (...)
    {
    }
    m_isAutocommitOffDelayed = in_autocommitSetting ? 1 : 0;
}

void Connection::ApplyDelayedAutocommitSetting()
{
    // Asked after the DSI connect, when the data source can tell what it supports. Without
    // transactions the request has no effect and autocommit stays as it was.
    if ((0 == m_isAutocommitOffDelayed) || !IsTransactionsSupported())
        return;
    m_attributes->SetAttribute(SQL_ATTR_AUTOCOMMIT,
                               reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_INTEGER);
    // The value is read back from the store, so the transaction manager follows what the attribute
    // really holds and not what was asked for.
    std::uint64_t value = SQL_AUTOCOMMIT_ON;
    const bool exists = ReadUnsigned(m_attributes->GetAttribute(SQL_ATTR_AUTOCOMMIT), value);
    QUARN_ASSERT(exists);
    m_transactionManager.SetAutoCommitEnabled(SQL_AUTOCOMMIT_ON == value);
}

void Connection::OnChildStatementStartAsync()
{
    CriticalSectionGuard guard(m_childStatementsLock);
    // Wrapping round to 0 would make SQLSetConnectAttr believe that no statement is running.
    if (std::numeric_limits<std::uint32_t>::max() == m_numChildStatementsInAsync)
        QUARN_THROW(std::overflow_error("Too many async statements."));
    ++m_numChildStatementsInAsync;
}

void Connection::OnChildStatementFinishAsync()
{
    CriticalSectionGuard guard(m_childStatementsLock);
    // A finish without a start means the bookkeeping is broken. Taking 1 from 0 would give
    // 4294967295 and block SQLSetConnectAttr from then on, so the process ends instead.
    if (0 == m_numChildStatementsInAsync)
        quarn_abort(__func__, __FILE__, __LINE__, "%s",
                    "Should not be called when no m_numChildStatementsInAsync is 0.");
    --m_numChildStatementsInAsync;
}

// Counts a statement that now waits for data; SQLSetConnectAttr is refused until
// OnChildStatementExitingNeedData has been called as often as this.
void Connection::OnChildStatementEnteringNeedData()
{
    CriticalSectionGuard guard(m_childStatementsLock);
    if (std::numeric_limits<std::uint32_t>::max() == m_numChildStatementsInNeedData)
        QUARN_THROW(std::overflow_error("Too many NEED DATA statements."));
    ++m_numChildStatementsInNeedData;
}

void Connection::OnChildStatementExitingNeedData()
{
    CriticalSectionGuard guard(m_childStatementsLock);
    // Stops for the same reason as the asynchronous counter: an unmatched exit would wrap the
    // count to its largest value.
    if (0 == m_numChildStatementsInNeedData)
        quarn_abort(__func__, __FILE__, __LINE__, "%s",
                    "Should not be called when no m_numChildStatementsInNeedData is 0.");
    --m_numChildStatementsInNeedData;
}

// Looks for the owner of an info type in a fixed order: driver, environment, DSI connection and
// lastly the connection's own map. The first mapping found decides, even if that property has no
// value. The result is lent and must not be deleted.
const AttributeData* Connection::GetInfo(std::uint16_t in_infoType)
{
    DSI::DSIDriverPropertyKey driverKey;
    if (DSI::DSIDriverProperties::GetInstance().MapDriverInfoKeyToDSIDriverPropKey(in_infoType,
                                                                                   driverKey))
        return GetDSIDriver(*m_dsiConnection)->GetProperty(driverKey);
    DSI::DSIEnvPropertyKey envKey;
    if (DSI::DSIEnvProperties::GetInstance().MapEnvInfoKeyToDSIEnvPropKey(in_infoType, envKey))
        return m_dsiConnection->GetParentEnvironment()->GetProperty(envKey);
    DSI::DSIConnPropertyKey connKey;
    if (DSI::DSIConnProperties::MapConnInfoKeyToDSIConnPropKey(in_infoType, connKey))
        return m_dsiConnection->GetProperty(connKey);
    // Needed for the map alone, which SetDataSourceName changes at each successful connect. A
    // pointer to the data source name must not be kept beyond the next connect.
    CriticalSectionGuard guard(m_infoLock);
    return m_infoMap.Find(in_infoType);
}

void Connection::SetDataSourceName()
{
    // Each successful connect names its own data source; a failed attempt never reaches here.
    CriticalSectionGuard guard(m_infoLock);
    m_infoMap.DeleteErase(SQL_DATA_SOURCE_NAME);
    m_infoMap.TakeOwnership(SQL_DATA_SOURCE_NAME, AttributeData::MakeNewWStringAttributeData(
                                                      m_dsiConnection->GetDataSourceName()));
}

// Remembers that a catalog set before the connect was refused, so that CompleteConnection can fail
// with that reason. Passing false withdraws an earlier refusal. The cause is copied, so the caller
// keeps its own exception.
void Connection::NoteCatalogBeforeConnect(bool in_isRefused, const ErrorException* in_cause)
{
    // The note first: should its words not be copied for want of memory, the connect still
    // fails, in general words.
    m_isCatalogRefused = in_isRefused;
    std::unique_ptr<ErrorException> cause;
    try
    {
        if (in_isRefused && (nullptr != in_cause))
            cause.reset(new ErrorException(*in_cause));
    }
    catch (const std::bad_alloc&)
    {
        QUARN_ERROR_TRACE();
    }
    // Declared before the lock and so destroyed after it: the earlier exception is freed once the
    // lock is released.
    std::unique_ptr<ErrorException> replaced;
    std::lock_guard<std::mutex> lock(m_catalogRefusalLock);
    replaced = std::move(m_catalogRefusal);
    m_catalogRefusal = std::move(cause);
}

// The step that opens the DSI connection. It first reports a refused catalog, then stores the
// connection string, connects, and takes over the locale and the default query timeout.
// in_completed, if given, is stored in place of the string built from the settings.
void Connection::CompleteConnection(ConnectionSettings& in_settings,
                                    const quarn_wstring* in_completed)
{
    // Reads and clears the note in one step, so a refusal fails one connect and the next attempt
    // starts afresh.
    if (m_isCatalogRefused.exchange(false))
    {
        std::unique_ptr<ErrorException> cause;
        {
            std::lock_guard<std::mutex> lock(m_catalogRefusalLock);
            cause = std::move(m_catalogRefusal);
        }
        if (cause)
        {
            // Keeps the state key of the original refusal, so the application sees its SQLSTATE,
            // and wraps its text in a message that explains why the connect failed.
            QUARN_THROW(ErrorException(
                cause->GetStateKey(),
                LocalizableDiagnosticBuilder(ODBC_ERROR, L"CatalogRefusedBeforeConnectBecause")
                    .AddParameter(cause->GetDiagnostic())
                    .Build()));
        }
        QUARN_THROW(
            ErrorException(DIAG_INVALID_ATTR_VAL, ODBC_ERROR, L"CatalogRefusedBeforeConnect"));
    }
    // Stored before connecting, so the DSI connection already has it during Connect. A failed
    // Connect empties it again.
    m_dsiConnection->SetProperty(
        DSI::DSI_CONN_CONNECTION_STRING,
        AttributeData::MakeNewWStringAttributeData(
            in_completed ? *in_completed : in_settings.GetResultConnectionString()));
    try
    {
        m_dsiConnection->Connect(in_settings.GetConnectionSettingRequest());
    }
    catch (...)
    {
        m_dsiConnection->SetProperty(DSI::DSI_CONN_CONNECTION_STRING,
                                     AttributeData::MakeNewWStringAttributeData(quarn_wstring()));
        QUARN_RETHROW();
    }
    // From here on the DSI connection is open while the handle does not yet count as connected. If
    // a later step throws, this mark is what makes AbandonConnect disconnect.
    m_isConnectUnsettled = true;
    m_diagManager.SetLocale(m_dsiConnection->GetLocale());
    m_isCatalogReplayDue =
        SingletonWrapperT<DMCharacteristics>::HasInstance() &&
        (IODBC_NAME == SingletonWrapperT<DMCharacteristics>::GetInstance()->m_dmName);

    const DSI::DefaultConnStrBehaviourMap& behaviours =
        m_dsiConnection->GetDefaultConnStrBehaviour();
    // Found in two steps: the behaviour map names the connection string key for the timeout, and
    // the settings hold the value under that key. If that value is 30, the default becomes 30; if
    // either entry is missing, m_defaultQueryTimeout keeps its value, which starts at 0.
    auto timeoutKey = behaviours.find(DSI::DSI_CONNSTR_QUERY_TIMEOUT);
    if (behaviours.end() == timeoutKey)
        return;
    const DSIConnSettingRequestMap& settings = in_settings.GetMasterSettings();
    auto timeout = settings.find(timeoutKey->second);
    if (settings.end() != timeout)
        m_defaultQueryTimeout = timeout->second.GetUIntNativeValue();
}

// The DSI connection's locale wins and the driver-wide setting fills in for an empty one. The
// diagnostics get the same result, so messages and m_locale agree.
void Connection::SetConnectionLocale()
{
    m_locale = m_dsiConnection->GetLocale();
    if (m_locale.empty())
        m_locale = QuarnSettingReader::GetDriverLocale();
    m_diagManager.SetLocale(m_locale);
}

void Connection::SetSettings(AutoPtr<ConnectionSettings> in_settings)
{
    if (in_settings.Get() != m_settings.Get())
        m_settings = std::move(in_settings);
}

bool Connection::IsConnected()
{
    return m_stateManager.GetIsConnected();
}

IDriverServices& Connection::GetDriverServices()
{
    return m_parentEnvironment->GetDriverServices();
}

std::uint32_t Connection::GetODBCVersion()
{
    // The starting value stands when the environment has no readable version, which is why the
    // result of ReadUnsigned is not tested.
    std::uint64_t version = SQL_OV_ODBC3;
    ReadUnsigned(m_parentEnvironment->GetAttributes()->GetAttribute(SQL_ATTR_ODBC_VERSION),
                 version);
    return static_cast<std::uint32_t>(version);
}

}
}
