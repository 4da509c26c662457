// A DSI driver on DSI core's classes for the ODBC layer's tests, linked as the tests'
// DSIDriverFactory. Knobs set before the driver starts choose its properties, failures and
// warnings; counters and the recorded log lines tell what the ODBC layer did with it.
#ifndef QUARN_TESTS_ODBC_TESTDSIDRIVER_H
#define QUARN_TESTS_ODBC_TESTDSIDRIVER_H

#include "DSI/DSIDriver.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "Support/LogLevel.h"

#include <map>
#include <string>
#include <vector>

namespace Quarn {
namespace ODBCTest {

struct TestDSIDriverKnobs {
    // Unsigned 32-bit driver properties set over the defaults.
    std::map<DSI::DSIDriverPropertyKey, std::uint32_t> m_uint32Properties;
    // The factory throws instead of making the driver.
    bool m_failDriver = false;
    // CreateEnvironment throws.
    bool m_failEnvironment = false;
    // CreateConnection throws.
    bool m_failConnection = false;
    // CreateConnection posts a warning to the environment's listener first.
    bool m_warnOnConnection = false;
    Support::LogLevel m_logLevel = Support::LOG_INFO;
};

// Read by the next driver the factory makes.
extern TestDSIDriverKnobs g_knobs;

struct TestDSIDriverRecord {
    int m_driversMade = 0;
    int m_driversDeleted = 0;
    int m_environmentsMade = 0;
    int m_environmentsDeleted = 0;
    int m_connectionsMade = 0;
    std::vector<std::string> m_logLines;
};

extern TestDSIDriverRecord g_record;

// Points the settings reader at a fresh quarn.ini holding in_lines under [Driver], with the
// log and the message files found; the caller keeps in_directory alive.
void UseDriverSettings(const std::string& in_directory, const std::string& in_lines);

}
}

#endif
