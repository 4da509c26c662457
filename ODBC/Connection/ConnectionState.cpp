/*
 * Decides what each ODBC call on a connection does, depending on whether the connection is
 * unconnected (C2), browsing (C3), connected (C4), holding statements (C5) or inside a transaction
 * (C6). The base class carries the ordinary behaviour, and the state classes override it where a
 * call must be refused or needs extra steps around it. Each state is one shared object and the
 * Connection comes in as an argument, so what a call changes is kept in the connection, its DSI
 * connection and the driver's handle maps. Some states forward to the shared object of another,
 * which is why the instances must be installed before the first call. Refusals mostly leave as
 * exceptions; a few paths return SQL_ERROR or SQL_INVALID_HANDLE instead, so callers must handle
 * both.
 */
#include "Connection/ConnectionState.h"

#include "Attributes/Attributes.h"
#include "Attributes/ConnectionAttributes.h"
#include "Connection/Connection.h"
#include "Connection/ConnectionStateUtilities.h"
#include "Connection/ODBCFunctionsHelper.h"
#include "DSI/DSIConnPropertyKey.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "DSI/IConnection.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "DSI/ODBCSemantics.h"
#include "Descriptor/ExplicitAppDescriptor.h"
#include "Environment/IDriverServices.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/QuarnWStringHelper.h"
#include "Statement/Statement.h"
#include "Support/DMCharacteristics.h"
#include "Support/IODBCStringConverter.h"
#include "Support/Platform.h"
#include "Support/ILogger.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/SingletonWrapperT.h"
#include "Support/VoidPtrConverter.h"

#include <sqlext.h>

#include <cstring>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace ConnectionStateUtilities {

// Being noreturn, it may end a function that has a return value without a return statement after
// it, as many of the state methods do.
[[noreturn]] void Raise(DiagState in_state, std::int32_t in_component, const wchar_t* in_key)
{
    QUARN_THROW(ErrorException(in_state, in_component, in_key));
}

// For cases the caller should have ruled out, such as an unexpected handle type or a handle that
// maps to nothing; application mistakes go through Raise instead.
[[noreturn]] void RaiseInternal(const wchar_t* in_key)
{
    QUARN_THROW(ODBCInternalException(in_key));
}

// The trace macro runs on each call, while the connection's log is written only when there is one
// and its level is at least LOG_TRACE. The log pointer may be null, so it is tested before its
// level is read.
void EnterFunction(Connection* in_connection, const char* in_class, const char* in_function)
{
    QUARN_TRACE(4, "%s", "Entering function");
    ILogger* log = in_connection->GetLog();
    if ((nullptr != log) && (LOG_TRACE <= log->GetLogLevel()))
        log->LogFunctionEntrance("Quarn::ODBC", in_class, in_function);
}

// The cast only suits the converter's byte pointer parameter; in_length is passed on as it came,
// not multiplied by sizeof(SQLWCHAR).
quarn_wstring ToWString(const SQLWCHAR* in_text, int in_length)
{
    quarn_wstring result;
    Platform::GetInstance()->GetODBCStringConverter()->ConvertSQLWCHARCharsToWString(
        reinterpret_cast<const unsigned char*>(in_text), in_length, false, result);
    return result;
}

// Climbs from the DSI connection through its environment to the driver, so it also works before
// the connection is established. The property must exist and be readable as a 32-bit integer: a
// missing one trips the assertion instead of giving a default.
std::uint32_t GetDSIDriverProperty(Connection* in_connection, DSI::DSIDriverPropertyKey in_key)
{
    DSI::IDriver* driver =
        in_connection->GetDSIConnection()->GetParentEnvironment()->GetParentDriver();
    const AttributeData* value = driver->GetProperty(in_key);
    QUARN_ASSERT(value);
    return ReadUInt32(value);
}

}

using namespace ConnectionStateUtilities;

// Must run before connections are used, because states call each other through these singletons:
// C3 and C4 free handles through C2, C5 sets attributes through C4, and C6 executes through C5.
void ConnectionState::InstallInstances()
{
    SingletonWrapperT<ConnectionState2>::SetInstance(new ConnectionState2());
    SingletonWrapperT<ConnectionState3>::SetInstance(new ConnectionState3());
    SingletonWrapperT<ConnectionState4>::SetInstance(new ConnectionState4());
    SingletonWrapperT<ConnectionState5>::SetInstance(new ConnectionState5());
    SingletonWrapperT<ConnectionState6>::SetInstance(new ConnectionState6());
}

// No connection call may follow, since the states that forward to one another would find no
// instance to forward to.
void ConnectionState::RemoveInstances()
{
    SingletonWrapperT<ConnectionState2>::DestroyInstance();
    SingletonWrapperT<ConnectionState3>::DestroyInstance();
    SingletonWrapperT<ConnectionState4>::DestroyInstance();
    SingletonWrapperT<ConnectionState5>::DestroyInstance();
    SingletonWrapperT<ConnectionState6>::DestroyInstance();
}

// Base operations.

