// The connection states C2 to C6. Every connection function asks the connection's state
// manager for the current state and calls it; the states hold no data, so one instance of each
// leaf serves every connection. The driver installs the instances at start-up and deletes them
// at teardown.
#ifndef QUARN_ODBC_CONNECTIONSTATE_H
#define QUARN_ODBC_CONNECTIONSTATE_H

#include "CatalogFunctions/CatalogFunctionId.h"
#include "Support/Variant.h"

#include <sqltypes.h>

#include <vector>

namespace Quarn {
namespace ODBC {

// Splits the ODBC connection calls by state through virtual dispatch on a three-level class tree.
// A call on the current state runs the nearest override: the leaf's own, then one shared by its
// group class (allocated, connected or statement), then the base default. The connection is passed
// into each call, and since the states keep nothing between calls, whatever must last belongs
// elsewhere, such as on the connection or statement. No method hands back a next state, so a
// return code alone does not tell that the state changed. InstallInstances has to come before the
// first dispatched call and RemoveInstances after the last.
class Connection;
// Only pointers to these two classes appear in the signatures, so declarations are enough here; a
// source file that uses their members has to include their headers itself.
class Statement;

// Locks: a state runs under the connection lock its connection function took (or not, as the
// frame decides); it takes the connection's inner locks in the connection's order.
class ConnectionState {
public:
    // Needed because declaring a copy constructor, even a deleted one, stops the compiler from
    // supplying a default constructor. Without it the leaves, which declare no constructor, could
    // not be created.
    ConnectionState() = default;
    // Virtual so that deleting a leaf through a ConnectionState pointer is well defined; the
    // derived classes declare no destructor of their own.
    virtual ~ConnectionState() {}

    // The deletion reaches the derived classes too, since their implicit copies would need this
    // one. A leaf can therefore be shared only by pointer or reference, not duplicated by
    // accident.
    ConnectionState(const ConnectionState&) = delete;
    ConnectionState& operator=(const ConnectionState&) = delete;

    // The shared leaf instances: the driver installs them at start-up and removes them at
    // teardown.
    static void InstallInstances();
    // There is no count of users here, so the caller must make sure that no connection function is
    // still running in a state, or will enter one, when this is called.
    static void RemoveInstances();

    // This default serves C5 and C6, which do not override it. C2 gets the version in
    // ConnectionStateAllocated, and C3 and C4 each have their own.
    virtual SQLRETURN SQLAllocHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                                     SQLHANDLE in_inputHandle, SQLHANDLE* out_outputHandle);
    // Pure because no single behaviour fits all states: the call can start a browse, continue one,
    // or arrive when the connection is already made. A new leaf does not compile as an instance
    // until it or its group class answers this.
    virtual SQLRETURN SQLBrowseConnectW(Connection* in_connection, SQLWCHAR* in_connStr,
                                        SQLSMALLINT in_connStrLength, SQLWCHAR* out_connStr,
                                        SQLSMALLINT in_bufferLength,
                                        SQLSMALLINT* out_connStrLength) = 0;
    // No derived class overrides this, so C2 to C6 run the same body, and anything that varies
    // between connections has to come from in_connection.
    virtual SQLRETURN SQLCancelHandle(Connection* in_connection);
    virtual SQLRETURN SQLConnectW(Connection* in_connection, SQLWCHAR* in_serverName,
                                  SQLSMALLINT in_serverNameLength, SQLWCHAR* in_userName,
                                  SQLSMALLINT in_userNameLength, SQLWCHAR* in_authentication,
                                  SQLSMALLINT in_authenticationLength) = 0;
    virtual SQLRETURN SQLDisconnect(Connection* in_connection) = 0;
    virtual SQLRETURN SQLDriverConnectW(Connection* in_connection, SQLHWND in_windowHandle,
                                        SQLWCHAR* in_connStr, SQLSMALLINT in_connStrLength,
                                        SQLWCHAR* out_connStr, SQLSMALLINT in_bufferLength,
                                        SQLSMALLINT* out_connStrLength,
                                        SQLUSMALLINT in_driverCompletion) = 0;
    // Overridden only in C5 and C6, so C2, C3 and C4, which have no statements, share this
    // default. The handle type is an argument because ODBC lets a transaction be ended on an
    // environment as well as on a connection.
    virtual SQLRETURN SQLEndTran(Connection* in_connection, SQLSMALLINT in_handleType,
                                 SQLSMALLINT in_completionType);
    // All five leaves override this and SQLExecDirectW, so the base versions run only through a
    // qualified call or in a new leaf that leaves them out.
    virtual SQLRETURN SQLExecute(Connection* in_connection, Statement* in_statement);
    virtual SQLRETURN SQLExecDirectW(Connection* in_connection, Statement* in_statement,
                                     SQLWCHAR* in_text, SQLINTEGER in_textLength);
    virtual SQLRETURN SQLFreeHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                                    SQLHANDLE in_handle);
    // The default covers C4, C5 and C6, where a connection exists; C2 and C3 replace it.
    // SQLNativeSqlW and SQLGetConnectAttr are divided the same way.
    virtual SQLRETURN SQLGetFunctions(Connection* in_connection, SQLUSMALLINT in_functionId,
                                      SQLUSMALLINT* out_supported);
    // Returns void, so the caller cannot learn of a failure or a truncated value from a return
    // code. ODBC counts in_bufferLength in bytes here: with a two-byte SQLWCHAR, a buffer of 20
    // holds 9 characters and the terminator.
    virtual void SQLGetInfoW(Connection* in_connection, SQLUSMALLINT in_infoType,
                             SQLPOINTER out_value, SQLSMALLINT in_bufferLength,
                             SQLSMALLINT* out_stringLength);
    // Unlike SQLGetInfoW, ODBC counts these lengths in characters, so the two must not share
    // length arithmetic without a conversion.
    virtual void SQLNativeSqlW(Connection* in_connection, SQLWCHAR* in_text,
                               SQLINTEGER in_textLength, SQLWCHAR* out_text,
                               SQLINTEGER in_bufferLength, SQLINTEGER* out_textLength);
    virtual void SQLGetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute,
                                   SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                   SQLINTEGER* out_stringLength);
    // ODBC passes either an integer or a real pointer in in_value, depending on the attribute, so
    // it must not be dereferenced before in_attribute is known.
    virtual void SQLSetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute,
                                   SQLPOINTER in_value, SQLINTEGER in_stringLength);
    // One entry point for the whole catalog family: in_functionId picks the function and the
    // vector carries its arguments. The elements have no names, so what each one means depends on
    // the function and its position, and caller and receiver must agree on both.
    virtual SQLRETURN ExecuteCatalogFunction(Connection* in_connection, Statement* in_statement,
                                             CatalogFunctionId in_functionId,
                                             const std::vector<Support::Variant>& in_arguments) = 0;
};

