// The PEM text of certificates in its plainest form, the one a system's bundle takes: blocks of
// "CERTIFICATE" whose base64 lines the TLS library's PEM reader reads as OpenSSL's block decoder
// does, so that their bytes are had at a fraction of that reader's cost. Any other text is left
// to the library's reader.
#ifndef RAZIV_PLAINPEMTEXT_H
#define RAZIV_PLAINPEMTEXT_H

#include <cstddef>
#include <string>
#include <vector>

namespace Raziv {

class PlainPemText {
 public:
  /// Where a block's base64 lines lie in its text, their line ends included.
  struct Block {
    size_t begin = 0;
    size_t end = 0;
  };

  /// The blocks of in_text when it is made of them alone: each a line "-----BEGIN
  /// CERTIFICATE-----", base64 lines of at most 76 characters, a multiple of four, the padding
  /// only at the end of the last, and a line "-----END CERTIFICATE-----", every line ended by
  /// '\n'; only empty lines before, between and after them. False for any other text, one with
  /// no block included. Throws std::bad_alloc.
  static bool blocksOf(const std::string& in_text, std::vector<Block>& out_blocks);

  /// The bytes in_block of in_text stands for, decoded by OpenSSL, in out_bytes (whose storage
  /// is reused). False when the decoder refuses a line. Throws std::bad_alloc.
  static bool decode(const std::string& in_text, const Block& in_block, std::string& out_bytes);

  PlainPemText() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_PLAINPEMTEXT_H
