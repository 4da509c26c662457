/*
 * Checks the property handling that a statement inherits from DSIStatement, using a subclass that
 * adds just one override. The tests build statements on the fixture's m_connection, with or
 * without the defaults, then read, replace and clone their properties. Values travel as raw
 * AttributeData pointers, so ownership matters throughout: a value passed to a setter is the
 * statement's to free, while cloned maps and substitutes are the caller's.
 */
#include "ConnectionTestSupport.h"

#include "DSI/DSIStatement.h"

#include <gtest/gtest.h>

using namespace Quarn::DSI;
using Quarn::Support::AttributeData;
using Quarn::Support::AutoPtr;
using DSICoreTest::CatchError;
using DSICoreTest::ThrownError;

namespace {

class TestStatement : public DSIStatement {
public:
  TestStatement(IConnection* in_connection, bool in_setDefaults)
      : DSIStatement(in_connection, in_setDefaults) {}
  // Returns a null engine, which is enough because the tests here never execute anything.
  AutoPtr<IDataEngine> CreateDataEngine() override { return AutoPtr<IDataEngine>(); }
};

// The result is a raw owning pointer, so pass it straight to a setter, an AutoPtr or a map whose
// entries get freed.
AttributeData* Value(std::uint64_t in_value) {
  return AttributeData::MakeNewUIntNativeAttributeData(in_value);
}

using StatementTest = DSICoreTest::ConnectionFixture;

TEST_F(StatementTest, DefaultsAreCopiedAndClonedIntoAFreshMap) {
  TestStatement bare(&m_connection, false);
  const ThrownError missing = CatchError([&] { bare.GetProperty(DSI_STMT_MAX_ROWS); });
  EXPECT_EQ("DSIStmtPropNotFound", missing.m_key);
  EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, missing.m_state);
  EXPECT_EQ(2, missing.m_component);
  EXPECT_EQ(std::vector<std::string>{"2"}, missing.m_params);

  TestStatement statement(&m_connection, true);
  EXPECT_EQ(1u, statement.GetProperty(DSI_STMT_ROWSET_SIZE)->GetUIntNativeValue());
  // The statement owns copies: changing one leaves the shared defaults alone.
  statement.SetProperty(DSI_STMT_ROWSET_SIZE, Value(7));
  // Setting the same key twice covers replacing a value the statement already owns, here 7 by 8.
  statement.SetProperty(DSI_STMT_ROWSET_SIZE, Value(8));
  EXPECT_EQ(8u, statement.GetProperty(DSI_STMT_ROWSET_SIZE)->GetUIntNativeValue());
  TestStatement other(&m_connection, true);
  EXPECT_EQ(1u, other.GetProperty(DSI_STMT_ROWSET_SIZE)->GetUIntNativeValue());

  // Values already in the output map are freed, not leaked.
  DSIStmtPropertyMap copy = {{DSI_STMT_ALL, Value(1)}, {DSI_STMT_NOSCAN, Value(1)}};
  statement.ClonePropertyMap(copy);
  // Still 15, the number of defaults: the seeded DSI_STMT_ALL is dropped and the seeded
  // DSI_STMT_NOSCAN is overwritten, going from 1 to 0.
  EXPECT_EQ(15u, copy.size());
  EXPECT_EQ(copy.end(), copy.find(DSI_STMT_ALL));
  EXPECT_EQ(8u, copy[DSI_STMT_ROWSET_SIZE]->GetUIntNativeValue());
  EXPECT_EQ(0u, copy[DSI_STMT_NOSCAN]->GetUIntNativeValue());
  for (auto& entry : copy)
    delete entry.second;
}

TEST_F(StatementTest, StoredLimitsDecideSupport) {
  TestStatement statement(&m_connection, true);
  AutoPtr<AttributeData> five(Value(5));
  // 2^32, one more than the default upper limit of 4294967295 that comes back as the substitute.
  AutoPtr<AttributeData> huge(Value(4294967296u));
  EXPECT_FALSE(statement.IsValueSupported(DSI_STMT_MAX_LENGTH, huge.Get()));
  AutoPtr<AttributeData> similar(statement.GetNewSimilarValue(DSI_STMT_MAX_LENGTH, huge.Get()));
  ASSERT_FALSE(similar.IsNull());
  EXPECT_EQ(Quarn::Support::ATTR_UINT_NATIVE, similar->GetType());
  EXPECT_EQ(4294967295u, similar->GetUIntNativeValue());

  // Limits are themselves properties of the statement, so lowering this one to 4 makes 5
  // unsupported and turns the substitute into 4.
  statement.SetProperty(DSI_STMT_MAX_LENGTH_MAX_LIMIT, Value(4));
  EXPECT_FALSE(statement.IsValueSupported(DSI_STMT_MAX_LENGTH, five.Get()));
  similar = AutoPtr<AttributeData>(statement.GetNewSimilarValue(DSI_STMT_MAX_LENGTH, five.Get()));
  ASSERT_FALSE(similar.IsNull());
  EXPECT_EQ(4u, similar->GetUIntNativeValue());
}

TEST_F(StatementTest, CustomPropertiesAreRefused) {
  TestStatement statement(&m_connection, true);
  EXPECT_FALSE(statement.IsCustomProperty(1234));
  const ThrownError get = CatchError([&] { statement.GetCustomProperty(1234); });
  const ThrownError type = CatchError([&] { statement.GetCustomPropertyType(1234); });
  // The setter frees the value it was given.
  const ThrownError set = CatchError([&] { statement.SetCustomProperty(1234, Value(1)); });
  for (const ThrownError* error : {&get, &type, &set}) {
    EXPECT_EQ("CustomPropNotFound", error->m_key);
    EXPECT_EQ(std::vector<std::string>{"1234"}, error->m_params);
  }
  // The states are checked apart from the loop because the two getters report an invalid
  // identifier while the setter reports a general error.
  EXPECT_EQ(Quarn::Support::DIAG_INVALID_ATTR_OPT_IDENT, get.m_state);
  EXPECT_EQ(Quarn::Support::DIAG_INVALID_ATTR_OPT_IDENT, type.m_state);
  EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, set.m_state);
  EXPECT_EQ(m_connection.GetLog(), statement.GetLog());
  EXPECT_EQ(&m_connection, statement.GetParentConnection());
}

}  // namespace
