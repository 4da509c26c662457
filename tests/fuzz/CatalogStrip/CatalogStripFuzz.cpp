// Catalog stripping over SQL text, as a connection does with its catalog names. The first byte
// gives the number of names (0 to 3), each ended by a line break; the rest is the SQL text.
// Stripping without names only puts blanks in front of segments; stripping with names may then
// remove, at such a blank only, the blank and one name (bare or quoted, each character in
// either case) with its dot. Everything else, quoted identifiers included, stays as it was.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DriverSupport/DSCatalogStripUtil.h"
#include "FuzzCheck.h"
#include "Support/Platform.h"

using Quarn::DriverSupport::DSCatalogStripUtil;
using Quarn::Support::quarn_wstring;

namespace {

quarn_wstring utf8(const std::string& in_text) {
  return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.data()),
                       static_cast<int>(in_text.size()), Quarn::Support::ENC_UTF8);
}

std::u16string units(const quarn_wstring& in_text) {
  std::u16string out;
  for (int i = 0; i < in_text.GetLength(); ++i) {
    out += static_cast<char16_t>(in_text.CodeUnitAt(i));
  }
  return out;
}

// The code point at io_at, which moves past it.
char32_t next(const std::u16string& in_text, size_t& io_at) {
  const char16_t first = in_text[io_at++];
  if (first >= 0xD800 && first < 0xDC00 && io_at < in_text.size() && in_text[io_at] >= 0xDC00 &&
      in_text[io_at] < 0xE000) {
    return 0x10000 + ((first - 0xD800) << 10) + (in_text[io_at++] - 0xDC00);
  }
  return first;
}

// Whether in_text at io_at holds in_name, each character in its upper or lower case; io_at
// moves past it.
bool nameAt(const std::u16string& in_text, size_t& io_at, const quarn_wstring& in_name) {
  for (int i = 0; i < in_name.GetLength();) {
    const UChar32 c = in_name.Char32At(i);
    const int width = c > 0xFFFF ? 2 : 1;
    quarn_wstring upper = in_name.Substr(i, width);
    upper.ToUpper(quarn_wstring::LOCALE_EN_US);
    quarn_wstring lower = in_name.Substr(i, width);
    lower.ToLower(quarn_wstring::LOCALE_EN_US);
    const std::u16string cases = units(upper) + units(lower);
    if (io_at >= in_text.size()) {
      return false;
    }
    const char32_t found = next(in_text, io_at);
    bool matched = false;
    for (size_t k = 0; k < cases.size() && !matched;) {
      matched = next(cases, k) == found;
    }
    if (!matched) {
      return false;
    }
    i += width;
  }
  return true;
}

// The lengths of the qualifiers the stripper may remove at in_at: a blank, then a quoted or
// bare name and a dot, or the blank alone for an empty name.
std::vector<size_t> qualifiersAt(const std::u16string& in_text, size_t in_at,
                                 const std::vector<quarn_wstring>& in_names) {
  static const char16_t QUOTES[][2] = {{0, 0}, {u'"', u'"'}, {u'`', u'`'}, {u'[', u']'}};
  std::vector<size_t> lengths;
  for (const quarn_wstring& name : in_names) {
    if (name.IsEmpty()) {
      lengths.push_back(1);
      continue;
    }
    for (const auto& quote : QUOTES) {
      size_t at = in_at + 1;
      if (quote[0] != 0 && (at >= in_text.size() || in_text[at++] != quote[0])) {
        continue;
      }
      if (!nameAt(in_text, at, name)) {
        continue;
      }
      if (quote[1] != 0 && (at >= in_text.size() || in_text[at++] != quote[1])) {
        continue;
      }
      if (at < in_text.size() && in_text[at] == u'.') {
        lengths.push_back(at + 1 - in_at);
      }
    }
  }
  return lengths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static const bool s_platform = Quarn::Support::Platform::InitializePlatform(false);
  FUZZ_CHECK(s_platform);
  FuzzTest::InputReader input(in_data, in_size);
  const unsigned count = input.take<uint8_t>() % 4;
  std::string rest = input.rest();
  std::vector<quarn_wstring> names;
  while (names.size() < count) {
    const size_t end = rest.find('\n');
    if (end == std::string::npos) {
      break;
    }
    names.push_back(utf8(rest.substr(0, end)));
    rest.erase(0, end + 1);
  }
  const quarn_wstring sql = utf8(rest);
  const quarn_wstring pattern = DSCatalogStripUtil::GenerateCatalogPatterns(names, nullptr);
  FUZZ_CHECK(names.empty() == pattern.IsEmpty());
  const std::u16string text = units(sql);
  const std::u16string spaced =
      units(DSCatalogStripUtil::StripCatalog(sql, quarn_wstring(""), nullptr));
  const std::u16string stripped = units(DSCatalogStripUtil::StripCatalog(sql, pattern, nullptr));

  // The blanks the stripper put in front of segments.
  std::vector<bool> inserted(spaced.size() + 1, false);
  size_t t = 0;
  for (size_t s = 0; s < spaced.size(); ++s) {
    if (t < text.size() && spaced[s] == text[t]) {
      ++t;
    } else {
      FUZZ_CHECK(spaced[s] == u' ');
      inserted[s] = true;
    }
  }
  FUZZ_CHECK(t == text.size());

  // What stripping with names removed: whole qualifiers, each at such a blank. Which one was
  // removed where depends on where the segments end, which is not known here: some way of
  // walking both texts must explain every difference.
  std::unordered_set<uint64_t> seen;
  std::vector<std::pair<size_t, size_t>> pending = {{0, 0}};
  bool explained = false;
  while (!pending.empty() && !explained) {
    const size_t s = pending.back().first;
    const size_t o = pending.back().second;
    pending.pop_back();
    if (!seen.insert(static_cast<uint64_t>(s) * (stripped.size() + 1) + o).second) {
      continue;
    }
    if (s == spaced.size()) {
      explained = o == stripped.size();
      continue;
    }
    if (o < stripped.size() && spaced[s] == stripped[o]) {
      pending.emplace_back(s + 1, o + 1);
    }
    if (inserted[s]) {
      for (const size_t length : qualifiersAt(spaced, s, names)) {
        pending.emplace_back(s + length, o);
      }
    }
  }
  FUZZ_CHECK(explained);
  return 0;
}
