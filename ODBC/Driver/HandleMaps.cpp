/*
 * Keeps each map's objects in a vector indexed by handle value, so a look-up is one bounds check
 * and one load under the reader lock. A registration first draws a value from the generator, then
 * writes the slot under the writer lock; removal empties the slot before the value goes back. One
 * generator serves all maps of a driver, so a handle of another kind finds a null slot or lies
 * past the end, and maps to null. The concrete maps forward to the template and assert that a
 * registered object is not null.
 */
#include "Driver/HandleMaps.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <algorithm>
#include <cstdint>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Holds the writer of a map's lock for a scope.
class WriteGuard {
public:
    // A scope object, because the resize in AssociateHandle can throw: unwinding then releases the
    // writer, which would otherwise block later look-ups.
    explicit WriteGuard(ReadMostlyLock& in_lock)
        : m_lock(in_lock)
    {
        m_lock.AcquireWrite();
    }
    ~WriteGuard() { m_lock.ReleaseWrite(); }

private:
    ReadMostlyLock& m_lock;
};

}

template <typename TObject>
HandleMap<TObject>::HandleMap(HandleGenerator<void*>& in_generator)
    : m_generator(in_generator)
{
}

template <typename TObject>
void* HandleMap<TObject>::GenerateHandle()
{
    void* handle = m_generator.GenerateHandle();
    if (nullptr == handle)
        QUARN_THROW(ErrorException(DIAG_HANDLE_LIMIT_EXCEEDED, ODBC_ERROR, L"TooManyHandles"));
    return handle;
}

template <typename TObject>
void HandleMap<TObject>::AssociateHandle(void* in_handle, TObject* in_object)
{
    const std::size_t handleAsIndex = HandleToIndex(in_handle);
    WriteGuard guard(m_lock);
    // The vector grows to the slot needed or to twice its capacity, whichever is more: with
    // capacity 4, value 5 gives max(5, 8) = 8 slots and value 20 gives 20. A throw here leaves the
    // map unchanged.
    if (handleAsIndex >= m_handleMap.size())
        m_handleMap.resize(std::max(handleAsIndex + 1, 2 * m_handleMap.capacity()), nullptr);
    QUARN_ASSERT(!m_handleMap[handleAsIndex]);
    m_handleMap[handleAsIndex] = in_object;
}

template <typename TObject>
TObject* HandleMap<TObject>::MapHandle(void* in_handle)
{
    // Tested first, because HandleToIndex takes no null: 0 - 1 would wrap to the largest index.
    if (nullptr == in_handle)
        return nullptr;
    const std::size_t index = HandleToIndex(in_handle);
    ReadMostlyReadGuard guard(m_lock);
    return (index < m_handleMap.size()) ? m_handleMap[index] : nullptr;
}

template <typename TObject>
TObject* HandleMap<TObject>::MapHandleIf(void* in_handle, HandleAcceptor<TObject> in_accept)
{
    if (nullptr == in_handle)
        return nullptr;
    const std::size_t index = HandleToIndex(in_handle);
    ReadMostlyReadGuard guard(m_lock);
    TObject* object = (index < m_handleMap.size()) ? m_handleMap[index] : nullptr;
    // The guard lives until the result is computed; once this returns, the lock no longer protects
    // the object.
    return ((nullptr != object) && in_accept(*object)) ? object : nullptr;
}

template <typename TObject>
void HandleMap<TObject>::RemoveHandle(void* in_handle)
{
    const std::size_t index = HandleToIndex(in_handle);
    {
        // The slot is emptied, and the lock released, before the value goes back. The other way
        // round, a second thread could be issued the same value and register it, and this call
        // would then wipe out the new registration.
        WriteGuard guard(m_lock);
        // A value issued but never registered, as when AssociateHandle threw, may lie past the
        // end; there is then no slot to empty.
        if (index < m_handleMap.size())
            m_handleMap[index] = nullptr;
    }
    m_generator.RemoveHandle(in_handle);
}

template <typename TObject>
std::size_t HandleMap<TObject>::HandleToIndex(void* in_handle)
{
    const std::uintptr_t handleAsIndex = reinterpret_cast<std::uintptr_t>(in_handle);
    QUARN_ASSERT(handleAsIndex);
    return static_cast<std::size_t>(handleAsIndex - 1);
}

