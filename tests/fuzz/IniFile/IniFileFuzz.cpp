// The ini-file reader over a file of fuzzed bytes. When the whole file reads, reading one of
// its sections alone gives that section's entries, with keys folded or kept as asked.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "FuzzCheck.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IniFileConfigurationReader.h"

using namespace Quarn::Support;

namespace {

class PrivateDirectory {
 public:
  PrivateDirectory() {
    char pattern[] = "/tmp/ini-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    FUZZ_CHECK(made != nullptr);
    m_path = made;
  }
  ~PrivateDirectory() {
    unlink((m_path + "/fuzz.ini").c_str());
    rmdir(m_path.c_str());
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

bool sameEntries(const ConfigurationSectionMap& in_left, const ConfigurationSectionMap& in_right) {
  if (in_left.size() != in_right.size()) {
    return false;
  }
  auto right = in_right.begin();
  for (const auto& entry : in_left) {
    if (!(entry.first == right->first) ||
        entry.second.GetStringValue() != right->second.GetStringValue()) {
      return false;
    }
    ++right;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static PrivateDirectory s_directory;
  {
    std::ofstream file(s_directory.path() + "/fuzz.ini", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(in_data), static_cast<std::streamsize>(in_size));
  }
  const quarn_wstring directory(s_directory.path());
  const quarn_wstring name("fuzz.ini");
  // The last byte chooses whether keys keep their case, so both ways get exercised.
  const bool keepKeyCase = in_size != 0 && (in_data[in_size - 1] & 1) != 0;

  IniFileConfigurationReader reader(keepKeyCase);
  ConfigurationFileMap whole;
  try {
    FUZZ_CHECK(reader.LoadConfiguration(whole, directory, name, nullptr));
  } catch (const ErrorException&) {
    return 0;  // a malformed line
  }

  int checked = 0;
  for (const auto& section : whole) {
    // The unnamed section of the whole file also takes the entries of a "[]" header, which
    // the reader of the entries before the first header does not.
    if (section.first.IsEmpty()) {
      continue;
    }
    if (++checked > 3) {
      break;
    }
    ConfigurationSectionMap alone;
    FUZZ_CHECK(reader.LoadConfiguration(alone, directory, name, &section.first));
    FUZZ_CHECK(sameEntries(alone, section.second));
  }
  return 0;
}
