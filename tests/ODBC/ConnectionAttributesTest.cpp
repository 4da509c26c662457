#include "Attributes/ConnectionAttributes.h"

#include "DriverFixture.h"
#include "DSI/IConnection.h"
#include "DSI/IEnvironment.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Support/AutoPtr.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using namespace Quarn;
using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

void* P(std::uint64_t in_bits)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(in_bits));
}

// The connection as the store sees it: the test DSI driver's connection, its own diagnostics
// area, and the information values and statements the test chooses.
class Owner : public IConnectionAttributesOwner {
public:
    explicit Owner(AutoPtr<DSI::IConnection> in_dsiConnection)
        : m_dsiConnection(std::move(in_dsiConnection)), m_diag(m_source, L"", L"")
    {
    }
    DiagManager& GetDiagManager() override { return m_diag; }
    ILogger* GetLog() override { return m_dsiConnection->GetLog(); }
    const AttributeData* GetInfo(std::uint16_t in_infoType) override
    {
        auto found = m_info.find(in_infoType);
        return (m_info.end() == found) ? nullptr : found->second.Get();
    }
    bool HasStatements() override { return m_hasStatements; }
    DSI::IConnection* GetDSIConnection() override { return m_dsiConnection.Get(); }

    AutoPtr<DSI::IConnection> m_dsiConnection;
    FakeMessageSource m_source;
    DiagManager m_diag;
    std::map<std::uint16_t, AutoPtr<AttributeData>> m_info;
    bool m_hasStatements = false;
};

// Stands in for the statements: what they are told.
struct Listener : IAttributeChangedListener {
    void AttributeChanged(std::int32_t in_attribute, void* in_value, std::int32_t) override
    {
        m_told.push_back({in_attribute, reinterpret_cast<std::uintptr_t>(in_value)});
    }
    std::vector<std::pair<std::int32_t, std::uintptr_t>> m_told;
};

class ConnectionAttributesTest : public DriverFixture {
protected:
    void SetUp() override
    {
        m_env = AllocEnvOrFail();
        m_owner.reset(new Owner(Env(m_env)->GetDSIEnvironment()->CreateConnection()));
        m_store.reset(new ConnectionAttributes(m_owner.get(), nullptr));
        m_store->RegisterListener(&m_listener);
    }
    void TearDown() override
    {
        m_store.reset();
        m_owner.reset();
        FreeEnv(m_env);
    }

    void Version(std::uint32_t in_version) { m_owner->m_diag.SetODBCVersion(in_version); }

    // "" on success, else the SQLSTATE of the refusal and its key.
    std::string Set(std::int32_t in_attribute, void* in_value, std::int32_t in_length = 0)
    {
        try
        {
            m_store->SetAttribute(in_attribute, in_value, in_length);
            return "";
        }
        catch (ErrorException& e)
        {
            const std::string key = e.GetMessageKeyOrText().GetAsUTF8();
            // Named as ODBC 3.x names them, whatever the version the case set.
            Version(SQL_OV_ODBC3);
            m_owner->m_diag.PostError(e);
            return States(m_owner->m_diag).back() + " " + key;
        }
    }

    std::uint64_t Read(std::int32_t in_attribute)
    {
        return m_store->GetAttribute(in_attribute)->GetUIntNativeValue();
    }

    SQLHANDLE m_env = nullptr;
    std::unique_ptr<Owner> m_owner;
    std::unique_ptr<ConnectionAttributes> m_store;
    Listener m_listener;
};

}

