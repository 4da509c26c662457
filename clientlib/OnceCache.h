// A bounded cache of values shared by everyone who asks with an equal key, each made once by the
// first caller that asks for it. The value is made outside the cache's lock: callers with other
// keys go on meanwhile, and only callers with the same key wait, holding nothing. It is bounded
// by a count and, when given a measure, by the bytes its keys and values hold.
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
  /// What an entry holds, in bytes: its key's and its value's.
  using BytesOf = size_t (*)(const Key&, const Value&);

  /// Holds at most in_capacity made values (more only while values are being made) and, with
  /// in_bytesOf, values that hold at most in_byteLimit bytes together; a value larger than that
  /// alone is given to its caller and not kept. A value dropped to make room lives on with those
  /// who hold it.
  explicit OnceCache(size_t in_capacity, size_t in_byteLimit = SIZE_MAX,
                     BytesOf in_bytesOf = nullptr)
      : m_capacity(in_capacity), m_byteLimit(in_byteLimit), m_bytesOf(in_bytesOf) {}
  OnceCache(const OnceCache&) = delete;
  OnceCache& operator=(const OnceCache&) = delete;

  /// The value for in_key: the cached one, or the one in_make() returns, called by this thread
  /// while no other caller makes one for in_key. A null from in_make or an exception out of it
  /// caches nothing, and a caller that waited for it makes its own. Throws what in_make throws,
  /// and std::bad_alloc.
  template <typename Make>
  std::shared_ptr<Value> obtain(const Key& in_key, Make&& in_make);

  /// The value cached for in_key, or null; nothing is made.
  std::shared_ptr<Value> peek(const Key& in_key);

  /// Keeps in_value for in_key in place of what was kept, unless a value for it is being made
  /// meanwhile. Throws std::bad_alloc.
  void put(const Key& in_key, const std::shared_ptr<Value>& in_value);

  /// Drops what is kept for in_key when it is in_value: a value found wanting leaves the cache,
  /// and the next caller makes it anew. Its holders keep it.
  void forget(const Key& in_key, const std::shared_ptr<Value>& in_value);

  /// How many values are cached or being made.
  size_t size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
  }

  /// The bytes the values kept hold.
  size_t bytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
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
    size_t m_bytes;
  };

  // The entry of in_key, or null; under m_mutex.
  Entry* find(const Key& in_key);
  // Records what the maker of in_key made, or drops its entry when it made nothing; wakes those
  // waiting. Never allocates.
  void finish(const Key& in_key, const std::shared_ptr<Value>& in_value);
  // Gives in_entry in_value, counting its bytes, or drops the entry when in_value alone is
  // larger than the cache may hold. Under m_mutex.
  void keep(Entry& io_entry, const std::shared_ptr<Value>& in_value);
  // Takes out the least recently used made value other than in_kept's while the cache holds
  // more than it may (in_extra entries more than the count allows); null when none need go.
  // Under m_mutex: the caller frees it outside.
  std::shared_ptr<Value> takeOneOver(const Key* in_kept, size_t in_extra);
  // Frees what the cache holds beyond its bounds, one value at a time outside the lock.
  void shed(const Key& in_kept);

  const size_t m_capacity;
  const size_t m_byteLimit;
  const BytesOf m_bytesOf;
  std::mutex m_mutex;
  std::condition_variable m_finished;  // a value was made, or its making failed
  std::vector<Entry> m_entries;
  uint64_t m_clock = 0;  // counts uses, to find the least recently used
  size_t m_bytes = 0;    // of the made values kept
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
    dropped = takeOneOver(nullptr, 1);
    m_entries.push_back(Entry{in_key, nullptr, ++m_clock, 0});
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
  if (made) {
    shed(in_key);
  }
  return made;
}

template <typename Key, typename Value>
std::shared_ptr<Value> OnceCache<Key, Value>::peek(const Key& in_key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Entry* entry = find(in_key);
  if (entry == nullptr || !entry->m_value) {
    return nullptr;
  }
  entry->m_lastUse = ++m_clock;
  return entry->m_value;
}

template <typename Key, typename Value>
void OnceCache<Key, Value>::put(const Key& in_key, const std::shared_ptr<Value>& in_value) {
  std::shared_ptr<Value> replaced;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry* entry = find(in_key);
    if (entry == nullptr) {
      m_entries.push_back(Entry{in_key, nullptr, ++m_clock, 0});
      entry = &m_entries.back();
    } else if (!entry->m_value) {
      return;  // its maker's to record
    } else {
      replaced = std::move(entry->m_value);
      m_bytes -= entry->m_bytes;
      entry->m_bytes = 0;
      entry->m_lastUse = ++m_clock;
    }
    keep(*entry, in_value);
  }
  replaced.reset();
  shed(in_key);
}

template <typename Key, typename Value>
void OnceCache<Key, Value>::forget(const Key& in_key, const std::shared_ptr<Value>& in_value) {
  std::shared_ptr<Value> dropped;  // freed outside the lock
  std::lock_guard<std::mutex> lock(m_mutex);
  Entry* entry = find(in_key);
  if (entry == nullptr || !entry->m_value || entry->m_value != in_value) {
    return;
  }
  dropped = std::move(entry->m_value);
  m_bytes -= entry->m_bytes;
  m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
}

template <typename Key, typename Value>
void OnceCache<Key, Value>::keep(Entry& io_entry, const std::shared_ptr<Value>& in_value) {
  const size_t bytes = m_bytesOf != nullptr ? m_bytesOf(io_entry.m_key, *in_value) : 0;
  if (bytes > m_byteLimit) {
    m_entries.erase(m_entries.begin() + (&io_entry - m_entries.data()));
    return;
  }
  io_entry.m_value = in_value;
  io_entry.m_bytes = bytes;
  m_bytes += bytes;
}

template <typename Key, typename Value>
std::shared_ptr<Value> OnceCache<Key, Value>::takeOneOver(const Key* in_kept, size_t in_extra) {
  if (m_entries.size() + in_extra <= m_capacity && m_bytes <= m_byteLimit) {
    return nullptr;
  }
  Entry* oldest = nullptr;
  for (Entry& entry : m_entries) {
    if (entry.m_value && (in_kept == nullptr || !(entry.m_key == *in_kept)) &&
        (oldest == nullptr || entry.m_lastUse < oldest->m_lastUse)) {
      oldest = &entry;
    }
  }
  if (oldest == nullptr) {
    return nullptr;
  }
  std::shared_ptr<Value> dropped = std::move(oldest->m_value);
  m_bytes -= oldest->m_bytes;
  m_entries.erase(m_entries.begin() + (oldest - m_entries.data()));
  return dropped;
}

template <typename Key, typename Value>
void OnceCache<Key, Value>::shed(const Key& in_kept) {
  for (;;) {
    std::shared_ptr<Value> dropped;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      dropped = takeOneOver(&in_kept, 0);
    }
    if (!dropped) {
      return;
    }
  }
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
        keep(*entry, in_value);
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
