// The start-up of the Raziv driver through the DSI bootstrap: the branded settings file, the
// driver's properties, its message files and its ODBC policy. Each test runs in its own
// process, so each starts from an uninitialised process.
#include "TempDirectory.h"

#include "DSI/DSIDriverSingleton.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "DSI/ODBCSemantics.h"
#include "DSI/SharedSingletonManager.h"
#include "DriverSupport/DSODBCSemantics.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/IMessageSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace Quarn::DSI;
using Quarn::Support::quarn_wstring;

namespace {

// Starts the driver with a settings file that only the branded variable names.
class RazivDriver : public ::testing::Test {
protected:
    // The stream is a temporary, so the settings file is flushed and closed by the end of its
    // statement, before the driver is brought up. The environment is also set first, with QUARNINI
    // removed, so a QUARNINI inherited from the shell cannot supply the settings.
    void Start(const std::string& in_lines)
    {
        std::ofstream(m_directory / "quarn.korvathen.ini")
            << "[Driver]\nLogPath=" << m_directory.Path()
            << "\nErrorMessagesPath=" QUARN_MESSAGES_DIR "\n" << in_lines << "\n";
        ::setenv("QUARNRAZIVINI", (m_directory / "quarn.korvathen.ini").c_str(), 1);
        ::unsetenv("QUARNINI");
        SharedSingletonManager::Initialize(false);
        m_driver = DSIDriverSingleton::GetDSIDriver();
        ASSERT_NE(nullptr, m_driver);
    }

    // A test that has already shut the driver down must set m_driver to null, or this would shut
    // it down a second time. The body runs before the members are destroyed, so the directory with
    // the log and settings file outlives the driver.
    ~RazivDriver() override
    {
        if (nullptr != m_driver)
            SharedSingletonManager::Uninitialize();
    }

    // Call this after Start has set m_driver: neither the driver nor the property is checked for
    // null.
    std::uint32_t UInt32(DSIDriverPropertyKey in_key)
    {
        return m_driver->GetProperty(in_key)->GetUInt32Value();
    }

    QuarnTest::TempDirectory m_directory;
    IDriver* m_driver = nullptr;
};

TEST_F(RazivDriver, SetsItsPropertiesAndRegistersItsMessages)
{
    Start("");
    EXPECT_EQ("Radado Raziv ODBC Driver",
              m_driver->GetProperty(DSI_DRIVER_DRIVER_NAME)->GetWStringValue()->GetAsUTF8());
    EXPECT_EQ("1.5.4.1002",
              m_driver->GetProperty(DSI_DRIVER_DRIVER_VER)->GetWStringValue()->GetAsUTF8());
    EXPECT_EQ(0, m_driver->GetProperty(DSI_DRIVER_STRING_DATA_ENCODING)->GetInt16Value());
    EXPECT_EQ(0, m_driver->GetProperty(DSI_DRIVER_WSTRING_DATA_ENCODING)->GetInt16Value());
    EXPECT_EQ(1, m_driver->GetProperty(DSI_DRIVER_CALL_TO_NATIVE_SQL)->GetInt32Value());
    EXPECT_EQ(0u, UInt32(DSI_DRIVER_LITERAL_RESTRICTIONS_ONLY));
    EXPECT_EQ(1u, UInt32(DSI_DRIVER_ASYNC_DBC_FUNCTIONS));
    EXPECT_EQ(2u, UInt32(DSI_DRIVER_ASYNC_MODE));

    // One key of each of the driver's two message files.
    quarn_wstring message;
    // The number 101 is the component id, and the same one leads the native code 101002 expected
    // below.
    m_driver->GetMessageSource()->LoadMessage(
        "en-US", quarn_wstring("DSSslConnectionToNonSslServerError"), 101, message);
    EXPECT_NE(std::string::npos, message.GetAsUTF8().find("TLS")) << message.GetAsUTF8();
    EXPECT_EQ(101002, m_driver->GetMessageSource()->GetNativeErrorCode(
                          quarn_wstring("DSSslConnectionToNonSslServerError"), 101));

    Quarn::Support::AutoPtr<ODBCSemantics> semantics = m_driver->CreateODBCSemantics();
    // A dynamic_cast of a null pointer gives null, so this check also fails if no policy object
    // was created at all.
    EXPECT_NE(nullptr, dynamic_cast<Quarn::DriverSupport::DSODBCSemantics*>(semantics.Get()));
    EXPECT_FALSE(m_driver->CreateEnvironment().IsNull());
}

// The text "true" does not count as one: it leaves 1 and 2, the values the driver has with no such
// line.
TEST_F(RazivDriver, DisableAsyncTurnsAsynchronousCallsOffOnlyForOne)
{
    const struct
    {
        const char* m_line;
        std::uint32_t m_dbcFunctions;
        std::uint32_t m_mode;
    } cases[] = {
        {"DisableAsync=1", 0, 0},
        {"DisableAsync=true", 1, 2},
    };
    for (const auto& test : cases)
    {
        Start(test.m_line);
        EXPECT_EQ(test.m_dbcFunctions, UInt32(DSI_DRIVER_ASYNC_DBC_FUNCTIONS)) << test.m_line;
        EXPECT_EQ(test.m_mode, UInt32(DSI_DRIVER_ASYNC_MODE)) << test.m_line;
        // The next case needs a fresh start to read its own line, since Start rewrites the same
        // file. Clearing the pointer keeps the fixture's destructor from repeating the shutdown.
        SharedSingletonManager::Uninitialize();
        m_driver = nullptr;
    }
}

}
