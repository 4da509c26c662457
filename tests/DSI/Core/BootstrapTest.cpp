// The counted start-up and tear-down of the process-wide objects. Each test runs in its own
// process, so each starts from an uninitialised process.
#include "DSICoreTestSupport.h"
#include "DSI/DSIDriverFactory.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/DSILogger.h"
#include "DSI/SharedSingletonManager.h"
#include "DSI/UtilityFactory.h"
#include "Support/DMCharacteristics.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/Platform.h"
#include "Support/Security/QuarnSecurity.h"
#include "Support/SingletonWrapperT.h"
#include "Support/ThreadPool.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"

#include <unicode/uclean.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace Quarn::DSI;
using namespace Quarn::Support;
using DSICoreTest::TempDir;
using DSICoreTest::TestDriver;
using DSICoreTest::UseSettings;

namespace {

// What was made and deleted, in order.
std::vector<std::string> g_events;

// The driver layer's factory for the current test.
std::function<IDriver*(std::uint64_t&)> g_factory;

template <typename Base>
class Recorded : public Base {
public:
  explicit Recorded(const char* in_name) : m_name(in_name) {
    g_events.push_back(std::string("+") + m_name);
  }
  ~Recorded() override { g_events.push_back(std::string("-") + m_name); }

private:
  const char* m_name;
};

class RecordingUtilityFactory : public UtilityFactory {
public:
  AutoPtr<SqlConverterFactory> CreateSqlConverterFactory() override {
    return AutoPtr<SqlConverterFactory>(new Recorded<SqlConverterFactory>("converters"));
  }
  AutoPtr<SqlDataFactory> CreateSqlDataFactory() override {
    return AutoPtr<SqlDataFactory>(new Recorded<SqlDataFactory>("sqlData"));
  }
  AutoPtr<SqlDataTypeUtilities> CreateSqlDataTypeUtilities() override {
    return AutoPtr<SqlDataTypeUtilities>(new Recorded<SqlDataTypeUtilities>("sqlTypes"));
  }
  AutoPtr<SqlTypeMetadataFactory> CreateSqlTypeMetadataFactory() override {
    return AutoPtr<SqlTypeMetadataFactory>(new Recorded<SqlTypeMetadataFactory>("sqlMetadata"));
  }
  AutoPtr<SqlCDataTypeUtilities> CreateSqlCDataTypeUtilities() override {
    return AutoPtr<SqlCDataTypeUtilities>(new Recorded<SqlCDataTypeUtilities>("cTypes"));
  }
  AutoPtr<SqlCTypeMetadataFactory> CreateSqlCTypeMetadataFactory() override {
    return AutoPtr<SqlCTypeMetadataFactory>(new Recorded<SqlCTypeMetadataFactory>("cMetadata"));
  }
};

class RecordingLogger : public DSILogger {
public:
  explicit RecordingLogger(LogLevel in_level) : DSILogger(in_level, "") {}
  std::vector<std::string> m_lines;
  std::vector<LogLevel> m_levelsSeen;

protected:
  void LogLine(LogLevel in_level, const char*, const char*, const char*, const char* in_format,
               va_list in_args) override {
    char text[256];
    std::vsnprintf(text, sizeof(text), in_format, in_args);
    m_lines.push_back(text);
    m_levelsSeen.push_back(GetLogLevel());
    (void)in_level;
  }
};

class BootDriver : public TestDriver {
public:
  BootDriver() : m_log(LOG_ERROR) { g_events.push_back("+driver"); }
  ~BootDriver() override {
    // A log call through the singleton during destruction must not reach this driver.
    g_events.push_back(DSIDriverSingleton::GetDSIDriver() ? "-driver (registered)" : "-driver");
  }
  AutoPtr<UtilityFactory> CreateUtilityFactory() override {
    return AutoPtr<UtilityFactory>(new RecordingUtilityFactory());
  }
  ILogger* GetDriverLog() override { return &m_log; }
  RecordingLogger m_log;
};

BootDriver* g_lastDriver = nullptr;

// ICU's allocations through functions of the test's own: from the armed count on, every one
// fails until disarmed.
class IcuShortage {
public:
  static void Install() {
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, &Allocate, &Reallocate, &Free, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  }
  // After in_allowed more allocations, none succeeds; -1 lets all succeed.
  static void Arm(long in_allowed) { s_allowed = in_allowed; }

private:
  static bool Refuses() {
    long allowed = s_allowed.load();
    while (0 < allowed && !s_allowed.compare_exchange_weak(allowed, allowed - 1)) {
    }
    return 0 == allowed;
  }
  static void* Allocate(const void*, size_t in_size) {
    return Refuses() ? nullptr : std::malloc(in_size);
  }
  static void* Reallocate(const void*, void* io_block, size_t in_size) {
    return Refuses() ? nullptr : std::realloc(io_block, in_size);
  }
  static void Free(const void*, void* io_block) { std::free(io_block); }

