#include "Statement/Statement.h"

#include "Attributes/StatementAttributes.h"
#include "DSI/IConnection.h"
#include "DSI/IParameterSource.h"
#include "DSI/IStatement.h"
#include "DSI/ODBCSemantics.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "Descriptor/DescriptorTaskFence.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "Descriptor/ImplicitAppDescriptor.h"
#include "Environment/IDriverServices.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "QueryManager/QueryManager.h"
#include "Statement/StatementState.h"
#include "Statement/StatementStateAllocated.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeMetadata.h"

#include <sqlext.h>

#include <algorithm>
#include <iterator>
#include <string>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

const char STMT_LOG_NAMESPACE[] = "Quarn::ODBC";
const char STMT_LOG_CLASS[] = "Statement";

std::uint32_t VersionOf(const DiagManager& in_diag)
{
    if (in_diag.IsAtLeastODBCVersion(SQL_OV_ODBC3_80))
        return SQL_OV_ODBC3_80;
    return in_diag.IsAtLeastODBCVersion(SQL_OV_ODBC3) ? SQL_OV_ODBC3 : SQL_OV_ODBC2;
}

// Gives a new descriptor the locale and ODBC version of the area it reports beside.
void CopyDiagSettings(const DiagManager& in_from, DiagManager& io_to)
{
    io_to.SetLocale(in_from.GetLocale());
    io_to.SetODBCVersion(VersionOf(in_from));
}

bool IsTextLike(const TypeMetadata& in_type)
{
    return in_type.IsCharacterType() || in_type.IsWideCharacterType() || in_type.IsBinaryType();
}

// The statement listens exactly to the explicit descriptors it uses, in_other (its other
// application descriptor) included. The next one registers first: a descriptor being freed
// refuses, and the statement keeps the one it had.
void ReplaceAppDescriptor(AppDescriptor*& io_current, AppDescriptor* in_next,
                          const AppDescriptor* in_other, IDescriptorListener& in_listener)
{
    if (in_next == io_current)
        return;
    if (in_next->IsExplicit())
        in_next->RegisterListener(&in_listener);
    // Still used as the other descriptor, it must still tell the statement when it goes.
    if (io_current->IsExplicit() && (io_current != in_other))
        io_current->UnregisterListener(&in_listener);
    io_current = in_next;
}

bool HasReservedCursorPrefix(const quarn_wstring& in_name)
{
    return in_name.StartsWith(quarn_wstring(L"SQL_CUR")) ||
           in_name.StartsWith(quarn_wstring(L"SQLCUR"));
}

}

Statement::Statement(void* in_handle, IStatementOwner* in_owner)
    : m_handle(in_handle),
      m_dsiStatement(nullptr),
      m_owner(in_owner),
      m_diagMgr(*in_owner->GetDSIConnection()->GetMessageSource(), quarn_wstring(L""),
                quarn_wstring(L"")),
      m_log(in_owner->GetDSIConnection()->GetLog()),
      m_logLevel(m_log),
      m_ard(nullptr),
      m_apd(nullptr),
      m_criticalSection(),
      m_stateCriticalSection(),
      m_isCancelPending(false),
      m_isInCancelableFunction(false),
      m_cancelFindsFunctionRunning(false),
      m_isCancelForRunningCall(false),
      m_isCallTraced(false),
      m_cursorName(L""),
      m_isPreparedBySQLPrepare(false)
{
    // SQLFetch and SQLGetData hold the statement lock on loan from the call's mark.
    LendLockToSynchronousCalls(m_criticalSection);
    try
    {
        DSI::IConnection* dsiConnection = m_owner->GetDSIConnection();
        m_dsiStatement = dsiConnection->CreateStatement();
        m_log = m_dsiStatement->GetLog();
        m_logLevel = LogLevelReader(m_log);
        m_attributes.Attach(new StatementAttributes(this));
        m_dsiStatement->RegisterWarningListener(&m_diagMgr);
        CopyDiagSettings(m_owner->GetDiagManager(), m_diagMgr);
        InitializeDescriptors(*dsiConnection->GetMessageSource());

        m_cursorName = quarn_wstring(L"SQL_CUR" +
                                     std::to_wstring(reinterpret_cast<std::uintptr_t>(in_handle)));
        m_dsiStatement->NotifyCursorNameChange(m_cursorName);

        m_state.Attach(new StatementState1(this));

        if (m_owner->GetStatementExecutionMode())
            m_attributes->SetAttribute(SQL_ATTR_ASYNC_ENABLE,
                                       reinterpret_cast<void*>(SQL_ASYNC_ENABLE_ON),
                                       SQL_IS_UINTEGER);
    }
    catch (...)
    {
        if (nullptr != m_log)
            ErrorException::LogCurrentException(*m_log, STMT_LOG_NAMESPACE, STMT_LOG_CLASS,
                                                "Statement");
        QUARN_ERROR_TRACE();
        TearDown();
        QUARN_RETHROW();
    }
}

