// Identity defaults, branding names, the installation's settings file and the shortening of
// server error texts. Each test runs in its own process: the identity file is read once.
#include "IdentityBesideLibrary.h"
#include "RecordingLogger.h"
#include "TempDirectory.h"

#include "DSII/DRUtils.h"
#include "DSII/Settings.h"
#include "DriverSupport/DSDirectoryUtils.h"
#include "Support/QuarnSettingReader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

using Quarn::Orvan::DRUtils;
using Quarn::Support::quarn_wstring;

namespace {

// Checks the driver's static helpers against an identity file beside the library, against a
// settings file installed on disk, and against messages cut to a buffer size. An identity test
// writes its file first and calls DRUtils only afterwards, because the file is read once per
// process and later text would come too late. The settings fixture keeps the same order through
// its members, then lets the reader start afresh for every state of the environment variable. The
// truncation tests write no identity and fill a Settings object by hand.
std::string Str(const quarn_wstring& in_text)
{
    return in_text.GetAsUTF8();
}

TEST(DRUtilsIdentity, AbsentKeysGiveTheDriversDefaults)
{
    // Only the vendor is given, so each value below is a fallback.
    QuarnTest::IdentityBesideLibrary identity("<driver-id><vendor-name>Quarn</vendor-name></driver-id>");
    EXPECT_EQ("", Str(DRUtils::GetDefaultAuthenticationType()));
    EXPECT_EQ("", Str(DRUtils::GetDefaultConnectionType()));
    EXPECT_EQ("RAZIV", Str(DRUtils::GetDefaultCatalog()));
    EXPECT_EQ("raziv", Str(DRUtils::GetDefaultKrbServiceName()));
    EXPECT_EQ("Darovi Zevud U++ Vavuda", Str(DRUtils::GetRazivClientName()));
    EXPECT_EQ("razivclient", Str(DRUtils::GetRazivClientLogName()));
    EXPECT_EQ("razivnodes1", Str(DRUtils::GetZKClusterID()));
    EXPECT_EQ("raziv", Str(DRUtils::GetZKQuorumRoot()));
    // The fallbacks of the switches differ: Kerberos and SSL are on without a key, the other three
    // are off.
    EXPECT_TRUE(DRUtils::GetKerberosAuthSupport());
    EXPECT_FALSE(DRUtils::GetRadadoSASLAuthSupport());
    EXPECT_TRUE(DRUtils::IsSSLSupported());
    EXPECT_FALSE(DRUtils::IsKrbSpnConfigurationRequired());
    EXPECT_FALSE(DRUtils::IsRazivReferenceSupressedDriver());
}

TEST(DRUtilsIdentity, PresentKeysWinAndSwitchesTurnOnOnlyForOne)
{
    // The switch keys mix 1, 0 and words so that the test shows which spelling counts as on.
    QuarnTest::IdentityBesideLibrary identity(
        "<driver-id>"
        "<default-auth-type>Plain</default-auth-type>"
        "<default-connection-type>Direct</default-connection-type>"
        "<default-catalog>SAMPLECAT</default-catalog>"
        "<zk-cluster-id>cluster9</zk-cluster-id>"
        "<kerberos-auth-support>yes</kerberos-auth-support>"
        "<radado-sasl-auth-support>1</radado-sasl-auth-support>"
        "<ssl-support>0</ssl-support>"
        "<krb-spn-configurations-required>1</krb-spn-configurations-required>"
        "<supress-raziv-reference>true</supress-raziv-reference>"
        "</driver-id>");
    EXPECT_EQ("Plain", Str(DRUtils::GetDefaultAuthenticationType()));
    EXPECT_EQ("Direct", Str(DRUtils::GetDefaultConnectionType()));
    EXPECT_EQ("SAMPLECAT", Str(DRUtils::GetDefaultCatalog()));
    EXPECT_EQ("cluster9", Str(DRUtils::GetZKClusterID()));
    // "yes" is not 1, so the key turns Kerberos off although its absence would leave it on.
    EXPECT_FALSE(DRUtils::GetKerberosAuthSupport());
    EXPECT_TRUE(DRUtils::GetRadadoSASLAuthSupport());
    EXPECT_FALSE(DRUtils::IsSSLSupported());
    EXPECT_TRUE(DRUtils::IsKrbSpnConfigurationRequired());
    EXPECT_FALSE(DRUtils::IsRazivReferenceSupressedDriver());
}

TEST(DRUtilsBranding, BlankInTheVendorStaysInTheFileNameOnly)
{
    QuarnTest::IdentityBesideLibrary identity(
        "<driver-id><vendor-name>Quirin Tools</vendor-name></driver-id>");
    // The file name keeps the blank and is in lower case. The variable name is in upper case and
    // drops it, since a shell cannot assign to a name with a blank: "Quirin Tools" gives
    // QUIRINTOOLS plus RAZIVINI.
    EXPECT_EQ("quirin tools.korvathen.ini", Str(DRUtils::GetConfigBranding()));
    EXPECT_EQ("QUIRINTOOLSRAZIVINI", Str(DRUtils::GetUnixEnvBranding()));
}

// The installation keeps its settings file two levels above the library, in Setup/; the vendor
// is named after the process so that parallel tests use files of their own.
class InstalledSettingsFile : public ::testing::Test {
protected:
    // The names repeat the branding rules: process 123 gives the vendor vendor123, the file
    // vendor123.korvathen.ini and the variable VENDOR123RAZIVINI. A change to those rules must be
    // made here too.
    InstalledSettingsFile()
        : m_vendor("vendor" + std::to_string(::getpid())),
          m_identity(("<driver-id><vendor-name>" + m_vendor + "</vendor-name></driver-id>").c_str()),
          m_setup(Quarn::DriverSupport::DSDirectoryUtils::GetDirectoryPath().GetAsUTF8() +
                  "/../../Setup/"),
          m_path(m_setup + m_vendor + ".korvathen.ini"),
          m_variable("VENDOR" + std::to_string(::getpid()) + "RAZIVINI")
    {
    }