  static std::atomic<long> s_allowed;
};

std::atomic<long> IcuShortage::s_allowed{-1};

// Read only where no sanitizer runs (the shortage case below).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
std::size_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (0 == line.rfind("VmSize:", 0))
      return std::stoul(line.substr(7)) * 1024;
  }
  return 0;
}
#endif

// The driver's own comment pattern, made new for each case so that none comes from the cache.
quarn_wstring CommentPattern(long in_case) {
  return quarn_wstring(
      ("((--)(.)*(\r\n|\n)+(\\s)*)|(/\\*(.)*?\\*/)|x" + std::to_string(in_case)).c_str());
}

IDriver* MakeBootDriver(std::uint64_t& out_instanceId) {
  out_instanceId = 42;
  g_lastDriver = new BootDriver();
  return g_lastDriver;
}

}  // namespace

namespace Quarn {
namespace DSI {

IDriver* DSIDriverFactory(std::uint64_t& out_instanceId) {
  return g_factory(out_instanceId);
}

}  // namespace DSI
}  // namespace Quarn

namespace {

class BootstrapTest : public testing::Test {
protected:
  BootstrapTest() {
    g_events.clear();
    g_factory = MakeBootDriver;
    UseSettings(m_directory, "");
  }

  static bool EverythingIsUp() {
    return SingletonWrapperT<DMCharacteristics>::HasInstance() &&
           SingletonWrapperT<ThreadPool>::HasInstance() &&
           SingletonWrapperT<QuarnSecurity>::HasInstance() &&
           SingletonWrapperT<SqlConverterFactory>::HasInstance() &&
           SingletonWrapperT<SqlDataFactory>::HasInstance() &&
           SingletonWrapperT<SqlDataTypeUtilities>::HasInstance() &&
           SingletonWrapperT<SqlTypeMetadataFactory>::HasInstance() &&
           SingletonWrapperT<SqlCDataTypeUtilities>::HasInstance() &&
           SingletonWrapperT<SqlCTypeMetadataFactory>::HasInstance() &&
           (nullptr != SqlCDataPool::s_poolInstance) &&
           (nullptr != DSIDriverSingleton::GetDSIDriver()) && (nullptr != Platform::GetInstance());
  }

  static bool EverythingIsDown() {
    return !SingletonWrapperT<DMCharacteristics>::HasInstance() &&
           !SingletonWrapperT<ThreadPool>::HasInstance() &&
           !SingletonWrapperT<QuarnSecurity>::HasInstance() &&
           !SingletonWrapperT<SqlConverterFactory>::HasInstance() &&
           !SingletonWrapperT<SqlDataFactory>::HasInstance() &&
           !SingletonWrapperT<SqlDataTypeUtilities>::HasInstance() &&
           !SingletonWrapperT<SqlTypeMetadataFactory>::HasInstance() &&
           !SingletonWrapperT<SqlCDataTypeUtilities>::HasInstance() &&
           !SingletonWrapperT<SqlCTypeMetadataFactory>::HasInstance() &&
           (nullptr == SqlCDataPool::s_poolInstance) &&
           (nullptr == DSIDriverSingleton::GetDSIDriver()) && (nullptr == Platform::GetInstance());
  }

