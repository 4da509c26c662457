#include "PlainPemText.h"

#include <openssl/evp.h>

#include <cstring>

namespace Raziv {

namespace {

const char BEGIN_LINE[] = "-----BEGIN CERTIFICATE-----\n";
const char END_LINE[] = "-----END CERTIFICATE-----\n";
// Well below the reader's line buffer, so that it reads every line whole.
constexpr size_t MAX_LINE = 76;

// Whether each byte is a digit of base64 (padding aside), looked up once per character of a
// bundle.
struct Base64Digits {
  bool isDigit[256] = {};
  constexpr Base64Digits() {
    for (int c = 'A'; c <= 'Z'; ++c) {
      isDigit[c] = true;
      isDigit[c - 'A' + 'a'] = true;
    }
    for (int c = '0'; c <= '9'; ++c) {
      isDigit[c] = true;
    }
    isDigit[static_cast<unsigned char>('+')] = true;
    isDigit[static_cast<unsigned char>('/')] = true;
  }
};
constexpr Base64Digits BASE64_DIGITS;

bool isBase64Digit(char in_char) {
  return BASE64_DIGITS.isDigit[static_cast<unsigned char>(in_char)];
}

bool startsWith(const std::string& in_text, size_t in_at, const char* in_line, size_t in_size) {
  return in_text.size() - in_at >= in_size &&
         std::memcmp(in_text.data() + in_at, in_line, in_size) == 0;
}

// The end of the base64 lines that begin at in_at, or 0 when they are not plain. The padding
// may end the last line only: a line after it is refused.
size_t linesEnd(const std::string& in_text, size_t in_at) {
  // The text's terminating NUL, neither a digit nor padding, ends every scan at its end.
  const char* const text = in_text.c_str();
  bool isPadded = false;
  size_t at = in_at;
  while (at < in_text.size() && text[at] != '-') {
    if (isPadded) {
      return 0;
    }
    const size_t lineStart = at;
    while (isBase64Digit(text[at])) {
      ++at;
    }
    size_t padding = 0;
    while (text[at] == '=' && padding < 2) {
      ++at;
      ++padding;
    }
    const size_t length = at - lineStart;
    if (text[at] != '\n' || length == 0 || length % 4 != 0 || length > MAX_LINE) {
      return 0;
    }
    isPadded = padding > 0;
    ++at;
  }
  return at > in_at ? at : 0;
}

}  // namespace

bool PlainPemText::blocksOf(const std::string& in_text, std::vector<Block>& out_blocks) {
  out_blocks.clear();
  const size_t beginSize = sizeof BEGIN_LINE - 1;
  const size_t endSize = sizeof END_LINE - 1;
  size_t at = 0;
  while (at < in_text.size()) {
    if (in_text[at] == '\n') {
      ++at;
      continue;
    }
    if (!startsWith(in_text, at, BEGIN_LINE, beginSize)) {
      return false;
    }
    Block block;
    block.begin = at + beginSize;
    block.end = linesEnd(in_text, block.begin);
    if (block.end == 0 || !startsWith(in_text, block.end, END_LINE, endSize)) {
      return false;
    }
    out_blocks.push_back(block);
    at = block.end + endSize;
  }
  return !out_blocks.empty();
}

bool PlainPemText::decode(const std::string& in_text, const Block& in_block,
                          std::string& out_bytes) {
  out_bytes.resize((in_block.end - in_block.begin) / 4 * 3);
  auto* out = reinterpret_cast<unsigned char*>(&out_bytes[0]);
  size_t size = 0;
  for (size_t at = in_block.begin; at < in_block.end;) {
    const size_t lineEnd = in_text.find('\n', at);
    const int length = static_cast<int>(lineEnd - at);
    const int count = EVP_DecodeBlock(
        out + size, reinterpret_cast<const unsigned char*>(in_text.data() + at), length);
    if (count < 0) {
      return false;
    }
    // The block decoder gives three bytes for every four characters, a padded end's too.
    size += static_cast<size_t>(count);
    for (int i = length - 1; i >= 0 && in_text[at + static_cast<size_t>(i)] == '='; --i) {
      --size;
    }
    at = lineEnd + 1;
  }
  out_bytes.resize(size);
  return true;
}

}  // namespace Raziv