SQLRETURN ConnectionState::SQLAllocHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                                          SQLHANDLE, SQLHANDLE* out_outputHandle)
{
    // The new object's constructor needs its handle, so the handle is reserved first and the
    // object is built second. The try blocks cover the span in which a failure would leave a
    // reserved handle without an object.
    EnterFunction(in_connection, "ConnectionState", "SQLAllocHandle");
    IDriverServices* driver = &in_connection->GetDriverServices();
    if (SQL_HANDLE_DESC == in_handleType)
    {
        // The message source lives as long as the DSI connection.
        IMessageSource* source = in_connection->GetDSIConnection()->GetMessageSource().Get();
        void* handle = driver->GenerateDescriptorHandle();
        try
        {
            AutoPtr<ExplicitAppDescriptor> descriptor(
                new ExplicitAppDescriptor(handle, source, in_connection->GetLog(), in_connection,
                                          *in_connection->GetDSIConnection()));
            // The descriptor has a diagnostics manager of its own, so it takes over the
            // connection's locale and ODBC version as they are now.
            descriptor->GetDiagManager().SetLocale(in_connection->GetDiagManager().GetLocale());
            descriptor->GetDiagManager().SetODBCVersion(in_connection->GetODBCVersion());
            descriptor->SetCallOwner(*in_connection);
            // Registered only once it is fully set up, so a lookup by handle cannot find a
            // half-configured descriptor. The AutoPtr keeps ownership until the last step detaches
            // it to the connection.
            driver->RegisterAppDescriptor(handle, descriptor.Get());
            in_connection->AddExplicitAppDescriptor(descriptor.Detach());
        }
        catch (...)
        {
            // A handle that names no descriptor must not stay taken.
            driver->UnregisterAppDescriptor(handle);
            QUARN_RETHROW();
        }
        *out_outputHandle = handle;
        return SQL_SUCCESS;
    }
    if (SQL_HANDLE_STMT == in_handleType)
    {
        // Read before the statement copies the connection's asynchronous mode.
        const std::uint64_t modeChanges = in_connection->GetExecutionModeChanges();
        void* handle = driver->GenerateStatementHandle();
        // Declared outside the try because the statement is handed to the connection after it. If
        // registration throws, the handler therefore releases the handle first and the statement
        // is deleted afterwards, while the rethrown exception unwinds.
        AutoPtr<Statement> statement;
        try
        {
            statement = AutoPtr<Statement>(new Statement(handle, in_connection));
            driver->RegisterStatement(handle, statement.Get());
        }
        catch (...)
        {
            // A handle that names no statement must not stay taken.
            driver->UnregisterStatement(handle);
            QUARN_RETHROW();
        }
        *out_outputHandle = handle;
        // The count was read before the statement was built, so comparing it with the current one
        // can show that the execution mode changed in between and that the statement copied an
        // outdated mode.
        in_connection->AddStatement(statement.Detach(), modeChanges);
        return SQL_SUCCESS;
    }
    RaiseInternal(L"AllocNonStmtDescInConn");
}

// The DSI connection is told to cancel only while a cancelable function is running; at other times
// the call succeeds and does nothing.
SQLRETURN ConnectionState::SQLCancelHandle(Connection* in_connection)
{
    if (in_connection->IsInCancelableFunction())
        in_connection->GetDSIConnection()->OnCancel();
    return SQL_SUCCESS;
}

// The answer for states that have no transaction to end; C5 and C6 override it.
SQLRETURN ConnectionState::SQLEndTran(Connection*, SQLSMALLINT, SQLSMALLINT)
{
    return SQL_SUCCESS;
}

// Runs the statement with no transaction handling. C5 wraps this call in a transaction, and C2 to
// C4 replace it because they have no statements.
SQLRETURN ConnectionState::SQLExecute(Connection*, Statement* in_statement)
{
    return in_statement->SQLExecute();
}

SQLRETURN ConnectionState::SQLExecDirectW(Connection*, Statement* in_statement, SQLWCHAR* in_text,
                                          SQLINTEGER in_textLength)
{
    return in_statement->SQLExecDirectW(in_text, in_textLength);
}

// The handle is resolved through the driver's map, and one that maps to nothing raises an internal
// error before anything is changed.
SQLRETURN ConnectionState::SQLFreeHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                                         SQLHANDLE in_handle)
{
    EnterFunction(in_connection, "ConnectionState", "SQLFreeHandle");
    IDriverServices* driver = &in_connection->GetDriverServices();
    if (SQL_HANDLE_DESC == in_handleType)
    {
        AppDescriptor* descriptor = driver->GetAppDescriptor(in_handle);
        if (nullptr == descriptor)
            RaiseInternal(L"InvalidAppDesc");
        // An implicit descriptor belongs to its statement and goes with it, so the application may
        // free only those it allocated itself.
        if (!descriptor->IsExplicit())
            Raise(DIAG_INVALID_USE_OF_AUTO_DSCPTR, ODBC_ERROR, L"FreeImplicitAppDesc");
        // The handle goes first, so no lookup can reach the object being deleted.
        driver->UnregisterAppDescriptor(in_handle);
        in_connection->DeleteExplicitAppDescriptor(descriptor);
        return SQL_SUCCESS;
    }
    if (SQL_HANDLE_STMT == in_handleType)
    {
        Statement* statement = driver->MapStatementHandle(in_handle);
        if (nullptr == statement)
            RaiseInternal(L"InvalidStmt");
        // Takes the handle off the map before deleting the statement.
        in_connection->DeleteStatement(statement);
        return SQL_SUCCESS;
    }
    RaiseInternal(L"FreeNonStmtDescInConn");
}

