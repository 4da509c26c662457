// The driver layer's readers of text that need no connection, chosen by the input's first
// byte; the rest is the text.
//   0  a type name of the server's (a prepared statement's column, a catalog column): no SQL
//      type or one the driver maps a name to
//   1  a failure's text from the client, with the status the second byte chooses: whether the
//      connection is gone, which only a failure naming a client message id can say
//   2  the application's AdvancedProperties: entries trimmed, keys without "=" and values
//      without ";", the split into server-side settings and the refusal of the driver's own
//      keys; entries written back as the syntax has them read as the same entries
//   3  the application's ZKQuorum and ZKClusterID, separated by the first NUL: why ZooKeeper
//      cannot be asked with them, and the client's connect string made of them
#include <algorithm>
#include <set>
#include <string>

#include "API/OrvanClient.h"
#include "DSII/AdvancedProperties.h"
#include "DSII/Settings.h"
#include "DataEngine/DRResultSet.h"
#include "FuzzCheck.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Platform.h"

using namespace Quarn;

namespace {

void readTypeName(const std::string& in_text) {
  static const std::set<std::int16_t> s_mapped = [] {
    std::set<std::int16_t> types = {0};
    for (const auto& entry : Orvan::Get_SQL_TYPE_MAP()) {
      types.insert(entry.second);
    }
    return types;
  }();
  FUZZ_CHECK(s_mapped.count(Orvan::DRResultSet::MapStringToSQLType(in_text)) == 1);
}

void readFailureText(Raziv::status_t in_status, const std::string& in_text) {
  const bool isGone = Orvan::DRConnectionStateUtils::ParseConnectionState(in_status, in_text);
  FUZZ_CHECK(!isGone || (in_status != Raziv::QRY_SUCCESS && in_status != Raziv::QRY_CANCELED &&
                         in_text.find("[300") != std::string::npos));
}

bool isTrimmed(const std::string& in_text) {
  // Not strchr: it finds a NUL, which is text here, in any string.
  const std::string BLANKS = " \t\n\v\f\r";
  return in_text.empty() || (BLANKS.find(in_text.front()) == std::string::npos &&
                             BLANKS.find(in_text.back()) == std::string::npos);
}

void readAdvancedProperties(const std::string& in_text) {
  const DriverSupport::DSSettingsMap entries = Orvan::ParseKeyValuesFromAdvancedProperties(in_text);
  std::string written;
  bool isWritable = true;
  for (const auto& entry : entries) {
    const std::string key = entry.first.GetAsUTF8();
    const std::string value = entry.second.GetStringValue();
    FUZZ_CHECK(key.find('=') == std::string::npos && value.find(';') == std::string::npos);
    FUZZ_CHECK(isTrimmed(key) && isTrimmed(value));
    // A key holding ";" reads as the end of the entry before it once written back.
    isWritable = isWritable && key.find(';') == std::string::npos;
    written += key + "=" + value + ";";
  }
  if (isWritable) {
    const DriverSupport::DSSettingsMap again = Orvan::ParseKeyValuesFromAdvancedProperties(written);
    FUZZ_CHECK(again.size() == entries.size());
    for (const auto& entry : entries) {
      const auto found = again.find(entry.first);
      FUZZ_CHECK(found != again.end() &&
                 found->second.GetStringValue() == entry.second.GetStringValue());
    }
  }
  Orvan::Settings settings;
  Orvan::ExtractServerSideSettings(entries, settings);
  FUZZ_CHECK(settings.m_serverSideSettings.size() <= entries.size());
  try {
    Orvan::RefuseEntriesOfDriverKeys(entries);
  } catch (const Support::ErrorException& error) {
    FUZZ_CHECK(error.GetMessageKeyOrText().GetAsUTF8() == "DRAdvancedPropertyReserved");
  }
}

void readZooKeeperKeys(const std::string& in_text) {
  const std::string::size_type nul = in_text.find('\0');
  Orvan::Settings settings;
  settings.m_isZooKeeper = true;
  settings.m_zookeeperQuorum = in_text.substr(0, nul);
  settings.m_zookeeperClusterId = nul == std::string::npos ? "" : in_text.substr(nul + 1);
  const std::string fault = Orvan::OrvanClient::ZooKeeperAddressFault(settings);
  const std::string path = Orvan::OrvanClient::ZooKeeperPath(settings);
  const std::string connect = Orvan::OrvanClient::MakeConnectString(settings);
  FUZZ_CHECK(connect.compare(0, 3, "zk=") == 0);
  FUZZ_CHECK(connect.size() >= path.size() &&
             connect.compare(connect.size() - path.size(), path.size(), path) == 0);
  // The error names what the application wrote.
  FUZZ_CHECK(fault.empty() || fault.find(settings.m_zookeeperQuorum) != std::string::npos ||
             fault.find(path) != std::string::npos);
  static_cast<void>(Orvan::OrvanClient::DescribeConnection(settings));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static const bool s_platform = Support::Platform::InitializePlatform(false);
  FUZZ_CHECK(s_platform);
  FuzzTest::InputReader input(in_data, in_size);
  const uint8_t road = input.take<uint8_t>();
  switch (road % 4) {
    case 0:
      readTypeName(input.rest());
      break;
    case 1: {
      const uint8_t status = input.take<uint8_t>();
      readFailureText(static_cast<Raziv::status_t>(status % (Raziv::QRY_CLIENT_OUTOFMEM + 1)),
                      input.rest());
      break;
    }
    case 2:
      readAdvancedProperties(input.rest());
      break;
    default:
      readZooKeeperKeys(input.rest());
      break;
  }
  return 0;
}