// Where each value lands and what refuses it: (attribute, value, ODBC version) -> outcome.
TEST_F(ConnectionAttributesTest, SetLandsOrIsRefused) {
    const struct {
        std::int32_t m_attribute;
        std::uint64_t m_value;
        std::uint32_t m_version;
        const char* m_outcome;
        bool m_told;
    } cases[] = {
        {SQL_ATTR_METADATA_ID, 1, SQL_OV_ODBC3, "", true},
        {SQL_ATTR_METADATA_ID, 2, SQL_OV_ODBC3, "HY024 InvalidAttrVal", false},
        {SQL_ATTR_ASYNC_ENABLE, 2, SQL_OV_ODBC3, "HY024 InvalidAttrVal", false},
        {SQL_ATTR_ROW_NUMBER, 1, SQL_OV_ODBC3, "HY092 CannotSetReadOnlyAttr", false},
        {SQL_ATTR_CONNECTION_DEAD, 0, SQL_OV_ODBC3, "HY092 CannotSetReadOnlyAttr", false},
        {SQL_ATTR_AUTO_IPD, 0, SQL_OV_ODBC3, "HY092 CannotSetReadOnlyAttr", false},
        {SQL_ATTR_APP_ROW_DESC, 0, SQL_OV_ODBC3, "HY092 InvalidAttrIdent", false},
        {SQL_ATTR_ENABLE_AUTO_IPD, 1, SQL_OV_ODBC3_80, "HY092 InvalidAttrIdent", false},
        // An ODBC 2.x application may: statement rules apply.
        {SQL_ATTR_APP_ROW_DESC, 0, SQL_OV_ODBC2, "", true},
        {SQL_ATTR_ENABLE_AUTO_IPD, 2, SQL_OV_ODBC2, "HY024 InvalidAttrVal", false},
        {SQL_ATTR_CONCURRENCY, 7, SQL_OV_ODBC3, "HY024 InvalidAttrVal", false},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, SQL_OV_ODBC3, "HYC00 AttrValueNotImplemented",
         false},
        {SQL_ATTR_QUERY_TIMEOUT, 30, SQL_OV_ODBC3, "", true},
        {SQL_ATTR_TRANSLATE_LIB, 0, SQL_OV_ODBC3, "HYC00 AttrNotImplemented", false},
        {SQL_ATTR_TRANSLATE_OPTION, 1, SQL_OV_ODBC3, "HYC00 AttrNotImplemented", false},
        {SQL_ATTR_TRACE, 1, SQL_OV_ODBC3, "HYC00 AttrNotImplemented", false},
        {SQL_ATTR_ENLIST_IN_DTC, 0, SQL_OV_ODBC3, "HYC00 AttrNotImplemented", false},
        {99999, 1, SQL_OV_ODBC3, "HY092 InvalidAttrIdent", false},
        // Without the driver's answer asynchronous execution is not claimed.
        {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, SQL_OV_ODBC3, "HYC00 SetAsyncEnabNotSupported",
         false},
        {SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, SQL_ASYNC_DBC_ENABLE_ON, SQL_OV_ODBC3,
         "HYC00 SetAsyncEnabNotSupported", false},
        {SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, SQL_ASYNC_DBC_ENABLE_OFF, SQL_OV_ODBC3, "", true},
        {SQL_ATTR_AUTOCOMMIT, 2, SQL_OV_ODBC3, "HY024 InvalidAttrVal", false},
        {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_OV_ODBC3, "", true},
        {SQL_ATTR_RESET_CONNECTION, 2, SQL_OV_ODBC3, "HY024 InvalidAttrVal", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_attribute << " = " << c.m_value);
        m_listener.m_told.clear();
        Version(c.m_version);
        EXPECT_EQ(c.m_outcome, Set(c.m_attribute, P(c.m_value)));
        EXPECT_EQ(c.m_told ? 1u : 0u, m_listener.m_told.size());
        if (c.m_outcome[0] == '\0' && (SQL_ATTR_APP_ROW_DESC != c.m_attribute))
        {
            EXPECT_EQ(c.m_value, Read(c.m_attribute));
        }
    }
    // The refused autocommit kept its value; the statement attribute is one a new statement
    // copies.
    EXPECT_EQ(static_cast<std::uint64_t>(SQL_AUTOCOMMIT_OFF), Read(SQL_ATTR_AUTOCOMMIT));
    EXPECT_TRUE(m_store->IsConnectionAttributeSet(SQL_ATTR_QUERY_TIMEOUT));
    EXPECT_FALSE(m_store->IsConnectionAttributeSet(SQL_ATTR_MAX_ROWS));
    // The unknown id is named in the log.
    bool logged = false;
    for (const std::string& line : g_record.m_logLines)
        logged = logged || (std::string::npos != line.find("Invalid attribute: 99999"));
    EXPECT_TRUE(logged);
}

