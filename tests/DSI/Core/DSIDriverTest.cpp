// The DSI driver's defaults and settings, its properties, log and registration, and the DSI
// environment.
#include "DSICoreTestSupport.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/DSIExceptionUtilities.h"
#include "Support/DMCharacteristics.h"
#include "Support/DirectoryUtil.h"
#include "Support/Platform.h"
#include "Support/SingletonWrapperT.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

using namespace Quarn::DSI;
using namespace DSICoreTest;
using Quarn::Support::AttributeData;
using Quarn::Support::AutoPtr;

namespace {

// Reads a text property as UTF-8, so that tests can compare it with plain literals. A key the
// driver does not hold makes GetProperty throw before anything is dereferenced.
std::string WStringProperty(IDriver& in_driver, DSIDriverPropertyKey in_key) {
  return in_driver.GetProperty(in_key)->GetWStringValue()->GetAsUTF8();
}

// Writes a settings file with no extra lines before the test body runs, so a driver made there
// starts from its defaults whatever QUARNINI pointed at before. The tests create their own
// drivers, because UseSettings must run while no message source exists.
class DSIDriverTest : public testing::Test {
protected:
  DSIDriverTest() { UseSettings(m_directory, ""); }
  // Declared in the fixture so that it outlives the drivers local to a test; its destructor
  // deletes the files they leave behind.
  TempDir m_directory;
};

TEST_F(DSIDriverTest, AnchorDefaults) {
  TestDriver driver;
  EXPECT_EQ("03.80", WStringProperty(driver, DSI_DRIVER_DRIVER_ODBC_VER));
  EXPECT_EQ("10.01.1161", WStringProperty(driver, DSI_DRIVER_DRIVER_VER));
  EXPECT_EQ("", WStringProperty(driver, DSI_DRIVER_DRIVER_NAME));
  for (DSIDriverPropertyKey key : {DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_FOR_LENGTH,
                                   DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE,
                                   DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_CHUNK_SIZE})
    EXPECT_EQ(65532, driver.GetProperty(key)->GetInt32Value());
  EXPECT_EQ(1, driver.GetProperty(DSI_DRIVER_WSTRING_DATA_ENCODING)->GetInt16Value());
  // Every key from 1 to 40 answers; the fake of a driver layer overwrites some.
  for (int key = 1; key <= 40; ++key)
    EXPECT_NE(nullptr, driver.GetProperty(DSIDriverPropertyKey(key))) << key;
  // The test keeps no pointer to the new value: it passes to the driver with the call.
  driver.SetProperty(DSI_DRIVER_CALL_TO_NATIVE_SQL, AttributeData::MakeNewInt32AttributeData(1));
  EXPECT_EQ(1, driver.GetProperty(DSI_DRIVER_CALL_TO_NATIVE_SQL)->GetInt32Value());
  EXPECT_FALSE(driver.IsDriverUnloading());
  driver.SetDriverUnloadingFlag();
  EXPECT_TRUE(driver.IsDriverUnloading());
}

TEST_F(DSIDriverTest, MissingKeysAreReportedByNumber) {
  TestDriver driver;
  // 0 and 41 are the neighbours of the range 1 to 40 that answers, so both ends of the range are
  // checked.
  for (int key : {0, 41}) {
    const ThrownError error = CatchError([&] { driver.GetProperty(DSIDriverPropertyKey(key)); });
    EXPECT_EQ("DSIDriverPropNotFound", error.m_key);
    EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, error.m_state);
    EXPECT_EQ(2, error.m_component);
    // The key number is the single message parameter, in decimal: key 41 gives {"41"}.
    EXPECT_EQ(std::vector<std::string>{std::to_string(key)}, error.m_params);
  }
}

