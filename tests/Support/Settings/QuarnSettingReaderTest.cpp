/*
 * Covers the process-wide settings reader: which file it picks or skips, how its getters turn text
 * into values and defaults, and what a load sets off in listeners, converters and the logger. The
 * reader's state is static, so order matters: the environment variable is set first, then
 * InitializeInstance names the file, and the first getter reads it. Later reads use the values
 * kept from that load until Finalize drops them. SettingsTest clears this state around each test,
 * and a test that needs a second load calls Finalize and initializes again.
 */
#include "../Files/FileTestSupport.h"

#include "DSI/DSILogger.h"
#include "Support/DMCharacteristics.h"
#include "Support/DirectoryUtil.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/Platform.h"
#include "Support/QuarnSettingReader.h"
#include "Support/SingletonWrapperT.h"
#include "Support/WideStreamConverterFactory.h"
#include "Support/quarn_wstring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Quarn::Support;
using QuarnTest::TempDirectory;
using QuarnTest::ThrownBy;
using QuarnTest::WriteBytes;

namespace {

// The environment variable the tests tell the reader to look at. Its value may be a path or a bare
// file name, and the two are searched for differently.
const char* const VARIABLE = "QUARN_TEST_SETTINGS_INI";

// Each test runs in its own process; this points the reader at a fixture file of its own.
class SettingsTest : public ::testing::Test
{
protected:
    // HOME is redirected because the reader falls back to dot files there, and a real one would
    // change the results. The encoding variable is removed because it wins over the settings file.
    // VARIABLE is not touched here, so a test that needs it unset has to do that itself.
    void SetUp() override
    {
        ::setenv("HOME", m_home.Path().c_str(), 1);
        ::unsetenv("QUARN_APP_ANSI_ENCODING");
        // Drops whatever an earlier user of the static reader left, so that the next
        // initialization starts from nothing.
        QuarnSettingReader::Finalize();
    }

    // Runs before the members are destroyed, so the reader lets go of the fixture's file while the
    // directories still exist.
    void TearDown() override { QuarnSettingReader::Finalize(); }

    // Writes the settings file and points the variable at it.
    void UseSettings(const std::string& in_content)
    {
        // The file is only named here; its content is read by the first getter. That is why a
        // malformed file does not fail in this method, and why listeners can still be registered
        // after it. To use it twice in one test, call Finalize in between.
        WriteBytes(m_dir / "quarn.ini", in_content);
        ::setenv(VARIABLE, (m_dir / "quarn.ini").c_str(), 1);
        QuarnSettingReader::InitializeInstance(quarn_wstring("quarn.ini"),
                                               quarn_wstring(VARIABLE), quarn_wstring("Driver"));
    }

    // Stands for the user's home directory; files the reader should find here need a leading dot
    // in their names.
    TempDirectory m_home;
    // Holds the settings file, and in some tests becomes the current directory.
    TempDirectory m_dir;
};

// Keeps each notification as one line of text, so a test can compare calls, their order and their
// number at once. A first load of LogLevel=5 is recorded as LOGLEVEL:->5, with nothing before the
// arrow because there was no old value.
class RecordingListener : public QuarnSettingReader::Listener
{
public:
    void OnSettingChanged(const std::string& in_key, const std::string& in_oldValue,
                          const std::string& in_newValue) override
    {
        m_calls.push_back(in_key + ":" + in_oldValue + "->" + in_newValue);
    }
    std::vector<std::string> m_calls;
};

} // namespace

TEST_F(SettingsTest, LoadsOnceAndAgainAfterFinalize)
{
    // The level 6 belongs to another section and must not replace the 4.
    UseSettings("[Driver]\nLogLevel=4\nlogpath=/var/log/x\n[Other]\nLogLevel=6\n");
    EXPECT_EQ("4", QuarnSettingReader::GetLogLevel());
    EXPECT_EQ("4", QuarnSettingReader::ReadSetting("LOGLEVEL")) << "keys ignore ASCII case";
    // The path comes back with a slash at its end, so a file name can be appended directly.
    EXPECT_EQ("/var/log/x/", QuarnSettingReader::GetLogPath());

    // Changing the file has no effect yet, because the values of the first load are kept.
    WriteBytes(m_dir / "quarn.ini", "[Driver]\nLogLevel=2\n");
    EXPECT_EQ("4", QuarnSettingReader::GetLogLevel()) << "read once";

    QuarnSettingReader::Finalize();
    // Finalize forgets the file's name along with the values, so InitializeInstance has to run
    // again before the next read.
    EXPECT_TRUE(QuarnSettingReader::GetConfigurationIniFile().IsEmpty());
    QuarnSettingReader::InitializeInstance(quarn_wstring("quarn.ini"), quarn_wstring(VARIABLE),
                                           quarn_wstring("Driver"));
    EXPECT_EQ("2", QuarnSettingReader::GetLogLevel());
}

