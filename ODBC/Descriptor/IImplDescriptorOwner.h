// What the IRD and IPD read of the statement that owns them.
#ifndef QUARN_ODBC_IIMPLDESCRIPTOROWNER_H
#define QUARN_ODBC_IIMPLDESCRIPTOROWNER_H

#include <cstdint>

namespace Quarn {
namespace DSI {
class IConnection;
}
namespace Support {
class CriticalSection;
}
namespace ODBC {

class Connection;

class IImplDescriptorOwner {
public:
    virtual ~IImplDescriptorOwner() {}

    // The statement lock, which the implementation descriptors share.
    virtual Support::CriticalSection& GetCriticalSection() = 0;

    // The statement's connection (may be null where only the DSI connection exists) and its
    // DSI connection.
    virtual Connection* GetParentConnection() = 0;
    virtual DSI::IConnection& GetDSIConnection() = 0;

    // The application's ODBC version: 2, 3 or 380.
    virtual std::uint32_t GetODBCVersion() = 0;

    // Whether SQL_ATTR_USE_BOOKMARKS is on.
    virtual bool IsUsingBookmarks() = 0;
};

}
}

#endif