// A cursor type or concurrency the driver lacks is replaced by the one it serves, with a
// warning: the substitute is stored, and statements are told of it.
TEST_F(ConnectionAttributesTest, UnsupportedCursorValuesAreReplaced) {
    const struct {
        std::int32_t m_attribute;
        std::uint64_t m_value;
        std::uint64_t m_substitute;
    } cases[] = {
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_CONCUR_READ_ONLY},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_attribute);
        m_owner->m_diag.Clear();
        m_listener.m_told.clear();
        EXPECT_EQ("", Set(c.m_attribute, P(c.m_value)));
        EXPECT_EQ((std::vector<std::string>{"01S02"}), States(m_owner->m_diag));
        ASSERT_EQ(1u, m_listener.m_told.size());
        EXPECT_EQ(c.m_substitute, m_listener.m_told[0].second);
        const AutoPtr<AttributeData> stored = m_store->CopyODBCAttribute(c.m_attribute);
        ASSERT_FALSE(stored.IsNull());
        EXPECT_EQ(c.m_substitute, stored->GetUIntNativeValue());
    }
}

// A statement being made copies what the connection holds, while another thread may set it
// again and free the stored value: the copies outlive it.
TEST_F(ConnectionAttributesTest, CopiesOutliveTheValuesTheyWereMadeFrom) {
    ASSERT_EQ("", Set(SQL_ATTR_METADATA_ID, P(SQL_TRUE)));
    const AutoPtr<AttributeData> copy = m_store->CopyODBCAttribute(SQL_ATTR_METADATA_ID);
    const AutoPtr<AttributeData> read = m_store->CopyAttribute(SQL_ATTR_METADATA_ID);
    ASSERT_EQ("", Set(SQL_ATTR_METADATA_ID, P(SQL_FALSE)));
    ASSERT_FALSE(copy.IsNull());
    ASSERT_FALSE(read.IsNull());
    EXPECT_EQ(std::uint64_t{SQL_TRUE}, copy->GetUIntNativeValue());
    EXPECT_EQ(std::uint64_t{SQL_TRUE}, read->GetUIntNativeValue());
    EXPECT_EQ(std::uint64_t{SQL_FALSE}, Read(SQL_ATTR_METADATA_ID));
}

// The ODBC layer's own values start at 0 and return there on a reset, which statements
// prevent and which is never stored nor readable.
TEST_F(ConnectionAttributesTest, ResetRestoresDefaults) {
    m_owner->m_info[SQL_ASYNC_MODE].Attach(AttributeData::MakeNewUInt32AttributeData(SQL_AM_STATEMENT));
    for (std::int32_t id :
         {SQL_ATTR_ASYNC_ENABLE, SQL_ATTR_METADATA_ID, SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE})
        EXPECT_EQ(0u, Read(id));
    EXPECT_EQ("", Set(SQL_ATTR_ASYNC_ENABLE, P(SQL_ASYNC_ENABLE_ON)));
    EXPECT_EQ("", Set(SQL_ATTR_METADATA_ID, P(1)));
    EXPECT_EQ("", Set(SQL_ATTR_QUERY_TIMEOUT, P(30)));

    m_owner->m_hasStatements = true;
    EXPECT_EQ("HY000 GenErr1", Set(SQL_ATTR_RESET_CONNECTION, P(SQL_RESET_CONNECTION_YES)));
    EXPECT_EQ(1u, Read(SQL_ATTR_METADATA_ID));

    m_owner->m_hasStatements = false;
    m_listener.m_told.clear();
    EXPECT_EQ("", Set(SQL_ATTR_RESET_CONNECTION, P(SQL_RESET_CONNECTION_YES)));
    EXPECT_EQ(0u, Read(SQL_ATTR_ASYNC_ENABLE));
    EXPECT_EQ(0u, Read(SQL_ATTR_METADATA_ID));
    // Statement attributes set on the connection survive a reset.
    EXPECT_EQ(30u, Read(SQL_ATTR_QUERY_TIMEOUT));
    ASSERT_EQ(1u, m_listener.m_told.size());
    EXPECT_EQ(SQL_ATTR_RESET_CONNECTION, m_listener.m_told[0].first);

    for (std::int32_t id : {SQL_ATTR_RESET_CONNECTION, SQL_ATTR_ANSI_APP, 99999})
    {
        SCOPED_TRACE(id);
        EXPECT_THROW(m_store->GetAttribute(id), ErrorException);
    }
}