// A bare name is tried in the current directory first and then, with a leading dot, in the home
// directory. The test starts with the home file alone and then adds the one that must win.
TEST_F(SettingsTest, VariableWithoutSlashNamesAFileInTheCurrentThenTheHomeDirectory)
{
    ASSERT_EQ(0, ::chdir(m_dir.Path().c_str()));
    WriteBytes(m_home / ".custom.ini", "[Driver]\nLogLevel=home\n");
    ::setenv(VARIABLE, "custom.ini", 1);
    QuarnSettingReader::InitializeInstance(quarn_wstring("quarn.ini"), quarn_wstring(VARIABLE),
                                           quarn_wstring("Driver"));
    // GetLogLevel returns the text as it stands in the file, so a level such as home can tell
    // which file was read. Later tests rely on this too.
    EXPECT_EQ("home", QuarnSettingReader::GetLogLevel());

    QuarnSettingReader::Finalize();
    WriteBytes(m_dir / "custom.ini", "[Driver]\nLogLevel=current\n");
    QuarnSettingReader::InitializeInstance(quarn_wstring("quarn.ini"), quarn_wstring(VARIABLE),
                                           quarn_wstring("Driver"));
    EXPECT_EQ("current", QuarnSettingReader::GetLogLevel());
}

// The name given to InitializeInstance is then the one looked for, here as
// .quarn-settings-test.ini in the home directory.
TEST_F(SettingsTest, WithoutTheVariableTheHomeFileIsRead)
{
    ::unsetenv(VARIABLE);
    WriteBytes(m_home / ".quarn-settings-test.ini", "[Driver]\nLogNamespace=Quarn::ODBC\n");
    QuarnSettingReader::InitializeInstance(quarn_wstring("quarn-settings-test.ini"),
                                           quarn_wstring(VARIABLE), quarn_wstring("Driver"));
    EXPECT_EQ("Quarn::ODBC", QuarnSettingReader::GetLogNamespace());
}

// The configured section is always a filter: without one, only a section with an empty name
// ("[]") is read, never the lines before the first header.
TEST_F(SettingsTest, EmptySectionNameReadsOnlyTheSectionWithoutAName)
{
    WriteBytes(m_dir / "quarn.ini", "LogLevel=top\n[Driver]\nLogPath=/d\n[]\nLogNamespace=n\n");
    ::setenv(VARIABLE, (m_dir / "quarn.ini").c_str(), 1);
    QuarnSettingReader::InitializeInstance(quarn_wstring("quarn.ini"), quarn_wstring(VARIABLE),
                                           quarn_wstring(""));
    EXPECT_EQ("", QuarnSettingReader::GetLogLevel());
    // LogPath stands under [Driver], which was not asked for, so the default shows.
    EXPECT_EQ("./", QuarnSettingReader::GetLogPath());
    EXPECT_EQ("n", QuarnSettingReader::GetLogNamespace());
}

// Without the variable (or with it empty), the file beside the driver library comes first,
// then the one in the home directory; a file in the current directory is never read.
TEST_F(SettingsTest, WithoutTheVariableTheDriversDirectoryThenTheHomeNeverTheCurrent)
{
    ASSERT_EQ(0, ::chdir(m_dir.Path().c_str()));
    // One file of this name is later written beside the test program, a directory that test
    // processes may share; the process id keeps them apart.
    const std::string name = "quarn-driverdir-" + std::to_string(::getpid()) + ".ini";
    WriteBytes(m_dir / name, "[Driver]\nLogLevel=current\n");
    // Each call drops the old values and initializes again, so it reports what a fresh process
    // would read. nullptr removes the variable, whereas empty text leaves it set; both must give
    // the same result.
    const auto levelRead = [&name](const char* in_variable) {
        if (nullptr == in_variable)
            ::unsetenv(VARIABLE);
        else
            ::setenv(VARIABLE, in_variable, 1);
        QuarnSettingReader::Finalize();
        QuarnSettingReader::InitializeInstance(quarn_wstring(name), quarn_wstring(VARIABLE),
                                               quarn_wstring("Driver"));
        return QuarnSettingReader::GetLogLevel();
    };
    // Only the file in the current directory exists so far, so no level at all proves that it was
    // passed over.
    EXPECT_EQ("", levelRead(nullptr));
    EXPECT_EQ("", levelRead(""));

    WriteBytes(m_home / ("." + name), "[Driver]\nLogLevel=home\n");
    EXPECT_EQ("home", levelRead(nullptr));
    EXPECT_EQ("home", levelRead(""));

    // Here the driver's code lives in the test program, so its directory is the program's.
    const std::string besideDriver = DirectoryUtil::GetDirectoryPath().GetAsUTF8() + name;
    // This file lies outside the temporary directories, so nothing else removes it. The object
    // exists before the file is written, which covers every way out of the test.
    struct Cleanup
    {
        std::string path;
        ~Cleanup() { std::remove(path.c_str()); }
    } cleanup{besideDriver};
    WriteBytes(besideDriver, "[Driver]\nLogLevel=driver\n");
    // The home file is still there, so this also shows that the driver's directory comes before
    // it.
    EXPECT_EQ("driver", levelRead(nullptr));
}

