// In-place operations on narrow byte strings: trimming, removing and replacing (letter case:
// Support/AsciiCase.h). No encoding is assumed; nothing throws beyond std::string's own
// allocation.
#ifndef QUARN_SUPPORT_STRINGUTILITIES_H
#define QUARN_SUPPORT_STRINGUTILITIES_H

#include <cstddef>
#include <string>

namespace Quarn {
namespace Support {

// Remove leading (LTrim) or trailing (RTrim) bytes of " \v\n\t\r\f".
std::string& LTrim(std::string& io_string);
std::string& RTrim(std::string& io_string);

// Removes every occurrence of the byte.
void RemoveAll(std::string& io_string, char in_byte);

// Replace every occurrence, scanning left to right; inserted text is never searched again.
// Null pointers count as empty text; an empty search text changes nothing.
void ReplaceAll(std::string& io_string, char in_byte, const char* in_replacement);
void ReplaceAll(std::string& io_string, const char* in_search, std::size_t in_searchLength,
                const char* in_replacement, std::size_t in_replacementLength);
void ReplaceAll(std::string& io_string, const char* in_search, const char* in_replacement);

}  // namespace Support
}  // namespace Quarn

#endif
