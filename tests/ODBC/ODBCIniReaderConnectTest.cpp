// A data source's entries read while the installer runs short of memory: the connect fails with
// HY001 and its record instead of going on without the entry; once memory is back it connects
// with every entry.
#include "Connection/ConnectionTestSupport.h"

#include <errno.h>

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

// The flaky installer's Answer that hands back the caller's default.
const int THE_DEFAULT = 2;

class ODBCIniReaderConnectTest : public ConnectionFixture {
protected:
    void SetUp() override
    {
        m_installer = QUARN_FLAKY_INSTALLER;
        ConnectionFixture::SetUp();
        // The same library the driver loads by this path at its first read.
        m_installerLibrary = ::dlopen(QUARN_FLAKY_INSTALLER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, m_installerLibrary) << ::dlerror();
        m_answer = reinterpret_cast<void (*)(const char*, int, int)>(
            ::dlsym(m_installerLibrary, "QuarnFlakyInstallerAnswer"));
        ASSERT_NE(nullptr, m_answer);
    }

    void TearDown() override
    {
        if (nullptr != m_answer)
            m_answer(nullptr, 0, 0);
        ConnectionFixture::TearDown();
        if (nullptr != m_installerLibrary)
            ::dlclose(m_installerLibrary);
    }

    void* m_installerLibrary = nullptr;
    void (*m_answer)(const char*, int, int) = nullptr;
};

}

// The listing, and the read by name of the password: each answered as "not there" with errno at
// ENOMEM, as iODBC's installer answers when it runs short.
TEST_F(ODBCIniReaderConnectTest, EntryReadShortOfMemoryFailsTheConnect) {
    for (const char* entry : {static_cast<const char*>(nullptr), "PWD"})
    {
        SCOPED_TRACE(entry ? entry : "<listing>");
        Connection* connection = NewConnection();
        m_answer(entry, THE_DEFAULT, ENOMEM);
        EXPECT_EQ(SQL_ERROR, DriverConnect(connection, "DSN=Sales;UID=x"));
        EXPECT_EQ(std::vector<std::string>{"HY001"}, States(connection->GetDiagManager()));
        EXPECT_TRUE(Scripted(connection).m_connected.empty());

        m_answer(nullptr, 0, 0);
        ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DSN=Sales;UID=x"));
        ASSERT_EQ(1u, Scripted(connection).m_connected.size());
        const DSIConnSettingRequestMap& seen = Scripted(connection).m_connected.back();
        const auto password = seen.find(quarn_wstring("PWD"));
        ASSERT_NE(seen.end(), password);
        EXPECT_EQ("ini-secret", password->second.GetWStringValue().GetAsUTF8());
        EXPECT_EQ(SQL_SUCCESS, connection->SQLDisconnect());
    }
}