// A settings file is read only when it is a regular file that the process's user or root owns
// and that others cannot write; anything else where one is looked for is skipped at once (a
// FIFO is never waited on) and the next place is tried.
TEST_F(SettingsTest, FilesAStrangerCouldHavePlantedAreSkipped)
{
    // The file to fall back on: a result of home means the planted file was skipped, and planted
    // means it was accepted.
    WriteBytes(m_home / ".quarn.ini", "[Driver]\nLogLevel=home\n");
    const std::string planted = m_dir / "quarn.ini";
    // The mode is set by chmod after writing because the mode of a newly created file also depends
    // on the process's umask.
    const auto plainFile = [&planted](mode_t in_mode) {
        WriteBytes(planted, "[Driver]\nLogLevel=planted\n");
        ASSERT_EQ(0, ::chmod(planted.c_str(), in_mode));
    };
    const struct
    {
        const char* name;
        // Puts the object of this case at the planted path, which has to be free at that moment.
        std::function<void()> plant;
        const char* expected;
    } cases[] = {
        {"owned, private", [&] { plainFile(0600); }, "planted"},
        {"owned, readable by all", [&] { plainFile(0644); }, "planted"},
        {"writable by others", [&] { plainFile(0666); }, "home"},
        {"owned by another user",
         [&] {
             plainFile(0644);
             // Runs as root only, so the new owner is 0 + 4242, neither root nor the process's
             // user. The mode stays at 0644, which leaves the owner as the only reason to skip the
             // file.
             ASSERT_EQ(0, ::chown(planted.c_str(), ::geteuid() + 4242, ::getegid()));
         },
         "home"},
        {"a FIFO", [&] { ASSERT_EQ(0, ::mkfifo(planted.c_str(), 0644)); }, "home"},
        {"a directory", [&] { ASSERT_EQ(0, ::mkdir(planted.c_str(), 0755)); }, "home"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // compare gives 0 for equal text, so the case is left out unless the process runs as root.
        if (0 == std::string("owned by another user").compare(c.name) && 0 != ::geteuid())
            continue;  // only root can give a file away
        c.plant();
        ::setenv(VARIABLE, planted.c_str(), 1);
        QuarnSettingReader::Finalize();
        QuarnSettingReader::InitializeInstance(quarn_wstring("quarn.ini"),
                                               quarn_wstring(VARIABLE), quarn_wstring("Driver"));
        EXPECT_EQ(c.expected, QuarnSettingReader::GetLogLevel());
        // Removes a file, a FIFO or a directory alike. mkfifo and mkdir fail on a path that
        // exists, so the next case depends on this.
        ASSERT_EQ(0, std::system(("rm -rf '" + planted + "'").c_str()));
    }
}

// A variable naming a file in the root directory means that file, never one of the same name
// in the current directory.
TEST_F(SettingsTest, VariableNamingARootFileNeverReadsTheCurrentDirectory)
{
    ASSERT_EQ(0, ::chdir(m_dir.Path().c_str()));
    const std::string name = "quarn-root-" + std::to_string(::getpid()) + ".ini";
    // The root directory must not hold such a file, or an empty level below would prove nothing.
    ASSERT_NE(0, ::access(("/" + name).c_str(), F_OK));
    // The bait: if the empty part before the slash were taken as no directory, the name would
    // count as a bare one and this file would be read.
    WriteBytes(m_dir / name, "[Driver]\nLogLevel=current\n");
    ::setenv(VARIABLE, ("/" + name).c_str(), 1);
    QuarnSettingReader::InitializeInstance(quarn_wstring("quarn.ini"), quarn_wstring(VARIABLE),
                                           quarn_wstring("Driver"));
    EXPECT_EQ("", QuarnSettingReader::GetLogLevel());
}

// A missing settings file is not an error. Each getter answers with its own default: empty text, a
// fixed value, or what the caller passed in.
TEST_F(SettingsTest, MissingFileGivesDefaults)
{
    ::setenv(VARIABLE, (m_dir / "absent.ini").c_str(), 1);
    QuarnSettingReader::InitializeInstance(quarn_wstring("quarn.ini"), quarn_wstring(VARIABLE),
                                           quarn_wstring("Driver"));
    EXPECT_EQ("", QuarnSettingReader::GetLogLevel());
    EXPECT_EQ("./", QuarnSettingReader::GetLogPath());
    EXPECT_EQ("en-US", QuarnSettingReader::GetDriverLocale());
    // Without a setting and without a default folder, the caller's directories come back
    // unchanged.
    EXPECT_EQ(std::vector<std::string>{"/base/"},
              QuarnSettingReader::GetErrorMessagesPaths({"/base/"}));
    EXPECT_FALSE(QuarnSettingReader::GetTraceToStdErr());
    EXPECT_FALSE(QuarnSettingReader::GetUseLogPrefix());
    EXPECT_TRUE(QuarnSettingReader::GetODBCInstLibs().empty());
    EXPECT_EQ(ENC_UTF32_LE, QuarnSettingReader::GetDriverManagerEncoding());
    // Here ENC_INVALID means that no encoding was configured; a name that is not known throws
    // instead.
    EXPECT_EQ(ENC_INVALID, QuarnSettingReader::GetAppCharEncoding());
}

// The first file gives nearly every setting a value, in mixed spellings of the keys; the second
// covers the other forms of three of them.
TEST_F(SettingsTest, Getters)
{
    UseSettings("[Driver]\n"
                "LogPath=\n"
                "DriverLocale=de-DE\n"
                "ERRORMESSAGESPATH=msgs\n"
                "UseLogPrefix=TRUE\n"
                "TRACETOSTDERR=01\n"
                "ODBCInstLib=libfirst.so:/opt/libsecond.so.2\n"
                "LogFileSize=100\n"
                "LogFileCount=3\n"
                "EncryptSwapFile=1\n"
                "MemoryManagerStrategy=s\n"
                "MemoryManagerMemoryLimit=l\n"
                "MemoryManagerThresholdPercent=p\n"
                "MemoryManagerSwapDiskLimit=d\n");
    // LogPath is in the file but has no value, which counts the same as leaving it out.
    EXPECT_EQ("./", QuarnSettingReader::GetLogPath());
    EXPECT_EQ("de-DE", QuarnSettingReader::GetDriverLocale());
    // A relative folder is appended to each directory passed in, in their order, and gets a
    // closing slash.
    EXPECT_EQ((std::vector<std::string>{"/base/msgs/", "/file/msgs/"}),
              QuarnSettingReader::GetErrorMessagesPaths({"/base/", "/file/"}));
    EXPECT_TRUE(QuarnSettingReader::GetUseLogPrefix());
    EXPECT_FALSE(QuarnSettingReader::GetTraceToStdErr()) << "only exactly 1";
    // The colon separates libraries; the order in the file is the order in which they are
    // returned.
    EXPECT_EQ((std::vector<std::string>{"libfirst.so", "/opt/libsecond.so.2"}),
              QuarnSettingReader::GetODBCInstLibs())
        << "a bare name is left to the system's library search";
    // Sizes, counts and limits are returned as text without being checked, which is why plain
    // letters pass for the memory settings below.
    EXPECT_EQ("100", QuarnSettingReader::GetLogFileSize());
    EXPECT_EQ("3", QuarnSettingReader::GetLogFileCount());
    EXPECT_EQ("1", QuarnSettingReader::GetEncryptSwapFile());
    EXPECT_EQ("s", QuarnSettingReader::GetMemoryStrategy());
    EXPECT_EQ("l", QuarnSettingReader::GetMemoryLimit());
    EXPECT_EQ("p", QuarnSettingReader::GetMemoryThresholdPercent());
    EXPECT_EQ("d", QuarnSettingReader::GetSwapDiskLimit());
    // An unknown key gives empty text, so a caller cannot tell it from a setting left empty.
    EXPECT_EQ("", QuarnSettingReader::ReadSetting("NotInTheFile"));

    QuarnSettingReader::Finalize();
    UseSettings("[Driver]\nERRORMESSAGESPATH=/abs\nUseLogPrefix=1\nTRACETOSTDERR=1\n");
    // An absolute folder replaces the directories passed in: two go in and a single entry comes
    // out.
    EXPECT_EQ(std::vector<std::string>{"/abs/"},
              QuarnSettingReader::GetErrorMessagesPaths({"/base/", "/file/"}));
    EXPECT_TRUE(QuarnSettingReader::GetUseLogPrefix());
    EXPECT_TRUE(QuarnSettingReader::GetTraceToStdErr());
}

// The catalogue beside the name the library was loaded by, then beside the library file: in
// the driver's own folder first, then right beside it as the previous layout kept it. A
// relative ERRORMESSAGESPATH is looked for under each; an absolute one alone.
TEST_F(SettingsTest, MessageFoldersCurrentLayoutThenThePreviousOne)
{
    UseSettings("[Driver]\n");
    QuarnSettingReader::SetDefaultErrorMessagesFolder("razivodbc");
    // The order goes by layout first and by directory second: both directories with the driver's
    // folder, then both without it. Two directories therefore give four entries.
    EXPECT_EQ((std::vector<std::string>{"/link/razivodbc/", "/file/razivodbc/", "/link/",
                                        "/file/"}),
              QuarnSettingReader::GetErrorMessagesPaths({"/link/", "/file/"}));
    EXPECT_EQ((std::vector<std::string>{"/base/razivodbc/", "/base/"}),
              QuarnSettingReader::GetErrorMessagesPaths({"/base/"}));

    QuarnSettingReader::Finalize();
    UseSettings("[Driver]\nERRORMESSAGESPATH=msgs\n");
    QuarnSettingReader::SetDefaultErrorMessagesFolder("razivodbc");
    // Once the setting is given, the default folder no longer plays a part, so there are two
    // entries and not four.
    EXPECT_EQ((std::vector<std::string>{"/link/msgs/", "/file/msgs/"}),
              QuarnSettingReader::GetErrorMessagesPaths({"/link/", "/file/"}));
}

// These names are matched exactly, including case and hyphen: UTF-16 is taken and means
// little-endian, while utf-8 and UTF16 are refused.
TEST_F(SettingsTest, DriverManagerEncoding)
{
    const struct
    {
        const char* value;
        EncodingType encoding;  // ENC_INVALID: illegal
    } cases[] = {
        {"UTF-8", ENC_UTF8}, {"UTF-16", ENC_UTF16_LE}, {"UTF-32", ENC_UTF32_LE},
        {"utf-8", ENC_INVALID}, {"UTF16", ENC_INVALID}, {"latin1", ENC_INVALID},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        // The previous case's value would otherwise still be in use, since a file is read only
        // once.
        QuarnSettingReader::Finalize();
        UseSettings(std::string("[Driver]\nDRIVERMANAGERENCODING=") + c.value + "\n");
        if (ENC_INVALID == c.encoding)
        {
            // ThrownBy shows the message and the check after it the type. Both calls throw, so a
            // first failure does not turn into a quiet default later.
            EXPECT_EQ("DriverManagerEncoding setting is not a legal encoding.()",
                      ThrownBy([] { QuarnSettingReader::GetDriverManagerEncoding(); }));
            EXPECT_THROW(QuarnSettingReader::GetDriverManagerEncoding(), StartupInitException);
        }
        else
        {
            EXPECT_EQ(c.encoding, QuarnSettingReader::GetDriverManagerEncoding());
        }
    }

    // Unset: the detected driver manager's encoding once detection ran.
    QuarnSettingReader::Finalize();
    UseSettings("[Driver]\n");
    // The outcome of detection is a singleton, filled by hand here. Without it the same settings
    // give UTF-32, as the test of the missing file shows.
    SingletonWrapperT<DMCharacteristics>::SetInstance(new DMCharacteristics());
    SingletonWrapperT<DMCharacteristics>::GetInstance()->m_dmEncoding = ENC_UTF16_LE;
    EXPECT_EQ(ENC_UTF16_LE, QuarnSettingReader::GetDriverManagerEncoding());
    // Removed again so that nothing after this point sees a detected encoding.
    SingletonWrapperT<DMCharacteristics>::DestroyInstance();
}

TEST_F(SettingsTest, InstallerLibrariesFromDetectionWhenNotSet)
{
    // ODBCInstLib has to be absent, because only then are the detected libraries used.
    UseSettings("[Driver]\n");
    SingletonWrapperT<DMCharacteristics>::SetInstance(new DMCharacteristics());
    DMCharacteristics* dm = SingletonWrapperT<DMCharacteristics>::GetInstance();
    dm->m_dmName = DRIVERMANAGER_UNKNOWN;
    dm->m_odbcInstLibs = UNKNOWN_ODBCINSTLIB_VECTOR();
    EXPECT_EQ(UNKNOWN_ODBCINSTLIB_VECTOR(), QuarnSettingReader::GetODBCInstLibs())
        << "an undetected manager still names installers to try";
    // The same instance is changed and the getter follows at once, without Finalize, so it keeps
    // no copy of the earlier list.
    dm->m_dmName = UNIXODBC_NAME;
    dm->m_odbcInstLibs = UNIXODBC_ODBCINSTLIB_VECTOR();
    EXPECT_EQ(UNIXODBC_ODBCINSTLIB_VECTOR(), QuarnSettingReader::GetODBCInstLibs());
    SingletonWrapperT<DMCharacteristics>::DestroyInstance();
}

// A library the settings name is kept by a name without a folder (for the system's library
// search, which never looks in the working folder), or by an absolute path to a file that its
// user or root owns and others cannot write (a missing one stays, to be named when it fails to
// load). Every other entry is refused with its reason.
TEST_F(SettingsTest, InstallerLibrariesByBareNameOrAbsolutePathOfTrustedFiles)
{
    const std::string good = m_dir / "libgood.so";
    // An empty file is enough, since the getter looks at the path, the owner, the type and the
    // mode but does not load the library.
    WriteBytes(good, "");
    const std::string writable = m_dir / "libwritable.so";
    WriteBytes(writable, "");
    ASSERT_EQ(0, ::chmod(writable.c_str(), 0666));
    const std::string fifo = m_dir / "libfifo.so";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    // From here ./libgood.so names a file that exists and is fine in itself, so it can only be
    // refused for the form of its name.
    ASSERT_EQ(0, ::chdir(m_dir.Path().c_str()));
    // Nine entries: four are kept and five refused, both in the order of the setting. The paths
    // must not contain a colon, as that would split them.
    UseSettings("[Driver]\nODBCInstLib=libgood.so:./libgood.so:sub/libgood.so:" + good + ":" +
                writable + ":" + fifo + ":" + m_dir.Path() +
                ":/nowhere/libodbcinst.so.2:libodbcinst.so.2\n");
    // Passing this is optional; the tests above call the getter without it and receive just the
    // libraries kept.
    QuarnSettingReader::RefusedLibraries refused;
    EXPECT_EQ((std::vector<std::string>{"libgood.so", good, "/nowhere/libodbcinst.so.2",
                                        "libodbcinst.so.2"}),
              QuarnSettingReader::GetODBCInstLibs(&refused));
    // Each refused entry is paired with its reason. For sub/libgood.so the form decides, although
    // no such file exists.
    const QuarnSettingReader::RefusedLibraries expected = {
        {"./libgood.so", "a name with a folder must be absolute"},
        {"sub/libgood.so", "a name with a folder must be absolute"},
        {writable, "writable by others"},
        {fifo, "not a regular file (a FIFO)"},
        {m_dir.Path(), "not a regular file (a directory)"},
    };
    EXPECT_EQ(expected, refused);
}

// The encoding comes from the environment variable or else from the file. The variable is looked
// at on each call, so this test changes it without Finalize.
TEST_F(SettingsTest, AppCharEncoding)
{
    UseSettings("[Driver]\nANSIENCODING=ISO-8859-1\n");
    EXPECT_EQ(ENC_LATIN1, QuarnSettingReader::GetAppCharEncoding());
    ::setenv("QUARN_APP_ANSI_ENCODING", "UTF-16", 1);
    EXPECT_EQ(ENC_UTF16_LE, QuarnSettingReader::GetAppCharEncoding()) << "the variable wins";
    ::setenv("QUARN_APP_ANSI_ENCODING", "no-such-encoding", 1);
    // A bad name in the variable throws; the valid ISO-8859-1 in the file is not used in its
    // place.
    EXPECT_EQ("ANSIEncoding setting is not a legal encoding.()",
              ThrownBy([] { QuarnSettingReader::GetAppCharEncoding(); }));

    // Every spelling the C library gives a set that the README names, or that a locale of the C
    // library uses, beside the names of the table, which keep their numbers.
    const char* const aGrave = "\xC3\xA0";
    const char* const cyrillicKa = "\xD2\x9A";  // U+049A, Kazakh and Tajik
    // Sets from the table are only checked for their number, while the others also have a sample
    // converted. The sample must be a letter the set really holds, which is why the Armenian,
    // Georgian and Cyrillic sets have their own.
    const struct {
        const char* m_name;
        const char* m_set;  // GetEncoding's name; null for a set of the table
        const char* m_sample; // UTF-8 of a letter the set holds
    } names[] = {
        {"ISO-8859-1", nullptr, aGrave},
        {"latin1", nullptr, aGrave},
        {"windows-1252", nullptr, aGrave},
        {"cp1252", nullptr, aGrave},
        {"UTF-8", nullptr, aGrave},
        {"utf8", nullptr, aGrave},
        {"EUC-JP", nullptr, aGrave},
        {"GB18030", "GB18030", aGrave},
        {"gb18030", "GB18030", aGrave},
        {"BIG5-HKSCS", "BIG5-HKSCS", aGrave},
        {"big5hkscs", "BIG5-HKSCS", aGrave},
        {"BIG5HKSCS", "BIG5-HKSCS", aGrave},
        {"TCVN", "TCVN5712-1", aGrave},
        {"TCVN5712-1", "TCVN5712-1", aGrave},
        {"TCVN-5712", "TCVN5712-1", aGrave},
        {"TCVN5712-1:1993", "TCVN5712-1", aGrave},
        {"ARMSCII-8", "ARMSCII-8", "\xD4\xB1"},  // U+0531
        {"armscii8", "ARMSCII-8", "\xD4\xB1"},
        {"GEORGIAN-PS", "GEORGIAN-PS", "\xE1\x83\x90"},  // U+10D0
        {"PT154", "PT154", cyrillicKa},
        {"Cyrillic-Asian", "PT154", cyrillicKa},
        {"RK1048", "RK1048", cyrillicKa},
        {"STRK1048-2002", "RK1048", cyrillicKa},
        {"KOI8-T", "KOI8-T", cyrillicKa},
    };
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.m_name);
        ::setenv("QUARN_APP_ANSI_ENCODING", name.m_name, 1);
        // Stays invalid if the getter throws, so the checks below fail too and do not pass on the
        // value of an earlier name.
        EncodingType found = ENC_INVALID;
        EXPECT_EQ("no exception",
                  ThrownBy([&] { found = QuarnSettingReader::GetAppCharEncoding(); }));
        if (nullptr == name.m_set)
        {
            // As before: the table's entry of the name or of one of ICU's aliases for it.
            EXPECT_NE(ENC_INVALID, found);
            EXPECT_EQ(ICUUtils::FindEncodingOrAlias(name.m_name), found);
            continue;
        }
        // Stops here if the number is not one for a set outside the table, since the conversions
        // below make sense only with such a number.
        ASSERT_TRUE(ICUUtils::IsLocaleEncoding(found)) << found;
        // One set, one number, whichever spelling named it first.
        std::string reason;
        EXPECT_EQ(ICUUtils::FindNamedSet(name.m_set, reason), found);
        // Text in the set both ways.
        const std::string sample = name.m_sample;
        // The sample goes from UTF-8 to wide characters and then to the set's own bytes; the last
        // check of the loop goes the same way back.
        const std::string bytes =
            quarn_wstring(reinterpret_cast<const unsigned char*>(sample.data()),
                          static_cast<int>(sample.size()), ENC_UTF8)
                .GetAsAnsiString(found);
        // Bytes equal to the sample would mean that UTF-8 had passed through unconverted.
        EXPECT_NE(sample, bytes);
        // A question mark is the usual replacement for a letter that cannot be converted.
        EXPECT_NE("?", bytes);
        EXPECT_EQ(sample, quarn_wstring(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()), found)
                              .GetAsUTF8());
    }
    ::setenv("QUARN_APP_ANSI_ENCODING", "TCVN-9999", 1);
    // A name that merely starts like a known set is refused.
    EXPECT_EQ("ANSIEncoding setting is not a legal encoding.()",
              ThrownBy([] { QuarnSettingReader::GetAppCharEncoding(); }));
}

// One broken line makes the whole load fail, so even LogLevel=3 above it is not used. GetLogLevel
// passes the error on, while the three getters after it answer as if nothing were set.
TEST_F(SettingsTest, MalformedFileFailsReadersButNotTheTolerantGetters)
{
    UseSettings("[Driver]\nLogLevel=3\nbroken line\n");
    const std::string expected = "IniParseError(" + (m_dir / "quarn.ini") + ", 3)";
    EXPECT_EQ(expected, ThrownBy([] { QuarnSettingReader::GetLogLevel(); }));
    EXPECT_EQ("en-US", QuarnSettingReader::GetDriverLocale());
    EXPECT_EQ(ENC_UTF32_LE, QuarnSettingReader::GetDriverManagerEncoding());
    EXPECT_EQ(ENC_INVALID, QuarnSettingReader::GetAppCharEncoding());

    // Not marked as loaded: the next read tries again.
    WriteBytes(m_dir / "quarn.ini", "[Driver]\nLogLevel=3\n");
    // Neither Finalize nor a new initialization is needed after a failed load.
    EXPECT_EQ("3", QuarnSettingReader::GetLogLevel());
}

// The load happens inside the first getter, so a listener has to be registered before it in order
// to hear about the values.
TEST_F(SettingsTest, ListenersHearTheFirstLoad)
{
    UseSettings("[Driver]\nLogLevel=5\n");
    RecordingListener first;
    RecordingListener second;
    // The key may be registered in any case; the notification names it in capitals.
    QuarnSettingReader::RegisterListener(first, "loglevel");
    QuarnSettingReader::RegisterListener(second, "LogLevel");
    QuarnSettingReader::RegisterListener(second, "LogPath");
    EXPECT_EQ("5", QuarnSettingReader::GetLogLevel());
    EXPECT_EQ(std::vector<std::string>{"LOGLEVEL:->5"}, first.m_calls);
    EXPECT_EQ(std::vector<std::string>{"LOGLEVEL:->5"}, second.m_calls);
    // The getter itself answers with its default, but the stored value goes from empty to empty,
    // and only stored values count for listeners.
    QuarnSettingReader::GetLogPath();
    EXPECT_EQ(1u, second.m_calls.size()) << "an absent key stays empty: no change";
    // Both listeners are local objects, so they are taken off the reader before they go out of
    // scope. The key may be spelled differently than at registration.
    QuarnSettingReader::UnregisterListener(first, "LOGLEVEL");
    QuarnSettingReader::UnregisterListener(second, "LOGLEVEL");
    QuarnSettingReader::UnregisterListener(second, "LogPath");
}

// EXPECT_DEATH runs its statement in a child process, so the registration of Key made here is
// still in place for each of the checks.
TEST_F(SettingsTest, ListenerMisuseStopsTheProcess)
{
    RecordingListener listener;
    QuarnSettingReader::RegisterListener(listener, "Key");
    // Key and KEY are the same key, so this is a second registration of the same pair.
    EXPECT_DEATH(QuarnSettingReader::RegisterListener(listener, "KEY"),
                 "Attempted to register same <Listener, Key> combination twice.");
    // The expected text is a regular expression, hence the escaped brackets. This is the case of a
    // key nobody listens on.
    EXPECT_DEATH(QuarnSettingReader::UnregisterListener(listener, "Other"),
                 "\\(No listeners on that key\\)");
    RecordingListener stranger;
    // The key does have a listener, but not this one, which gives a different message.
    EXPECT_DEATH(QuarnSettingReader::UnregisterListener(stranger, "Key"),
                 "combination which wasn't registered.");
}

// Loading the settings also changes the platform's converter factory, so the platform has to be
// initialized before the first read.
TEST_F(SettingsTest, DisablingOptimizedConvertersReachesThePlatform)
{
    Platform::InitializePlatform(false);
    auto* factory =
        dynamic_cast<WideStreamConverterFactory*>(Platform::GetInstance()->GetWStreamConverterFactory());
    ASSERT_NE(nullptr, factory);
    // Makes sure the switch is on beforehand; otherwise the check after the load would pass
    // without the setting doing anything.
    ASSERT_TRUE(factory->GetUseSiconv());
    UseSettings("[Driver]\nDisableOptimizedEncodingConverter=1\n");
    // Called for the load it sets off; the level itself does not matter.
    QuarnSettingReader::GetLogLevel();
    EXPECT_FALSE(factory->GetUseSiconv());
    Platform::UninitializePlatform();
}