template <typename TObject>
void* HandleMap<TObject>::GenerateAndAssociate(TObject* in_object)
{
    // The value is taken before the writer lock: the two locks are never held together.
    void* handle = GenerateHandle();
    try
    {
        AssociateHandle(handle, in_object);
    }
    catch (...)
    {
        RemoveHandle(handle);
        QUARN_RETHROW();
    }
    return handle;
}

void* EnvironmentHandleMap::AddEnvironment(Environment* in_environment)
{
    QUARN_ASSERT(in_environment);
    return GenerateAndAssociate(in_environment);
}

Environment* EnvironmentHandleMap::MapEnvironmentHandle(void* in_handle)
{
    return MapHandle(in_handle);
}

Environment* EnvironmentHandleMap::MapEnvironmentHandleIf(void* in_handle,
                                                          HandleAcceptor<Environment> in_accept)
{
    return MapHandleIf(in_handle, in_accept);
}

void EnvironmentHandleMap::RemoveEnvironment(void* in_handle)
{
    RemoveHandle(in_handle);
}

void* ConnectionHandleMap::AddConnection(Connection* in_connection)
{
    QUARN_ASSERT(in_connection);
    return GenerateAndAssociate(in_connection);
}

Connection* ConnectionHandleMap::MapConnectionHandle(void* in_handle)
{
    return MapHandle(in_handle);
}

Connection* ConnectionHandleMap::MapConnectionHandleIf(void* in_handle,
                                                       HandleAcceptor<Connection> in_accept)
{
    return MapHandleIf(in_handle, in_accept);
}

void ConnectionHandleMap::RemoveConnection(void* in_handle)
{
    RemoveHandle(in_handle);
}

// Until AddStatement is called the value maps to null; RemoveStatement gives it back even if it
// was never registered.
void* StatementHandleMap::GenerateStatementHandle()
{
    return GenerateHandle();
}

void StatementHandleMap::AddStatement(void* in_handle, Statement* in_statement)
{
    QUARN_ASSERT(in_statement);
    AssociateHandle(in_handle, in_statement);
}

Statement* StatementHandleMap::MapStatementHandle(void* in_handle)
{
    return MapHandle(in_handle);
}

Statement* StatementHandleMap::MapStatementHandleIf(void* in_handle,
                                                    HandleAcceptor<Statement> in_accept)
{
    return MapHandleIf(in_handle, in_accept);
}

void StatementHandleMap::RemoveStatement(void* in_handle)
{
    RemoveHandle(in_handle);
}

void* AppDescriptorHandleMap::GenerateDescriptorHandle()
{
    return GenerateHandle();
}

void AppDescriptorHandleMap::AddDescriptor(void* in_handle, AppDescriptor* in_descriptor)
{
    QUARN_ASSERT(in_descriptor);
    AssociateHandle(in_handle, in_descriptor);
}

AppDescriptor* AppDescriptorHandleMap::MapDescriptorHandle(void* in_handle)
{
    return MapHandle(in_handle);
}

AppDescriptor*
AppDescriptorHandleMap::MapDescriptorHandleIf(void* in_handle,
                                              HandleAcceptor<AppDescriptor> in_accept)
{
    return MapHandleIf(in_handle, in_accept);
}

void AppDescriptorHandleMap::RemoveDescriptor(void* in_handle)
{
    RemoveHandle(in_handle);
}

void ImplDescriptorHandleMap::AddDescriptor(void* in_handle, Descriptor* in_descriptor)
{
    QUARN_ASSERT(in_descriptor);
    AssociateHandle(in_handle, in_descriptor);
}

Descriptor* ImplDescriptorHandleMap::MapDescriptorHandle(void* in_handle)
{
    return MapHandle(in_handle);
}

Descriptor* ImplDescriptorHandleMap::MapDescriptorHandleIf(void* in_handle,
                                                           HandleAcceptor<Descriptor> in_accept)
{
    return MapHandleIf(in_handle, in_accept);
}

// To be called on the map that holds the handle: another map would give the value back while the
// object stayed registered here.
void ImplDescriptorHandleMap::RemoveDescriptor(void* in_handle)
{
    RemoveHandle(in_handle);
}

// The template's members are defined in this source file, so a map for a further object type needs
// its own line here.
template class HandleMap<Environment>;
template class HandleMap<Connection>;
template class HandleMap<Statement>;
template class HandleMap<AppDescriptor>;
template class HandleMap<Descriptor>;

}
}
