// The collection behind every catalog answer: a vector of row wrappers held by value, filled by
// the connection's answer handler and then only read.
#ifndef RAZIV_RAZIVCONTAINERCOLLECTION_H
#define RAZIV_RAZIVCONTAINERCOLLECTION_H

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <vector>

#include "raziv/RazivCollection.h"

namespace Raziv {
namespace impl {

/// A position in a container; T is the row interface, const for the constant kinds.
template <typename T, typename Iterator>
class RazivContainerIterator : public RazivIteratorImpl<T> {
 public:
  typedef typename RazivIteratorImpl<T>::ConstIteratorImpl ConstIteratorImpl;

  explicit RazivContainerIterator(const Iterator& in_position) : m_position(in_position) {}

  operator boost::shared_ptr<ConstIteratorImpl>() const override {
    return boost::make_shared<RazivContainerIterator<const T, Iterator>>(m_position);
  }
  T& operator*() const override { return *m_position; }
  T* operator->() const override { return &*m_position; }
  RazivIteratorImpl<T>& operator++() override {
    ++m_position;
    return *this;
  }
  bool operator==(const RazivIteratorImpl<T>& in_other) const override {
    // Throws std::bad_cast for a position of another kind.
    const auto& other = dynamic_cast<const RazivContainerIterator&>(in_other);
    return m_position == other.m_position;
  }

 private:
  Iterator m_position;
};

template <typename T, typename Container>
class RazivContainerCollection : public RazivCollectionImpl<T> {
 public:
  typedef typename RazivCollectionImpl<T>::IteratorImpl IteratorImpl;
  typedef typename RazivCollectionImpl<T>::ConstIteratorImpl ConstIteratorImpl;

  boost::shared_ptr<IteratorImpl> begin() override { return make(m_container.begin()); }
  boost::shared_ptr<ConstIteratorImpl> begin() const override {
    return makeConst(m_container.begin());
  }
  boost::shared_ptr<IteratorImpl> end() override { return make(m_container.end()); }
  boost::shared_ptr<ConstIteratorImpl> end() const override { return makeConst(m_container.end()); }

  Container* operator->() { return &m_container; }
  const Container* operator->() const { return &m_container; }

 private:
  static boost::shared_ptr<IteratorImpl> make(typename Container::iterator in_position) {
    return boost::make_shared<RazivContainerIterator<T, typename Container::iterator>>(in_position);
  }
  static boost::shared_ptr<ConstIteratorImpl> makeConst(
      typename Container::const_iterator in_position) {
    return boost::make_shared<RazivContainerIterator<const T, typename Container::const_iterator>>(
        in_position);
  }

  Container m_container;
};

}  // namespace impl

/// The collection a catalog handle owns: rows are wrappers of type Wrapper, seen as T.
template <typename T, typename Wrapper>
class RazivVector : public RazivCollection<T> {
 public:
  typedef impl::RazivContainerCollection<T, std::vector<Wrapper>> Container;

  RazivVector() : RazivCollection<T>(boost::make_shared<Container>()) {}

  void clear() { rows()->clear(); }
  void reserve(std::size_t in_count) { rows()->reserve(in_count); }
  void push_back(const Wrapper& in_row) { rows()->push_back(in_row); }
  std::size_t size() const { return static_cast<const Container&>(**this)->size(); }

 private:
  Container& rows() { return static_cast<Container&>(**this); }
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCONTAINERCOLLECTION_H
