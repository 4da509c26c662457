// A borrowed reference to the test a handle look-up runs on the object it finds.
#ifndef QUARN_ODBC_HANDLEACCEPTOR_H
#define QUARN_ODBC_HANDLEACCEPTOR_H

#include <memory>
#include <type_traits>

namespace Quarn {
namespace ODBC {

// Calls a callable `bool(TObject&)` that the caller keeps alive for the look-up. Every
// SQLFetch and SQLGetData maps its handle through one, so it neither allocates nor copies the
// callable as std::function would.
template <typename TObject>
class HandleAcceptor {
public:
    template <typename TCallable,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<TCallable>, HandleAcceptor>>>
    HandleAcceptor(TCallable&& in_callable)
        : m_callable(const_cast<void*>(static_cast<const void*>(std::addressof(in_callable)))),
          m_call([](void* in_target, TObject& io_object) -> bool {
              return (*static_cast<std::remove_reference_t<TCallable>*>(in_target))(io_object);
          })
    {
    }

    bool operator()(TObject& io_object) const { return m_call(m_callable, io_object); }

private:
    void* m_callable;
    bool (*m_call)(void*, TObject&);
};

}
}

#endif