// out_supported must point to an array for the two "all functions" identifiers and to a single
// SQLUSMALLINT for any other. Only the single lookup takes the application's ODBC version into
// account.
SQLRETURN ConnectionState::SQLGetFunctions(Connection* in_connection, SQLUSMALLINT in_functionId,
                                           SQLUSMALLINT* out_supported)
{
    EnterFunction(in_connection, "ConnectionState", "SQLGetFunctions");
    if (SQL_API_ALL_FUNCTIONS == in_functionId)
        ODBCFunctionsHelper::GetFunctionsODBC2(out_supported);
    else if (SQL_API_ODBC3_ALL_FUNCTIONS == in_functionId)
        ODBCFunctionsHelper::GetFunctionsODBC3(out_supported);
    else
        ODBCFunctionsHelper::FunctionIsSupported(
            in_functionId, out_supported,
            static_cast<std::int32_t>(in_connection->GetODBCVersion()));
    return SQL_SUCCESS;
}

void ConnectionState::SQLGetInfoW(Connection* in_connection, SQLUSMALLINT in_infoType,
                                  SQLPOINTER out_value, SQLSMALLINT in_bufferLength,
                                  SQLSMALLINT* out_stringLength)
{
    // Both are answered here without asking the connection. Zero is ODBC's "not capable" value for
    // each of them, and either output pointer may be null.
    if ((SQL_DRIVER_AWARE_POOLING_SUPPORTED == in_infoType) ||
        (SQL_ASYNC_NOTIFICATION == in_infoType))
    {
        if (nullptr != out_value)
            *static_cast<SQLUINTEGER*>(out_value) = 0;
        if (nullptr != out_stringLength)
            *out_stringLength = sizeof(SQLUINTEGER);
        return;
    }
    // A null result means that the information type is unknown; the error carries its number as
    // text, so a request for 9999 names "9999" in the message.
    const AttributeData* data = in_connection->GetInfo(in_infoType);
    if (nullptr == data)
        QUARN_THROW(
            ErrorException(DIAG_INVALID_INFO_TYPE, ODBC_ERROR, L"GetInfoPropNotFound",
                           std::vector<quarn_wstring>{quarn_wstring(std::to_string(in_infoType))}));
    // This value is extracted into a zeroed 64-bit local, and only its low 32 bits reach the
    // application, whose buffer is a four-byte SQLUINTEGER. Extracting straight into that buffer
    // could write past its end if the stored value were wider. The length reported is likewise 4,
    // not the one extracted.
    if (SQL_CURSOR_SENSITIVITY == in_infoType)
    {
        std::uint64_t wide = 0;
        std::int32_t length = 0;
        Attributes::ExtractAttrData(&in_connection->GetDiagManager(), *data, in_bufferLength, &wide,
                                    &length);
        if (nullptr != out_value)
        {
            const std::uint32_t low = static_cast<std::uint32_t>(wide);
            // Copying bytes makes no demand on the alignment of the application's buffer.
            std::memcpy(out_value, &low, sizeof(low));
        }
        if (nullptr != out_stringLength)
            *out_stringLength = sizeof(SQLUINTEGER);
        return;
    }
    // Extraction counts in 32 bits but the application receives a 16-bit length, so a large one is
    // capped: 40000 is reported as 32767, where a plain cast would give -25536.
    std::int32_t length = 0;
    Attributes::ExtractAttrData(&in_connection->GetDiagManager(), *data, in_bufferLength, out_value,
                                &length);
    if (nullptr != out_stringLength)
        *out_stringLength = QuarnWStringHelper::SaturateToInt16(length);
}

// Has the DSI connection translate the text without executing it. The full query text is logged
// before and after the translation at debug level, so such logs contain whatever literals the
// query holds.
void ConnectionState::SQLNativeSqlW(Connection* in_connection, SQLWCHAR* in_text,
                                    SQLINTEGER in_textLength, SQLWCHAR* out_text,
                                    SQLINTEGER in_bufferLength, SQLINTEGER* out_textLength)
{
    EnterFunction(in_connection, "ConnectionState", "SQLNativeSqlW");
    const quarn_wstring text = ToWString(in_text, in_textLength);
    ILogger* log = in_connection->GetLog();
    QUARN_TRACE(3, "Query Before: %s", text.GetAsUTF8().c_str());
    if ((nullptr != log) && (LOG_DEBUG <= log->GetLogLevel()))
        log->LogDebug("Quarn::ODBC", "ConnectionState", "SQLNativeSqlW", "Query Before: %s",
                      text.GetAsUTF8().c_str());
    quarn_wstring result;
    in_connection->GetDSIConnection()->ToNativeSQL(text, result);
    QUARN_TRACE(3, "Query After: %s", result.GetAsUTF8().c_str());
    if ((nullptr != log) && (LOG_DEBUG <= log->GetLogLevel()))
        log->LogDebug("Quarn::ODBC", "ConnectionState", "SQLNativeSqlW", "Query After: %s",
                      result.GetAsUTF8().c_str());
    QuarnWStringHelper::ExtractWStringForODBCReturnValue(
        result, true, out_text, in_bufferLength, out_textLength, &in_connection->GetDiagManager());
}

