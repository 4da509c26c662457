// Product information, configuration locations and log names, with and without an identity
// file beside the code. Each test runs in its own process: the identity file and the
// driver-wide configuration are read once per process.
#include "IdentityBesideLibrary.h"
#include "RecordingLogger.h"
#include "TempDirectory.h"

#include "DriverSupport/DSCommonSSLUtils.h"
#include "DriverSupport/DSLoggerFactory.h"
#include "DriverSupport/DSProductHelper.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnSettingReader.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cstdlib>

using Quarn::DriverSupport::DSProductHelper;
using Quarn::Support::quarn_wstring;

namespace {

// Makes a NULL string visible as "<NULL>", so that a check can tell it from an empty one.
std::string Str(const quarn_wstring& in_text)
{
    return in_text.IsNull() ? "<NULL>" : in_text.GetAsUTF8();
}

TEST(ProductInformation, DefaultsWithoutAnIdentityFile)
{
    // No identity file is written, so the registered values must show through. The punctuation in
    // the driver name is there for the log file names below.
    QuarnTest::IdentityBesideLibrary identity(nullptr, "Radado Raziv+ODBC: Driver");
    EXPECT_EQ("Quarn", Str(DSProductHelper::GetVendorName()));
    EXPECT_EQ("Radado Raziv+ODBC: Driver", Str(DSProductHelper::GetDriverName()));
    EXPECT_EQ("1.2.3", Str(DSProductHelper::GetVersionNumber()));
    // The vendor name in upper case goes in front of the given name: "QUARN" and "QUARNINI". The
    // file name on the next line is put together the same way, but in lower case.
    EXPECT_EQ("QUARNQUARNINI", Str(DSProductHelper::GetUnixEnvBranding(quarn_wstring("QUARNINI"))));
    EXPECT_EQ("quarn.ini", Str(DSProductHelper::GetConfigBranding(quarn_wstring(".INI"))));
    // The name is put in lower case and its blanks, plus sign and colon are dropped; a
    // connection's log then adds "_connection_" and its number.
    EXPECT_EQ("radadorazivodbcdriver.log", Str(DSProductHelper::GetStandardizedDriverLogFileName()));
    EXPECT_EQ("radadorazivodbcdriver_connection_7.log",
              Str(DSProductHelper::GetStandardizedConnectionLogFileName(7)));
    EXPECT_EQ("<NULL>", Str(DSProductHelper::GetDriverIDValue(quarn_wstring("vendor-name"))));

    QuarnTest::RecordingLogger logger;
    DSProductHelper::LogProductInfo(&logger);
    // An ASSERT, because the lines are read by index below and a shorter list would be read past
    // its end.
    ASSERT_EQ(5u, logger.m_lines.size());
    EXPECT_EQ("DEBUG LogProductInfo: Vendor name: Quarn", logger.m_lines[0]);
    EXPECT_EQ("DEBUG LogProductInfo: Driver name: Radado Raziv+ODBC: Driver", logger.m_lines[1]);
    EXPECT_EQ("DEBUG LogProductInfo: Driver version: 1.2.3", logger.m_lines[2]);
    EXPECT_EQ("DEBUG LogProductInfo: Driver is read-only", logger.m_lines[3]);
    // The line starts with text that depends on the process running the test, so only its tail is
    // compared. The tail expects a 64-bit build.
    EXPECT_NE(std::string::npos, logger.m_lines[4].find(" loaded this 64-bit driver"));

    // The product lines are at debug level, so a logger set to INFO must receive none of them.
    QuarnTest::RecordingLogger quiet(Quarn::Support::LOG_INFO);
    DSProductHelper::LogProductInfo(&quiet);
    EXPECT_TRUE(quiet.m_lines.empty());
}

// Its names and version differ from those IdentityBesideLibrary registers, so a check can tell
// which source answered. The line breaks and indentation between entries must not end up in the
// values.
const char* const IDENTITY =
    "<driver-id>\n"
    "  <vendor-name>Quirin Tools</vendor-name>\n"
    "  <driver-name>Quirin Raziv</driver-name>\n"
    "  <version-number>9.8.7</version-number>\n"
    "  <access-mode>rw</access-mode>\n"
    "  <driver-log-file-name-prefix>drv</driver-log-file-name-prefix>\n"
    "  <connection-log-file-name-prefix>conn-</connection-log-file-name-prefix>\n"
    "  <min-tls>1.1</min-tls>\n"
    "  <allow-ssl2-and-ssl3>1</allow-ssl2-and-ssl3>\n"
    "</driver-id>\n";

TEST(ProductInformation, IdentityFileOverridesTheRegisteredNames)
{
    QuarnTest::IdentityBesideLibrary identity(IDENTITY);
    EXPECT_EQ("Quirin Tools", Str(DSProductHelper::GetVendorName()));
    EXPECT_EQ("Quirin Raziv", Str(DSProductHelper::GetDriverName()));
    EXPECT_EQ("9.8.7", Str(DSProductHelper::GetVersionNumber()));
    // The prefixes from the file replace the name built from the driver's: "drv" takes just
    // ".log", and "conn-" is followed directly by the number, without "_connection_".
    EXPECT_EQ("drv.log", Str(DSProductHelper::GetStandardizedDriverLogFileName()));
    EXPECT_EQ("conn-7.log", Str(DSProductHelper::GetStandardizedConnectionLogFileName(7)));
    // The blank in the vendor name stays in the configuration file's name, whereas the environment
    // variable's name in the next test loses it.
    EXPECT_EQ("quirin tools.ini", Str(DSProductHelper::GetConfigBranding(quarn_wstring(".ini"))));

    QuarnTest::RecordingLogger logger;
    DSProductHelper::LogProductInfo(&logger);
    ASSERT_EQ(5u, logger.m_lines.size());
    // The access mode "rw" in the file makes the difference; without an identity file the same
    // line says read-only.
    EXPECT_EQ("DEBUG LogProductInfo: Driver is read-write", logger.m_lines[3]);
}

// The variable's name is upper-cased the same way in every locale: under Turkish rules the
// vendor's "i" would become a dotted capital that no one writes.
TEST(ProductInformation, EnvironmentBrandingIgnoresTheProcessLocale)
{
    QuarnTest::IdentityBesideLibrary identity(IDENTITY);
    UErrorCode status = U_ZERO_ERROR;
    // Changes ICU's default locale for the whole process, which is harmless to the other tests
    // only because each has a process of its own.
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ("QUIRINTOOLSQUARNINI", Str(DSProductHelper::GetUnixEnvBranding(quarn_wstring("QUARNINI"))));
}

TEST(ProductInformation, IdentityFileSetsTheTlsDefaults)
{
    QuarnTest::IdentityBesideLibrary identity(IDENTITY);
    using namespace Quarn::DriverSupport;
    // The driver's default, then the file, then the connection's "Min_TLS".
    DSMinTLSVersion version = DS_MIN_TLS_1_2;
    // The argument is both input and output: it comes in as 1.2 and the file's "1.1" lowers it.
    // The connection's setting then overwrites that in turn, so the last source applied wins.
    DSCommonSSLUtils::GetDefaultMinTlsFromDID(version);
    EXPECT_EQ(DS_MIN_TLS_1_1, version);
    DSCommonSSLUtils::ParseMinTlsVersion(quarn_wstring("1.2"), version);
    EXPECT_EQ(DS_MIN_TLS_1_2, version);

    EXPECT_TRUE(DSCommonSSLUtils::IsAllowSsl2AndSsl3());
    try
    {
        DSCommonSSLUtils::ThrowStandardizedSslConnectError(DS_MIN_TLS_UNRESTRICTED, 101);
    }
    catch (const Quarn::Support::ErrorException& e)
    {
        EXPECT_EQ("DSSslConnectionToNonSslServerError", e.GetMessageKeyOrText().GetAsUTF8());
    }
}

// The identity file is read at the first lookup and never again.
TEST(ProductInformation, IdentityFileInstalledLaterIsNotSeen)
{
    QuarnTest::IdentityBesideLibrary missing(nullptr);
    // This first lookup finds no file, and that outcome is kept for the rest of the process.
    EXPECT_EQ("Quarn", Str(DSProductHelper::GetVendorName()));
    // The file name is built from the process id, so this writes the very file that was missing
    // before. Were it read now, the vendor would be "Quirin Tools".
    QuarnTest::IdentityBesideLibrary installed(IDENTITY);
    EXPECT_EQ("Quarn", Str(DSProductHelper::GetVendorName()));
}

TEST(ProductInformation, ErrorTextsNeedADriver)
{
    const Quarn::Support::ErrorException error(Quarn::Support::DIAG_GENERAL_ERROR, 110,
                                               quarn_wstring("DSOpenSSLOutofMemory"));
    // The exception carries only a message key. With no driver created in this process there is
    // nothing to turn it into text, and the result is NULL.
    EXPECT_TRUE(Quarn::DriverSupport::DSLoggerFactory::GetErrorMessageEnUS(error).IsNull());
}

// Tests of the configuration shared by all connections. Each sets the branded variable, whose name
// comes from the registered vendor "Quarn", and then asks DSProductHelper for the path or for
// values.
class DriverWideConfiguration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No file of the home directory may answer.
        ::setenv("HOME", m_directory.Path().c_str(), 1);
        // Sets the file name to look for; the branded variable only supplies the folder, as the
        // first test below shows.
        Quarn::Support::QuarnSettingReader::SetConfigurationIniFile(quarn_wstring("ds-test.ini"));
    }

    // Three entries in [Driver], one of them empty, and one in [Other] that must not turn up among
    // the driver's.
    void WriteConfiguration(const std::string& in_directory)
    {
        QuarnTest::WriteFile(in_directory + "/ds-test.ini",
                             "[Driver]\nWideKey=wide\nBoth=wide\nEmptyWide=\n[Other]\nOtherKey=x\n");
    }

    QuarnTest::TempDirectory m_directory;
};

