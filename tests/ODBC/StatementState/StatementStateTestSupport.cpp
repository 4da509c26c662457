#include "StatementStateTestSupport.h"

// The driver fixture's stand-in connections, unused here: the statements need real ones.
namespace Quarn {
namespace ODBCTest {
std::vector<FakeConnection*> FakeConnectionFactory::s_made;
int FakeConnectionFactory::s_deleted = 0;
int FakeConnectionFactory::s_deletedWhileMapped = 0;
bool FakeConnectionFactory::s_multiple = false;
}
}
