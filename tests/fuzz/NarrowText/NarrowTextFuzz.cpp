// Narrow text in the legacy sets that the C library converts (EUC-JP, Big5-HKSCS, GB18030,
// TIS-620), both ways, whole and in pieces, with the C library's iconv as the oracle. The first
// byte picks the set and the direction, the second the sizes of the pieces and targets; the
// rest is UTF-16LE text or the set's bytes.
//
// Text to bytes: the bytes are what the C library reads back as the text, but for characters
// it has no such bytes for, which become '?' (and only those); their count is the measured
// length; a short buffer holds the whole value cut at a character; the stream in pieces writes
// the whole value. Bytes to text: the stream in pieces reads what one call reads, and bytes the
// C library reads whole read as it reads them.
#include <iconv.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/WideStreamConverter.h"
#include "Support/WideStringConverter.h"
#include "Support/quarn_wstring.h"

using namespace Quarn::Support;

namespace {

const std::size_t NO_ICONV_RESULT = static_cast<std::size_t>(-1);

struct Set {
  const char* m_locale;
  const char* m_name;  // the C library's
  EncodingType m_encoding;
};

// The sets, numbered as the driver numbers them under each locale; a locale that is missing
// leaves its set out.
std::vector<Set> FindSets() {
#ifdef QUARN_NARROW_LOCPATH
  setenv("LOCPATH", QUARN_NARROW_LOCPATH, 1);
#endif
  const Set candidates[] = {{"ja_JP.EUC-JP", "EUC-JP", ENC_INVALID},
                            {"zh_HK.BIG5-HKSCS", "BIG5-HKSCS", ENC_INVALID},
                            {"zh_CN.GB18030", "GB18030", ENC_INVALID},
                            {"th_TH.TIS-620", "TIS-620", ENC_INVALID}};
  std::vector<Set> sets;
  for (Set set : candidates) {
    if (nullptr == std::setlocale(LC_CTYPE, set.m_locale)) {
      continue;
    }
    set.m_encoding = ICUUtils::GetDefaultAnsiEncoding();
    if (ENC_UTF8 != set.m_encoding) {
      sets.push_back(set);
    }
  }
  std::setlocale(LC_CTYPE, "C");
  // TIS-620 by its setting's name, whether or not its locale is there.
  sets.push_back({"", "TIS-620", ICUUtils::GetEncodingEnum("TIS-620")});
  return sets;
}

// The C library's conversion of in_bytes, flushed; false when it refuses them.
bool Iconv(const char* in_to, const char* in_from, const std::string& in_bytes,
           std::string& out_bytes) {
  iconv_t conversion = iconv_open(in_to, in_from);
  FUZZ_CHECK(reinterpret_cast<iconv_t>(-1) != conversion);
  std::string source = in_bytes;
  std::vector<char> target(source.size() * 4 + 16);
  char* in = &source[0];
  std::size_t inLeft = source.size();
  char* out = target.data();
  std::size_t outLeft = target.size();
  const bool done = (NO_ICONV_RESULT != iconv(conversion, &in, &inLeft, &out, &outLeft)) &&
                    (0 == inLeft) &&
                    (NO_ICONV_RESULT != iconv(conversion, nullptr, nullptr, &out, &outLeft));
  iconv_close(conversion);
  out_bytes.assign(target.data(), out);
  return done;
}

std::u16string Units(const std::string& in_utf16) {
  return std::u16string(reinterpret_cast<const char16_t*>(in_utf16.data()), in_utf16.size() / 2);
}

std::string Utf16(const std::u16string& in_units) {
  return std::string(reinterpret_cast<const char*>(in_units.data()), in_units.size() * 2);
}

// The text's characters, a surrogate pair as one and a lone surrogate as itself.
std::vector<std::u16string> Characters(const std::u16string& in_units) {
  std::vector<std::u16string> characters;
  for (std::size_t i = 0; i < in_units.size();) {
    const bool pair = (i + 1 < in_units.size()) && (in_units[i] >= 0xD800) &&
                      (in_units[i] <= 0xDBFF) && (in_units[i + 1] >= 0xDC00) &&
                      (in_units[i + 1] <= 0xDFFF);
    characters.push_back(in_units.substr(i, pair ? 2 : 1));
    i += pair ? 2 : 1;
  }
  return characters;
}

// Whether the C library has bytes for the character alone that it reads back as it.
bool RoundTrips(const Set& in_set, const std::u16string& in_character) {
  std::string bytes;
  std::string back;
  return Iconv(in_set.m_name, "UTF-16LE", Utf16(in_character), bytes) &&
         Iconv("UTF-16LE", in_set.m_name, bytes, back) && (Units(back) == in_character);
}

// Drives the stream converter as the data transfer does: the source in pieces of in_piece
// bytes (the last one flushed), targets of in_target bytes with a terminator.
std::string Stream(EncodingType in_from, EncodingType in_to, const std::string& in_source,
                   std::size_t in_piece, std::size_t in_target) {
  WideStreamConverter converter(in_from, in_to, true);
  converter.ReInitialize();
  std::string out;
  std::vector<unsigned char> target(in_target);
  converter.SetTarget(target.data(), static_cast<long long>(in_target));
  std::size_t steps = 0;
  for (std::size_t start = 0; start < in_source.size() || 0 == start; start += in_piece) {
    const std::size_t length = std::min(in_piece, in_source.size() - start);
    const bool last = (start + length >= in_source.size());
    converter.SetSource(reinterpret_cast<const unsigned char*>(in_source.data()) + start,
                        static_cast<long long>(length));
    for (;;) {
      FUZZ_CHECK(++steps < 100000);
      const int count = converter.Convert(last);
      if (count < 0) {
        break;
      }
      out.append(reinterpret_cast<const char*>(target.data()), static_cast<std::size_t>(count));
      converter.SetTarget(target.data(), static_cast<long long>(in_target));
      if (!converter.HasTargetDataLeft()) {
        break;
      }
    }
    if (last) {
      break;
    }
  }
  return out;
}

void TextToBytes(const Set& in_set, const std::string& in_utf16, std::size_t in_piece,
                 std::size_t in_target) {
  const std::u16string units = Units(in_utf16);
  WideStringConverter converter;
  const int bound = converter.GetUpperBoundLengthAsEncoding(units.data(),
                                                            static_cast<unsigned>(units.size()),
                                                            in_set.m_encoding);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(bound) + 1);
  bool truncated = true;
  const int written =
      converter.ConvertFromWString(units.data(), static_cast<unsigned>(units.size()),
                                   buffer.data(), bound, in_set.m_encoding, truncated);
  FUZZ_CHECK(!truncated);
  const std::string whole(reinterpret_cast<const char*>(buffer.data()),
                          static_cast<std::size_t>(written));
  FUZZ_CHECK(written == converter.GetLengthAsEncoding(units.data(),
                                                      static_cast<unsigned>(units.size()),
                                                      in_set.m_encoding));

