// The application's ODBC connection string, parsed as a connect call parses it. A string that
// parses must give the same settings, and the same choice of DRIVER or DSN, when it is rebuilt
// two ways: from the values as written (the completed string the driver hands back) and from
// the plain values each quoted by FormatAttrValue.
#include <string>

#include "FuzzCheck.h"
#include "Support/ConnectionSettingParser.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/Platform.h"

using namespace Quarn::Support;

namespace {

// Parses in_text; false when it is refused.
bool parse(const quarn_wstring& in_text, DSIConnSettingRequestMap& out_settings,
           DSIConnSettingRequestMap& out_asWritten, bool& out_isDriver) {
  try {
    out_isDriver =
        ConnectionSettingParser::ParseConnectionString(in_text, out_settings, out_asWritten);
    return true;
  } catch (const SupportException&) {
    return false;
  }
}

bool sameSettings(const DSIConnSettingRequestMap& in_left,
                  const DSIConnSettingRequestMap& in_right) {
  if (in_left.size() != in_right.size()) {
    return false;
  }
  auto right = in_right.begin();
  for (const auto& entry : in_left) {
    // Keys are compared as written: the rebuilt string repeats them unchanged.
    if (!entry.first.IsEqual(right->first) ||
        !entry.second.GetWStringValue().IsEqual(right->second.GetWStringValue())) {
      return false;
    }
    ++right;
  }
  return true;
}

void checkRebuilt(const quarn_wstring& in_rebuilt, const DSIConnSettingRequestMap& in_settings,
                  bool in_isDriver) {
  DSIConnSettingRequestMap settings;
  DSIConnSettingRequestMap asWritten;
  bool isDriver = false;
  FUZZ_CHECK(parse(in_rebuilt, settings, asWritten, isDriver));
  FUZZ_CHECK(sameSettings(settings, in_settings));
  FUZZ_CHECK(isDriver == in_isDriver);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static const bool s_platform = Platform::InitializePlatform(false);
  FUZZ_CHECK(s_platform);
  // The driver manager hands the string over as text; invalid UTF-8 is the parser's to meet.
  const quarn_wstring text(in_data, static_cast<int>(in_size), ENC_UTF8);
  DSIConnSettingRequestMap settings;
  DSIConnSettingRequestMap asWritten;
  bool isDriver = false;
  if (!parse(text, settings, asWritten, isDriver)) {
    return 0;
  }
  FUZZ_CHECK(settings.size() == asWritten.size());
  for (const auto& entry : settings) {
    FUZZ_CHECK(!entry.first.IsEmpty());
  }

  checkRebuilt(ConnectionSettingParser::BuildConnectionString(asWritten, isDriver), settings,
               isDriver);

  // The same settings with each value quoted as the driver quotes the values it adds; the
  // DRIVER or DSN key goes first so that the choice between them stays.
  DSIConnSettingRequestMap quoted;
  for (const auto& entry : settings) {
    quoted.emplace(entry.first,
                   Variant(ConnectionSettingParser::FormatAttrValue(
                       entry.second.GetWStringValue())));
  }
  checkRebuilt(ConnectionSettingParser::BuildConnectionString(quoted, isDriver), settings,
               isDriver);
  return 0;
}