// An attribute without a value surfaces as a NoDataException from the lookup; ConnectionState2
// relies on that to choose its own error.
void ConnectionState::SQLGetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute,
                                        SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                        SQLINTEGER* out_stringLength)
{
    EnterFunction(in_connection, "ConnectionState", "SQLGetConnectAttr");
    in_connection->GetAttributes()->GetAttribute(in_attribute, out_value, in_bufferLength,
                                                 out_stringLength);
}

// Works in three stages: checks that may refuse the call or end it early, storing the attribute,
// and then bringing the connection's own modes into line. The last stage follows the store so that
// a value rejected with an exception leaves those modes as they were.
void ConnectionState::SQLSetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute,
                                        SQLPOINTER in_value, SQLINTEGER in_stringLength)
{
    EnterFunction(in_connection, "ConnectionState", "SQLSetConnectAttr");
    // Meaningful only for integer attributes. For a string attribute in_value is a pointer and
    // this number is just part of an address, so use it only after checking in_attribute.
    const std::uint32_t value = VoidPtrConverter::GetUInt32FromVoidPtr(in_value);
    if (SQL_ATTR_AUTOCOMMIT == in_attribute)
    {
        // The application's latest word on autocommit replaces any off-request waiting for a
        // connect; a request that still cannot be served is remembered again below.
        in_connection->SetDelayedAutocommitOff(false);
        // Turning autocommit off without transaction support has several outcomes. Unconnected,
        // the call fails but may be remembered; connected, it is quietly accepted for a read-only
        // source or when the driver's semantics allow fake transactions, and fails otherwise.
        if ((SQL_AUTOCOMMIT_OFF == value) && !in_connection->IsTransactionsSupported())
        {
            // The application gets the error in either case. Unless the driver's property is 1,
            // the request is also kept for the later connect, so this failing call can still have
            // an effect.
            if (!in_connection->IsConnected())
            {
                if (1 !=
                    GetDSIDriverProperty(in_connection, DSI::DSI_DRIVER_NO_DELAYED_AUTOCOMMIT_OFF))
                    in_connection->SetDelayedAutocommitOff(true);
                Raise(DIAG_OPTL_FEAT_NOT_IMPLD, ODBC_ERROR, L"TransNotSupported");
            }
            // A read-only source has nothing to commit, so the request is accepted. The early
            // return skips SetAttribute, which leaves the stored autocommit value and the
            // transaction mode unchanged although the application sees success.
            const AttributeData* readOnly = in_connection->GetInfo(SQL_DATA_SOURCE_READ_ONLY);
            QUARN_ASSERT(readOnly);
            if (*readOnly->GetWStringValue() == quarn_wstring(L"Y"))
                return;
            if (in_connection->GetDriverServices().GetSemantics()->AllowFakeTransactions(
                    *in_connection->GetDSIConnection()))
                return;
            Raise(DIAG_OPTL_FEAT_NOT_IMPLD, ODBC_ERROR, L"TransNotSupported");
        }
    }
    // The attribute came with ODBC 3.8, so an application that declared an older version is told
    // that the identifier is invalid.
    if (SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE == in_attribute &&
        !in_connection->GetDiagManager().IsAtLeastODBCVersion(SQL_OV_ODBC3_80))
        QUARN_THROW(ErrorException(
            DIAG_INVALID_ATTR_OPT_IDENT, ODBC_ERROR, L"InvalidAttrIdent",
            std::vector<quarn_wstring>{quarn_wstring(L"SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE")}));
    // Open cursors belong to the current catalog's results, so the switch is refused until they
    // are closed.
    if ((SQL_ATTR_CURRENT_CATALOG == in_attribute) && in_connection->HasOpenCursors())
        Raise(DIAG_INVALID_CURSOR_STATE, ODBC_ERROR, L"InvalidCursorStateSetCatalog");
    // Under this one driver manager the two attributes are accepted and ignored: the call succeeds
    // and nothing is stored. HasInstance is tested first, so the name is read only if the
    // characteristics have been installed.
    if (((1041 == in_attribute) || (1042 == in_attribute)) &&
        SingletonWrapperT<DMCharacteristics>::HasInstance() &&
        (DDDM_NAME == SingletonWrapperT<DMCharacteristics>::GetInstance()->m_dmName))
        return;

    ConnectionAttributes* attributes = in_connection->GetAttributes();
    attributes->SetAttribute(in_attribute, in_value, in_stringLength);

    // The value is read back from the attributes and not taken from in_value, because for a reset
    // in_value says nothing about autocommit.
    if ((SQL_ATTR_AUTOCOMMIT == in_attribute) || (SQL_ATTR_RESET_CONNECTION == in_attribute))
    {
        // A reset puts autocommit back to its default: the transactions follow it too.
        in_connection->SetAutocommitEnabled(
            SQL_AUTOCOMMIT_ON == ReadUInt32(attributes->GetAttribute(SQL_ATTR_AUTOCOMMIT)));
    }
    else if (SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE == in_attribute)
    {
        // The flag changes under the connection's task lock, which is held to the end of this
        // block, so code holding the same lock does not see it change halfway through.
        ODBCTaskContainer::TaskLock guard(*in_connection);
        in_connection->SetAsyncEnabled(SQL_ASYNC_DBC_ENABLE_ON == value);
    }
    else if (SQL_ATTR_ASYNC_ENABLE == in_attribute)
    {
        // The whole pointer-sized value is compared, and anything but 1 turns asynchronous
        // execution off. On a 64-bit platform 0x100000001 therefore counts as off, though its low
        // half is 1.
        in_connection->SetStatementExecutionMode(1 == reinterpret_cast<std::uintptr_t>(in_value));
    }
}