TEST_F(DSIDriverTest, MemorySettingsAndTheirFallbacks) {
  // One settings text and the five property values expected from it. The rows are filled by
  // position, so the field order matters.
  struct Row {
    const char* m_settings;
    std::uint16_t m_strategy;
    std::uint64_t m_limit;
    std::uint16_t m_percent;
    std::uint64_t m_swapLimit;
    std::uint32_t m_encrypt;
  };
  // Each setting falls back on its own: in the third row the percentage 101 becomes 80 while the
  // limit 4096 is kept. Zero is not treated alike: a memory limit of 0 gives 2048, but a threshold
  // of 0 percent stays 0. Values too large for their type, such as strategy 70000 for 16 bits,
  // give the default, and so does text that is no number. EncryptSwapFile=yes counts as 0.
  const Row rows[] = {
      {"", 2, 2048, 80, 0, 0},
      {"MemoryManagerStrategy=1\nMemoryManagerMemoryLimit=0\nMemoryManagerThresholdPercent=100\n"
       "MemoryManagerSwapDiskLimit=0\nEncryptSwapFile=1",
       1, 2048, 100, 0, 1},
      {"MemoryManagerStrategy=3\nMemoryManagerMemoryLimit=4096\n"
       "MemoryManagerThresholdPercent=101\nMemoryManagerSwapDiskLimit=512\nEncryptSwapFile=yes",
       3, 4096, 80, 512, 0},
      {"MemoryManagerStrategy=7\nMemoryManagerMemoryLimit=abc\nMemoryManagerThresholdPercent=abc\n"
       "MemoryManagerSwapDiskLimit=-1",
       2, 2048, 80, 0, 0},
      {"MemoryManagerStrategy=0\nMemoryManagerMemoryLimit=99999999999999999999999\n"
       "MemoryManagerThresholdPercent=0\nMemoryManagerSwapDiskLimit=x",
       2, 2048, 0, 0, 0},
      {"MemoryManagerStrategy=70000\nMemoryManagerThresholdPercent=50", 2, 2048, 50, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m_settings);
    // The driver of the previous pass was destroyed at the end of the loop body, so no message
    // source exists when the reader is reset here. The new driver must come after this call to see
    // the row's settings.
    UseSettings(m_directory, row.m_settings);
    TestDriver driver;
    EXPECT_EQ(row.m_strategy, driver.GetProperty(DSI_DRIVER_MEMORY_STRATEGY)->GetUInt16Value());
    EXPECT_EQ(row.m_limit, driver.GetProperty(DSI_DRIVER_MEMORY_LIMIT)->GetUIntNativeValue());
    EXPECT_EQ(row.m_percent,
              driver.GetProperty(DSI_DRIVER_MEMORY_THRESHOLD_PERCENT)->GetUInt16Value());
    EXPECT_EQ(row.m_swapLimit,
              driver.GetProperty(DSI_DRIVER_SWAP_DISK_LIMIT)->GetUIntNativeValue());
    EXPECT_EQ(row.m_encrypt, driver.GetProperty(DSI_DRIVER_ENCRYPT_SWAP_FILE)->GetUInt32Value());
  }
}

