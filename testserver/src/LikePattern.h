// SQL LIKE as the metadata requests use it: '%' matches any run of characters, '_' one
// character, and the escape text makes the character after it literal (an escape text that ends
// the pattern stands for itself). Case-sensitive; an empty pattern matches only an empty name.
//
// The pattern is read once into steps, runs of '%' folded into one, and a name is matched by
// carrying the set of name positions each step can reach: time in the pattern's length times the
// name's, memory in the name's, whatever runs of '%' and '_' the pattern holds.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Raziv::TestServer {

// Thrown by LikePattern::matches when its stop check answers true.
class LikeInterrupted : public std::runtime_error {
 public:
  LikeInterrupted() : std::runtime_error("the name match was interrupted") {}
};

class LikePattern {
 public:
  // Asked now and then while a long match runs; true stops it.
  using StopCheck = std::function<bool()>;

  LikePattern(const std::string& in_pattern, const std::string& in_escape);

  // Throws LikeInterrupted when in_stop answers true.
  bool matches(const std::string& in_text, const StopCheck& in_stop = {}) const;

 private:
  enum class Kind { ANY_RUN, ONE, LITERAL };
  struct Step {
    Kind kind;
    std::string literal;  // the bytes a LITERAL step matches
  };

  std::vector<Step> m_steps;
};

}  // namespace Raziv::TestServer