// Not connected.

SQLRETURN ConnectionStateAllocated::SQLAllocHandle(Connection*, SQLSMALLINT in_handleType,
                                                   SQLHANDLE, SQLHANDLE*)
{
    // Both kinds of object are built on the DSI connection's services, so they have to wait for an
    // established connection. Any other handle type is an internal error, because it is not
    // allocated from a connection at all.
    if ((SQL_HANDLE_STMT == in_handleType) || (SQL_HANDLE_DESC == in_handleType))
        Raise(DIAG_CONN_DOES_NOT_EXIST, ODBC_ERROR, L"NoEstConn");
    RaiseInternal(L"AllocNonStmtDescInConn");
}

SQLRETURN ConnectionStateAllocated::SQLDisconnect(Connection*)
{
    Raise(DIAG_CONN_DOES_NOT_EXIST, ODBC_ERROR, L"NoEstConn");
}

SQLRETURN ConnectionStateAllocated::ExecuteCatalogFunction(Connection*, Statement*,
                                                           CatalogFunctionId,
                                                           const std::vector<Variant>&)
{
    // Catalog functions run on a statement, and this state has none, so the call is out of
    // sequence.
    Raise(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr");
}

// Connected or connecting, without statements.

SQLRETURN ConnectionStateConnected::SQLConnectW(Connection*, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                SQLSMALLINT, SQLWCHAR*, SQLSMALLINT)
{
    Raise(DIAG_CONN_NAME_IN_USE, ODBC_ERROR, L"ConnAlreadyEst");
}

SQLRETURN ConnectionStateConnected::SQLDriverConnectW(Connection*, SQLHWND, SQLWCHAR*, SQLSMALLINT,
                                                      SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                                      SQLUSMALLINT)
{
    Raise(DIAG_CONN_NAME_IN_USE, ODBC_ERROR, L"ConnAlreadyEst");
}

SQLRETURN ConnectionStateConnected::ExecuteCatalogFunction(Connection*, Statement*,
                                                           CatalogFunctionId,
                                                           const std::vector<Variant>&)
{
    Raise(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr");
}

// Connected with statements.

SQLRETURN ConnectionStateStatement::SQLBrowseConnectW(Connection*, SQLWCHAR*, SQLSMALLINT,
                                                      SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)
{
    Raise(DIAG_CONN_NAME_IN_USE, ODBC_ERROR, L"ConnAlreadyEst");
}

SQLRETURN ConnectionStateStatement::SQLConnectW(Connection*, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                SQLSMALLINT, SQLWCHAR*, SQLSMALLINT)
{
    Raise(DIAG_CONN_NAME_IN_USE, ODBC_ERROR, L"ConnAlreadyEst");
}

SQLRETURN ConnectionStateStatement::SQLDriverConnectW(Connection*, SQLHWND, SQLWCHAR*, SQLSMALLINT,
                                                      SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                                      SQLUSMALLINT)
{
    Raise(DIAG_CONN_NAME_IN_USE, ODBC_ERROR, L"ConnAlreadyEst");
}

SQLRETURN ConnectionStateStatement::ExecuteCatalogFunction(Connection* in_connection,
                                                           Statement* in_statement,
                                                           CatalogFunctionId in_functionId,
                                                           const std::vector<Variant>& in_arguments)
{
    // The transaction must be open before the catalog query runs. A false answer comes back as
    // SQL_ERROR, not as an exception, and the statement is left unexecuted.
    if (!in_connection->BeginTransaction(in_statement))
        return SQL_ERROR;
    return in_statement->ExecuteCatalogFunction(in_functionId, in_arguments);
}

namespace {

// The C5 and C6 execution: inside a transaction when autocommit is off, and the end of a
// transaction the DSI connection reported meanwhile delivered to the statements.
template <typename TRun>
SQLRETURN ExecuteInTransaction(Connection* in_connection, Statement* in_statement, TRun in_run)
{
    if (!in_connection->BeginTransaction(in_statement))
        return SQL_ERROR;
    const SQLRETURN result = in_run();
    // A failed run returns at once, without notifying the statements. Every other code goes on to
    // the check below, including SQL_SUCCESS_WITH_INFO and SQL_NEED_DATA.
    if (SQL_ERROR == result)
        return SQL_ERROR;
    // Asked after the run, because executing may itself have ended the transaction, for example
    // through a COMMIT in the query text. It also holds when no transaction was begun, so the
    // notification has to tolerate that.
    if (!in_connection->IsTransactionInProgress())
        in_connection->CompleteStatementTransactions();
    return result;
}

// Neither call's outcome is examined, so a failed commit or rollback reaches the caller only as an
// exception. An unknown completion type is refused before anything is ended.
SQLRETURN EndTransaction(Connection* in_connection, SQLSMALLINT in_completionType)
{
    if (SQL_ROLLBACK == in_completionType)
        in_connection->RollbackAllTransactions(false);
    else if (SQL_COMMIT == in_completionType)
        in_connection->CommitAllTransactions(false);
    else
        Raise(DIAG_INVALID_TRANSACTION_OPCODE, ODBC_ERROR, L"InvalidTransType");
    return SQL_SUCCESS;
}

// The connection string a disconnected connection holds. Made before anything of the connection
// goes, so that a shortage fails the disconnect with the connection and its statements whole.
AutoPtr<AttributeData> MakeClearedConnectionString()
{
    return AutoPtr<AttributeData>(AttributeData::MakeNewWStringAttributeData(quarn_wstring(L"")));
}

// Closes the DSI connection, which nothing can fail, and stores in_cleared, which replaces the
// connection's string in place.
void Disconnect(Connection* in_connection, AutoPtr<AttributeData> in_cleared)
{
    DSI::IConnection* dsiConnection = in_connection->GetDSIConnection();
    dsiConnection->Disconnect();
    // Comes after the close, and Detach gives up ownership of the data to the property store.
    dsiConnection->SetProperty(DSI::DSI_CONN_CONNECTION_STRING, in_cleared.Detach());
}

// The argument is built before the other overload is entered, so if the allocation fails the DSI
// connection is still open. This form suits C3 and C4, which have no statements; C5 must make the
// string earlier, before it deletes its statements.
void Disconnect(Connection* in_connection)
{
    Disconnect(in_connection, MakeClearedConnectionString());
}

// The answer of C2 to C4 to an execute call: without statements on the connection, no statement
// handle can be valid. ODBC defines no diagnostics for this code, so it is returned and not
// thrown.
SQLRETURN InvalidHandle()
{
    return SQL_INVALID_HANDLE;
}

}

// C2.

SQLRETURN ConnectionState2::SQLExecute(Connection*, Statement*)
{
    return InvalidHandle();
}

SQLRETURN ConnectionState2::SQLExecDirectW(Connection*, Statement*, SQLWCHAR*, SQLINTEGER)
{
    return InvalidHandle();
}

// C3 and C4 use this too. With no statements in any of the three states, a descriptor is the only
// thing left to free, and a statement handle arriving here means that the state and the
// connection's statements disagree.
SQLRETURN ConnectionState2::SQLFreeHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                                          SQLHANDLE in_handle)
{
    if (SQL_HANDLE_DESC == in_handleType)
        return ConnectionState::SQLFreeHandle(in_connection, in_handleType, in_handle);
    if (SQL_HANDLE_STMT == in_handleType)
        RaiseInternal(L"FreeStmtWithoutAllocStmt");
    RaiseInternal(L"FreeNonStmtDescInConn");
}

SQLRETURN ConnectionState2::SQLGetFunctions(Connection*, SQLUSMALLINT, SQLUSMALLINT*)
{
    Raise(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr");
}

void ConnectionState2::SQLNativeSqlW(Connection*, SQLWCHAR*, SQLINTEGER, SQLWCHAR*, SQLINTEGER,
                                     SQLINTEGER*)
{
    Raise(DIAG_CONN_DOES_NOT_EXIST, ODBC_ERROR, L"NoEstConn");
}

void ConnectionState2::SQLGetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute,
                                         SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                         SQLINTEGER* out_stringLength)
{
    // The lookup comes first, so an attribute that already has a value can be read before
    // connecting. Only a missing value leads to the choice below.
    try
    {
        ConnectionState::SQLGetConnectAttr(in_connection, in_attribute, out_value, in_bufferLength,
                                           out_stringLength);
    }
    catch (NoDataException&)
    {
        // These attributes are meaningful without a connection, so "no data" remains the answer
        // for them. For any other, such as SQL_ATTR_CURRENT_CATALOG, the missing value is reported
        // as a missing connection.
        switch (in_attribute)
        {
        case SQL_ATTR_ACCESS_MODE:
        case SQL_ATTR_AUTOCOMMIT:
        case SQL_ATTR_LOGIN_TIMEOUT:
        case SQL_ATTR_TRACE:
        case SQL_ATTR_TRACEFILE:
        case SQL_ATTR_ODBC_CURSORS:
            QUARN_RETHROW();
        default:
            Raise(DIAG_CONN_DOES_NOT_EXIST, ODBC_ERROR, L"NoEstConn");
        }
    }
}

void ConnectionState2::SQLSetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute,
                                         SQLPOINTER in_value, SQLINTEGER in_stringLength)
{
    // Translation settings need an established connection. All other attributes go to the base
    // method, where turning autocommit off at this stage may be remembered for the connect.
    if ((SQL_ATTR_TRANSLATE_LIB == in_attribute) || (SQL_ATTR_TRANSLATE_OPTION == in_attribute))
        Raise(DIAG_CONN_DOES_NOT_EXIST, ODBC_ERROR, L"NoEstConn");
    ConnectionState::SQLSetConnectAttr(in_connection, in_attribute, in_value, in_stringLength);
}

