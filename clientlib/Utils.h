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

/// Token-based reading of a connect string such as zk=h1:2181,h2:2181/raziv/cluster: the
/// protocol ends at the first "=", the host list at the next "/", and the rest (when there is
/// any) becomes the path with a leading "/". A path that is absent leaves out_pathToRaziv as it
/// was; a missing protocol or host list reads as empty. Only the first 4096 characters count.
void parseConnectStr(const char* in_connectString, std::string& out_pathToRaziv,
                     std::string& out_protocol, std::string& out_hostPortStr);

/// Puts the list in random order: n - 1 draws for n >= 2, none for a shorter list.
void shuffle(std::vector<std::string>& io_list);

/// Appends each string of in_source that io_target does not hold yet, in source order.
void add(std::vector<std::string>& io_target, const std::vector<std::string>& in_source);

/// The text with its ASCII letters lowered, whatever the locale.
std::string toLower(const std::string& in_text);

/// Removes every element equal to in_value; the others keep their order.
template <typename T>
void eraseRemove(std::vector<T>& io_vector, const T& in_value) {
  io_vector.erase(std::remove(io_vector.begin(), io_vector.end(), in_value), io_vector.end());
}

}  // namespace Utils
}  // namespace Raziv

#endif  // RAZIV_UTILS_H
