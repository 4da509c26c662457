#include "Driver/HandleGenerator.h"

#include "Support/QuarnAbort.h"

#include <algorithm>
#include <cstdint>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

std::uintptr_t ToValue(void* in_handle)
{
    return reinterpret_cast<std::uintptr_t>(in_handle);
}

void* ToHandle(std::uintptr_t in_value)
{
    return reinterpret_cast<void*>(in_value);
}

}

template <typename THandle>
HandleGenerator<THandle>::Queue::Queue()
    : m_inputVec(&m_first),
      m_outputVec(&m_second)
{
}

template <typename THandle>
bool HandleGenerator<THandle>::Queue::IsEmpty() const
{
    return m_first.empty() && m_second.empty();
}

template <typename THandle>
void HandleGenerator<THandle>::Queue::Reserve(std::size_t in_count)
{
    // Doubled, so that issuing values one at a time costs amortised constant time.
    if (m_first.capacity() < in_count)
        m_first.reserve(std::max(in_count, 2 * m_first.capacity()));
    if (m_second.capacity() < in_count)
        m_second.reserve(std::max(in_count, 2 * m_second.capacity()));
}

template <typename THandle>
void HandleGenerator<THandle>::Queue::Push(THandle in_handle)
{
    // Every freed value was issued, and each vector holds room for all of them: no allocation.
    m_inputVec->push_back(in_handle);
}

template <typename THandle>
THandle HandleGenerator<THandle>::Queue::Pop()
{
    if (m_outputVec->empty())
    {
        QUARN_ASSERT(!m_inputVec->empty());
        std::swap(m_inputVec, m_outputVec);
        // Oldest freed value at the back.
        std::reverse(m_outputVec->begin(), m_outputVec->end());
    }
    THandle result = m_outputVec->back();
    QUARN_ASSERT(result);
    m_outputVec->pop_back();
    return result;
}

template <typename THandle>
HandleGenerator<THandle>::HandleGenerator()
    : m_maxHandle(ToHandle(~std::uintptr_t(0))),
      m_nextHandle(ToHandle(1))
{
}

template <typename THandle>
HandleGenerator<THandle>::HandleGenerator(THandle in_first, THandle in_last)
    : m_maxHandle(in_last),
      m_nextHandle(in_first)
{
    QUARN_ASSERT(in_first);
    QUARN_ASSERT(ToValue(in_first) <= ToValue(in_last));
}

template <typename THandle>
THandle HandleGenerator<THandle>::GenerateHandle()
{
    CriticalSectionGuard guard(m_lock);
    if (!m_freedHandles.IsEmpty())
        return m_freedHandles.Pop();
    // Every value up to the last has been issued: the next one wrapped past it.
    if (ToValue(m_nextHandle) == ToValue(m_maxHandle) + 1)
        return nullptr;
    // Room for the value's return is made before it is issued.
    m_freedHandles.Reserve(m_issued + 1);
    THandle result = m_nextHandle;
    m_nextHandle = ToHandle(ToValue(m_nextHandle) + 1);
    ++m_issued;
    return result;
}

template <typename THandle>
void HandleGenerator<THandle>::RemoveHandle(THandle in_handle)
{
    QUARN_ASSERT(in_handle);
    CriticalSectionGuard guard(m_lock);
    // Once the last value is issued the next one lies past the range (wrapped to 0 for the full
    // range), so only the range bounds what may come back.
    const bool allIssued = (ToValue(m_nextHandle) == ToValue(m_maxHandle) + 1);
    if ((ToValue(in_handle) > ToValue(m_maxHandle)) ||
        (!allIssued && (ToValue(in_handle) >= ToValue(m_nextHandle))))
        quarn_abort(__func__, __FILE__, __LINE__, "Freeing handle %p that was never generated",
                    in_handle);
    m_freedHandles.Push(in_handle);
}

template class HandleGenerator<void*>;

}
}