// Changing how keys are compared can make two known keys equal. The reader refuses that, so the
// override belongs after the initialization and before the first read.
TEST_F(SettingsTest, OverrideKeyComparator)
{
    UseSettings("[Driver]\nFILE=plain\n");
    EXPECT_EQ("plain", QuarnSettingReader::ReadSetting("file"));
    // Under ASCII folding the dotted capital I makes another key; Turkish folding finds the
    // setting through it.
    EXPECT_EQ("", QuarnSettingReader::ReadSetting("F\xc4\xb0LE"));
    // The dotted spelling was asked for just above and counts as a key of its own, although the
    // file has no such setting. The second half overrides before any read and goes through.
    EXPECT_THROW(QuarnSettingReader::OverrideKeyComparator(QuarnSettingReader::KEY_COMPARATOR_TURKISH_CI),
                 std::runtime_error)
        << "FILE and its dotted spelling would merge";
    // The refused override leaves the settings readable as before.
    EXPECT_EQ("plain", QuarnSettingReader::ReadSetting("FILE"));

    QuarnSettingReader::Finalize();
    UseSettings("[Driver]\nFILE=plain\n");
    QuarnSettingReader::OverrideKeyComparator(QuarnSettingReader::KEY_COMPARATOR_TURKISH_CI);
    EXPECT_EQ("plain", QuarnSettingReader::ReadSetting("F\xc4\xb0LE"));
    // Lower case letters around the dotted capital fold as well, so this is still the key FILE.
    EXPECT_EQ("plain", QuarnSettingReader::ReadSetting("f\xc4\xb0le"));
}

// Nothing is passed to the logger, so the values it reports can only come from the settings file.
TEST_F(SettingsTest, DefaultLoggerTakesItsSettingsFromTheFile)
{
    UseSettings("[Driver]\nLogLevel=debug\nLogNamespace=Quarn::DSI\nDriverLocale=fr-FR\n");
    // LogLine is overridden to do nothing, so the test needs no log output and looks only at the
    // configuration.
    class Logger : public Quarn::DSI::DSILogger
    {
    protected:
        void LogLine(LogLevel, const char*, const char*, const char*, const char*, va_list) override
        {
        }
    } logger;
    // The logger turns the word debug into a level, whereas the settings reader hands the same
    // word out as plain text.
    EXPECT_EQ(LOG_DEBUG, logger.GetLogLevel());
    EXPECT_EQ("Quarn::DSI", logger.GetLogNamespace());
    EXPECT_EQ("fr-FR", logger.GetLocale());
}
