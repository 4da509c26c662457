// The driver layer's connection and result set on the in-process test server, for the text the
// driver reads as numbers: the application's CustomServerVersion, read when the connection is
// made, and a value of a character column in a batch after the one that gave its column a
// number type, read as that type (the server sending a column's values as text in one batch).
// The input is a byte choosing the column's type, a byte giving the length of the version, the
// version, and the value's bytes. The version's numbers are the ones the text holds; the value
// reads as a number of the column's type or fails with a driver error.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

#include "API/OrvanClient.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/DSIStatement.h"
#include "DSI/IColumn.h"
#include "DSI/IConnection.h"
#include "DSI/IDataEngine.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "DSI/SharedSingletonManager.h"
#include "DSII/Settings.h"
#include "DataEngine/DRResultSet.h"
#include "FuzzCheck.h"
#include "RecordingWarningListener.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "TempDirectory.h"
#include "testserver/TestServer.h"

using namespace Quarn;
namespace ts = Raziv::TestServer;

namespace {

// One row of every number type the server has; the input picks the column the first batch
// gives.
const char TABLE[] =
    "CREATE TABLE k(ti TINYINT, si SMALLINT, i INT, b BIGINT, d DECIMAL(10,3), "
    "w DECIMAL(38,6), r REAL, x DOUBLE);"
    "INSERT INTO k VALUES (1, 2, 3, 4, 5.5, 6.25, 7.5, 8.75);";
const char* const COLUMNS[] = {"ti", "si", "i", "b", "d", "w", "r", "x"};
const char QUERY[] = "a number column, then text";

class Statement : public DSI::DSIStatement {
 public:
  explicit Statement(DSI::IConnection* in_connection) : DSIStatement(in_connection) {}
  Support::AutoPtr<DSI::IDataEngine> CreateDataEngine() override {
    return Support::AutoPtr<DSI::IDataEngine>();
  }
};

// The driver's objects a result set lives in, made once: its settings file points its logs
// and message files where the program gives them.
struct Driver {
  explicit Driver(const QuarnTest::TempDirectory& in_directory) {
    std::ofstream(in_directory / "quarn.korvathen.ini")
        << "[Driver]\nLogPath=" << in_directory.Path()
        << "\nErrorMessagesPath=" QUARN_MESSAGES_DIR "\n";
    ::setenv("QUARNRAZIVINI", (in_directory / "quarn.korvathen.ini").c_str(), 1);
    ::unsetenv("QUARNINI");
    DSI::SharedSingletonManager::Initialize(false);
    environment = DSI::DSIDriverSingleton::GetDSIDriver()->CreateEnvironment();
    connection = environment->CreateConnection();
    statement.reset(new Statement(connection.Get()));
    statement->RegisterWarningListener(&warnings);
  }

  Support::AutoPtr<DSI::IEnvironment> environment;
  Support::AutoPtr<DSI::IConnection> connection;
  std::unique_ptr<Statement> statement;
  QuarnTest::RecordingWarningListener warnings;
};

Driver& driver() {
  // The folder goes at exit; the driver's objects stay, as the driver's own singletons do.
  static const QuarnTest::TempDirectory s_directory;
  static Driver* const s_driver = new Driver(s_directory);
  return *s_driver;
}

std::string hex(const std::string& in_bytes) {
  static const char DIGITS[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : in_bytes) {
    text += DIGITS[(static_cast<unsigned char>(c) >> 4) & 15];
    text += DIGITS[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

// The numbers a version text holds, as far as it holds them: a major number before the first
// ".", then a minor one before the second; each at most ten digits within 32 bits.
bool readVersionNumber(const std::string& in_text, uint32_t& out_number) {
  if (in_text.empty() || in_text.size() > 10 ||
      in_text.find_first_not_of("0123456789") != std::string::npos ||
      std::strtoull(in_text.c_str(), nullptr, 10) > 0xFFFFFFFFull) {
    return false;
  }
  out_number = static_cast<uint32_t>(std::strtoull(in_text.c_str(), nullptr, 10));
  return true;
}

void expectVersion(const std::string& in_text, const Orvan::OrvanClient& in_client) {
  if (in_text.empty()) {
    return;  // the server's own version
  }
  uint32_t major = 0;
  uint32_t minor = 0;
  const std::string::size_type first = in_text.find('.');
  if (first != std::string::npos && readVersionNumber(in_text.substr(0, first), major)) {
    const std::string::size_type second = in_text.find('.', first + 1);
    if (second != std::string::npos) {
      readVersionNumber(in_text.substr(first + 1, second - first - 1), minor);
    }
  }
  FUZZ_CHECK(in_client.GetServerMajorVersion() == major);
  FUZZ_CHECK(in_client.GetServerMinorVersion() == minor);
}

void readEveryRow(Orvan::OrvanClient& io_client, Orvan::Settings& io_settings) {
  Driver& objects = driver();
  std::atomic<bool> isCanceled{false};
  Orvan::DRResultSet resultSet(objects.statement.get(), &io_client, &io_settings,
                               Support::quarn_wstring(QUERY), true, isCanceled, nullptr, false,
                               Orvan::DR_STMT_QUERY);
  resultSet.Execute();
  Support::AutoPtr<Support::SqlData> value =
      objects.connection->GetSqlDataFactory()->CreateNewSqlData(
          resultSet.GetSelectColumns()->GetColumn(0)->GetMetadata());
  while (resultSet.Move(DSI::DSI_DIR_NEXT, 0)) {
    try {
      resultSet.RetrieveData(0, value.Get(), 0, -1);
    } catch (const Support::ErrorException& error) {
      // A text that is no number of the column's type, or none it holds.
      const std::string key = error.GetMessageKeyOrText().GetAsUTF8();
      FUZZ_CHECK(key == "DRConvertedValueNotANumber" || key == "DRConvertedValueOutOfRange");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  Driver& objects = driver();
  objects.warnings.m_posts.clear();
  FuzzTest::InputReader input(in_data, in_size);
  const char* const column = COLUMNS[input.take<uint8_t>() % (sizeof(COLUMNS) / sizeof(*COLUMNS))];
  const uint8_t declared = input.take<uint8_t>();
  const size_t versionLength = std::min<size_t>(declared, input.size());
  const std::string version(reinterpret_cast<const char*>(input.data()), versionLength);
  input = FuzzTest::InputReader(input.data() + versionLength, input.size() - versionLength);

  // The server of this input alone: its threads end with it, before the leak check looks.
  ts::TestServer server;
  server.setRecording(false);
  server.setDataScript(TABLE);
  server.setQueryScript(QUERY, ts::QueryScript()
                                   .batches(std::string("SELECT ") + column + " AS c FROM k")
                                   .batches("SELECT CAST(X'" + hex(input.rest()) + "' AS TEXT) AS c")
                                   .completed());
  server.start();
  Orvan::Settings settings;
  settings.m_hostName = "127.0.0.1";
  settings.m_portText = std::to_string(server.port());
  settings.m_authenticationType = Support::quarn_wstring("No Authentication");
  settings.m_enableRazivClientLog = false;
  // Generous for a loaded machine: the connect is not what is tested.
  settings.m_handshakeTimeout = 60;
  settings.m_customServerVersion = version;
  Orvan::OrvanClient client(nullptr, settings);
  expectVersion(version, client);
  readEveryRow(client, settings);
  return 0;
}
