// A test that chooses the driver manager's wide encoding and the application's narrow one, as the
// driver finds them at start-up, and puts the defaults back after.
#ifndef QUARN_TESTS_ODBC_ENCODINGFIXTURE_H
#define QUARN_TESTS_ODBC_ENCODINGFIXTURE_H

#include "Support/Platform.h"
#include "Support/quarn_wstring.h"

#include <gtest/gtest.h>

namespace Quarn {
namespace ODBCTest {

class EncodingFixture : public ::testing::Test {
protected:
    void SetUp() override { Support::Platform::InitializePlatform(false); }

    void TearDown() override
    {
        Support::Platform::UninitializePlatform();
        Support::quarn_wstring::SetDriverManagerEncoding(Support::ENC_UTF16_LE);
        Support::quarn_wstring::s_appCharEncoding = Support::ENC_UTF8;
    }

    // The platform's converter takes the wide encoding when it is made, as at start-up.
    void Use(Support::EncodingType in_wide, Support::EncodingType in_narrow)
    {
        Support::Platform::UninitializePlatform();
        Support::quarn_wstring::SetDriverManagerEncoding(in_wide);
        Support::quarn_wstring::s_appCharEncoding = in_narrow;
        Support::Platform::InitializePlatform(false);
    }
};

} // namespace ODBCTest
} // namespace Quarn

#endif
