// Reading minimum TLS versions and the standard TLS errors, without an identity file.
#include "DriverSupport/DSCommonSSLUtils.h"
#include "DriverSupport/DSProductHelper.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

using Quarn::DriverSupport::DSCommonSSLUtils;
using Quarn::DriverSupport::DSMinTLSVersion;
using Quarn::Support::quarn_wstring;

namespace {

// The version after parsing in_text over in_start; out_known tells whether the text named one.
DSMinTLSVersion Parse(const char* in_text, DSMinTLSVersion in_start, bool* out_known = nullptr)
{
    // The variable is both input and output: ParseMinTlsVersion overwrites it on a match and
    // otherwise leaves it, so an unknown text gives in_start back.
    DSMinTLSVersion version = in_start;
    const bool known = DSCommonSSLUtils::ParseMinTlsVersion(quarn_wstring(in_text), version);
    if (nullptr != out_known)
        *out_known = known;
    return version;
}

// Shared by the two tests below, so that the same texts are judged under the default locale and
// under a Turkish one.
void ExpectParsing()
{
    using namespace Quarn::DriverSupport;
    // A bare digit is the minor version, so "1" is 1.1, while "TLSv1" is 1.0. Two digits are major
    // and minor, so "12" is 1.2; "10" is the exception and stands among the refused texts below.
    const struct {
        const char* m_text;
        DSMinTLSVersion m_expected;
    } cases[] = {
        {"1.0", DS_MIN_TLS_1_0}, {"0", DS_MIN_TLS_1_0},   {"1.1", DS_MIN_TLS_1_1},
        {"1", DS_MIN_TLS_1_1},   {" 1.2 ", DS_MIN_TLS_1_2}, {"2", DS_MIN_TLS_1_2},
        {"\t1.2\n", DS_MIN_TLS_1_2}, {"unrestricted", DS_MIN_TLS_UNRESTRICTED},
        {"UNRESTRICTED", DS_MIN_TLS_UNRESTRICTED}, {"Unrestricted", DS_MIN_TLS_UNRESTRICTED},
        // As TLSProtocol spells the same versions; a bare "1" stays 1.1.
        {"TLSv1.2", DS_MIN_TLS_1_2}, {"tlsv12", DS_MIN_TLS_1_2}, {"TLS1.2", DS_MIN_TLS_1_2},
        {"tls12", DS_MIN_TLS_1_2},   {"12", DS_MIN_TLS_1_2},     {" TLS v1.2 ", DS_MIN_TLS_1_2},
        {"TLSv1.1", DS_MIN_TLS_1_1}, {"tlsv11", DS_MIN_TLS_1_1}, {"11", DS_MIN_TLS_1_1},
        {"TLSv1", DS_MIN_TLS_1_0},   {"tls1.0", DS_MIN_TLS_1_0}, {"TLSv1.0", DS_MIN_TLS_1_0},
    };
    for (const auto& c : cases)
    {
        bool known = false;
        // The starting version differs from the expected one in every row: 1.1 in general, 1.0
        // where 1.1 is expected. If they were equal, a parser that ignored the text would still
        // pass.
        EXPECT_EQ(c.m_expected,
                  Parse(c.m_text, DS_MIN_TLS_1_1 == c.m_expected ? DS_MIN_TLS_1_0 : DS_MIN_TLS_1_1,
                        &known))
            << c.m_text;
        EXPECT_TRUE(known) << c.m_text;
    }
    // Anything else keeps the version already in force and says it named none.
    for (const char* text : {"1.3", "TLSv1.3", "tls13", "13", "TLSv1.2+", "1.2+", "tlsv", "tls",
                             "v1.2", "10", "tlsv2", "tlsvunrestricted", "", "3", "1.2.0",
                             "unrestricted!", "bogus"})
    {
        bool known = true;
        EXPECT_EQ(DS_MIN_TLS_1_1, Parse(text, DS_MIN_TLS_1_1, &known)) << text;
        EXPECT_FALSE(known) << text;
        // A second starting version tells keeping from resetting: with 1.1 alone, a parser that
        // fell back to 1.1 would pass too.
        EXPECT_EQ(DS_MIN_TLS_UNRESTRICTED, Parse(text, DS_MIN_TLS_UNRESTRICTED)) << text;
    }
}

TEST(MinTlsVersion, ParsesTheSettingTexts)
{
    ExpectParsing();
}

// Under a Turkish locale the process's lower case of "I" is a dotless i.
TEST(MinTlsVersion, ParsesTheSettingTextsUnderATurkishLocale)
{
    // ICU functions return at once when the status they are given already holds an error, so it
    // must start at U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    // The default locale holds for the whole process. "UNRESTRICTED" is the telling row:
    // lower-cased by Turkish rules it no longer equals "unrestricted", so the matching must not
    // follow the locale.
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    ExpectParsing();
}

// With no identity file to be found, the caller's version has to stay as it was, and SSL 2 and SSL
// 3 have to count as not allowed.
TEST(MinTlsVersion, NoIdentityFileKeepsTheDefault)
{
    Quarn::DriverSupport::DSProductHelper::SetProductInfo(
        quarn_wstring("no-such-identity-file.did"), quarn_wstring("Driver"), quarn_wstring("1.0"),
        "Product", nullptr, nullptr, quarn_wstring("Quarn"));
    DSMinTLSVersion version = Quarn::DriverSupport::DS_MIN_TLS_1_2;
    DSCommonSSLUtils::GetDefaultMinTlsFromDID(version);
    EXPECT_EQ(Quarn::DriverSupport::DS_MIN_TLS_1_2, version);
    EXPECT_FALSE(DSCommonSSLUtils::IsAllowSsl2AndSsl3());
}

TEST(StandardizedSslError, NamesTheMinimumVersion)
{
    Quarn::DriverSupport::DSProductHelper::SetProductInfo(
        quarn_wstring("no-such-identity-file.did"), quarn_wstring("Driver"), quarn_wstring("1.0"),
        "Product", nullptr, nullptr, quarn_wstring("Quarn"));
    // Versions are plain integers so that 7 and -1, which name no version, can be tried; they
    // appear in the message as numbers. 3 has a message key of its own and no parameter.
    const struct {
        int m_version;
        const char* m_key;
        const char* m_parameter;  // null for none
    } cases[] = {
        {0, "DSSslConnectErrorLowerThanMinTls", "TLS 1.0"},
        {1, "DSSslConnectErrorLowerThanMinTls", "TLS 1.1"},
        {2, "DSSslConnectErrorLowerThanMinTls", "TLS 1.2"},
        {3, "DSSslConnectErrorSsl2AndSsl3NotAllowed", nullptr},
        {7, "DSSslConnectErrorLowerThanMinTls", "Internal TLS version 7"},
        {-1, "DSSslConnectErrorLowerThanMinTls", "Internal TLS version -1"},
    };
    for (const auto& c : cases)
    {
        try
        {
            // The second argument is the component id, which has to reach the exception unchanged;
            // the handler looks for the same 101.
            DSCommonSSLUtils::ThrowStandardizedSslConnectError(
                static_cast<DSMinTLSVersion>(c.m_version), 101);
            ADD_FAILURE() << "no error for " << c.m_version;
        }
        catch (const Quarn::Support::ErrorException& e)
        {
            EXPECT_EQ(Quarn::Support::DIAG_UNABLE_TO_CONNECT, e.GetStateKey());
            EXPECT_EQ(101, e.GetComponentId());
            EXPECT_EQ(c.m_key, e.GetMessageKeyOrText().GetAsUTF8()) << c.m_version;
            // The error concerns a connection and no row or column, hence -1 for both.
            EXPECT_EQ(-1, e.GetRowNumber());
            EXPECT_EQ(-1, e.GetColumnNumber());
            // Fatal, so that index 0 is never read from an empty list when a parameter is
            // expected.
            ASSERT_EQ(c.m_parameter ? 1u : 0u, e.GetMessageParams().size()) << c.m_version;
            if (c.m_parameter)
            {
                EXPECT_EQ(c.m_parameter, e.GetMessageParams()[0].GetAsUTF8());
            }
        }
    }
}

}  // namespace
