// One application call's hold on a connection, statement or descriptor handle.
#ifndef QUARN_ODBC_HANDLECALL_H
#define QUARN_ODBC_HANDLECALL_H

#include "Task/ODBCTaskContainer.h"
#include "Task/TaskHandleTraits.h"

namespace Quarn {
namespace ODBC {

// Maps the application's handle and counts the call in, so that the handle cannot be freed
// (nor its connection disconnected) under the call; a handle whose release has begun maps to
// nothing, like a freed one. The hold ends with the object. THandle has EnterCall and
// LeaveCall: an environment, a connection or a statement (ODBCTaskContainer), or a descriptor.
template <typename THandle>
class HandleCall {
public:
    explicit HandleCall(void* in_handle)
        : m_object(TaskHandleTraits<THandle>::MapHandleIf(
              in_handle, [](THandle& io_object) { return io_object.EnterCall(); }))
    {
    }

    ~HandleCall()
    {
        if (nullptr != m_object)
            m_object->LeaveCall();
    }

    HandleCall(const HandleCall&) = delete;
    HandleCall& operator=(const HandleCall&) = delete;

    // Null when the handle does not map to a live object of the kind.
    THandle* Get() const { return m_object; }

private:
    THandle* m_object;
};

// Ends, with the scope, a call that a look-up has counted in on in_object already (through
// EnterCall); T has LeaveCall.
template <typename T>
class CountedCall {
public:
    explicit CountedCall(T& io_object)
        : m_object(io_object)
    {
    }
    ~CountedCall() { m_object.LeaveCall(); }

    CountedCall(const CountedCall&) = delete;
    CountedCall& operator=(const CountedCall&) = delete;

private:
    T& m_object;
};
}
}

#endif
