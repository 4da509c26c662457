#include "TestDSIDriver.h"

#include "DSI/DSIConnection.h"
#include "DSI/DSIDriverFactory.h"
#include "DSI/DSIEnvironment.h"
#include "DSI/DSIExceptionUtilities.h"
#include "DSI/DSILogger.h"
#include "DSI/IStatement.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/IWarningListener.h"
#include "Support/QuarnSettingReader.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace Quarn {
namespace ODBCTest {

TestDSIDriverKnobs g_knobs;
TestDSIDriverRecord g_record;

namespace {

class RecordingLogger : public DSILogger {
public:
    explicit RecordingLogger(LogLevel in_level) : DSILogger(in_level, "") {}

protected:
    void LogLine(LogLevel, const char*, const char*, const char*, const char* in_format,
                 va_list in_args) override
    {
        char text[512];
        std::vsnprintf(text, sizeof(text), in_format, in_args);
        g_record.m_logLines.push_back(text);
    }
};

class TestConnection : public DSIConnection {
public:
    explicit TestConnection(IEnvironment* in_environment) : DSIConnection(in_environment) {}

    AutoPtr<IStatement> CreateStatement() override
    {
        DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
    }
    void Disconnect() override {}

protected:
    void DoReset() override {}
};

class TestEnvironment : public DSIEnvironment {
public:
    explicit TestEnvironment(IDriver* in_driver) : DSIEnvironment(in_driver)
    {
        ++g_record.m_environmentsMade;
    }
    ~TestEnvironment() override { ++g_record.m_environmentsDeleted; }

    AutoPtr<IConnection> CreateConnection() override
    {
        if (g_knobs.m_failConnection)
            throw ErrorException(DIAG_UNABLE_TO_CONNECT, DSI_ERROR, L"GenErr1",
                                 std::vector<quarn_wstring>{L"test connection refused"});
        if (g_knobs.m_warnOnConnection && (nullptr != GetWarningListener()))
            GetWarningListener()->PostWarning(DIAG_GENERAL_WARNING, DSI_ERROR, L"GenErr1",
                                              std::vector<quarn_wstring>{L"test warning"}, -1,
                                              -1);
        ++g_record.m_connectionsMade;
        return AutoPtr<IConnection>(new TestConnection(this));
    }

    AutoPtr<IConnection> CreateConnection(ICredentials*) override { return CreateConnection(); }
};

class TestDriver : public DSIDriver {
public:
    TestDriver() : m_log(g_knobs.m_logLevel)
    {
        ++g_record.m_driversMade;
        for (const auto& property : g_knobs.m_uint32Properties)
            SetProperty(property.first,
                        AttributeData::MakeNewUInt32AttributeData(property.second));
    }
    ~TestDriver() override { ++g_record.m_driversDeleted; }

    AutoPtr<IEnvironment> CreateEnvironment() override
    {
        if (g_knobs.m_failEnvironment)
            throw std::runtime_error("test environment refused");
        return AutoPtr<IEnvironment>(new TestEnvironment(this));
    }

    ILogger* GetDriverLog() override { return &m_log; }

private:
    RecordingLogger m_log;
};

}

void UseDriverSettings(const std::string& in_directory, const std::string& in_lines)
{
    const std::string file = in_directory + "/quarn.ini";
    std::ofstream(file) << "[Driver]\nLogPath=" << in_directory
                        << "\nErrorMessagesPath=" QUARN_MESSAGES_DIR "\n"
                        << in_lines << "\n";
    ::setenv("QUARNINI", file.c_str(), 1);
}

}

namespace DSI {

IDriver* DSIDriverFactory(std::uint64_t& out_instanceId)
{
    if (ODBCTest::g_knobs.m_failDriver)
        throw std::runtime_error("test driver refused");
    out_instanceId = 7;
    return new ODBCTest::TestDriver();
}

}
}
