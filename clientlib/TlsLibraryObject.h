// Owns an object whose destruction calls into the TLS library (a context, a TLS stream). It is
// destroyed under a pass of the gate; once the gate has closed at the process's exit it is left
// to the process's end, since the library may already be cleaned up.
#ifndef RAZIV_TLSLIBRARYOBJECT_H
#define RAZIV_TLSLIBRARYOBJECT_H

#include <utility>

#include "TlsLibraryGate.h"

namespace Raziv {

template <typename T>
class TlsLibraryObject {
 public:
  /// Made under a pass: the object's construction calls into the library too.
  template <typename... Args>
  explicit TlsLibraryObject(Args&&... in_args) : m_object(new T(std::forward<Args>(in_args)...)) {}

  ~TlsLibraryObject() {
    const TlsLibraryGate::Pass pass;
    if (pass) {
      delete m_object;
    }
  }

  TlsLibraryObject(const TlsLibraryObject&) = delete;
  TlsLibraryObject& operator=(const TlsLibraryObject&) = delete;

  T& get() { return *m_object; }
  const T& get() const { return *m_object; }

 private:
  T* m_object;  // owned
};

}  // namespace Raziv

#endif  // RAZIV_TLSLIBRARYOBJECT_H
