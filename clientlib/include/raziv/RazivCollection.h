// A read-only collection of catalog rows, walked with a constant iterator. Copies of one
// iterator share their position: stepping one steps them all.
#ifndef RAZIV_RAZIVCOLLECTION_H
#define RAZIV_RAZIVCOLLECTION_H

#include <boost/shared_ptr.hpp>

namespace Raziv {
namespace impl {

/// A position in a collection of rows of type T (T may be const).
template <typename T>
class RazivIteratorImpl {
 public:
  typedef RazivIteratorImpl<const T> ConstIteratorImpl;

  virtual ~RazivIteratorImpl() {}
  /// A new position of the constant kind at the same row.
  virtual operator boost::shared_ptr<ConstIteratorImpl>() const = 0;
  virtual T& operator*() const = 0;
  virtual T* operator->() const = 0;
  virtual RazivIteratorImpl& operator++() = 0;
  /// Throws std::bad_cast for a position of another kind.
  virtual bool operator==(const RazivIteratorImpl& in_other) const = 0;
  virtual bool operator!=(const RazivIteratorImpl& in_other) const { return !(*this == in_other); }
};

template <typename T>
class RazivCollectionImpl {
 public:
  typedef RazivIteratorImpl<T> IteratorImpl;
  typedef RazivIteratorImpl<const T> ConstIteratorImpl;

  virtual ~RazivCollectionImpl() {}
  virtual boost::shared_ptr<IteratorImpl> begin() = 0;
  virtual boost::shared_ptr<ConstIteratorImpl> begin() const = 0;
  virtual boost::shared_ptr<IteratorImpl> end() = 0;
  virtual boost::shared_ptr<ConstIteratorImpl> end() const = 0;
};

}  // namespace impl

template <typename T>
class RazivCollection {
 public:
  typedef impl::RazivCollectionImpl<T> Impl;

  class const_iterator {
   public:
    explicit const_iterator(const boost::shared_ptr<impl::RazivIteratorImpl<const T>>& in_impl)
        : m_pImpl(in_impl) {}

    const_iterator& operator++() {
      ++(*m_pImpl);
      return *this;
    }
    const T& operator*() const { return **m_pImpl; }
    const T* operator->() const { return m_pImpl->operator->(); }
    bool operator==(const const_iterator& in_other) const {
      return m_pImpl == in_other.m_pImpl || *m_pImpl == *in_other.m_pImpl;
    }
    bool operator!=(const const_iterator& in_other) const { return !(*this == in_other); }

   private:
    boost::shared_ptr<impl::RazivIteratorImpl<const T>> m_pImpl;
  };

  explicit RazivCollection(const boost::shared_ptr<Impl>& in_impl) : m_pImpl(in_impl) {}

  const_iterator begin() const {
    const Impl& impl = *m_pImpl;
    return const_iterator(impl.begin());
  }
  const_iterator end() const {
    const Impl& impl = *m_pImpl;
    return const_iterator(impl.end());
  }

  Impl& operator*() { return *m_pImpl; }
  const Impl& operator*() const { return *m_pImpl; }

 private:
  boost::shared_ptr<Impl> m_pImpl;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCOLLECTION_H
