// The cache the shared TLS contexts live in: each value is made once for its key, a value is
// made without holding up callers with other keys, a failed making caches nothing, and the
// cache never holds more than it may while a value it dropped lives on with its holders.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "OnceCache.h"

namespace {

using Cache = Raziv::OnceCache<int, int>;

TEST(OnceCache, MakesAValueOnceAndOtherKeysMeanwhile) {
  Cache cache(4);
  std::atomic<int> madeOne{0};
  std::shared_ptr<int> second;
  std::shared_ptr<int> other;
  std::thread sameKey;
  const std::shared_ptr<int> first = cache.obtain(1, [&] {
    ++madeOne;
    // While key 1 is being made: another key is made to the end, and the same key waits for
    // this making or takes its value.
    sameKey = std::thread([&] { second = cache.obtain(1, [&] { return ++madeOne, std::make_shared<int>(0); }); });
    std::thread([&] { other = cache.obtain(2, [] { return std::make_shared<int>(2); }); }).join();
    return std::make_shared<int>(1);
  });
  sameKey.join();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(*other, 2);
  EXPECT_EQ(madeOne.load(), 1);
  EXPECT_EQ(second, first);
  EXPECT_EQ(cache.obtain(1, [] { return std::make_shared<int>(0); }), first);
}

TEST(OnceCache, AFailedMakingCachesNothing) {
  Cache cache(4);
  EXPECT_THROW(cache.obtain(1, []() -> std::shared_ptr<int> { throw std::bad_alloc(); }),
               std::bad_alloc);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.obtain(1, [] { return std::shared_ptr<int>(); }), nullptr);
  EXPECT_EQ(cache.size(), 0u);
  const std::shared_ptr<int> made = cache.obtain(1, [] { return std::make_shared<int>(1); });
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(cache.obtain(1, [] { return std::make_shared<int>(0); }), made);
  EXPECT_EQ(cache.size(), 1u);
}

// Callers that wait for a value whose making then fails make it themselves.
TEST(OnceCache, WaitersMakeTheirOwnAfterAFailedMaking) {
  Cache cache(4);
  constexpr int WAITERS = 4;
  std::atomic<int> makings{0};
  std::vector<std::future<std::shared_ptr<int>>> waiters;
  EXPECT_THROW(cache.obtain(1,
                            [&]() -> std::shared_ptr<int> {
                              for (int i = 0; i < WAITERS; ++i) {
                                waiters.push_back(std::async(std::launch::async, [&] {
                                  return cache.obtain(1, [&] {
                                    ++makings;
                                    return std::make_shared<int>(1);
                                  });
                                }));
                              }
                              throw std::bad_alloc();
                            }),
               std::bad_alloc);
  std::shared_ptr<int> value;
  for (auto& waiter : waiters) {
    const std::shared_ptr<int> got = waiter.get();
    ASSERT_NE(got, nullptr);
    value = value ? value : got;
    EXPECT_EQ(got, value);
  }
  EXPECT_EQ(makings.load(), 1);
}

TEST(OnceCache, HoldsAtMostItsCapacityDroppingTheLeastRecentlyUsed) {
  Cache cache(2);
  auto make = [](int in_value) { return [in_value] { return std::make_shared<int>(in_value); }; };
  const std::shared_ptr<int> one = cache.obtain(1, make(1));
  const std::shared_ptr<int> two = cache.obtain(2, make(2));
  ASSERT_EQ(cache.obtain(1, make(-1)), one);  // 2 is now the least recently used
  const std::shared_ptr<int> three = cache.obtain(3, make(3));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.obtain(1, make(-1)), one);
  EXPECT_EQ(cache.obtain(3, make(-3)), three);
  // Dropped from the cache, alive with its holder; the key is made anew.
  EXPECT_EQ(*two, 2);
  const std::shared_ptr<int> twoAgain = cache.obtain(2, make(22));
  EXPECT_EQ(*twoAgain, 22);
  EXPECT_EQ(cache.size(), 2u);
}

// Bounded by bytes: the least recently used go until the rest fit, and a value larger than the
// whole bound is given to its caller and kept by no one else.
TEST(OnceCache, HoldsAtMostItsBytesAndNothingLargerThanThem) {
  Raziv::OnceCache<int, int> cache(16, 10, [](const int&, const int& in_value) {
    return static_cast<size_t>(in_value);
  });
  auto make = [](int in_value) { return [in_value] { return std::make_shared<int>(in_value); }; };
  const std::shared_ptr<int> four = cache.obtain(1, make(4));
  const std::shared_ptr<int> five = cache.obtain(2, make(5));
  EXPECT_EQ(cache.bytes(), 9u);
  ASSERT_EQ(cache.obtain(1, make(-1)), four);  // 2 is now the least recently used
  const std::shared_ptr<int> three = cache.obtain(3, make(3));
  EXPECT_EQ(cache.bytes(), 7u);
  EXPECT_EQ(cache.peek(2), nullptr);
  EXPECT_EQ(cache.peek(1), four);
  EXPECT_EQ(*cache.obtain(4, make(11)), 11);
  EXPECT_EQ(cache.peek(4), nullptr);
  EXPECT_EQ(cache.bytes(), 7u);
  // A value put in place of another is counted in its place.
  cache.put(3, std::make_shared<int>(7));
  EXPECT_EQ(*cache.peek(3), 7);
  EXPECT_EQ(cache.peek(1), nullptr);
  EXPECT_EQ(cache.bytes(), 7u);
}

}  // namespace