// C3.

SQLRETURN ConnectionState3::SQLAllocHandle(Connection*, SQLSMALLINT in_handleType, SQLHANDLE,
                                           SQLHANDLE*)
{
    // Browsing has not yet produced an established connection, so the same error applies as before
    // connecting.
    if ((SQL_HANDLE_STMT == in_handleType) || (SQL_HANDLE_DESC == in_handleType))
        Raise(DIAG_CONN_DOES_NOT_EXIST, ODBC_ERROR, L"NoEstConn");
    RaiseInternal(L"AllocNonStmtDescInConn");
}

// Abandons an unfinished browse: the DSI connection is closed and its connection string cleared,
// as for a complete connection.
SQLRETURN ConnectionState3::SQLDisconnect(Connection* in_connection)
{
    EnterFunction(in_connection, "ConnectionState3", "SQLDisconnect");
    Disconnect(in_connection);
    return SQL_SUCCESS;
}

SQLRETURN ConnectionState3::SQLExecute(Connection*, Statement*)
{
    return InvalidHandle();
}

SQLRETURN ConnectionState3::SQLExecDirectW(Connection*, Statement*, SQLWCHAR*, SQLINTEGER)
{
    return InvalidHandle();
}

SQLRETURN ConnectionState3::SQLFreeHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                                          SQLHANDLE in_handle)
{
    return SingletonWrapperT<ConnectionState2>::GetInstance()->SQLFreeHandle(
        in_connection, in_handleType, in_handle);
}

