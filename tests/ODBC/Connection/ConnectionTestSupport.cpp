#include "ConnectionTestSupport.h"

namespace Quarn {
namespace ODBCTest {

// The fixture's fake factory is never installed here; its record still needs a home.
std::vector<FakeConnection*> FakeConnectionFactory::s_made;
int FakeConnectionFactory::s_deleted = 0;
int FakeConnectionFactory::s_deletedWhileMapped = 0;
bool FakeConnectionFactory::s_multiple = false;

}
}
