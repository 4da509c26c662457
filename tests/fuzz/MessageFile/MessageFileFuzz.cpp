// The XML message-file reader over a file of fuzzed bytes. A file it reads to its end must
// answer a later lookup of each message it held with the same text (the reader stops early and
// resumes), and a file it refuses is refused again by the next lookup, which reads it anew.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "DSI/DSIDriverSingleton.h"
#include "DSI/DSIXmlMessageReader.h"
#include "FakeDriverBase.h"
#include "FuzzCheck.h"
#include "Support/QuarnSettingReader.h"
#include "Support/SharedPtr.h"

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

// The driver whose location holds the messages: a private directory for the whole run.
class MessageDirectoryDriver : public QuarnTest::FakeDriverBase {
 public:
  MessageDirectoryDriver() {
    char pattern[] = "/tmp/message-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    FUZZ_CHECK(made != nullptr);
    m_path = made;
    mkdir((m_path + "/en-US").c_str(), 0700);
    m_location = quarn_wstring(m_path + "/");
    // No settings file: the messages directory is the driver's location.
    setenv("QUARN_MESSAGE_FUZZ_INI", "/nonexistent/message-fuzz.ini", 1);
    QuarnSettingReader::Finalize();
    QuarnSettingReader::InitializeInstance(quarn_wstring("message-fuzz.ini"),
                                           quarn_wstring("QUARN_MESSAGE_FUZZ_INI"),
                                           quarn_wstring("Driver"));
    DSIDriverSingleton::SetDSIDriver(this);
  }
  ~MessageDirectoryDriver() override {
    DSIDriverSingleton::SetDSIDriver(nullptr);
    unlink(filePath().c_str());
    rmdir((m_path + "/en-US").c_str());
    rmdir(m_path.c_str());
  }
  ILogger* GetDriverLog() override { return nullptr; }
  const quarn_wstring& GetDriverLocation() override { return m_location; }
  SharedPtr<IMessageSource> GetMessageSource() override { return SharedPtr<IMessageSource>(); }

  std::string filePath() const { return m_path + "/en-US/Fuzz.xml"; }

 private:
  std::string m_path;
  quarn_wstring m_location;
};

// Looks in_key up through in_reader; false when the file failed to parse.
bool lookUp(DSIXmlMessageReader& io_reader, const quarn_wstring& in_key, int32_t in_component,
            LocaleMessageMap& io_messages, bool& out_found) {
  try {
    return io_reader.GetErrorMessage(in_key, in_component, nullptr, io_messages, out_found);
  } catch (const std::runtime_error& first) {
    bool found = true;
    // The file is read anew, and refused again for the same reason.
    const std::string reason = first.what();
    try {
      io_reader.GetErrorMessage(in_key, in_component, nullptr, io_messages, found);
      FUZZ_CHECK(false);
    } catch (const std::runtime_error& second) {
      FUZZ_CHECK(reason == second.what());
    }
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static MessageDirectoryDriver s_driver;
  {
    std::ofstream file(s_driver.filePath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(in_data), static_cast<std::streamsize>(in_size));
  }

  LocaleMessageMap all;
  DSIXmlMessageReader whole(quarn_wstring("Fuzz"), "en-US");
  bool found = true;
  if (!lookUp(whole, quarn_wstring("\x01 no such key"), 3, all, found)) {
    return 0;
  }
  FUZZ_CHECK(!found);

  // A few of the messages, each through a fresh reader that stops at it.
  int checked = 0;
  for (const auto& component : all["en-US"]) {
    for (const auto& message : component.second) {
      if (++checked > 3) {
        return 0;
      }
      LocaleMessageMap some;
      DSIXmlMessageReader lazy(quarn_wstring("Fuzz"), "en-US");
      found = false;
      FUZZ_CHECK(lookUp(lazy, message.first, component.first, some, found));
      FUZZ_CHECK(found);
      const CachedMessage& again = some["en-US"][component.first][message.first];
      FUZZ_CHECK(again.first == message.second.first && again.second == message.second.second);
    }
  }
  return 0;
}