  TempDir m_directory;
};

TEST_F(BootstrapTest, CountedPairsBuildAndTearDownInOrder) {
  SharedSingletonManager::Initialize(false);
  SharedSingletonManager::Initialize(false);
  ASSERT_TRUE(EverythingIsUp());
  EXPECT_EQ(g_lastDriver, DSIDriverSingleton::GetDSIDriver());
  EXPECT_EQ(42u, g_lastDriver->GetInstanceID());
  EXPECT_EQ(65532, DSIDriverSingleton::m_maxPushParamDataChunkSize);
  const std::vector<std::string> built = {"+driver",   "+converters", "+sqlData",  "+sqlTypes",
                                          "+sqlMetadata", "+cTypes",  "+cMetadata"};
  EXPECT_EQ(built, g_events);

  SharedSingletonManager::Uninitialize();
  EXPECT_TRUE(EverythingIsUp());
  EXPECT_EQ(built, g_events);

  g_events.clear();
  SharedSingletonManager::Uninitialize();
  EXPECT_TRUE(EverythingIsDown());
  const std::vector<std::string> torn = {"-cTypes",  "-cMetadata", "-converters", "-sqlData",
                                         "-sqlTypes", "-sqlMetadata", "-driver"};
  EXPECT_EQ(torn, g_events);
}

TEST_F(BootstrapTest, AFullTearDownLetsTheNextStartBuildAfresh) {
  SharedSingletonManager::Initialize(false);
  IDriver* first = DSIDriverSingleton::GetDSIDriver();
  SharedSingletonManager::Uninitialize();
  g_events.clear();

  SharedSingletonManager::Initialize(false);
  ASSERT_TRUE(EverythingIsUp());
  EXPECT_EQ(7u, g_events.size());
  EXPECT_EQ("+driver", g_events.front());
  EXPECT_EQ(g_lastDriver, DSIDriverSingleton::GetDSIDriver());
  (void)first;
  SharedSingletonManager::Uninitialize();
  EXPECT_TRUE(EverythingIsDown());
}

TEST_F(BootstrapTest, VersionLinesReachALogAtErrorWhoseLevelIsRestored) {
  SharedSingletonManager::Initialize(false);
  const RecordingLogger& log = g_lastDriver->m_log;
  ASSERT_EQ(2u, log.m_lines.size());
  EXPECT_EQ("SDK Version: 10.01.20.1161", log.m_lines[0]);
  EXPECT_EQ("DSII Version: 10.01.1161", log.m_lines[1]);
  EXPECT_EQ(LOG_INFO, log.m_levelsSeen[0]);
  EXPECT_EQ(LOG_ERROR, log.GetLogLevel());
  SharedSingletonManager::Uninitialize();
}

TEST_F(BootstrapTest, NoVersionLinesWhenTheLogIsOff) {
  g_factory = [](std::uint64_t& out_instanceId) {
    IDriver* driver = MakeBootDriver(out_instanceId);
    g_lastDriver->m_log.SetLogLevel(LOG_OFF);
    return driver;
  };
  SharedSingletonManager::Initialize(false);
  EXPECT_TRUE(g_lastDriver->m_log.m_lines.empty());
  EXPECT_EQ(LOG_OFF, g_lastDriver->m_log.GetLogLevel());
  SharedSingletonManager::Uninitialize();
}

TEST_F(BootstrapTest, AnIllegalDriverManagerEncodingFailsAndTheNextStartRetries) {
  UseSettings(m_directory, "DRIVERMANAGERENCODING=EBCDIC");
  try {
    SharedSingletonManager::Initialize(false);
    FAIL() << "no exception";
  } catch (const StartupInitException& e) {
    EXPECT_EQ("DriverManagerEncoding setting is not a legal encoding.",
              e.GetMessageKeyOrText().GetAsUTF8());
  }
  // Nothing survives the failed start, and the count is back at 0.
  EXPECT_TRUE(EverythingIsDown());
  EXPECT_EQ("-driver", g_events.back());

  UseSettings(m_directory, "DRIVERMANAGERENCODING=UTF-16");
  SharedSingletonManager::Initialize(false);
  EXPECT_TRUE(EverythingIsUp());
  EXPECT_EQ(ENC_UTF16_LE, quarn_wstring::s_driverManagerEncoding);
  SharedSingletonManager::Uninitialize();
  EXPECT_TRUE(EverythingIsDown());
}

// The factory points the reader at the driver's own configuration before it makes the driver,
// which then reads its settings from there.
TEST_F(BootstrapTest, AFactoryThatRePointsTheReaderReadsItsOwnFile) {
  UseSettings(m_directory, "MemoryManagerThresholdPercent=10");
  m_directory.Write("own.ini", "[Driver]\nMemoryManagerThresholdPercent=55\n");
  setenv("QUARN_TEST_OWN_INI", (m_directory.Path() + "own.ini").c_str(), 1);
  g_factory = [](std::uint64_t& out_instanceId) {
    QuarnSettingReader::SetUnixConfigEnvVariable(quarn_wstring("QUARN_TEST_OWN_INI"));
    return MakeBootDriver(out_instanceId);
  };
  SharedSingletonManager::Initialize(false);
  EXPECT_EQ(55, DSIDriverSingleton::GetDSIDriver()
                    ->GetProperty(DSI_DRIVER_MEMORY_THRESHOLD_PERCENT)
                    ->GetUInt16Value());
  SharedSingletonManager::Uninitialize();
}

// A pool still running at tear-down is kept, not deleted under its workers, and serves the
// next start.
TEST_F(BootstrapTest, ARunningThreadPoolIsKeptForTheNextStart) {
  SharedSingletonManager::Initialize(false);
  ThreadPool* pool = SingletonWrapperT<ThreadPool>::GetInstance();
  pool->Start();
  SharedSingletonManager::Uninitialize();
  ASSERT_TRUE(SingletonWrapperT<ThreadPool>::HasInstance());
  EXPECT_EQ(pool, SingletonWrapperT<ThreadPool>::GetInstance());

  SharedSingletonManager::Initialize(false);
  EXPECT_EQ(pool, SingletonWrapperT<ThreadPool>::GetInstance());
  pool->Stop();
  SharedSingletonManager::Uninitialize();
  EXPECT_TRUE(EverythingIsDown());
}

// A start short of memory is refused before ICU is asked for its one-time data, which ICU
// would keep failing for good; the next start, with memory back, succeeds and matches.
TEST_F(BootstrapTest, AStartShortOfMemoryIsRefusedAndTheNextOneSucceeds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space far beyond any limit set here";
#else
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_AS, &saved));
  rlimit lowered = saved;
  lowered.rlim_cur = AddressSpaceInUse();
  ASSERT_EQ(0, setrlimit(RLIMIT_AS, &lowered));
  bool isRefused = false;
  try {
    SharedSingletonManager::Initialize(false);
  } catch (const std::bad_alloc&) {
    isRefused = true;
  }
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_TRUE(isRefused);
  EXPECT_TRUE(EverythingIsDown());

  SharedSingletonManager::Initialize(false);
  EXPECT_TRUE(EverythingIsUp());
  int start = 0;
  int length = 0;
  EXPECT_TRUE(quarn_wstring("a -- b\n").RegexMatch(CommentPattern(0), start, length));
  EXPECT_EQ(2, start);
  SharedSingletonManager::Uninitialize();
