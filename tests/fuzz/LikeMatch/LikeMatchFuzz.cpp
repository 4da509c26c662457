// A LIKE pattern with an optional escape, compiled by the binary collation and matched against
// a value, as a filter on a catalog column does. The answer must equal that of a plain matcher
// written here: '%' any run of code units, '_' one, the escape makes the next '%', '_' or
// escape literal, and blanks after the matched part of the value are ignored; trailing spaces
// and tabs of literal text that follows no '%' match any spaces or tabs, as the collation
// compares such text.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "DSI/DSIBinaryCollation.h"
#include "FuzzCheck.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Platform.h"

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

struct Encoding {
  EncodingType type;
  size_t unit;
};
const Encoding ENCODINGS[] = {{ENC_UTF8, 1}, {ENC_UTF16_LE, 2}, {ENC_UTF32_LE, 4}};

// One code unit of an ASCII character in a little-endian encoding of in_unit bytes.
std::vector<uint8_t> asciiUnit(char in_char, size_t in_unit) {
  std::vector<uint8_t> unit(in_unit, 0);
  unit[0] = static_cast<uint8_t>(in_char);
  return unit;
}

struct Token {
  enum Kind { LITERAL, ANY, ONE } kind;
  const uint8_t* unit;
  // Compared as a blank: any space or tab unit matches it.
  bool loose;
};

// A space or tab code unit.
bool isBlankUnit(const uint8_t* in_unit, size_t in_size) {
  if (in_unit[0] != ' ' && in_unit[0] != '\t') {
    return false;
  }
  for (size_t i = 1; i < in_size; ++i) {
    if (in_unit[i] != 0) {
      return false;
    }
  }
  return true;
}

// A run of literal units that no '%' precedes is compared ignoring the trailing spaces and
// tabs of both sides, which are of equal length: each trailing blank of such a run matches
// any blank. A run that a '%' precedes is searched for byte by byte.
void markLooseBlanks(std::vector<Token>& io_tokens, size_t in_unit) {
  bool afterAny = false;
  size_t i = 0;
  while (i < io_tokens.size()) {
    if (io_tokens[i].kind != Token::LITERAL) {
      afterAny = afterAny || io_tokens[i].kind == Token::ANY;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < io_tokens.size() && io_tokens[end].kind == Token::LITERAL) {
      ++end;
    }
    if (!afterAny) {
      for (size_t k = end; k > i && isBlankUnit(io_tokens[k - 1].unit, in_unit); --k) {
        io_tokens[k - 1].loose = true;
      }
    }
    afterAny = false;
    i = end;
  }
}

// The pattern as tokens; false when its escape use is invalid (the compiler must refuse it).
bool tokenize(const uint8_t* in_pattern, size_t in_units, const uint8_t* in_escape,
              size_t in_unit, std::vector<Token>& out_tokens) {
  const std::vector<uint8_t> percent = asciiUnit('%', in_unit);
  const std::vector<uint8_t> underscore = asciiUnit('_', in_unit);
  auto is = [in_unit](const uint8_t* in_a, const uint8_t* in_b) {
    return std::memcmp(in_a, in_b, in_unit) == 0;
  };
  for (size_t i = 0; i < in_units; ++i) {
    const uint8_t* unit = in_pattern + i * in_unit;
    if (in_escape != nullptr && is(unit, in_escape)) {
      if (++i == in_units) {
        return false;
      }
      const uint8_t* next = in_pattern + i * in_unit;
      if (!is(next, in_escape) && !is(next, percent.data()) && !is(next, underscore.data())) {
        return false;
      }
      out_tokens.push_back({Token::LITERAL, next, false});
    } else if (is(unit, percent.data())) {
      out_tokens.push_back({Token::ANY, unit, false});
    } else if (is(unit, underscore.data())) {
      out_tokens.push_back({Token::ONE, unit, false});
    } else {
      out_tokens.push_back({Token::LITERAL, unit, false});
    }
  }
  return true;
}

