// A bounded cache of values shared by everyone who asks with an equal key, each made once by the
// first caller that asks for it. The value is made outside the cache's lock: callers with other
// keys go on meanwhile, and only callers with the same key wait, holding nothing.
#ifndef RAZIV_ONCECACHE_H
#define RAZIV_ONCECACHE_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace Raziv {

template <typename Key, typename Value>
class OnceCache {
 public:
  /// Holds at most in_capacity made values (more only while values are being made). A value
  /// dropped to make room lives on with those who hold it.
  explicit OnceCache(size_t in_capacity) : m_capacity(in_capacity) {}
  OnceCache(const OnceCache&) = delete;
  OnceCache& operator=(const OnceCache&) = delete;

  /// The value for in_key: the cached one, or the one in_make() returns, called by this thread
  /// while no other caller makes one for in_key. A null from in_make or an exception out of it
  /// caches nothing, and a caller that waited for it makes its own. Throws what in_make throws,
  /// and std::bad_alloc.
  template <typename Make>
  std::shared_ptr<Value> obtain(const Key& in_key, Make&& in_make);

  /// How many values are cached or being made.
  size_t size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
  }

  /// The lock a fork must take, and what the child resets with it still held: the values the
  /// parent's other threads were making are never made there.
  std::mutex& lockForFork() { return m_mutex; }
  void forgetUnfinishedInChild();

 private:
  struct Entry {
    Key m_key;
    std::shared_ptr<Value> m_value;  // null while it is being made
    uint64_t m_lastUse;
  };

  // The entry of in_key, or null; under m_mutex.
  Entry* find(const Key& in_key);
  // Records what the maker of in_key made, or drops its entry when it made nothing; wakes those
  // waiting. Never allocates.
  void finish(const Key& in_key, const std::shared_ptr<Value>& in_value);

  const size_t m_capacity;
  std::mutex m_mutex;
  std::condition_variable m_finished;  // a value was made, or its making failed
  std::vector<Entry> m_entries;
  uint64_t m_clock = 0;  // counts uses, to find the least recently used
};

template <typename Key, typename Value>
template <typename Make>
std::shared_ptr<Value> OnceCache<Key, Value>::obtain(const Key& in_key, Make&& in_make) {
  // Freed outside the lock: the last holder of a value may take long to free it.
  std::shared_ptr<Value> dropped;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (Entry* entry = find(in_key); entry != nullptr; entry = find(in_key)) {
      if (entry->m_value) {
        entry->m_lastUse = ++m_clock;
        return entry->m_value;
      }
      m_finished.wait(lock);
    }
    if (m_entries.size() >= m_capacity) {
      Entry* oldest = nullptr;
      for (Entry& entry : m_entries) {
        if (entry.m_value && (oldest == nullptr || entry.m_lastUse < oldest->m_lastUse)) {
          oldest = &entry;
        }
      }
      if (oldest != nullptr) {
        dropped = std::move(oldest->m_value);
        m_entries.erase(m_entries.begin() + (oldest - m_entries.data()));
      }
    }
    m_entries.push_back(Entry{in_key, nullptr, ++m_clock});
  }
  dropped.reset();
  std::shared_ptr<Value> made;
  try {
    made = std::forward<Make>(in_make)();
  } catch (...) {
    finish(in_key, nullptr);
    throw;
  }
  finish(in_key, made);
  return made;
}

template <typename Key, typename Value>
typename OnceCache<Key, Value>::Entry* OnceCache<Key, Value>::find(const Key& in_key) {
  for (Entry& entry : m_entries) {
    if (entry.m_key == in_key) {
      return &entry;
    }
  }
  return nullptr;
}

template <typename Key, typename Value>
void OnceCache<Key, Value>::finish(const Key& in_key, const std::shared_ptr<Value>& in_value) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Its maker's entry: there is one for each key, and it is never dropped while being made.
    Entry* entry = find(in_key);
    if (entry != nullptr && !entry->m_value) {
      if (in_value) {
        entry->m_value = in_value;
      } else {
        m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
      }
    }
  }
  m_finished.notify_all();
}

template <typename Key, typename Value>
void OnceCache<Key, Value>::forgetUnfinishedInChild() {
  for (size_t i = m_entries.size(); i-- > 0;) {
    if (!m_entries[i].m_value) {
      m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // The parent's waiters are not the child's: a variable they waited on is made anew, never
  // destroyed.
  new (&m_finished) std::condition_variable;
}

}  // namespace Raziv

#endif  // RAZIV_ONCECACHE_H