    // Runs also when an assertion ended the test early. The result is ignored because the file may
    // be gone already; the Setup directory stays.
    ~InstalledSettingsFile() override { std::remove(m_path.c_str()); }

    // A failed assertion here returns from this method only; the calling test goes on.
    void Install() const
    {
        ASSERT_EQ(0, std::system(("mkdir -p '" + m_setup + "'").c_str()));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(m_path) << "[Driver]\nWhere=setup\n";
    }

    // Returns a marker for an unset variable, which keeps it apart from one set to the empty
    // string.
    std::string Variable() const
    {
        const char* value = std::getenv(m_variable.c_str());
        return (nullptr == value) ? "<unset>" : value;
    }

    // Members are built in the order declared here. m_identity needs m_vendor, and m_path needs
    // both m_setup and m_vendor, so reordering them would read strings not yet built.
    std::string m_vendor;
    QuarnTest::IdentityBesideLibrary m_identity;
    std::string m_setup;
    std::string m_path;
    std::string m_variable;
};

// The installation's file serves when the variable names none; the process's environment,
// which the application's children inherit, is never changed.
TEST_F(InstalledSettingsFile, IsReadWhenTheVariableNamesNoneAndTheEnvironmentStays)
{
    // HOME points to an empty directory, so the settings files of the user running the tests play
    // no part.
    QuarnTest::TempDirectory home;
    ::setenv("HOME", home.Path().c_str(), 1);
    const std::string mine = home / "mine.ini";
    std::ofstream(mine) << "[Driver]\nWhere=mine\n";
    // As the driver starts: the reader learns the names, then the installation's file.
    auto read = [this] {
        // Drops the reader of the previous round, so that each call goes through a whole start-up.
        Quarn::Support::QuarnSettingReader::Finalize();
        Quarn::Support::QuarnSettingReader::InitializeInstance(
            quarn_wstring(m_vendor + ".korvathen.ini"), quarn_wstring(m_variable),
            quarn_wstring("Driver"));
        DRUtils::OverrideIniFileLocation();
        return Quarn::Support::QuarnSettingReader::ReadSetting("Where");
    };

    ::unsetenv(m_variable.c_str());
    EXPECT_EQ("", read()) << "no file";
    Install();
    const struct
    {
        // This member shares its name with the fixture's: c.m_variable is the case's value, plain
        // m_variable the name of the environment variable.
        const char* m_variable;  // nullptr: unset
        const char* m_expected;
    } cases[] = {{nullptr, "setup"}, {"", "setup"}, {"mine", "mine"}};
    for (const auto& c : cases)
    {
        // Gives the text that Variable() must return after the read. Any case text that is not
        // empty stands for the path of mine.ini.
        const std::string value = (nullptr == c.m_variable) ? "<unset>"
                                  : ('\0' == *c.m_variable) ? ""
                                                            : mine;
        SCOPED_TRACE(value);
        if (nullptr == c.m_variable)
            ::unsetenv(m_variable.c_str());
        else
            ::setenv(m_variable.c_str(), value.c_str(), 1);
        EXPECT_EQ(c.m_expected, read());
        // An empty variable must still be empty here, not filled with the path of the file that
        // served.
        EXPECT_EQ(value, Variable());
    }
    ::unsetenv(m_variable.c_str());
    std::remove(m_path.c_str());
    EXPECT_EQ("", read()) << "a file removed since the last start-up is not read";
    Quarn::Support::QuarnSettingReader::Finalize();
}

struct TruncationCase
{
    const char* m_name;
    bool m_force;
    std::uint32_t m_bufferSize;
    std::string m_message;
    std::string m_expected;
};

TEST(DRUtilsTruncation, CutsToTheBufferSizeOnCharacterBoundaries)
{
    const std::string long500(500, 'x');
    // As long as the buffer, which shows that the limit itself still fits.
    const std::string exact384(384, 'y');
    // "é" is two bytes: a cut after 371 + 1 bytes would split the one that starts at 371.
    const std::string accented = std::string(371, 'a') + "\xC3\xA9" + std::string(200, 'b');
    // The marker has 12 bytes, so a buffer of 384 leaves 372 for text. With the accented text the
    // cut moves back to 371, giving 383 bytes in all. A buffer under 12 gets text without the
    // marker, and 4 bytes of "abcé" would split the last character, so "abc" remains.
    const TruncationCase cases[] = {
        {"cut", true, 384, long500, std::string(372, 'x') + "...[see log]"},
        {"exact size kept", true, 384, exact384, exact384},
        {"switched off", false, 384, long500, long500},
        {"no split character", true, 384, accented, std::string(371, 'a') + "...[see log]"},
        {"below the marker", true, 8, long500, std::string(8, 'x')},
        {"below the marker, no split", true, 4, "abc\xC3\xA9xyz", "abc"},
        {"marker alone", true, 12, long500, "...[see log]"},
    };
    for (const TruncationCase& test : cases)
    {
        Quarn::Orvan::Settings settings;
        settings.m_forceErrorTruncation = test.m_force;
        settings.m_exceptionBufferSize = test.m_bufferSize;
        std::string message = test.m_message;
        DRUtils::TruncateErrorMessage(message, settings, nullptr);
        EXPECT_EQ(test.m_expected, message) << test.m_name;
    }
}

TEST(DRUtilsTruncation, WholeTextIsLoggedAtDebugBeforeTheCut)
{
    Quarn::Orvan::Settings settings;
    settings.m_forceErrorTruncation = true;
    // The text has 38 bytes, so a buffer of 20 forces a cut.
    settings.m_exceptionBufferSize = 20;
    const std::string full = "the server said something far too long";

    QuarnTest::RecordingLogger debug(Quarn::Support::LOG_DEBUG);
    std::string message = full;
    DRUtils::TruncateErrorMessage(message, settings, &debug);
    ASSERT_EQ(1u, debug.m_lines.size());
    EXPECT_NE(std::string::npos, debug.m_lines[0].find("Full Message: " + full));

    QuarnTest::RecordingLogger info(Quarn::Support::LOG_INFO);
    // The first call shortened the string in place; without this reset the second would get a text
    // that fits and have nothing to cut.
    message = full;
    DRUtils::TruncateErrorMessage(message, settings, &info);
    EXPECT_TRUE(info.m_lines.empty());
}

}
