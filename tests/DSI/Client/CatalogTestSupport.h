// A statement on a connection whose maximum name lengths the test sets, for building catalog
// result columns.
#ifndef QUARN_TESTS_DSI_CLIENT_CATALOGTESTSUPPORT_H
#define QUARN_TESTS_DSI_CLIENT_CATALOGTESTSUPPORT_H

#include "ClientTestSupport.h"
#include "ConnectionTestSupport.h"

#include "DSI/CatalogFunctionHelper.h"
#include "DSI/DSIStatement.h"
#include "DSI/IDataEngine.h"
#include "Support/AttributeData.h"

namespace CatalogTest {

// Only its parent connection is asked for.
class TestStatement : public Quarn::DSI::DSIStatement {
public:
    explicit TestStatement(Quarn::DSI::IConnection* in_connection) : DSIStatement(in_connection) {}

    // Returns an empty pointer, so this statement cannot be used to run anything.
    Quarn::Support::AutoPtr<Quarn::DSI::IDataEngine> CreateDataEngine() override
    {
        return Quarn::Support::AutoPtr<Quarn::DSI::IDataEngine>();
    }
};

class CatalogFixture : public DSICoreTest::ConnectionFixture {
protected:
    // The base class has already built m_connection, to which both the statement and the helper
    // are tied. Each test then starts with all name lengths at 128.
    CatalogFixture() : m_statement(&m_connection), m_helper(&m_connection) { SetNameLengths(128); }

    // Runs once per test suite, before any fixture object is built, so the platform is ready when
    // the constructor creates the statement and the helper.
    static void SetUpTestSuite() { ASSERT_TRUE(Quarn::Support::Platform::InitializePlatform(false)); }
    static void TearDownTestSuite() { Quarn::Support::Platform::UninitializePlatform(); }

    // Every maximum name length of the connection.
    void SetNameLengths(std::uint16_t in_length)
    {
        using namespace Quarn::DSI;
        // Setting all lengths together means a test need not know which of them a given catalog
        // column depends on.
        for (DSIConnPropertyKey key :
             {DSI_CONN_MAX_CATALOG_NAME_LEN, DSI_CONN_MAX_SCHEMA_NAME_LEN,
              DSI_CONN_MAX_TABLE_NAME_LEN, DSI_CONN_MAX_COLUMN_NAME_LEN,
              DSI_CONN_MAX_PROCEDURE_NAME_LEN, DSI_CONN_MAX_USER_NAME_LEN,
              DSI_CONN_MAX_IDENTIFIER_LEN})
        {
            // Each property gets an AttributeData object of its own rather than sharing one.
            m_connection.SetProperty(
                key, Quarn::Support::AttributeData::MakeNewUInt16AttributeData(in_length));
        }
    }

    TestStatement m_statement;
    Quarn::DSI::CatalogFunctionHelper m_helper;
};

}

#endif
