/*
 * Exercises the static functions of DSIStmtProperties against a property map that the fixture
 * owns. The map starts as a clone of the defaults, and a test narrows a limit by overwriting its
 * entry through Set. Supported and Similar then put the same key and value to the two questions
 * that matter: is the value accepted, and if not, which value is offered instead. The lookup
 * tables and the error for a key without limits are covered too.
 */
#include "DSI/DSIStmtProperties.h"
#include "Support/Exceptions/DSIExceptions.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

// A statement's map filled with the defaults, freed with the fixture.
class StmtPropertiesTest : public ::testing::Test {
protected:
    // Cloning is needed because Set and TearDown delete entries of this map, which must not touch
    // the shared defaults.
    void SetUp() override
    {
        for (const auto& entry : DSIStmtProperties::GetDefaultStatementProperties())
            m_properties[entry.first] = entry.second->Clone();
    }
    void TearDown() override
    {
        for (auto& entry : m_properties)
            delete entry.second;
    }
    void Set(DSIStmtPropertyKey in_key, std::uint64_t in_value)
    {
        // The old value has to go first, or overwriting the pointer would leak it. For a key not
        // yet present, operator[] yields a null pointer and the delete does nothing.
        delete m_properties[in_key];
        m_properties[in_key] = AttributeData::MakeNewUIntNativeAttributeData(in_value);
    }
    bool Supported(DSIStmtPropertyKey in_key, std::uint64_t in_value)
    {
        AttributeData value(in_value, AttributeData::TypeTag());
        return DSIStmtProperties::IsValueSupported(m_properties, in_key, value);
    }
    // The substitute offered, or -1 for none.
    long long Similar(DSIStmtPropertyKey in_key, std::uint64_t in_value)
    {
        AttributeData value(in_value, AttributeData::TypeTag());
        AutoPtr<AttributeData> similar(
            DSIStmtProperties::GetNewSimilarValue(m_properties, in_key, value));
        // Since -1 stands for no substitute, expected substitutes have to fit in a long long.
        return similar.IsNull() ? -1 : static_cast<long long>(similar->GetUIntNativeValue());
    }

    DSIStmtPropertyMap m_properties;
};

}

TEST_F(StmtPropertiesTest, TablesMapAttributesKeysAndDefaults)
{
    DSIStmtPropertyKey key = DSI_STMT_ALL;
    EXPECT_TRUE(DSIStmtProperties::MapStmtAttrKeyToDSIStmtPropKey(SQL_ATTR_MAX_LENGTH, key));
    EXPECT_EQ(DSI_STMT_MAX_LENGTH, key);
    EXPECT_TRUE(DSIStmtProperties::MapStmtAttrKeyToDSIStmtPropKey(SQL_ATTR_NOSCAN, key));
    EXPECT_EQ(DSI_STMT_NOSCAN, key);
    // An attribute without a mapping returns false and leaves the output key alone, so it still
    // holds DSI_STMT_NOSCAN from the call before.
    EXPECT_FALSE(DSIStmtProperties::MapStmtAttrKeyToDSIStmtPropKey(SQL_ATTR_CURSOR_TYPE, key));
    EXPECT_EQ(DSI_STMT_NOSCAN, key);
    EXPECT_EQ(15u, DSIStmtProperties::GetDefaultStatementProperties().size());
    EXPECT_EQ(ATTR_UINT16, m_properties[DSI_STMT_ADVANCED_CURSOR_TYPES]->GetType());
    EXPECT_EQ(1u, m_properties[DSI_STMT_RETRIEVE_DATA]->GetUIntNativeValue());
    EXPECT_EQ(quarn_wstring(L"DSI_STMT_ROWSET_SIZE_MIN_LIMIT"),
              DSIStmtProperties::GetPropertyName(DSI_STMT_ROWSET_SIZE_MIN_LIMIT));
}

TEST_F(StmtPropertiesTest, LimitsDecideSupportAndSubstitutes)
{
    struct Case {
        DSIStmtPropertyKey key;
        std::uint64_t value;
        bool supported;
        long long similar;
    };
    // Limits are inclusive: 4294967295 passes and 4294967296 is offered 4294967295 instead. A
    // value of 2 for DSI_STMT_NOSCAN or DSI_STMT_RETRIEVE_DATA is refused without any substitute.
    const Case DEFAULTS[] = {
        {DSI_STMT_MAX_LENGTH, 4294967296u, false, 4294967295},
        {DSI_STMT_MAX_LENGTH, 4294967295u, true, -1},
        {DSI_STMT_MAX_ROWS, ~0ull, true, -1},
        {DSI_STMT_QUERY_TIMEOUT, 123456, true, -1},
        {DSI_STMT_ROWSET_SIZE, 0, true, -1},
        {DSI_STMT_NOSCAN, 2, false, -1},
        {DSI_STMT_RETRIEVE_DATA, 1, true, -1},
        {DSI_STMT_RETRIEVE_DATA, 2, false, -1},
    };
    for (const Case& c : DEFAULTS)
    {
        EXPECT_EQ(c.supported, Supported(c.key, c.value)) << c.key << " " << c.value;
        EXPECT_EQ(c.similar, Similar(c.key, c.value)) << c.key << " " << c.value;
    }
    // With both limits at 100 just that value passes, and 99 and 101 get no substitute.
    // DSI_STMT_QUERY_TIMEOUT has its lower limit raised alone, so 3 is moved up to 5 while 1000000
    // still passes.
    Set(DSI_STMT_MAX_ROWS_MAX_LIMIT, 100);
    Set(DSI_STMT_MAX_ROWS_MIN_LIMIT, 100);
    Set(DSI_STMT_QUERY_TIMEOUT_MIN_LIMIT, 5);
    const Case CHANGED[] = {
        {DSI_STMT_MAX_ROWS, 100, true, -1},      {DSI_STMT_MAX_ROWS, 99, false, -1},
        {DSI_STMT_MAX_ROWS, 101, false, -1},     {DSI_STMT_QUERY_TIMEOUT, 3, false, 5},
        {DSI_STMT_QUERY_TIMEOUT, 1000000, true, -1},
    };
    for (const Case& c : CHANGED)
    {
        EXPECT_EQ(c.supported, Supported(c.key, c.value)) << c.key << " " << c.value;
        EXPECT_EQ(c.similar, Similar(c.key, c.value)) << c.key << " " << c.value;
    }
}

TEST_F(StmtPropertiesTest, KeyWithoutLimitsThrows)
{
    try
    {
        Supported(DSI_STMT_ADVANCED_CURSOR_TYPES, 0);
        // Reached when nothing was thrown; without it the test would pass silently.
        ADD_FAILURE();
    }
    catch (const DSIException& e)
    {
        EXPECT_EQ(quarn_wstring(L"DSIStmtPropLimitNotFound"), e.GetMessageKeyOrText());
        ASSERT_EQ(1u, e.GetMessageParams().size());
        EXPECT_EQ(quarn_wstring(L"4"), e.GetMessageParams()[0]);
    }
    // For the same key, asking for a substitute does not throw but reports that there is none.
    EXPECT_EQ(-1, Similar(DSI_STMT_ADVANCED_CURSOR_TYPES, 7));
}
