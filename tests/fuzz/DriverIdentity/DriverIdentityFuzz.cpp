// The driver-identity file beside the library, read as the driver reads it at start-up. The
// first byte says whether the rest is the file itself (damaged or foreign ciphertext) or a
// document that is encrypted here with the driver's key first. No file may crash the reader;
// a value it gives is trimmed, and a second reader of the same file gives the same values.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <unicode/uchar.h>

#include "DriverIDWriter.h"
#include "DriverSupport/DriverID.h"
#include "FuzzCheck.h"
#include "Support/Platform.h"

using Quarn::DriverSupport::DriverID;
using Quarn::Support::quarn_wstring;

namespace {

// One file for the whole run, removed at its end.
class IdentityFile {
 public:
  IdentityFile() {
    char pattern[] = "/tmp/identity-fuzz-XXXXXX";
    const int descriptor = mkstemp(pattern);
    FUZZ_CHECK(descriptor >= 0);
    close(descriptor);
    m_path = pattern;
  }
  ~IdentityFile() { unlink(m_path.c_str()); }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

quarn_wstring utf8(const std::string& in_text) {
  return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.data()),
                       static_cast<int>(in_text.size()), Quarn::Support::ENC_UTF8);
}

bool isTrimmed(const quarn_wstring& in_value) {
  const int length = in_value.GetLength();
  if (length == 0) {
    return true;
  }
  return !u_isWhitespace(in_value.Char32At(0)) &&
         !u_isWhitespace(in_value.CodeUnitAt(length - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static const bool s_platform = Quarn::Support::Platform::InitializePlatform(false);
  FUZZ_CHECK(s_platform);
  static IdentityFile s_file;
  FuzzTest::InputReader input(in_data, in_size);
  const bool encrypt = (input.take<uint8_t>() & 1) == 0;
  const std::string rest = input.rest();
  QuarnTest::WriteFile(s_file.path(), encrypt ? QuarnTest::EncryptDriverID(rest) : rest);

  const quarn_wstring path(s_file.path().c_str());
  DriverID first(path);
  DriverID second(path);
  // The keys the driver asks for, and a few short names a fuzzed document may well use.
  static const char* const KEYS[] = {"vendor-name", "driver-name", "version-number",
                                     "access-mode", "a", "b", "k"};
  for (const char* key : KEYS) {
    const quarn_wstring& value = DriverID::GetDriverIDValue(path, utf8(key), &first);
    FUZZ_CHECK(isTrimmed(value));
    const quarn_wstring& again = DriverID::GetDriverIDValue(path, utf8(key), &second);
    FUZZ_CHECK(value.IsNull() == again.IsNull() && value.IsEqual(again));
  }
  return 0;
}