#endif
}

// After the start, ICU short of memory at any point of a first pattern fails that call alone,
// as a shortage, and leaves the text as it was; the same call succeeds once memory is back.
TEST_F(BootstrapTest, AShortageAtAFirstPatternFailsThatCallAlone) {
  SharedSingletonManager::Initialize(false);
  IcuShortage::Install();
  const quarn_wstring text("select 1 -- note\n  from t");
  const quarn_wstring replacement("");
  const quarn_wstring expected("select 1 from t");
  // How many of ICU's allocations succeed before the shortage. ICU itself crashes when some of
  // the first allocations of a compile fail (its clean-up reads what it could not make); the
  // driver compiles only with memory at hand, so a real shortage stops before them, and they
  // are left out here. The first case meets the process's first compile, while ICU's own data
  // for patterns would still be built if the start had not built it.
  for (long allowed : {40L, 0L, 10L, 20L, 80L, 160L, 320L}) {
    SCOPED_TRACE("allowed " + std::to_string(allowed));
    const quarn_wstring pattern = CommentPattern(allowed);
    quarn_wstring replaced(text);
    int start = 0;
    int length = 0;
    for (int step = 0; step < 2; ++step) {
      IcuShortage::Arm(allowed);
      try {
        if (0 == step)
          text.RegexMatch(pattern, start, length);
        else
          replaced.RegexReplace(pattern, replacement);
        IcuShortage::Arm(-1);
      } catch (const std::bad_alloc&) {
        IcuShortage::Arm(-1);
        EXPECT_EQ(text, replaced);
      } catch (const ErrorException& e) {
        IcuShortage::Arm(-1);
        ADD_FAILURE() << "step " << step << ": " << e.GetMessageKeyOrText().GetAsUTF8();
      }
    }
    start = 0;
    ASSERT_TRUE(text.RegexMatch(pattern, start, length));
    EXPECT_EQ(9, start);
    EXPECT_EQ(10, length);
    replaced = text;
    EXPECT_EQ(expected, replaced.RegexReplace(pattern, replacement));
  }
  SharedSingletonManager::Uninitialize();
}

TEST_F(BootstrapTest, BrokenInvariantsStopTheProcess) {
  EXPECT_DEATH(SharedSingletonManager::Uninitialize(), "Assertion Failed: s_initCount");
  EXPECT_DEATH(
      {
        SharedSingletonManager::Initialize(false);
        SharedSingletonManager::Initialize(true);
      },
      "Can't initialize Server with ODBC or OLEDB.");
  g_factory = [](std::uint64_t&) -> IDriver* { return nullptr; };
  EXPECT_DEATH(SharedSingletonManager::Initialize(false), "Assertion Failed: dsiDriver");
}

}  // namespace
