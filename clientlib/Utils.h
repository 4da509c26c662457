// Small process-wide helpers of the client: decimal text, vector erasure and the random source
// used for log-file names and endpoint shuffling.
#ifndef RAZIV_UTILS_H
#define RAZIV_UTILS_H

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Raziv {

/// Serialises the connect-string parser.
extern std::mutex s_utilMutex;

namespace Utils {

/// Uniform integers in [0, RANDOM_NUMBER_MAX] from a Mersenne Twister seeded once per process from
/// the system's random device. Draws are serialised: the log and the endpoint shuffle may run on
/// different threads at the same time.
class RandomNumber {
 public:
  static constexpr int32_t RANDOM_NUMBER_MAX = 2147483646;
  int32_t operator()();
};

extern RandomNumber s_randomNumber;

/// Decimal text of the value, with a leading "-" when negative.
std::string to_string(int in_value);

/// Removes every element equal to in_value; the others keep their order.
template <typename T>
void eraseRemove(std::vector<T>& io_vector, const T& in_value) {
  io_vector.erase(std::remove(io_vector.begin(), io_vector.end(), in_value), io_vector.end());
}

}  // namespace Utils
}  // namespace Raziv

#endif  // RAZIV_UTILS_H
