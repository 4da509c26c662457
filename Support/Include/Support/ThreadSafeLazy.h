// A singleton holder that creates its instance on first use, once, under a lock.
#ifndef QUARN_SUPPORT_THREADSAFELAZY_H
#define QUARN_SUPPORT_THREADSAFELAZY_H

#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/QuarnAbort.h"

#include <atomic>

namespace Quarn {
namespace Support {

/// Holds one TInstance, created by the first GetInstance() from any thread. TSingleton is the
/// class that derives from this template and overrides one of the creation hooks:
/// DoCreateInstance() when it needs nothing, DoCreateInstance(const TConcreteCreator*) when its
/// callers pass a creator object. Readers after creation take no lock.
template <typename TInstance, typename TSingleton,
          typename TDeallocator = AutoPtr_DefaultDeallocator<TInstance>,
          typename TConcreteCreator = void>
class ThreadSafeLazy {
public:
    typedef AutoPtr<TInstance, TDeallocator> InstancePtr;

    ThreadSafeLazy()
        : m_published(nullptr)
    {
    }

    virtual ~ThreadSafeLazy() = default;

    ThreadSafeLazy(const ThreadSafeLazy&) = delete;
    ThreadSafeLazy& operator=(const ThreadSafeLazy&) = delete;

    /// The instance, created first if there is none yet: through the creator hook when
    /// in_creator is given, else through the plain one. A creation that throws leaves the holder
    /// empty; the next call tries again.
    TInstance* GetInstance(const TConcreteCreator* in_creator = nullptr)
    {
        TInstance* instance = m_published.load(std::memory_order_acquire);
        if (instance)
            return instance;

        CriticalSectionGuard guard(m_lock);
        if (m_instance.IsNull())
        {
            InstancePtr created =
                in_creator ? DoCreateInstance(*this, in_creator) : DoCreateInstance(*this);
            m_instance = std::move(created);
            // Released so that a reader that sees the pointer also sees the built object.
            m_published.store(m_instance.Get(), std::memory_order_release);
        }
        return m_instance.Get();
    }

    /// The instance, which must exist; takes no lock.
    TInstance* GetInstanceUnlocked()
    {
        QUARN_ASSERT(!this->m_instance.IsNull());
        return m_published.load(std::memory_order_acquire);
    }

    /// The instance, or null when none has been created; takes no lock.
    TInstance* GetInstanceIfCreated() const { return m_published.load(std::memory_order_acquire); }

    /// Takes the instance out under the lock, leaving the holder empty, and hands it to the
    /// caller, who owns it from then on whatever the deallocator policy; null when there is
    /// none. No other thread may use the instance any more.
    TInstance* TakeInstance()
    {
        CriticalSectionGuard guard(m_lock);
        m_published.store(nullptr, std::memory_order_release);
        return m_instance.Detach();
    }

    /// Tear-down by the owner: takes the instance out under the lock and frees it after
    /// unlocking. No other thread may use the instance any more.
    void DestroyInstance()
    {
        InstancePtr instance;
        {
            CriticalSectionGuard guard(m_lock);
            m_published.store(nullptr, std::memory_order_release);
            instance = std::move(m_instance);
        }
    }

protected:
    virtual InstancePtr DoCreateInstance(ThreadSafeLazy&) { return DoCreateInstance(); }

    virtual InstancePtr DoCreateInstance(ThreadSafeLazy&, const TConcreteCreator* in_creator)
    {
        return DoCreateInstance(in_creator);
    }

    virtual InstancePtr DoCreateInstance()
    {
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "%s",
                           "Implement DoCreateInstance() in your ThreadSafeLazy subclass");
    }

    virtual InstancePtr DoCreateInstance(const TConcreteCreator*)
    {
        Impl::AbortNoThrow(
            __func__, __FILE__, __LINE__, "%s",
            "Implement DoCreateInstance(const TConcreteCreator*) in your ThreadSafeLazy subclass");
    }

private:
    ForkGuardedCriticalSection m_lock{"ThreadSafeLazy"};
    InstancePtr m_instance;

    // The instance's address, published for readers that take no lock.
    std::atomic<TInstance*> m_published;
};

}  // namespace Support
}  // namespace Quarn

#endif
