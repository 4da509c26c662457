/*
 * Checks the default policies that a driver's semantics objects give to the ODBC layer and to the
 * server. The fixture supplies a driver and a connection; the semantics are created from the
 * driver and then asked about that connection or a plain statement on it. Small subclasses
 * override single hooks to show how the hooks depend on each other, above all the row limit and
 * the SQLGetData hook. Two defaults stop the process, so they are checked with death tests.
 */
#include "ConnectionTestSupport.h"
#include "QueryFakes.h"

#include "DSI/DSIStatement.h"
#include "DSI/ODBCSemantics.h"
#include "DSI/ServerSemantics.h"

#include <gtest/gtest.h>

using namespace Quarn::DSI;
using Quarn::Support::AttributeData;
using Quarn::Support::AutoPtr;
using Quarn::Support::quarn_wstring;

namespace {

// The least a statement needs to exist. Its data engine is null, so it suits hooks that take a
// statement but run no query.
class PlainStatement : public DSIStatement {
public:
  explicit PlainStatement(IConnection* in_connection) : DSIStatement(in_connection) {}
  AutoPtr<IDataEngine> CreateDataEngine() override { return AutoPtr<IDataEngine>(); }
};

using SemanticsTest = DSICoreTest::ConnectionFixture;

TEST_F(SemanticsTest, NullCatalogFilterIsTheCurrentCatalogForEveryTable) {
  AutoPtr<ODBCSemantics> semantics = m_driver.CreateODBCSemantics();
  PlainStatement statement(&m_connection);
  for (const char* catalog : {"RAZIV", ""}) {
    // The semantics object was created before this change, so the filter has to be read from the
    // connection at the time of each call.
    m_connection.SetProperty(DSI_CONN_CURRENT_CATALOG,
                             AttributeData::MakeNewWStringAttributeData(quarn_wstring(catalog)));
    for (int table : {0, 4, 13, 17}) {
      const quarn_wstring filter =
          semantics->GetFilterForNullCatalog(static_cast<DSIMetadataTableID>(table), statement);
      // Checked apart from the text because the second catalog is empty: an empty catalog has to
      // give an empty filter, not a null one.
      EXPECT_FALSE(filter.IsNull());
      EXPECT_EQ(catalog, filter.GetAsUTF8()) << table;
    }
  }
}

TEST_F(SemanticsTest, OdbcHooksAnswerTheNeutralPolicy) {
  AutoPtr<ODBCSemantics> semantics = m_driver.CreateODBCSemantics();
  PlainStatement statement(&m_connection);
  EXPECT_EQ(quarn_wstring::CI_BEHAVIOUR_ASCII,
            semantics->GetCaseInsensitiveBehaviourForConnSettings(m_connection));
  EXPECT_FALSE(semantics->AllowFakeTransactions(m_connection));
  EXPECT_TRUE(semantics->EnableAutoIPDByDefault(m_connection));
  EXPECT_TRUE(semantics->StrictFowardOnlyCursorOrientation(m_connection));
  EXPECT_EQ(0u, semantics->GetRowLimit(statement));
  // Starts from 7 so that a write would show. False says that the hook did not handle the
  // statuses, and the first entry keeps its 7.
  std::uint16_t statuses[2] = {7, 7};
  DSICoreTest::FakeExecutor executor{DSICoreTest::Script()};
  EXPECT_FALSE(semantics->HandleParameterSetStatuses(executor, statuses, statuses, 2));
  EXPECT_EQ(7, statuses[0]);
}

// Sets a row limit but leaves OnRowLimitReached as inherited, which is the incomplete pairing the
// death test below needs.
struct LimitedSemantics : ODBCSemantics {
  std::uint64_t GetRowLimit(IStatement&) const override { return 10; }
};

// Only a driver that limits rows may be told the limit was reached, and it must handle it.
// Only semantics whose own SQLGetData hook does something need it called, and they say so;
// those of the driver-support layer override other hooks only.
TEST_F(SemanticsTest, OnlyAnOwnGetDataHookIsCalled) {
  // Overrides the hook together with the method that announces it. The plain base answers false,
  // so a subclass with only the hook would still be reported as having none.
  struct Hooked : ODBCSemantics {
    void SqlGetDataPreHook(IStatement&, std::uint16_t, const Quarn::Support::SqlTypeMetadata&,
                           Quarn::Support::SqlCData&) override {}
    bool HasSqlGetDataPreHook() const override { return true; }
  };
  // Adds nothing, and shows that the announcement is inherited along with the hook.
  struct Derived : Hooked {};
  struct OtherHooks : ODBCSemantics {
    bool AllowFakeTransactions(IConnection&) override { return true; }
  };
  Hooked hooked;
  Derived derived;
  OtherHooks other;
  ODBCSemantics plain;
  EXPECT_TRUE(hooked.HasSqlGetDataPreHook());
  EXPECT_TRUE(derived.HasSqlGetDataPreHook());
  EXPECT_FALSE(m_driver.CreateODBCSemantics()->HasSqlGetDataPreHook());
  EXPECT_FALSE(other.HasSqlGetDataPreHook());
  EXPECT_FALSE(plain.HasSqlGetDataPreHook());
}

TEST_F(SemanticsTest, RowLimitReachedWithoutAHandlerStops) {
  PlainStatement statement(&m_connection);
  ODBCSemantics plain;
  LimitedSemantics limited;
  // The inherited body stops in both cases but tells them apart by message: without a limit the
  // call itself is wrong, with a limit of 10 the handler is missing. Each death test statement
  // runs in a child process, so the second check still executes.
  EXPECT_DEATH(plain.OnRowLimitReached(statement), "Should never be called, unless GetRowLimit");
  EXPECT_DEATH(limited.OnRowLimitReached(statement), "must be overriden if GetRowLimit is");
}

TEST_F(SemanticsTest, ServerHooksAcceptAndOfferNothing) {
  AutoPtr<ServerSemantics> semantics = m_driver.CreateServerSemantics();
  EXPECT_EQ(*m_driver.GetProperty(DSI_DRIVER_DRIVER_VER)->GetWStringValue(),
            semantics->GetDSIIVersion());
  // A default-constructed GUID stands for a driver that names no type.
  EXPECT_TRUE(semantics->GetDSIIType() == Quarn::Support::TDWGuid());
  for (const quarn_wstring* text :
       {&semantics->GetDSIIConfig(), &semantics->GetServerSettingPrefix()}) {
    EXPECT_FALSE(text->IsNull());
    EXPECT_TRUE(text->IsEmpty());
  }
  // Kept in a named vector because the result is an iterator into it and can only be compared with
  // the end of the same container.
  const std::vector<quarn_wstring> offered = {quarn_wstring("1.0"), quarn_wstring("2.0")};
  quarn_wstring chosen("kept");
  // The end iterator means that no version was picked, and the output then keeps its earlier text.
  EXPECT_EQ(offered.end(),
            semantics->NegotiateDSIIVersionOnConnection(m_connection, offered, true, chosen));
  EXPECT_EQ("kept", chosen.GetAsUTF8());
  // A null answer means that there is no rejection, so the connection is accepted.
  EXPECT_TRUE(semantics->ShouldAcceptConnection(CONN_REJECTION_ON_CONNECT, m_connection,
                                                SupportedFeatures())
                  .IsNull());
}

}  // namespace