// Not connected.
class ConnectionStateAllocated : public ConnectionState {
public:
    // Placed in the group class, so C2 has no handle allocation of its own. The browse, connect
    // and driver-connect calls stay pure here, which keeps this class abstract.
    SQLRETURN SQLAllocHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                             SQLHANDLE in_inputHandle, SQLHANDLE* out_outputHandle) override;
    SQLRETURN SQLDisconnect(Connection* in_connection) override;
    SQLRETURN ExecuteCatalogFunction(Connection* in_connection, Statement* in_statement,
                                     CatalogFunctionId in_functionId,
                                     const std::vector<Support::Variant>& in_arguments) override;
};

// Connected or connecting, no statement.
class ConnectionStateConnected : public ConnectionState {
public:
    // C3 and C4 both inherit this and SQLDriverConnectW, so a change here affects a half-finished
    // browse as well as a full connection. SQLBrowseConnectW and SQLDisconnect are left to the
    // leaves, where the two states differ.
    SQLRETURN SQLConnectW(Connection* in_connection, SQLWCHAR* in_serverName,
                          SQLSMALLINT in_serverNameLength, SQLWCHAR* in_userName,
                          SQLSMALLINT in_userNameLength, SQLWCHAR* in_authentication,
                          SQLSMALLINT in_authenticationLength) override;
    SQLRETURN SQLDriverConnectW(Connection* in_connection, SQLHWND in_windowHandle,
                                SQLWCHAR* in_connStr, SQLSMALLINT in_connStrLength,
                                SQLWCHAR* out_connStr, SQLSMALLINT in_bufferLength,
                                SQLSMALLINT* out_connStrLength,
                                SQLUSMALLINT in_driverCompletion) override;
    SQLRETURN ExecuteCatalogFunction(Connection* in_connection, Statement* in_statement,
                                     CatalogFunctionId in_functionId,
                                     const std::vector<Support::Variant>& in_arguments) override;
};