TEST_F(DriverWideConfiguration, FoundThroughTheBrandedVariable)
{
    QuarnTest::IdentityBesideLibrary identity(nullptr);
    WriteConfiguration(m_directory.Path());
    ::setenv("QUARNQUARNINI", (m_directory / "anything.ini").c_str(), 1);
    // Only the folder part of the variable counts: "anything.ini" does not exist, and the values
    // come from ds-test.ini beside it.
    EXPECT_EQ(m_directory.Path(), Str(DSProductHelper::GetDriverConfigPath()));
    const auto behaviour = quarn_wstring::CI_BEHAVIOUR_LOCALE;
    EXPECT_EQ("wide", Str(DSProductHelper::GetDriverConfiguration(quarn_wstring("WIDEKEY"), behaviour)));
    // Asked for in lower case because Turkish folding does not pair "I" with "i": "WIDEKEY" would
    // not match "WideKey" there, but "widekey" does.
    EXPECT_EQ("wide", Str(DSProductHelper::GetDriverConfiguration(quarn_wstring("widekey"),
                                                                  quarn_wstring::CI_BEHAVIOUR_TURKISH_FOLD)));
    // An entry without a value is found and empty, unlike OtherKey below, which lies in another
    // section and is NULL.
    EXPECT_EQ("", Str(DSProductHelper::GetDriverConfiguration(quarn_wstring("EmptyWide"), behaviour)));
    EXPECT_EQ("<NULL>", Str(DSProductHelper::GetDriverConfiguration(quarn_wstring("OtherKey"), behaviour)));
    EXPECT_EQ(3u, DSProductHelper::GetDriverConfigurations(behaviour).size());
}