// Whether the tokens match some prefix of the value whose rest is blanks.
bool referenceMatch(const std::vector<Token>& in_tokens, const uint8_t* in_value, size_t in_units,
                    size_t in_unit) {
  // reach[k]: the tokens so far match exactly the first k units.
  std::vector<char> reach(in_units + 1, 0);
  reach[0] = 1;
  for (const Token& token : in_tokens) {
    std::vector<char> next(in_units + 1, 0);
    for (size_t k = 0; k <= in_units; ++k) {
      if (token.kind == Token::ANY) {
        next[k] = reach[k] || (k > 0 && next[k - 1]);
      } else if (k > 0 && reach[k - 1]) {
        const uint8_t* unit = in_value + (k - 1) * in_unit;
        next[k] = token.kind == Token::ONE ||
                  (token.loose ? isBlankUnit(unit, in_unit)
                               : std::memcmp(unit, token.unit, in_unit) == 0);
      }
    }
    reach.swap(next);
  }
  const std::vector<uint8_t> blank = asciiUnit(' ', in_unit);
  for (size_t k = in_units + 1; k-- > 0;) {
    if (reach[k]) {
      return true;
    }
    if (k > 0 && std::memcmp(in_value + (k - 1) * in_unit, blank.data(), in_unit) != 0) {
      return false;
    }
  }
  return false;
}

// A heap block of exactly in_size bytes, so that a read past it is caught.
std::unique_ptr<uint8_t[]> exactCopy(const uint8_t* in_data, size_t in_size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[in_size == 0 ? 1 : in_size]);
  if (in_size != 0) {
    std::memcpy(copy.get(), in_data, in_size);
  }
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static const bool s_platform = Platform::InitializePlatform(false);
  FUZZ_CHECK(s_platform);
  // Selector (encoding, whether an escape is given and whether the escape has a wrong length),
  // pattern length, escape, pattern, value.
  FuzzTest::InputReader input(in_data, in_size);
  const uint8_t selector = input.take<uint8_t>();
  const Encoding& encoding = ENCODINGS[selector % 3];
  const size_t unit = encoding.unit;
  const bool hasEscape = (selector & 0x10) != 0;
  const size_t escapeLength = !hasEscape ? 0 : (selector & 0x20) != 0 ? unit + 1 : unit;
  const uint8_t patternByte = input.take<uint8_t>();
  const uint32_t escapeWord = input.take<uint32_t>();
  const size_t patternLength = std::min<size_t>(patternByte, input.size());
  uint8_t escapeBytes[8] = {};
  std::memcpy(escapeBytes, &escapeWord, sizeof(escapeWord));
  const std::unique_ptr<uint8_t[]> escape = exactCopy(escapeBytes, escapeLength);
  const std::unique_ptr<uint8_t[]> pattern = exactCopy(input.data(), patternLength);
  const size_t valueLength = input.size() - patternLength;
  const std::unique_ptr<uint8_t[]> value = exactCopy(input.data() + patternLength, valueLength);

  // What the compiler must refuse: an escape of the wrong length or that is '%' or '_'.
  const std::vector<uint8_t> percent = asciiUnit('%', unit);
  const std::vector<uint8_t> underscore = asciiUnit('_', unit);
  const bool badEscape =
      hasEscape && (escapeLength != unit || std::memcmp(escape.get(), percent.data(), unit) == 0 ||
                    std::memcmp(escape.get(), underscore.data(), unit) == 0);
  std::vector<Token> tokens;
  const bool goodSequence =
      badEscape || tokenize(pattern.get(), patternLength / unit, hasEscape ? escape.get() : nullptr,
                            unit, tokens);

  DSIBinaryCollation collation;
  AutoPtr<ILikeMatcher> matcher;
  try {
    matcher = collation.CreateLikeMatcher(pattern.get(), static_cast<uint32_t>(patternLength),
                                          escape.get(), static_cast<uint32_t>(escapeLength),
                                          encoding.type);
  } catch (const ErrorException&) {
    FUZZ_CHECK(badEscape || !goodSequence);
    return 0;
  }
  FUZZ_CHECK(!badEscape && goodSequence);
  const bool matched = matcher->Match(value.get(), static_cast<uint32_t>(valueLength));
  // A pattern or value that ends in part of a code unit matches nothing.
  markLooseBlanks(tokens, unit);
  const bool expected = patternLength % unit == 0 && valueLength % unit == 0 &&
                        referenceMatch(tokens, value.get(), valueLength / unit, unit);
  FUZZ_CHECK(matched == expected);
  return 0;
}
