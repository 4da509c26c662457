#include "Utils.h"

#include <cstring>
#include <new>
#include <random>

#include "raziv/ForkGuard.h"

namespace Raziv {

namespace Utils {
namespace {
// Built in this order when the library loads: the generator is seeded exactly once. The device
// lives in storage of the library and is never destroyed: a child forked at process exit still
// reseeds from it.
alignas(std::random_device) unsigned char s_rngStorage[sizeof(std::random_device)];
std::random_device& s_RNG = *new (s_rngStorage) std::random_device;
std::mt19937 s_URNG(s_RNG());
std::uniform_int_distribution<int32_t> s_uniformDist(0, RandomNumber::RANDOM_NUMBER_MAX);
std::mutex s_randomMutex;

// A child draws its own numbers (log-file names, endpoint order), not the parent's next ones.
void reseedInChild() {
  s_URNG.seed(s_RNG());
}

[[maybe_unused]] const bool s_isRandomGuarded = ForkGuard::guard(s_randomMutex, &reseedInChild);
}  // namespace

RandomNumber s_randomNumber;

int32_t RandomNumber::operator()() {
  std::lock_guard<std::mutex> lock(s_randomMutex);
  return s_uniformDist(s_URNG);
}

std::string to_string(int in_value) {
  return std::to_string(in_value);
}

std::string toLower(const std::string& in_text) {
  // ASCII letters alone: mechanism names are ASCII, and a locale's folding (a Turkish one keeps
  // I from i) must not decide whether two of them are one.
  std::string result = in_text;
  for (char& c : result) {
    if ('A' <= c && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return result;
}

namespace {
constexpr size_t MAX_CONNECT_STRING_LENGTH = 4096;
}  // namespace

void parseConnectStr(const char* in_connectString, std::string& out_pathToRaziv,
                     std::string& out_protocol, std::string& out_hostPortStr) {
  std::lock_guard<std::mutex> lock(s_utilMutex);
  char buffer[MAX_CONNECT_STRING_LENGTH + 1] = {};
  if (in_connectString != nullptr) {
    std::strncpy(buffer, in_connectString, MAX_CONNECT_STRING_LENGTH);
  }
  // strtok_r keeps its state in saved rather than in hidden process-wide state; the mutex is
  // still held so that callers see the documented serialisation.
  char* saved = nullptr;
  const char* protocol = strtok_r(buffer, "=", &saved);
  const char* hostPortStr = strtok_r(nullptr, "/", &saved);
  const char* path = strtok_r(nullptr, "", &saved);
  if (path != nullptr) {
    out_pathToRaziv = std::string("/") + path;
  }
  out_protocol = protocol != nullptr ? protocol : "";
  out_hostPortStr = hostPortStr != nullptr ? hostPortStr : "";
}

void shuffle(std::vector<std::string>& io_list) {
  const size_t count = io_list.size();
  if (count < 2) {
    return;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    // Uniform over [0, count - i - 1]: the remainder of a uniform draw over [0, 2^31 - 2], whose
    // bias is negligible for any list of endpoints.
    const size_t range = count - i;
    const size_t j = static_cast<size_t>(s_randomNumber()) % range;
    if (j != 0) {
      std::swap(io_list[i], io_list[i + j]);
    }
  }
}

void add(std::vector<std::string>& io_target, const std::vector<std::string>& in_source) {
  for (const std::string& item : in_source) {
    if (std::find(io_target.begin(), io_target.end(), item) == io_target.end()) {
      io_target.push_back(item);
    }
  }
}

}  // namespace Utils

std::mutex s_utilMutex;

namespace {
[[maybe_unused]] const bool s_isUtilGuarded = ForkGuard::guard(s_utilMutex);
}  // namespace

}  // namespace Raziv
