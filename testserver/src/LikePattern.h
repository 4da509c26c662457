// SQL LIKE as the metadata requests use it: '%' matches any run of characters, '_' one
// character, and the escape text makes the character after it literal. Case-sensitive; an empty
// pattern matches only an empty name.
#pragma once

#include <string>

namespace Raziv::TestServer {

class LikePattern {
 public:
  LikePattern(std::string in_pattern, std::string in_escape);

  bool matches(const std::string& in_text) const;

 private:
  bool matchFrom(size_t in_pattern, size_t in_text, const std::string& in_subject) const;

  std::string m_pattern;
  std::string m_escape;
};

}  // namespace Raziv::TestServer