SQLRETURN ConnectionState3::SQLGetFunctions(Connection*, SQLUSMALLINT, SQLUSMALLINT*)
{
    Raise(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr");
}

void ConnectionState3::SQLNativeSqlW(Connection*, SQLWCHAR*, SQLINTEGER, SQLWCHAR*, SQLINTEGER,
                                     SQLINTEGER*)
{
    Raise(DIAG_CONN_DOES_NOT_EXIST, ODBC_ERROR, L"NoEstConn");
}

// While the browse waits for more input, attributes can be neither read nor set; both calls are
// out of sequence.
void ConnectionState3::SQLGetConnectAttr(Connection*, SQLINTEGER, SQLPOINTER, SQLINTEGER,
                                         SQLINTEGER*)
{
    Raise(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr");
}

void ConnectionState3::SQLSetConnectAttr(Connection*, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    Raise(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr");
}

// C4.

SQLRETURN ConnectionState4::SQLAllocHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                                           SQLHANDLE in_inputHandle, SQLHANDLE* out_outputHandle)
{
    const SQLRETURN result = ConnectionState::SQLAllocHandle(in_connection, in_handleType,
                                                             in_inputHandle, out_outputHandle);
    // The base method either returns SQL_SUCCESS or throws, and the assertion holds it to that.
    QUARN_ASSERT(SQL_SUCCESS == result);
    return result;
}

SQLRETURN ConnectionState4::SQLBrowseConnectW(Connection*, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                              SQLSMALLINT, SQLSMALLINT*)
{
    Raise(DIAG_CONN_NAME_IN_USE, ODBC_ERROR, L"ConnAlreadyEst");
}

SQLRETURN ConnectionState4::SQLDisconnect(Connection* in_connection)
{
    EnterFunction(in_connection, "ConnectionState4", "SQLDisconnect");
    Disconnect(in_connection);
    return SQL_SUCCESS;
}

SQLRETURN ConnectionState4::SQLExecute(Connection*, Statement*)
{
    return InvalidHandle();
}

SQLRETURN ConnectionState4::SQLExecDirectW(Connection*, Statement*, SQLWCHAR*, SQLINTEGER)
{
    return InvalidHandle();
}

SQLRETURN ConnectionState4::SQLFreeHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                                          SQLHANDLE in_handle)
{
    return SingletonWrapperT<ConnectionState2>::GetInstance()->SQLFreeHandle(
        in_connection, in_handleType, in_handle);
}

void ConnectionState4::SQLSetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute,
                                         SQLPOINTER in_value, SQLINTEGER in_stringLength)
{
    // The packet size is settled when connecting, so it is fixed from here on. C5 gets the same
    // check by forwarding to this method, and C6 makes its own.
    if (SQL_ATTR_PACKET_SIZE == in_attribute)
        Raise(DIAG_ATTR_CANNOT_BE_SET_NOW, ODBC_ERROR, L"AttrCantBeSetNow");
    ConnectionState::SQLSetConnectAttr(in_connection, in_attribute, in_value, in_stringLength);
}

// C5.

SQLRETURN ConnectionState5::SQLDisconnect(Connection* in_connection)
{
    EnterFunction(in_connection, "ConnectionState5", "SQLDisconnect");
    AutoPtr<AttributeData> cleared = MakeClearedConnectionString();
    // The statements go before the DSI connection they use.
    in_connection->DeleteAllStatements();
    Disconnect(in_connection, std::move(cleared));
    return SQL_SUCCESS;
}

// The commit or rollback is passed on even though this state has no transaction in progress, so an
// invalid completion type is still refused. The handle type makes no difference here, unlike in
// C6.
SQLRETURN ConnectionState5::SQLEndTran(Connection* in_connection, SQLSMALLINT,
                                       SQLSMALLINT in_completionType)
{
    EnterFunction(in_connection, "ConnectionState5", "SQLEndTran");
    return EndTransaction(in_connection, in_completionType);
}

