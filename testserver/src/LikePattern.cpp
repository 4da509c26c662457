#include "LikePattern.h"

#include <utility>

namespace Raziv::TestServer {

namespace {

// The length of the UTF-8 character that starts at in_at (1 for a stray byte).
size_t characterLength(const std::string& in_text, size_t in_at) {
  const auto lead = static_cast<unsigned char>(in_text[in_at]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return in_at + length <= in_text.size() ? length : 1;
}

}  // namespace

LikePattern::LikePattern(std::string in_pattern, std::string in_escape)
    : m_pattern(std::move(in_pattern)), m_escape(std::move(in_escape)) {}

bool LikePattern::matches(const std::string& in_text) const {
  return matchFrom(0, 0, in_text);
}

bool LikePattern::matchFrom(size_t in_pattern, size_t in_text,
                            const std::string& in_subject) const {
  while (in_pattern < m_pattern.size()) {
    if (!m_escape.empty() && m_pattern.compare(in_pattern, m_escape.size(), m_escape) == 0 &&
        in_pattern + m_escape.size() < m_pattern.size()) {
      in_pattern += m_escape.size();
      const size_t length = characterLength(m_pattern, in_pattern);
      if (in_subject.compare(in_text, length, m_pattern, in_pattern, length) != 0 ||
          in_text + length > in_subject.size()) {
        return false;
      }
      in_pattern += length;
      in_text += length;
      continue;
    }
    const char c = m_pattern[in_pattern];
    if (c == '%') {
      // Tries every split point, shortest first.
      for (size_t at = in_text; at <= in_subject.size();
           at += at < in_subject.size() ? characterLength(in_subject, at) : 1) {
        if (matchFrom(in_pattern + 1, at, in_subject)) {
          return true;
        }
      }
      return false;
    }
    if (in_text >= in_subject.size()) {
      return false;
    }
    if (c == '_') {
      ++in_pattern;
      in_text += characterLength(in_subject, in_text);
      continue;
    }
    const size_t length = characterLength(m_pattern, in_pattern);
    if (in_subject.compare(in_text, length, m_pattern, in_pattern, length) != 0) {
      return false;
    }
    in_pattern += length;
    in_text += length;
  }
  return in_text == in_subject.size();
}

}  // namespace Raziv::TestServer
