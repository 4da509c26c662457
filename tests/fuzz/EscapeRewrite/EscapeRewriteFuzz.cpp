// Escape rewriting over any statement text. The rewriting always ends, adds no brace, leaves
// text without an unquoted brace as it was, ends with the quoting the text ended with (so text
// after a rewritten escape keeps its quotes), and reads wide text as its UTF-8 form.
#include <algorithm>
#include <string>

#include "DSII/DRQueryUtils.h"
#include "FuzzCheck.h"
#include "Support/Platform.h"

using Quarn::Orvan::DRQueryUtils;

namespace {

// The quote open at the end of the text: 0, or the quote character.
char openQuoteAtEnd(const std::string& in_text, bool& out_hasUnquotedBrace) {
  char quote = 0;
  out_hasUnquotedBrace = false;
  for (const char c : in_text) {
    if (0 != quote) {
      if (c == quote) quote = 0;
    } else if ('\'' == c || '"' == c || '`' == c) {
      quote = c;
    } else if ('{' == c) {
      out_hasUnquotedBrace = true;
    }
  }
  return quote;
}

bool isValidUtf8(const std::string& in_text) {
  const Quarn::Support::quarn_wstring wide(
      reinterpret_cast<const unsigned char*>(in_text.data()), static_cast<int>(in_text.size()),
      Quarn::Support::ENC_UTF8);
  return wide.GetAsUTF8() == in_text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static const bool s_platform = Quarn::Support::Platform::InitializePlatform(false);
  FUZZ_CHECK(s_platform);
  const std::string text(reinterpret_cast<const char*>(in_data), in_size);
  const std::string rewritten = DRQueryUtils::RewriteEscapes(text);

  FUZZ_CHECK(std::count(rewritten.begin(), rewritten.end(), '{') <=
             std::count(text.begin(), text.end(), '{'));
  bool hasBrace = false;
  const char quote = openQuoteAtEnd(text, hasBrace);
  bool rewrittenHasBrace = false;
  FUZZ_CHECK(quote == openQuoteAtEnd(rewritten, rewrittenHasBrace));
  if (!hasBrace) FUZZ_CHECK(rewritten == text);

  if (isValidUtf8(text)) {
    const Quarn::Support::quarn_wstring wide(reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size()),
                                             Quarn::Support::ENC_UTF8);
    FUZZ_CHECK(DRQueryUtils::ParseSelectQuery(wide).GetAsUTF8() == rewritten);
  }
  return 0;
}
