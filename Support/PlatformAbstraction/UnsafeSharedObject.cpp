/*
 * Destroys the object when Release takes its reference count to zero; the destructor asserts that
 * no reference remains.
 */
#include "Support/UnsafeSharedObject.h"

#include "Support/QuarnAbort.h"

namespace Quarn {
namespace Support {

UnsafeSharedObject::~UnsafeSharedObject()
{
    QUARN_ASSERT(!m_refCount);
}

void UnsafeSharedObject::Release() const
{
    QUARN_ASSERT(m_refCount > 0);
    if (0 == --m_refCount)
        delete this;
}

}  // namespace Support
}  // namespace Quarn
