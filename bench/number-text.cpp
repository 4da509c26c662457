// Micro-benchmark of the text of DOUBLE and REAL values as an application fetches it
// (SQL_C_CHAR with room to spare, the SQLGetData road): nanoseconds per value, the best of
// several runs, over three sets of values. Not a test: it checks nothing but keeps a checksum so
// that no conversion is optimised away.
//
//   build/bench/number-text-bench [--values N] [--repeat N]
#include "Support/TypedDataWrapper/ApproxNumTypesConversion.h"
#include "Support/TypedDataWrapper/SingleRowConversionListener.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Quarn::Support;

namespace {

template <typename T>
struct Set {
  const char* name;
  std::vector<T> values;
};

/// Best nanoseconds per value of in_repeat runs over the set, and a checksum of the lengths.
template <TDWType S, typename T>
double Measure(const std::vector<T>& in_values, int in_repeat, std::uint64_t& io_checksum) {
  double best = 1e300;
  char text[64];
  for (int run = 0; run < in_repeat; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (const T& value : in_values) {
      SingleRowConversionListener listener;
      std::int64_t length = sizeof(text);
      ApproxNumTypesConversion::ConvertToChar<S, true>(&value, sizeof(T), text, length, listener);
      io_checksum += static_cast<std::uint64_t>(length) + static_cast<unsigned char>(text[0]);
    }
    const auto end = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(end - start).count();
    best = std::min(best, ns / static_cast<double>(in_values.size()));
  }
  return best;
}

template <typename T, typename Bits>
std::vector<T> RandomBits(std::size_t in_count, std::mt19937_64& io_random) {
  std::vector<T> values;
  while (values.size() < in_count) {
    const Bits bits = static_cast<Bits>(io_random());
    T value;
    std::memcpy(&value, &bits, sizeof(value));
    if (std::isfinite(value))
      values.push_back(value);
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 1000000;
  int repeat = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (0 == std::strcmp(argv[i], "--values"))
      count = std::strtoul(argv[i + 1], nullptr, 10);
    else if (0 == std::strcmp(argv[i], "--repeat"))
      repeat = std::atoi(argv[i + 1]);
  }
  std::mt19937_64 random(89);
  std::vector<Set<double>> doubles(3);
  doubles[0].name = "DOUBLE i*0.5+0.25 (fetch-bench's column)";
  doubles[1].name = "DOUBLE two decimals, 0 to 1e6";
  doubles[2].name = "DOUBLE random bit patterns";
  std::uniform_int_distribution<std::int64_t> cents(0, 100000000);
  for (std::size_t i = 0; i < count; ++i) {
    doubles[0].values.push_back(static_cast<double>(i) * 0.5 + 0.25);
    doubles[1].values.push_back(static_cast<double>(cents(random)) / 100);
  }
  doubles[2].values = RandomBits<double, std::uint64_t>(count, random);
  std::vector<Set<float>> floats(2);
  floats[0].name = "REAL two decimals, 0 to 1e4";
  floats[1].name = "REAL random bit patterns";
  std::uniform_int_distribution<std::int32_t> smallCents(0, 1000000);
  for (std::size_t i = 0; i < count; ++i)
    floats[0].values.push_back(static_cast<float>(smallCents(random)) / 100);
  floats[1].values = RandomBits<float, std::uint32_t>(count, random);

  std::uint64_t checksum = 0;
  std::printf("| values | ns per value |\n|---|--:|\n");
  for (const Set<double>& set : doubles)
    std::printf("| %s | %.1f |\n", set.name, Measure<TDW_SQL_DOUBLE>(set.values, repeat, checksum));
  for (const Set<float>& set : floats)
    std::printf("| %s | %.1f |\n", set.name, Measure<TDW_SQL_REAL>(set.values, repeat, checksum));
  std::printf("(checksum %llu)\n", static_cast<unsigned long long>(checksum));
  return 0;
}