TEST_F(DriverWideConfiguration, VariableWithoutASlashSearchesTheDefaultPlaces)
{
    QuarnTest::IdentityBesideLibrary identity(nullptr);
    ::setenv("QUARNQUARNINI", "ds-test.ini", 1);
    // Without a slash the variable names no folder. Only the path is asked for here; a value
    // lookup at this point would read the configuration before the file below exists.
    EXPECT_EQ("<NULL>", Str(DSProductHelper::GetDriverConfigPath()));
    // The home directory is one of the default places, as ".ds-test.ini".
    QuarnTest::WriteFile(m_directory / ".ds-test.ini", "[Driver]\nWideKey=home\n");
    EXPECT_EQ("home", Str(DSProductHelper::GetDriverConfiguration(quarn_wstring("WideKey"),
                                                                  quarn_wstring::CI_BEHAVIOUR_LOCALE)));
}

// A malformed file contributes nothing, like a missing one, instead of failing every lookup.
TEST_F(DriverWideConfiguration, MalformedFileHoldsNoValues)
{
    QuarnTest::IdentityBesideLibrary identity(nullptr);
    // The last line is the malformed one. The valid entry before it is lost as well, unlike in an
    // identity file, where entries before a parse error stay.
    QuarnTest::WriteFile(m_directory / "ds-test.ini", "[Driver]\nWideKey=wide\nno equals sign\n");
    ::setenv("QUARNQUARNINI", (m_directory / "ds-test.ini").c_str(), 1);
    EXPECT_EQ("<NULL>", Str(DSProductHelper::GetDriverConfiguration(quarn_wstring("WideKey"),
                                                                    quarn_wstring::CI_BEHAVIOUR_LOCALE)));
}

// A file right under the root lies in "/", not in the default places.
TEST_F(DriverWideConfiguration, FileUnderTheRootLiesInTheRoot)
{
    QuarnTest::IdentityBesideLibrary identity(nullptr);
    ::setenv("QUARNQUARNINI", "/x.ini", 1);
    // Cutting "/x.ini" at its last slash would leave an empty string, so the root has to be kept
    // as "/".
    EXPECT_EQ("/", Str(DSProductHelper::GetDriverConfigPath()));
    ::unsetenv("QUARNQUARNINI");
    // The path is worked out again at each call, so removing the variable shows at once.
    EXPECT_EQ("<NULL>", Str(DSProductHelper::GetDriverConfigPath()));
}

}  // namespace