// Connected with statements.
class ConnectionStateStatement : public ConnectionState {
public:
    // The three connect calls have one answer for C5 and C6, as an open transaction makes no
    // difference to an attempt to connect again. SQLDisconnect stays pure because there it does.
    SQLRETURN SQLBrowseConnectW(Connection* in_connection, SQLWCHAR* in_connStr,
                                SQLSMALLINT in_connStrLength, SQLWCHAR* out_connStr,
                                SQLSMALLINT in_bufferLength,
                                SQLSMALLINT* out_connStrLength) override;
    SQLRETURN SQLConnectW(Connection* in_connection, SQLWCHAR* in_serverName,
                          SQLSMALLINT in_serverNameLength, SQLWCHAR* in_userName,
                          SQLSMALLINT in_userNameLength, SQLWCHAR* in_authentication,
                          SQLSMALLINT in_authenticationLength) override;
    SQLRETURN SQLDriverConnectW(Connection* in_connection, SQLHWND in_windowHandle,
                                SQLWCHAR* in_connStr, SQLSMALLINT in_connStrLength,
                                SQLWCHAR* out_connStr, SQLSMALLINT in_bufferLength,
                                SQLSMALLINT* out_connStrLength,
                                SQLUSMALLINT in_driverCompletion) override;
    // Reached by dispatch only in C6, since C5 overrides it. A change meant for both states has to
    // be made in both places.
    SQLRETURN ExecuteCatalogFunction(Connection* in_connection, Statement* in_statement,
                                     CatalogFunctionId in_functionId,
                                     const std::vector<Support::Variant>& in_arguments) override;
};

// C2: allocated, not connected.
class ConnectionState2 : public ConnectionStateAllocated {
public:
    // First step of a browse. In ODBC a result of SQL_NEED_DATA leaves the connection in C3, where
    // the next call lands in ConnectionState3 instead.
    SQLRETURN SQLBrowseConnectW(Connection* in_connection, SQLWCHAR* in_connStr,
                                SQLSMALLINT in_connStrLength, SQLWCHAR* out_connStr,
                                SQLSMALLINT in_bufferLength,
                                SQLSMALLINT* out_connStrLength) override;
    SQLRETURN SQLConnectW(Connection* in_connection, SQLWCHAR* in_serverName,
                          SQLSMALLINT in_serverNameLength, SQLWCHAR* in_userName,
                          SQLSMALLINT in_userNameLength, SQLWCHAR* in_authentication,
                          SQLSMALLINT in_authenticationLength) override;
    SQLRETURN SQLDriverConnectW(Connection* in_connection, SQLHWND in_windowHandle,
                                SQLWCHAR* in_connStr, SQLSMALLINT in_connStrLength,
                                SQLWCHAR* out_connStr, SQLSMALLINT in_bufferLength,
                                SQLSMALLINT* out_connStrLength,
                                SQLUSMALLINT in_driverCompletion) override;
    SQLRETURN SQLExecute(Connection* in_connection, Statement* in_statement) override;
    SQLRETURN SQLExecDirectW(Connection* in_connection, Statement* in_statement, SQLWCHAR* in_text,
                             SQLINTEGER in_textLength) override;
    SQLRETURN SQLFreeHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                            SQLHANDLE in_handle) override;
    // Replaces the base default because there is no data source to ask before a connection is
    // made.
    SQLRETURN SQLGetFunctions(Connection* in_connection, SQLUSMALLINT in_functionId,
                              SQLUSMALLINT* out_supported) override;
    void SQLNativeSqlW(Connection* in_connection, SQLWCHAR* in_text, SQLINTEGER in_textLength,
                       SQLWCHAR* out_text, SQLINTEGER in_bufferLength,
                       SQLINTEGER* out_textLength) override;
    void SQLGetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute, SQLPOINTER out_value,
                           SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength) override;
    // ODBC allows some attributes to be set before connecting, so a value given here may have to
    // be kept until the connection is made.
    void SQLSetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                           SQLINTEGER in_stringLength) override;
};