Statement::~Statement()
{
    try
    {
        // A task that a worker still runs uses this statement; the releases refuse to begin
        // while one runs, so this waits only when the statement goes without a release.
        DropTaskWhenFinished();
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
    try
    {
        if (!m_state.IsNull() && m_state->IsNeedDataState())
            m_owner->OnChildStatementExitingNeedData();
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
    TearDown();
}

void Statement::InitializeDescriptors(IMessageSource& in_messageSource)
{
    IDriverServices* driver = &m_owner->GetDriverServices();
    DSI::IConnection& dsiConnection = *m_owner->GetDSIConnection();

    // Each descriptor is registered before it is stored, so that a stored one is always
    // registered and teardown unregisters exactly those.
    auto makeImplicit = [&](bool in_isARD, AutoPtr<ImplicitAppDescriptor>& out_member) {
        void* handle = driver->GenerateDescriptorHandle();
        try
        {
            AutoPtr<ImplicitAppDescriptor> made(new ImplicitAppDescriptor(
                handle, &in_messageSource, m_log, in_isARD, m_criticalSection,
                m_owner->GetConnection(), dsiConnection));
            CopyDiagSettings(m_diagMgr, made->GetDiagManager());
            made->SetOwnerStatement(*this);
            driver->RegisterAppDescriptor(handle, made.Get());
            out_member = std::move(made);
        }
        catch (...)
        {
            // A handle that names no descriptor must not stay taken.
            driver->UnregisterAppDescriptor(handle);
            QUARN_RETHROW();
        }
    };
    auto makeImpl = [&](auto& out_member) {
        using Made = typename std::remove_reference<decltype(*out_member.Get())>::type;
        void* handle = driver->GenerateDescriptorHandle();
        try
        {
            AutoPtr<Made> made(new Made(handle, &in_messageSource, m_log, this));
            CopyDiagSettings(m_diagMgr, made->GetDiagManager());
            made->SetOwnerStatement(*this);
            driver->RegisterImplDescriptor(handle, made.Get());
            out_member = std::move(made);
        }
        catch (...)
        {
            driver->UnregisterImplDescriptor(handle);
            QUARN_RETHROW();
        }
    };
    makeImpl(m_ipd);
    makeImpl(m_ird);
    makeImplicit(false, m_implicitAPD);
    makeImplicit(true, m_implicitARD);
    m_ard = m_implicitARD.Get();
    m_apd = m_implicitAPD.Get();
}

void Statement::TearDown()
{
    // Every step is guarded: a statement is freed whatever fails on the way.
    auto guarded = [](auto in_step) {
        try
        {
            in_step();
        }
        catch (...)
        {
            QUARN_ERROR_TRACE();
        }
    };
    for (AppDescriptor** current : {&m_apd, &m_ard})
    {
        AppDescriptor* descriptor = *current;
        *current = nullptr;
        if ((nullptr != descriptor) && (descriptor != m_implicitAPD.Get()) &&
            (descriptor != m_implicitARD.Get()))
            guarded([&] { descriptor->UnregisterListener(this); });
    }
    IDriverServices* driver = &m_owner->GetDriverServices();
    if (!m_ipd.IsNull())
        guarded([&] { driver->UnregisterImplDescriptor(m_ipd->GetHandle()); });
    if (!m_ird.IsNull())
        guarded([&] { driver->UnregisterImplDescriptor(m_ird->GetHandle()); });
    if (!m_implicitAPD.IsNull())
        guarded([&] { driver->UnregisterAppDescriptor(m_implicitAPD->GetHandle()); });
    if (!m_implicitARD.IsNull())
        guarded([&] { driver->UnregisterAppDescriptor(m_implicitARD->GetHandle()); });

    // The query manager uses the descriptors, the DSI statement and the data engine; the
    // descriptors use the statement lock; the DSI statement posts to the diagnostics area.
    // Members would go in the opposite order, so they go here first.
    m_queryManager = nullptr;
    m_dataEngine = nullptr;
    m_implicitARD = nullptr;
    m_implicitAPD = nullptr;
    m_ird = nullptr;
    m_ipd = nullptr;
    m_attributes = nullptr;
    m_dsiStatement = nullptr;
    m_state = nullptr;
}

bool Statement::HasCursor()
{
    CriticalSectionGuard guard(m_stateCriticalSection);
    return m_state->HasCursor();
}

void Statement::TransitionState(std::unique_ptr<StatementState> in_nextState)
{
    if (nullptr == in_nextState)
        return;
    bool hadCursor = false;
    bool hasCursor = false;
    bool wasNeedData = false;
    bool isNeedData = false;
    {
        CriticalSectionGuard guard(m_stateCriticalSection);
        hadCursor = m_state->HasCursor();
        wasNeedData = m_state->IsNeedDataState();
        hasCursor = in_nextState->HasCursor();
        isNeedData = in_nextState->IsNeedDataState();
        m_state.Attach(in_nextState.release());
    }
    if (hadCursor != hasCursor)
    {
        if (hasCursor)
            m_owner->NotifyCursorOpened();
        else
            m_owner->NotifyCursorClosed();
    }
    if (wasNeedData != isNeedData)
    {
        if (isNeedData)
            m_owner->OnChildStatementEnteringNeedData();
        else
            m_owner->OnChildStatementExitingNeedData();
    }
}

void Statement::SetARDExplicitDescriptor(AppDescriptor* in_descriptor)
{
    ReplaceAppDescriptor(m_ard, in_descriptor, m_apd, *this);
}

void Statement::SetAPDExplicitDescriptor(AppDescriptor* in_descriptor)
{
    ReplaceAppDescriptor(m_apd, in_descriptor, m_ard, *this);
}

AppDescriptor* Statement::GetImplicitARD()
{
    return m_implicitARD.Get();
}

AppDescriptor* Statement::GetImplicitAPD()
{
    return m_implicitAPD.Get();
}

bool Statement::IsOriginalImplicitARD(AppDescriptor* in_descriptor) const
{
    return in_descriptor == m_implicitARD.Get();
}

bool Statement::IsOriginalImplicitAPD(AppDescriptor* in_descriptor) const
{
    return in_descriptor == m_implicitAPD.Get();
}

void Statement::DropDescriptor(Descriptor* in_descriptor)
{
    if (!in_descriptor->IsExplicit())
        QUARN_THROW(ODBCInternalException(quarn_wstring(L"DropImplicitAppDesc")));
    // A fetch or a bind may be using the descriptor on another thread: the swap waits for the
    // statement lock, a fetch's loan included. A statement that switched to another descriptor
    // meanwhile has nothing to drop. A task that started after the descriptor's release began
    // (a race of the application's) gives its mark back here: the descriptor goes.
    CriticalSectionGuard guard(m_criticalSection);
    bool isDropped = false;
    {
        TaskLock lock(*this);
        if (DescriptorTaskFence* fence = in_descriptor->GetTaskFence())
            UnmarkTaskFences(fence);
        if (in_descriptor == m_apd)
        {
            m_apd = m_implicitAPD.Get();
            isDropped = true;
        }
        if (in_descriptor == m_ard)
        {
            m_ard = m_implicitARD.Get();
            isDropped = true;
        }
    }
    // Outside the task lock, which comes after the descriptor's listener lock.
    if (isDropped)
        in_descriptor->UnregisterListener(this);
}

bool Statement::HoldForDescriptorRelease()
{
    // Counted in like a call, which keeps the statement's release from beginning, and known as
    // a hold: a free refused meanwhile finds no call running.
    if (!EnterHold())
        return false;
    bool isBusy = false;
    {
        TaskLock lock(*this);
        // An asynchronous call counts until the application has collected its result.
        isBusy = IsOperationExecutingSynchronously() || (nullptr != GetTask());
    }
    if (isBusy)
        LeaveHold();
    return !isBusy;
}

void Statement::EndDescriptorHold()
{
    LeaveHold();
}

void Statement::ReplaceQueryManager(QueryManager* in_queryManager)
{
    CriticalSectionGuard guard(m_stateCriticalSection);
    if (in_queryManager != m_queryManager.Get())
        m_queryManager.Attach(in_queryManager);
    if (nullptr == in_queryManager)
        m_dataEngine = nullptr;
}

void Statement::SetDataEngine(AutoPtr<DSI::IDataEngine> in_dataEngine)
{
    m_dataEngine = std::move(in_dataEngine);
}

void Statement::SetCursorName(const quarn_wstring& in_cursorName)
{
    CriticalSectionGuard guard(m_criticalSection);
    if (HasReservedCursorPrefix(in_cursorName))
        QUARN_THROW(ErrorException(DIAG_INVALID_CURSOR_NAME, ODBC_ERROR,
                                   quarn_wstring(L"CursorNameBeginWithReservedPrefix")));
    m_dsiStatement->NotifyCursorNameChange(in_cursorName);
    m_cursorName = in_cursorName;
}

void Statement::OnTaskStarted()
{
    m_owner->OnChildStatementStartAsync();
    // Last: nothing that throws comes after the marks. The descriptors stay while the task is
    // pending (setting them is refused then), but for DropDescriptor, which unmarks.
    int marked = 0;
    for (AppDescriptor* descriptor : {m_apd, m_ard})
    {
        DescriptorTaskFence* fence = descriptor->GetTaskFence();
        if ((nullptr == fence) || ((1 == marked) && (fence == m_taskFences[0])))
            continue;
        fence->MarkTask();
        m_taskFences[marked++] = fence;
    }
}

void Statement::OnTaskFinished()
{
    m_isCancelForRunningCall = false;
    UnmarkTaskFences();
    m_owner->OnChildStatementFinishAsync();
}

void Statement::OnTaskRunning()
{
    // Under the statement lock, which DropDescriptor takes before it unmarks: a marked
    // descriptor is not freed during the wait. The admitted functions take only descriptor
    // locks, and the locks of statements other than this one, whose tasks cannot start while
    // they run.
    CriticalSectionGuard guard(m_criticalSection);
    DescriptorTaskFence* fences[2] = {};
    {
        TaskLock lock(*this);
        std::copy(std::begin(m_taskFences), std::end(m_taskFences), std::begin(fences));
    }
    for (DescriptorTaskFence* fence : fences)
    {
        if (nullptr != fence)
            fence->WaitForFunctions();
    }
}

void Statement::UnmarkTaskFences(DescriptorTaskFence* in_only)
{
    for (DescriptorTaskFence*& fence : m_taskFences)
    {
        if ((nullptr == fence) || ((nullptr != in_only) && (fence != in_only)))
            continue;
        fence->UnmarkTask();
        fence = nullptr;
    }
}

bool Statement::IsSpecialAttrToSetOnStmt(SQLINTEGER in_attribute)
{
    switch (in_attribute)
    {
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_CONCURRENCY:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_USE_BOOKMARKS:
        return true;
    default:
        return false;
    }
}

bool Statement::ShouldTAVHandlePushedParamsFor(DSI::IParameterSource* in_parameter,
                                               const AppDescriptorRecord& in_record) const
{
    if (!IsTextLike(*in_parameter->GetMetadata()))
        return true;
    return !IsTextLike(*in_record.GetSqlCData().GetMetadata());
}

DSI::IConnection& Statement::GetDSIConnection()
{
    return *m_owner->GetDSIConnection();
}

std::uint32_t Statement::GetODBCVersion()
{
    return VersionOf(m_diagMgr);
}

std::uint64_t Statement::GetUseBookmarks()
{
    return m_attributes->GetAttribute(SQL_ATTR_USE_BOOKMARKS)->GetUIntNativeValue();
}

bool Statement::IsUsingBookmarks()
{
    return SQL_UB_OFF != GetUseBookmarks();
}

std::uint64_t Statement::GetCursorType()
{
    return m_attributes->GetAttribute(SQL_ATTR_CURSOR_TYPE)->GetUIntNativeValue();
}

DSI::ODBCSemantics& Statement::GetODBCSemantics()
{
    return *m_owner->GetDriverServices().GetSemantics();
}

ConnectionAttributes* Statement::GetConnectionAttributes()
{
    return m_owner->GetAttributes();
}

std::uint64_t Statement::GetDefaultQueryTimeout()
{
    return m_owner->GetDefaultQueryTimeout();
}

const AttributeData* Statement::GetConnectionInfo(std::uint16_t in_infoType)
{
    return m_owner->GetInfo(in_infoType);
}

bool Statement::IsAutoIPDEnabledByDefault()
{
    DSI::ODBCSemantics* semantics = m_owner->GetDriverServices().GetSemantics();
    return (nullptr == semantics) || semantics->EnableAutoIPDByDefault(GetDSIConnection());
}

AppDescriptor* Statement::FindAppDescriptor(void* in_handle)
{
    return m_owner->GetDriverServices().GetAppDescriptorListening(in_handle, GetParentConnection(),
                                                                  *this);
}

void Statement::SetAsyncEnabledLocked(bool in_enabled)
{
    TaskLock taskLock(*this);
    SetAsyncEnabled(in_enabled);
}

}
}
