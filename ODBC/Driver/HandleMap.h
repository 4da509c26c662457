// Maps the handle values of one kind of object back to the objects, which it never owns.
#ifndef QUARN_ODBC_HANDLEMAP_H
#define QUARN_ODBC_HANDLEMAP_H

#include "Driver/HandleAcceptor.h"
#include "Driver/HandleGenerator.h"
#include "Driver/ReadMostlyLock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quarn {
namespace ODBC {

// Locks: a reader-writer lock, readers for look-ups and the writer for changes; never held
// together with the generator's lock or while calling out. Look-ups are on every call of the
// application, changes only when handles come and go: the lock is cheap for readers.
template <typename TObject>
class HandleMap {
public:
    explicit HandleMap(HandleGenerator<void*>& in_generator);

    HandleMap(const HandleMap&) = delete;
    HandleMap& operator=(const HandleMap&) = delete;

    // Whether a change holds or awaits the map, so that a look-up starting now waits for it.
    bool IsChanging() const { return m_lock.HasWriter(); }

protected:
    // A value from the generator; throws HY014 "TooManyHandles" when it is exhausted.
    void* GenerateHandle();

    // A new value registered for in_object; on failure the value is given back.
    void* GenerateAndAssociate(TObject* in_object);

    // Registers in_object under in_handle (writer lock).
    void AssociateHandle(void* in_handle, TObject* in_object);

    // The object registered under in_handle, or null (reader lock).
    TObject* MapHandle(void* in_handle);

    // As MapHandle, but null also when in_accept refuses the object. in_accept runs under the
    // reader lock, where the object can be neither unregistered nor, since its owner
    // unregisters it first, deleted; it must take no handle map's lock.
    TObject* MapHandleIf(void* in_handle, HandleAcceptor<TObject> in_accept);

    // MapHandleIf inline, with the callable's own type: the look-up of every SQLGetData and
    // SQLFetch, where a call and an indirect call cost as much as the look-up.
    template <typename TAccept>
    TObject* MapHandleWith(void* in_handle, TAccept& in_accept)
    {
        if (nullptr == in_handle)
            return nullptr;
        const std::size_t index = reinterpret_cast<std::uintptr_t>(in_handle) - 1;
        ReadMostlyReadGuard guard(m_lock);
        TObject* object = (index < m_handleMap.size()) ? m_handleMap[index] : nullptr;
        return ((nullptr != object) && in_accept(*object)) ? object : nullptr;
    }

    // Forgets in_handle and gives it back to the generator.
    void RemoveHandle(void* in_handle);

    // The slot of in_handle: its value minus 1.
    static std::size_t HandleToIndex(void* in_handle);

private:
    // Slot n holds the object registered under value n + 1, or null.
    std::vector<TObject*> m_handleMap;
    ReadMostlyLock m_lock;
    HandleGenerator<void*>& m_generator;
};

}
}

#endif