// C3: browse-connect in progress.
class ConnectionState3 : public ConnectionStateConnected {
public:
    SQLRETURN SQLAllocHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                             SQLHANDLE in_inputHandle, SQLHANDLE* out_outputHandle) override;
    // Continues the browse begun in C2. ODBC lets this repeat while more values are needed, so the
    // connection can pass through here several times before it reaches C4.
    SQLRETURN SQLBrowseConnectW(Connection* in_connection, SQLWCHAR* in_connStr,
                                SQLSMALLINT in_connStrLength, SQLWCHAR* out_connStr,
                                SQLSMALLINT in_bufferLength,
                                SQLSMALLINT* out_connStrLength) override;
    // In ODBC this abandons the browse and takes the connection back to C2, though no full
    // connection was ever made.
    SQLRETURN SQLDisconnect(Connection* in_connection) override;
    SQLRETURN SQLExecute(Connection* in_connection, Statement* in_statement) override;
    SQLRETURN SQLExecDirectW(Connection* in_connection, Statement* in_statement, SQLWCHAR* in_text,
                             SQLINTEGER in_textLength) override;
    SQLRETURN SQLFreeHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                            SQLHANDLE in_handle) override;
    SQLRETURN SQLGetFunctions(Connection* in_connection, SQLUSMALLINT in_functionId,
                              SQLUSMALLINT* out_supported) override;
    void SQLNativeSqlW(Connection* in_connection, SQLWCHAR* in_text, SQLINTEGER in_textLength,
                       SQLWCHAR* out_text, SQLINTEGER in_bufferLength,
                       SQLINTEGER* out_textLength) override;
    void SQLGetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute, SQLPOINTER out_value,
                           SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength) override;
    void SQLSetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                           SQLINTEGER in_stringLength) override;
};

// C4: connected, no statement.
class ConnectionState4 : public ConnectionStateConnected {
public:
    // In ODBC the first statement allocated here moves the connection to C5; later ones go through
    // the base default, as C5 does not override this.
    SQLRETURN SQLAllocHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                             SQLHANDLE in_inputHandle, SQLHANDLE* out_outputHandle) override;
    SQLRETURN SQLBrowseConnectW(Connection* in_connection, SQLWCHAR* in_connStr,
                                SQLSMALLINT in_connStrLength, SQLWCHAR* out_connStr,
                                SQLSMALLINT in_bufferLength,
                                SQLSMALLINT* out_connStrLength) override;
    SQLRETURN SQLDisconnect(Connection* in_connection) override;
    SQLRETURN SQLExecute(Connection* in_connection, Statement* in_statement) override;
    SQLRETURN SQLExecDirectW(Connection* in_connection, Statement* in_statement, SQLWCHAR* in_text,
                             SQLINTEGER in_textLength) override;
    SQLRETURN SQLFreeHandle(Connection* in_connection, SQLSMALLINT in_handleType,
                            SQLHANDLE in_handle) override;
    // The only attribute call C4 overrides; reading an attribute falls through to the base
    // version, shared with C5 and C6.
    void SQLSetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                           SQLINTEGER in_stringLength) override;
};

// C5: statements allocated, no transaction.
class ConnectionState5 : public ConnectionStateStatement {
public:
    SQLRETURN SQLDisconnect(Connection* in_connection) override;
    // Separate from the C6 version because here there are statements but no open transaction to
    // commit or roll back.
    SQLRETURN SQLEndTran(Connection* in_connection, SQLSMALLINT in_handleType,
                         SQLSMALLINT in_completionType) override;
    // With autocommit off, ODBC begins a transaction on execution, which is the move from C5 to
    // C6. The C6 version starts with one already open.
    SQLRETURN SQLExecute(Connection* in_connection, Statement* in_statement) override;
    SQLRETURN SQLExecDirectW(Connection* in_connection, Statement* in_statement, SQLWCHAR* in_text,
                             SQLINTEGER in_textLength) override;
    void SQLSetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                           SQLINTEGER in_stringLength) override;
    // A catalog function can also begin a transaction when autocommit is off, so C5 needs its own
    // version where C6 can use the one from the group class.
    SQLRETURN ExecuteCatalogFunction(Connection* in_connection, Statement* in_statement,
                                     CatalogFunctionId in_functionId,
                                     const std::vector<Support::Variant>& in_arguments) override;
};

// C6: transaction in progress.
class ConnectionState6 : public ConnectionStateStatement {
public:
    // ODBC does not allow a disconnect while a transaction is open, so this case must stay apart
    // from the C5 one.
    SQLRETURN SQLDisconnect(Connection* in_connection) override;
    // Ending the transaction is what takes a connection out of C6 in ODBC, and in_completionType
    // chooses between commit and rollback.
    SQLRETURN SQLEndTran(Connection* in_connection, SQLSMALLINT in_handleType,
                         SQLSMALLINT in_completionType) override;
    SQLRETURN SQLExecute(Connection* in_connection, Statement* in_statement) override;
    SQLRETURN SQLExecDirectW(Connection* in_connection, Statement* in_statement, SQLWCHAR* in_text,
                             SQLINTEGER in_textLength) override;
    // Kept apart from C5 because an open transaction matters to some attributes: in ODBC,
    // switching autocommit on commits it, and the isolation level cannot be changed until it ends.
    void SQLSetConnectAttr(Connection* in_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                           SQLINTEGER in_stringLength) override;
};

}
}

#endif
