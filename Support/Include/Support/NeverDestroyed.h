// A holder for what the driver makes once for the process and never destroys.
#ifndef QUARN_SUPPORT_NEVERDESTROYED_H
#define QUARN_SUPPORT_NEVERDESTROYED_H

#include <new>
#include <type_traits>
#include <utility>

namespace Quarn {
namespace Support {

/// Selects the constructor of NeverDestroyed that builds its object from what a function returns.
struct MadeBy {};
inline constexpr MadeBy MADE_BY{};

/// One T, built in place by the holder's constructor and never destroyed. Meant for a
/// function-local static: the first call builds the object, and a construction that throws
/// leaves it for the next call to try again. The holder is trivially destructible, so nothing
/// is registered to run at exit: an object first made after an application registered its exit
/// handler, or made a static object of its own, still serves the calls that handler or that
/// object's destructor makes. Reading it costs what reading a plain static does.
template <typename T>
class NeverDestroyed {
public:
    /// Builds the object from in_args.
    template <typename... TArgs>
    explicit NeverDestroyed(TArgs&&... in_args)
    {
        ::new (static_cast<void*>(m_storage)) T(std::forward<TArgs>(in_args)...);
    }

    /// Builds the object as the value in_make() returns, in place: for a table written as a
    /// braced list, or a type that neither copies nor moves.
    template <typename TMake>
    NeverDestroyed(MadeBy, TMake&& in_make)
    {
        ::new (static_cast<void*>(m_storage)) T(std::forward<TMake>(in_make)());
    }

    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }
    const T& Get() const { return *std::launder(reinterpret_cast<const T*>(m_storage)); }

    T* operator->() { return &Get(); }
    const T* operator->() const { return &Get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

namespace Impl {
struct WithDestructor {
    ~WithDestructor();
};
static_assert(std::is_trivially_destructible<NeverDestroyed<WithDestructor>>::value,
              "a holder registers nothing to run at exit");
}  // namespace Impl

}  // namespace Support
}  // namespace Quarn

#endif
