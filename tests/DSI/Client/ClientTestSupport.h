// Start-up of the platform, whose converter encodes the LIKE metacharacters.
#ifndef QUARN_TESTS_DSI_CLIENT_CLIENTTESTSUPPORT_H
#define QUARN_TESTS_DSI_CLIENT_CLIENTTESTSUPPORT_H

#include "Support/Platform.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include "Support/Exceptions/DSIExceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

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

// The call throws a DSI exception of the general-error state with this key and parameters.
template <typename TException = Quarn::DSI::DSIException>
void ExpectDSIError(const std::function<void()>& in_call, const char* in_key,
                    const std::vector<Quarn::Support::quarn_wstring>& in_parameters = {})
{
    try
    {
        in_call();
        ADD_FAILURE() << "no exception; expected " << in_key;
    }
    catch (const TException& e)
    {
        EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, e.GetStateKey()) << in_key;
        EXPECT_EQ(Quarn::Support::DSI_ERROR, e.GetComponentId()) << in_key;
        EXPECT_EQ(Quarn::Support::quarn_wstring(in_key), e.GetMessageKeyOrText());
        EXPECT_EQ(in_parameters, e.GetMessageParams()) << in_key;
    }
}

#endif