  // Read back: each character, or '?' for one the set has no bytes for.
  std::string read;
  FUZZ_CHECK(Iconv("UTF-16LE", in_set.m_name, whole, read));
  const std::vector<std::u16string> characters = Characters(units);
  const std::vector<std::u16string> readCharacters = Characters(Units(read));
  FUZZ_CHECK(characters.size() == readCharacters.size());
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (characters[i] != readCharacters[i]) {
      FUZZ_CHECK(u"?" == readCharacters[i]);
      FUZZ_CHECK(!RoundTrips(in_set, characters[i]));
    }
  }

  // A short buffer: the whole value cut at a character.
  const int room = static_cast<int>(in_target % (whole.size() + 1));
  const int kept = converter.ConvertFromWString(units.data(), static_cast<unsigned>(units.size()),
                                                buffer.data(), room, in_set.m_encoding,
                                                truncated);
  const std::string prefix(reinterpret_cast<const char*>(buffer.data()),
                           static_cast<std::size_t>(kept));
  FUZZ_CHECK(0 == whole.compare(0, prefix.size(), prefix));
  FUZZ_CHECK(truncated == (prefix.size() < whole.size()));
  std::string ignored;
  FUZZ_CHECK(Iconv("UTF-16LE", in_set.m_name, prefix, ignored));

  // In pieces: the whole value. The stream reads its UTF-16 source as ICU does, a lone
  // surrogate as U+FFFD, so it is compared with the whole value of such text.
  std::u16string valid;
  for (const std::u16string& character : characters) {
    const bool lone = (1 == character.size()) && (character[0] >= 0xD800) &&
                      (character[0] <= 0xDFFF);
    valid += lone ? std::u16string(1, u'\uFFFD') : character;
  }
  const int validBound = converter.GetUpperBoundLengthAsEncoding(
      valid.data(), static_cast<unsigned>(valid.size()), in_set.m_encoding);
  std::vector<unsigned char> validBuffer(static_cast<std::size_t>(validBound) + 1);
  const int validLength = converter.ConvertFromWString(
      valid.data(), static_cast<unsigned>(valid.size()), validBuffer.data(), validBound,
      in_set.m_encoding, truncated);
  FUZZ_CHECK(!truncated);
  const std::string validWhole(reinterpret_cast<const char*>(validBuffer.data()),
                               static_cast<std::size_t>(validLength));
  FUZZ_CHECK(validWhole == Stream(ENC_UTF16_LE, in_set.m_encoding, Utf16(valid), in_piece * 2,
                                  std::max<std::size_t>(in_target, 3)));
}

void BytesToText(const Set& in_set, const std::string& in_bytes, std::size_t in_piece,
                 std::size_t in_target) {
  WideStringConverter converter;
  quarn_wstring text;
  converter.ConvertToWString(reinterpret_cast<const unsigned char*>(in_bytes.data()),
                             static_cast<int>(in_bytes.size()), in_set.m_encoding, text);
  const std::string whole(reinterpret_cast<const char*>(text.GetConstBuffer()),
                          static_cast<std::size_t>(text.GetLength()) * 2);
  std::string read;
  if (Iconv("UTF-16LE", in_set.m_name, in_bytes, read)) {
    FUZZ_CHECK(read == whole);
  }
  FUZZ_CHECK(whole == Stream(in_set.m_encoding, ENC_UTF16_LE, in_bytes, in_piece,
                             std::max<std::size_t>(in_target, 4) & ~std::size_t(1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static const std::vector<Set> s_sets = FindSets();
  FuzzTest::InputReader input(in_data, in_size);
  const uint8_t choice = input.take<uint8_t>();
  const uint8_t sizes = input.take<uint8_t>();
  const Set& set = s_sets[(choice >> 1) % s_sets.size()];
  // Pieces of 1 to 16 source units or bytes, targets of 1 to 16 bytes.
  const std::size_t piece = 1 + (sizes & 0x0F);
  const std::size_t target = 1 + (sizes >> 4);
  std::string rest = input.rest();
  if (0 == (choice & 1)) {
    rest.resize(rest.size() & ~std::size_t(1));
    TextToBytes(set, rest, piece, target);
  } else {
    BytesToText(set, rest, piece, target);
  }
  return 0;
}
