// What a cursor reads of the statement that owns it, so that the cursor builds and is tested
// without the statement's body.
#ifndef QUARN_ODBC_ICURSOROWNER_H
#define QUARN_ODBC_ICURSOROWNER_H

#include <cstdint>

namespace Quarn {
namespace DSI {
class IConnection;
class IStatement;
class ODBCSemantics;
}
namespace Support {
class CriticalSection;
class ILogger;
}
namespace ODBC {

class DiagManager;

class ICursorOwner {
public:
    virtual ~ICursorOwner() {}

    // The statement lock; the cursor runs under it and takes it for nothing else.
    virtual Support::CriticalSection& GetCriticalSection() = 0;

    // The statement's DSI connection and DSI statement (never null while a cursor exists).
    virtual DSI::IConnection& GetDSIConnection() = 0;
    virtual DSI::IStatement* GetDSIStatement() = 0;

    // The statement's diagnostics area.
    virtual DiagManager& GetDiagManager() = 0;

    // Lent by the DSI statement.
    virtual Support::ILogger* GetLog() = 0;

    // The application's ODBC version: 2, 3 or 380.
    virtual std::uint32_t GetODBCVersion() = 0;

    // Whether SQL_ATTR_USE_BOOKMARKS is on.
    virtual bool IsUsingBookmarks() = 0;

    // The driver's semantics: row limit, strict forward-only orientation, SQLGetData hook.
    virtual DSI::ODBCSemantics& GetODBCSemantics() = 0;

    // A count that changes whenever SQL_ATTR_MAX_LENGTH or SQL_ATTR_RETRIEVE_DATA is set, which
    // a cursor reads at each fetch: lent for the owner's life. Null: they never change while a
    // cursor exists.
    virtual const std::uint64_t* GetFetchSettingsVersion() { return nullptr; }
};

}
}

#endif