// Under the DataDirect driver manager the driver reports ODBC 3.52. A library loaded into the
// global namespace exports the symbol by which detection recognises it.
TEST_F(DSIDriverTest, DataDirectDriverManagerGetsOdbc352) {
  void* library = dlopen(QUARN_FAKE_DDDM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(nullptr, library) << dlerror();
  using Quarn::Support::DMCharacteristics;
  // The object is built after the library is loaded, so it cannot carry a detection result from
  // before the symbol was there.
  Quarn::Support::SingletonWrapperT<DMCharacteristics>::SetInstance(new DMCharacteristics());
  // Stops here if detection failed, since the version check below would then say nothing about
  // this driver manager.
  ASSERT_EQ(Quarn::Support::DDDM_NAME,
            Quarn::Support::SingletonWrapperT<DMCharacteristics>::GetInstance()->m_dmName);
  {
    TestDriver driver;
    EXPECT_EQ("03.52", WStringProperty(driver, DSI_DRIVER_DRIVER_ODBC_VER));
  }
  // The block above has already destroyed the driver, so the instance goes after the driver that
  // was built under it.
  Quarn::Support::SingletonWrapperT<DMCharacteristics>::DestroyInstance();
}

TEST_F(DSIDriverTest, DriverVersionKeepsTenCharactersWhateverTheNumbers) {
  TestDriver driver;
  // The text is major, minor and build, padded with zeros to 2, 2 and 4 characters; the patch
  // number does not appear. 1, 2, 3, 4 gives "01.02.0004", exactly ten characters. A major of
  // 2147483647 has ten digits and leaves no room for the rest. In the last row the sign counts
  // towards the width, so build -1 becomes "-001". The smallest int is written as a difference
  // because its digits alone do not fit an int.
  const struct {
    int m_major, m_minor, m_patch, m_build;
    const char* m_text;
  } rows[] = {
      {1, 2, 3, 4, "01.02.0004"},
      {10, 1, 0, 1161, "10.01.1161"},
      // Three full-width numbers overran a 16-byte buffer.
      {2147483647, -2147483647 - 1, 5, 2147483647, "2147483647"},
      {-1, -1, -1, -1, "-1.-1.-001"},
  };
  for (const auto& row : rows) {
    // One driver serves all rows, so each call must also replace the text left by the row before.
    driver.SetDefaultDriverVersion(row.m_major, row.m_minor, row.m_patch, row.m_build);
    EXPECT_EQ(row.m_text, WStringProperty(driver, DSI_DRIVER_DRIVER_VER));
  }
}

TEST_F(DSIDriverTest, RegistrationReadsTheChunkSizes) {
  TestDriver driver;
  // Three different sizes, so that a mix-up between the properties would show in the checks below.
  // Zero is the smallest size registration accepts.
  driver.SetProperty(DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_CHUNK_SIZE,
                     AttributeData::MakeNewInt32AttributeData(100));
  driver.SetProperty(DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE,
                     AttributeData::MakeNewInt32AttributeData(200));
  driver.SetProperty(DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_FOR_LENGTH,
                     AttributeData::MakeNewInt32AttributeData(0));
  // Registration hands the driver its instance number and location, and copies the three sizes
  // into static members of the singleton. The sizes must therefore be set on the driver before
  // this call.
  DSIDriverSingleton::SetInstance(&driver, 77);
  EXPECT_EQ(&driver, DSIDriverSingleton::GetDSIDriver());
  EXPECT_EQ(77u, driver.GetInstanceID());
  EXPECT_EQ(Quarn::Support::DirectoryUtil::GetDirectoryPath(), driver.GetDriverLocation());
  EXPECT_EQ(100, DSIDriverSingleton::m_maxRetrieveDataChunkSize);
  EXPECT_EQ(200, DSIDriverSingleton::m_maxPushParamDataChunkSize);
  EXPECT_EQ(0, DSIDriverSingleton::m_maxExtraRetrieveDataChunkSize);
  // The singleton was given the address of a local object, so it is cleared before that driver
  // goes out of scope.
  DSIDriverSingleton::SetInstance(nullptr, 0);
  EXPECT_EQ(nullptr, DSIDriverSingleton::GetDSIDriver());
}

TEST_F(DSIDriverTest, NegativeChunkSizeStopsTheProcess) {
  // The statement runs in a child process, so neither the driver nor its registration reaches the
  // tests that follow. The expected text is a pattern matched against the child's error output.
  EXPECT_DEATH(
      {
        TestDriver driver;
        driver.SetProperty(DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE,
                           AttributeData::MakeNewInt32AttributeData(-1));
        DSIDriverSingleton::SetInstance(&driver, 1);
      },
      "DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE was -1, must be non-negative.");
}

// The driver must take its message source with it: the settings reader drops the source's
// listener when it is finalised right after the driver goes.
TEST_F(DSIDriverTest, AMessageSourceOutlivingTheDriverStopsTheProcess) {
  // The kept pointer is a second reference to the message source, so Clear destroys the driver
  // while its source is still in use. The child process must then stop with a message that
  // mentions GetRefCount.
  EXPECT_DEATH(
      {
        AutoPtr<TestDriver> driver(new TestDriver());
        Quarn::Support::SharedPtr<Quarn::Support::IMessageSource> kept =
            driver->GetMessageSource();
        driver.Clear();
      },
      "GetRefCount");
}

// The text given to UseLogPrefix, and whether the log's file name is then expected to carry the
// prefix.
struct LogNameCase {
  const char* m_setting;
  bool m_prefixed;
};

// Does not build on DSIDriverTest, because the settings depend on the parameter and are written in
// the test body.
class DriverLogNameTest : public testing::TestWithParam<LogNameCase> {};

TEST_P(DriverLogNameTest, DriverLogIsNamedFromThePrefix) {
  TempDir directory;
  UseSettings(directory, std::string("LogLevel=6\nUseLogPrefix=") + GetParam().m_setting);
  Quarn::Support::Platform::InitializePlatform(false);
  std::string expected = "driver.log";
  if (GetParam().m_prefixed) {
    // With the prefix on, user name and process number come first: user "ab" in process 123 gives
    // "ab_123_driver.log".
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(nullptr, user);
    expected = std::string(user->pw_name) + "_" + std::to_string(getpid()) + "_driver.log";
  }
  {
    // The driver lives in its own block, so it is gone before the directory is listed and the
    // platform is shut down.
    TestDriver driver;
    Quarn::Support::ILogger* log = driver.GetDriverLog();
    ASSERT_NE(nullptr, log);
    // A second call must return the same logger, not open another one.
    EXPECT_EQ(log, driver.GetDriverLog());
    log->LogError("Quarn::DSI", "DSIDriverTest", "LogName", "%s", "a line");
  }
  const std::vector<std::string> files = directory.Files();
  // Searches the list instead of comparing it whole, because the directory holds quarn.ini as
  // well.
  EXPECT_NE(files.end(), std::find(files.begin(), files.end(), expected)) << expected;
  Quarn::Support::Platform::UninitializePlatform();
}

INSTANTIATE_TEST_SUITE_P(Prefix, DriverLogNameTest,
                         testing::Values(LogNameCase{"0", false}, LogNameCase{"1", true}));

class DSIEnvironmentTest : public DSIDriverTest {
protected:
  // The base class constructor has written the settings by the time the driver is made here.
  DSIEnvironmentTest() : m_driver(new TestDriver()), m_environment(m_driver->CreateEnvironment()) {}
  // Must stay declared before m_environment: the environment is created from the driver and holds
  // a pointer to it. Members are destroyed in reverse order, so the environment goes first.
  AutoPtr<TestDriver> m_driver;
  AutoPtr<IEnvironment> m_environment;
};

TEST_F(DSIEnvironmentTest, DefaultsAndReplacement) {
  EXPECT_EQ(1u, m_environment->GetProperty(DSI_ENV_OUTPUT_NTS)->GetUInt32Value());
  EXPECT_EQ(0, m_environment->GetProperty(DSI_ENV_MAX_DRIVER_CONNECTIONS)->GetUInt16Value());
  EXPECT_EQ(3, m_environment->GetProperty(DSI_ENV_ODBC_VERSION)->GetInt32Value());
  EXPECT_TRUE(m_environment->GetProperty(DSI_ENV_APPLICATION_KEY)->GetWStringValue()->IsEmpty());
  EXPECT_TRUE(
      m_environment->GetProperty(DSI_ENV_PRIVATE_DRIVER_LOCATION)->GetWStringValue()->IsEmpty());

  m_environment->SetProperty(DSI_ENV_ODBC_VERSION, AttributeData::MakeNewInt32AttributeData(2));
  EXPECT_EQ(2, m_environment->GetProperty(DSI_ENV_ODBC_VERSION)->GetInt32Value());

  // This key has no default, so reading it before it is set throws. The parameter is the key's
  // number, as with driver properties.
  const ThrownError missing =
      CatchError([&] { m_environment->GetProperty(DSI_ENV_API_KIND); });
  EXPECT_EQ("DSIEnvPropNotFound", missing.m_key);
  EXPECT_EQ(std::vector<std::string>{"4"}, missing.m_params);

  // The environment has no log or message source of its own: it returns the very objects of its
  // driver, hence the comparison of addresses.
  EXPECT_EQ(m_driver.Get(), m_environment->GetParentDriver());
  EXPECT_EQ(m_driver->GetDriverLog(), m_environment->GetLog());
  EXPECT_EQ(m_driver->GetMessageSource().Get(), m_environment->GetMessageSource().Get());
  EXPECT_EQ(nullptr, m_environment->GetWarningListener());
}

TEST_F(DSIEnvironmentTest, NullTerminatedOutputStaysOn) {
  // The value may come in any integer kind; the refused one is deleted (the address
  // sanitizer checks that nothing leaks).
  for (AttributeData* zero : {AttributeData::MakeNewUInt32AttributeData(0),
                              AttributeData::MakeNewInt32AttributeData(0)}) {
    // The value belongs to the environment once the call is made, even though it throws, so the
    // test must not delete it or use it again.
    const ThrownError off =
        CatchError([&] { m_environment->SetProperty(DSI_ENV_OUTPUT_NTS, zero); });
    EXPECT_EQ("EnvAttrOutputNtsNotSupported", off.m_key);
    EXPECT_EQ(Quarn::Support::DIAG_OPTL_FEAT_NOT_IMPLD, off.m_state);
    EXPECT_EQ(2, off.m_component);
  }
  // A non-zero value is accepted but not kept as given: 7 reads back as 1.
  m_environment->SetProperty(DSI_ENV_OUTPUT_NTS, AttributeData::MakeNewUInt32AttributeData(7));
  EXPECT_EQ(1u, m_environment->GetProperty(DSI_ENV_OUTPUT_NTS)->GetUInt32Value());
}

TEST_F(DSIEnvironmentTest, UnsupportedOperationsAndRequiredSettings) {
  // The call goes through IEnvironment. In TestEnvironment itself, the override without parameters
  // would hide this overload.
  const ThrownError credentials =
      CatchError([&] { m_environment->CreateConnection(nullptr); });
  EXPECT_EQ("FuncNotSupported", credentials.m_key);
  EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, credentials.m_state);

  const ThrownError required = CatchError([] {
    DSIExceptionUtilities::DSIThrowRequiredSettingNotFoundException(quarn_wstring("UID"));
  });
  EXPECT_EQ("DSIReqSettingNotFound", required.m_key);
  EXPECT_EQ(Quarn::Support::DIAG_INVALID_AUTH_SPEC, required.m_state);
  EXPECT_EQ(std::vector<std::string>{"UID"}, required.m_params);
}

}  // namespace
