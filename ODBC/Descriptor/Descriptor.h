// The base of the four descriptor kinds: handle, header, own diagnostics area, and the lock
// and connection it shares with its owner.
#ifndef QUARN_ODBC_DESCRIPTOR_H
#define QUARN_ODBC_DESCRIPTOR_H

#include "Descriptor/DescriptorHeader.h"
#include "ODBCDiagnostics/DiagManager.h"

#include <sqltypes.h>

#include <cstdint>

namespace Quarn {
namespace DSI {
class IConnection;
}
namespace Support {
class CriticalSection;
class ILogger;
class IMessageSource;
class IWarningListener;
}
namespace ODBC {

class Connection;
class DescriptorTaskFence;
class IDescriptorListener;
class ODBCTaskContainer;

// Locks: the descriptor's lock belongs to its owner (the statement lock for implicit
// descriptors, the descriptor's own for an explicit one). Where two are held, the current APD's
// is taken before the IPD's, and a statement's before an explicit descriptor's.
class Descriptor {
public:
    // in_dsiConnection is the parent connection's DSI connection: the type utilities and pools
    // the records use.
    Descriptor(void* in_handle, Support::IMessageSource* in_messageSource, Support::ILogger* in_log,
               Support::CriticalSection& in_lock, Connection* in_parentConnection,
               DSI::IConnection& in_dsiConnection);

    virtual ~Descriptor();

    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // The descriptor functions: each clears the diagnostics, takes the lock and turns every
    // failure into a return code and a diagnostic record. Names and string fields are SQLWCHAR
    // text in the driver manager's encoding; lengths count bytes.
    SQLRETURN SQLGetDescFieldW(SQLSMALLINT in_record, SQLSMALLINT in_field, SQLPOINTER out_value,
                               SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength);
    SQLRETURN SQLSetDescFieldW(SQLSMALLINT in_record, SQLSMALLINT in_field, SQLPOINTER in_value,
                               SQLINTEGER in_bufferLength);
    SQLRETURN SQLGetDescRecW(SQLSMALLINT in_record, SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                             SQLSMALLINT* out_stringLength, SQLSMALLINT* out_type,
                             SQLSMALLINT* out_subType, SQLLEN* out_length,
                             SQLSMALLINT* out_precision, SQLSMALLINT* out_scale,
                             SQLSMALLINT* out_nullable);
    SQLRETURN SQLSetDescRec(SQLSMALLINT in_record, SQLSMALLINT in_type, SQLSMALLINT in_subType,
                            SQLLEN in_length, SQLSMALLINT in_precision, SQLSMALLINT in_scale,
                            SQLPOINTER in_data, SQLLEN* in_stringLength, SQLLEN* in_indicator);

    // Called on the target. Holds both locks for the whole copy, taken in an order that two
    // opposite copies share, so that they cannot wait on each other.
    SQLRETURN SQLCopyDesc(Descriptor* in_source);

    // True for a descriptor the application allocated.
    virtual bool IsExplicit();

    // Only explicit descriptors keep listeners; the base throws.
    virtual void RegisterListener(IDescriptorListener* in_listener);
    virtual void UnregisterListener(IDescriptorListener* in_listener);

    virtual void GetField(Support::IWarningListener* in_listener, std::uint16_t in_record,
                          std::int16_t in_field, void* out_value, std::int32_t in_bufferLength,
                          std::int32_t* out_stringLength, bool in_lengthsInChars) = 0;

    // in_value points at a value of the field's kind, or is the pointer itself for pointer and
    // string fields.
    virtual void SetField(std::uint16_t in_record, std::int16_t in_field, void* in_value,
                          std::int32_t in_bufferLength) = 0;

    virtual bool DynamicHasRecord(std::uint16_t in_record) = 0;

    virtual void DropRecord(std::uint16_t in_record);

    // in_value follows the SQLSetDescField convention.
    virtual void SetDescField(std::uint16_t in_record, std::int16_t in_field, void* in_value,
                              std::int32_t in_bufferLength);

    virtual void CopyDesc(const Descriptor* in_source) = 0;

    virtual void GetRecord(Support::IWarningListener* in_listener, std::uint16_t in_record,
                           SQLWCHAR* out_name, std::int16_t in_bufferLength,
                           std::int16_t* out_stringLength, std::int16_t* out_type,
                           std::int16_t* out_subType, std::int64_t* out_length,
                           std::int16_t* out_precision, std::int16_t* out_scale,
                           std::int16_t* out_nullable) = 0;

