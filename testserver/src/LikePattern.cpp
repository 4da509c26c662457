#include "LikePattern.h"

#include <algorithm>
#include <utility>

namespace Raziv::TestServer {

namespace {

// The length of the UTF-8 character that starts at in_at (1 for a stray byte).
size_t characterLength(const std::string& in_text, size_t in_at) {
  const auto lead = static_cast<unsigned char>(in_text[in_at]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return in_at + length <= in_text.size() ? length : 1;
}

// Units of work (name positions visited, bytes compared) between two looks at the stop check.
constexpr uint64_t STOP_CHECK_INTERVAL = uint64_t{1} << 16;

// Counts the work of one match and asks the stop check after every interval of it.
class WorkMeter {
 public:
  explicit WorkMeter(const LikePattern::StopCheck& in_stop) : m_stop(in_stop) {}

  void spend(uint64_t in_units) {
    m_spent += in_units;
    if (m_spent < STOP_CHECK_INTERVAL) {
      return;
    }
    m_spent = 0;
    if (m_stop && m_stop()) {
      throw LikeInterrupted();
    }
  }

 private:
  const LikePattern::StopCheck& m_stop;
  uint64_t m_spent = 0;
};

}  // namespace

LikePattern::LikePattern(const std::string& in_pattern, const std::string& in_escape) {
  auto addLiteral = [this](const std::string& in_pattern, size_t in_at, size_t in_length) {
    if (m_steps.empty() || m_steps.back().kind != Kind::LITERAL) {
      m_steps.push_back({Kind::LITERAL, {}});
    }
    m_steps.back().literal.append(in_pattern, in_at, in_length);
  };
  size_t at = 0;
  while (at < in_pattern.size()) {
    if (!in_escape.empty() && in_pattern.compare(at, in_escape.size(), in_escape) == 0 &&
        at + in_escape.size() < in_pattern.size()) {
      at += in_escape.size();
      const size_t length = characterLength(in_pattern, at);
      addLiteral(in_pattern, at, length);
      at += length;
      continue;
    }
    const char c = in_pattern[at];
    if (c == '%') {
      // A run of '%' matches what one does.
      if (m_steps.empty() || m_steps.back().kind != Kind::ANY_RUN) {
        m_steps.push_back({Kind::ANY_RUN, {}});
      }
      ++at;
    } else if (c == '_') {
      m_steps.push_back({Kind::ONE, {}});
      ++at;
    } else {
      const size_t length = characterLength(in_pattern, at);
      addLiteral(in_pattern, at, length);
      at += length;
    }
  }
}

bool LikePattern::matches(const std::string& in_text, const StopCheck& in_stop) const {
  const size_t size = in_text.size();
  // reached[p]: the steps so far can end at byte p of the name.
  std::vector<char> reached(size + 1, 0);
  std::vector<char> next(size + 1, 0);
  reached[0] = 1;
  WorkMeter meter(in_stop);
  for (const Step& step : m_steps) {
    std::fill(next.begin(), next.end(), 0);
    switch (step.kind) {
      case Kind::ANY_RUN:
        // Each reached position and every character boundary after it; a position marked
        // here is visited later in the same pass, as it lies further on.
        for (size_t p = 0; p <= size; ++p) {
          next[p] = next[p] || reached[p];
          if (next[p] && p < size) {
            next[p + characterLength(in_text, p)] = 1;
          }
        }
        break;
      case Kind::ONE:
        for (size_t p = 0; p < size; ++p) {
          if (reached[p]) {
            next[p + characterLength(in_text, p)] = 1;
          }
        }
        break;
      case Kind::LITERAL: {
        const size_t length = step.literal.size();
        for (size_t p = 0; p + length <= size; ++p) {
          if (reached[p]) {
            meter.spend(length);
            if (in_text.compare(p, length, step.literal) == 0) {
              next[p + length] = 1;
            }
          }
        }
        break;
      }
    }
    meter.spend(size + 1);
    reached.swap(next);
    if (std::find(reached.begin(), reached.end(), 1) == reached.end()) {
      return false;
    }
  }
  return reached[size] != 0;
}

}  // namespace Raziv::TestServer
