#include "Utils.h"

#include <random>

namespace Raziv {

namespace Utils {
namespace {
// Built in this order when the library loads: the generator is seeded exactly once.
std::random_device s_RNG;
std::mt19937 s_URNG(s_RNG());
std::uniform_int_distribution<int32_t> s_uniformDist(0, RandomNumber::RANDOM_NUMBER_MAX);
std::mutex s_randomMutex;
}  // namespace

RandomNumber s_randomNumber;

int32_t RandomNumber::operator()() {
  std::lock_guard<std::mutex> lock(s_randomMutex);
  return s_uniformDist(s_URNG);
}

std::string to_string(int in_value) { return std::to_string(in_value); }

}  // namespace Utils

std::mutex s_utilMutex;

}  // namespace Raziv