    virtual void SetRecord(std::uint16_t in_record, std::int16_t in_type, std::int16_t in_subType,
                           std::int64_t in_length, std::int16_t in_precision, std::int16_t in_scale,
                           void* in_data, std::int64_t* in_stringLength,
                           std::int64_t* in_indicator) = 0;

    // Throws when the field may not be set on this kind of descriptor.
    virtual void RejectReadOnlyField(std::int16_t in_field) = 0;

    virtual bool IsSupportedHeaderField(std::int16_t in_field) = 0;

    void GetHeaderField(std::int16_t in_field, void* out_value, std::int32_t* out_length);
    // SQL_DESC_ARRAY_STATUS_PTR and SQL_DESC_ROWS_PROCESSED_PTR without the generic getter,
    // which every fetch would pay for; read under the descriptor's lock.
    void* GetArrayStatusPtr() const { return m_header.m_arrayStatusPtr; }
    void* GetRowsProcessedPtr() const { return m_header.m_rowsProcessedPtr; }
    void SetHeaderField(std::int16_t in_field, void* in_value);
    void GetNonStringField(std::uint16_t in_record, std::int16_t in_field, void* out_value);

    // A descriptor function's hold, taken by the handle look-up: the call is counted in on the
    // handle that would free the descriptor (see SetCallOwner), so that it is not freed while
    // the function runs. False when that has begun to go; LeaveCall ends a hold that was taken.
    virtual bool EnterCall();
    virtual void LeaveCall();

    // The same on the owner alone, for the descriptor's own release.
    bool EnterOwnerCall();
    void LeaveOwnerCall();

    // Set once, before the handle is registered: the statement for a statement's own
    // descriptor, the connection for one the application allocated. Without one (a descriptor
    // that no handle names) a hold is always granted.
    void SetCallOwner(ODBCTaskContainer& io_owner) { m_callOwner = &io_owner; }

    // As SetCallOwner, for a statement's own descriptor, whose lock is the statement's.
    void SetOwnerStatement(ODBCTaskContainer& io_statement)
    {
        m_callOwner = &io_statement;
        m_lockOwner = &io_statement;
    }

    // The statement whose lock this descriptor's functions take, or null (one the application
    // allocated has a lock of its own): while an asynchronous call is pending there, its worker
    // may hold that lock while it waits for the server.
    ODBCTaskContainer* GetLockOwner() const { return m_lockOwner; }

    // What keeps the functions on a descriptor the application allocated apart from the
    // asynchronous calls of the statements that use it; null for a statement's own descriptor,
    // whose functions take their statement's mark instead (see GetLockOwner).
    virtual DescriptorTaskFence* GetTaskFence();

    void* GetHandle() const { return m_handle; }
    DiagManager& GetDiagManager() { return m_diagManager; }
    Connection* GetParentConnection() { return m_parentConnection; }
    Support::CriticalSection& GetCriticalSection() { return m_lock; }
    DSI::IConnection& GetDSIConnection() { return m_dsiConnection; }

protected:
    void CopyCommonHeaderFields(const Descriptor* in_source);
    void CopyCommonRecordFields(const Descriptor* in_source, std::uint16_t in_sourceRecord,
                                std::uint16_t in_targetRecord);

    void* m_handle;
    DescriptorHeader m_header;
    DiagManager m_diagManager;

    // Lent; may be null.
    Support::ILogger* m_log;

    // Borrowed from the owner.
    Support::CriticalSection& m_lock;

    // Borrowed: the connection outlives its statements' and its own descriptors.
    Connection* m_parentConnection;

    // Lent by the parent connection.
    DSI::IConnection& m_dsiConnection;

    // The handle whose release frees this descriptor; see SetCallOwner.
    ODBCTaskContainer* m_callOwner = nullptr;

    // See GetLockOwner.
    ODBCTaskContainer* m_lockOwner = nullptr;

private:
    // The frame every descriptor function shares; in_function names it in the log.
    template <typename Body>
    SQLRETURN RunFunction(const char* in_function, bool in_mapsNoData, bool in_mapsInvalidType,
                          Body in_body);
    void LogField(const char* in_function, std::int16_t in_field);
};

}
}

#endif
