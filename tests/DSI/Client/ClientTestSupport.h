// Start-up of the platform, whose converter encodes the LIKE metacharacters.
#ifndef QUARN_TESTS_DSI_CLIENT_CLIENTTESTSUPPORT_H
#define QUARN_TESTS_DSI_CLIENT_CLIENTTESTSUPPORT_H

#include "Support/Platform.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>

class PlatformFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Quarn::Support::Platform::InitializePlatform(false)); }
    static void TearDownTestSuite() { Quarn::Support::Platform::UninitializePlatform(); }
};

// A type factory with the standard utilities; the utilities are read-only and shared.
inline Quarn::Support::SqlDataTypeUtilities& TestTypeUtilities()
{
    static Quarn::Support::SqlDataTypeUtilities s_utilities;
    return s_utilities;
}

class TestTypeFactory : public Quarn::Support::SqlTypeMetadataFactory {
public:
    TestTypeFactory() { SetSqlDataTypeUtilities(&TestTypeUtilities()); }
};

#endif