SQLRETURN ConnectionState5::SQLExecute(Connection* in_connection, Statement* in_statement)
{
    // The call inside names ConnectionState explicitly and so bypasses virtual dispatch; an
    // unqualified call would come back to this method and recurse without end.
    return ExecuteInTransaction(in_connection, in_statement, [&] {
        return ConnectionState::SQLExecute(in_connection, in_statement);
    });
}

SQLRETURN ConnectionState5::SQLExecDirectW(Connection* in_connection, Statement* in_statement,
                                           SQLWCHAR* in_text, SQLINTEGER in_textLength)
{
    return ExecuteInTransaction(in_connection, in_statement, [&] {
        return ConnectionState::SQLExecDirectW(in_connection, in_statement, in_text, in_textLength);
    });
}

void ConnectionState5::SQLSetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute,
                                         SQLPOINTER in_value, SQLINTEGER in_stringLength)
{
    SingletonWrapperT<ConnectionState4>::GetInstance()->SQLSetConnectAttr(
        in_connection, in_attribute, in_value, in_stringLength);
}

SQLRETURN ConnectionState5::ExecuteCatalogFunction(Connection* in_connection,
                                                   Statement* in_statement,
                                                   CatalogFunctionId in_functionId,
                                                   const std::vector<Variant>& in_arguments)
{
    EnterFunction(in_connection, "ConnectionState5", "ExecuteCatalogFunction");
    return ConnectionStateStatement::ExecuteCatalogFunction(in_connection, in_statement,
                                                            in_functionId, in_arguments);
}

// C6.

SQLRETURN ConnectionState6::SQLDisconnect(Connection*)
{
    // Open work is neither committed nor rolled back on the application's behalf: it must end the
    // transaction before it can disconnect.
    Raise(DIAG_INVALID_TRANS_STATE, ODBC_ERROR, L"InvalidTransState");
}

// Ends the transaction and, for an environment-wide call, may open a new one at once. For a
// connection handle the work is done after the first step.
SQLRETURN ConnectionState6::SQLEndTran(Connection* in_connection, SQLSMALLINT in_handleType,
                                       SQLSMALLINT in_completionType)
{
    EnterFunction(in_connection, "ConnectionState6", "SQLEndTran");
    QUARN_ASSERT((SQL_HANDLE_ENV == in_handleType) || (SQL_HANDLE_DBC == in_handleType));
    EndTransaction(in_connection, in_completionType);
    if (SQL_HANDLE_DBC == in_handleType)
        return SQL_SUCCESS;
    // The behaviour is looked up for the operation just performed. Anything other than SQL_COMMIT
    // must be a rollback here, because EndTransaction has already thrown for other values.
    const std::uint32_t behaviour = ReadUInt32(
        in_connection->GetInfo((SQL_COMMIT == in_completionType) ? SQL_CURSOR_COMMIT_BEHAVIOR
                                                                 : SQL_CURSOR_ROLLBACK_BEHAVIOR));
    // With preserved cursors the statements can go on being used, so they get a new transaction
    // straight away; null means that it is not begun for a particular statement. After a commit
    // with SQL_CB_CLOSE, by contrast, none is begun. If beginning fails, SQL_ERROR is returned
    // although the commit or rollback has already taken place.
    if (in_connection->HasStatements() && (SQL_CB_PRESERVE == behaviour))
        return in_connection->BeginTransaction(nullptr) ? SQL_SUCCESS : SQL_ERROR;
    return SQL_SUCCESS;
}

// Uses the C5 path unchanged, so BeginTransaction is also called while a transaction is running
// and has to cope with that.
SQLRETURN ConnectionState6::SQLExecute(Connection* in_connection, Statement* in_statement)
{
    return SingletonWrapperT<ConnectionState5>::GetInstance()->SQLExecute(in_connection,
                                                                          in_statement);
}

SQLRETURN ConnectionState6::SQLExecDirectW(Connection* in_connection, Statement* in_statement,
                                           SQLWCHAR* in_text, SQLINTEGER in_textLength)
{
    return SingletonWrapperT<ConnectionState5>::GetInstance()->SQLExecDirectW(
        in_connection, in_statement, in_text, in_textLength);
}

void ConnectionState6::SQLSetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute,
                                         SQLPOINTER in_value, SQLINTEGER in_stringLength)
{
    // Neither may change under a running transaction. This check comes before the commit below, so
    // a refused call leaves the transaction untouched.
    if ((SQL_ATTR_TXN_ISOLATION == in_attribute) || (SQL_ATTR_PACKET_SIZE == in_attribute))
        Raise(DIAG_ATTR_CANNOT_BE_SET_NOW, ODBC_ERROR, L"AttrCantBeSetNow");
    // Switching autocommit on commits the open transaction, as ODBC prescribes. The commit
    // precedes the store, so if it throws, the attribute still says off and matches the open
    // transaction. Setting it to off again commits nothing.
    if ((SQL_ATTR_AUTOCOMMIT == in_attribute) &&
        (SQL_AUTOCOMMIT_ON == VoidPtrConverter::GetUInt32FromVoidPtr(in_value)))
        in_connection->CommitAllTransactions(false);
    ConnectionState::SQLSetConnectAttr(in_connection, in_attribute, in_value, in_stringLength);
}

}
}
