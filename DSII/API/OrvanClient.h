// The adapter between one connection and the Raziv client: it gives the client this
// connection's time-outs and names, sends the connection's settings as the handshake's user
// properties, turns
// every connect failure into a driver error and decides from the server's identity whether its
// metadata calls are used. It exists only connected.
#ifndef QUARN_DSII_ORVANCLIENT_H
#define QUARN_DSII_ORVANCLIENT_H

#include "API/OrvanReceivers.h"
#include "Support/quarn_wstring.h"
#include "raziv/RazivClient.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Raziv {
class Metadata;
class RazivUserProperties;
template <typename T>
class RazivCollection;
namespace meta {
class CatalogMetadata;
}
}

namespace Quarn {
namespace Support {
class ILogger;
}

namespace Orvan {

struct Settings;

class OrvanClient {
public:
    // Connects at once; throws the connect's ErrorException (component 101) on failure.
    // in_log may be null; in_settings must outlive the adapter.
    OrvanClient(Support::ILogger* in_log, const Settings& in_settings);

    // Frees the metadata and closes the connection.
    ~OrvanClient();

    // The server's metadata, fetched on first use; null when the server gave none.
    Raziv::Metadata* GetMetadata();
    void FreeMetadata();

    // Whether the server's metadata calls and server-side prepare are used.
    bool HasServerMetadataSupport() const;

    // Whether the client still has its connection to the server.
    bool IsActive() { return m_client.isActive(); }

    // False in a child forked after the connect: there the connection is the parent's, and
    // nothing may wait for its listener or take the locks the listener takes.
    bool IsInOwnerProcess() const { return m_client.isInOwnerProcess(); }

    // The client's text for a request it refused without a handle; empty when it has none.
    std::string GetRefusalText() { return m_client.getError(); }

    // Why the client lost its connection, as it recorded it; never empty, so that a message
    // about the lost link always ends with a cause.
    std::string GetLinkLostCause();

    // Upper-cased server name and version numbers, fixed after the connect.
    const std::string& GetServerName() const { return m_serverName; }
    std::uint32_t GetServerMajorVersion() const { return m_serverMajorVersion; }
    std::uint32_t GetServerMinorVersion() const { return m_serverMinorVersion; }
    std::uint32_t GetServerPatchVersion() const { return m_serverPatchVersion; }

    // Requests. None throws: a request that could not be issued gives the status of the
    // client's last error and a null handle; a handle issued is closed once by its requester.
    Raziv::status_t ExecuteStatementDirect(const Support::quarn_wstring& in_sql,
                                           IQueryResultReceiver* in_resultSet, void*& out_handle);
    Raziv::status_t ExecutePreparedStatement(const Raziv::PreparedStatement& in_statement,
                                             IQueryResultReceiver* in_resultSet, void*& out_handle);
    Raziv::status_t PrepareQuery(const Support::quarn_wstring& in_sql,
                                 IPrepareReceiver* in_dataEngine, void*& out_handle);
    // Null does nothing.
    void CancelStatement(void* in_handle);
    // Frees what the client holds for the handle and sets it to null.
    void CloseStatement(void*& io_handle);
    // Lets the connection read again after the results listener held it for the handle (not
    // null).
    void ResumeDelivery(void* in_handle);
    void FreeRecordBatch(Raziv::RecordBatch* in_batch);
    // QRY_FAILURE for a null handle.
    Raziv::status_t GetQueryStatus(void* in_handle);

    // Replaces the catalog-stripping expression with one for the server's catalogs (or the
    // given catalog) when the server's metadata calls are used; the default RAZIV pattern when
    // the server names none, refuses the request or does not answer within the query time-out.
    // Throws 08S01, closing the connection, when the link is lost meanwhile.
    void SetRegexCatalogName(std::string& io_expression);

    // The listeners the client calls on its listener thread. None throws.
    static Raziv::status_t QueryResultsListener(void* in_handle, Raziv::RecordBatch* in_batch,
                                                Raziv::RazivClientError* in_error);
    static Raziv::status_t PreparedStatementListener(void* in_context,
                                                     Raziv::PreparedStatement* in_statement,
                                                     Raziv::RazivClientError* in_error);
    static Raziv::status_t
    CatalogResultListener(void* in_context,
                          const Raziv::RazivCollection<Raziv::meta::CatalogMetadata>* in_catalogs,
                          Raziv::RazivClientError* in_error);

    // The connect string for the settings: "zk=<hosts><chroot>/<root>/<cluster>" (the quorum's
    // host:port entries as ZooKeeper reads them, and its chroot) or "local=<host>:<port>".
    static std::string MakeConnectString(const Settings& in_settings);
    // The connection as an error names it: the keys of the application that say where.
    static std::string DescribeConnection(const Settings& in_settings);

    // The ZooKeeper path of the settings: ZKClusterID when it holds a "/", else
    // "/<root>/<cluster>".
    static std::string ZooKeeperPath(const Settings& in_settings);

    // Why ZooKeeper could not be asked with the settings' quorum and path: a quorum whose hosts
    // or chroot ZooKeeper's client does not take, or a path ZooKeeper does not take; empty
    // when both can be used.
    static std::string ZooKeeperAddressFault(const Settings& in_settings);

    // Seconds the whole connect may take: the smaller of HandshakeTimeout and the login
    // time-out among those set (above 0); 0 when neither is.
    static std::int32_t ConnectTimeout(const Settings& in_settings);

private:
    OrvanClient(const OrvanClient&) = delete;
    OrvanClient& operator=(const OrvanClient&) = delete;

    void init();
    // The client name sent in the handshake.
    std::string ConnectorName() const;
    void connect();
    void populateRazivUserProperties();
    void StandardizeSSLError(std::string& io_message);
    // The client's error after a time-out, with the Razivnode ZooKeeper picked when there is one.
    std::string TimeoutDetails();
    bool IsDefaultTrustFileAbsent(const Settings& in_settings) const;
    // Throws 08S01 "DRConnectLinkLost", naming the connect's request in_request, after closing
    // the client, when the client has lost its connection; returns otherwise.
    void ThrowIfLinkLost(const char* in_request);
    void ProcessServerMetadataCapability();
    void ParseServerVersionStr(const std::string& in_version);
    void UpdateServerCatalogResult(
        const Raziv::RazivCollection<Raziv::meta::CatalogMetadata>* in_catalogs,
        Raziv::RazivClientError* in_error) noexcept;
    // Waits for the catalog listener, no longer than the query time-out; false when it has not
    // been called by then.
    bool AwaitCatalogResult();

    Support::ILogger* m_log;
    std::unique_ptr<Raziv::RazivUserProperties> m_userProperties;
    Raziv::RazivClient m_client;
    Raziv::Metadata* m_metadata;
    const Settings* m_settings;
    void* m_catalogHandle;
    // Guards the catalog listener's outcome (the three below), which it writes once.
    std::mutex m_catalogLock;
    std::condition_variable m_catalogArrived;
    bool m_isCatalogAnswered;
    Raziv::status_t m_catalogStatus;
    const Raziv::RazivCollection<Raziv::meta::CatalogMetadata>* m_catalogResult;
    std::string m_serverName;
    std::uint32_t m_serverMajorVersion;
    std::uint32_t m_serverMinorVersion;
    std::uint32_t m_serverPatchVersion;
    bool m_hasServerMetadataSupport;
};

// Tells from a client error text whether the connection is lost.
class DRConnectionStateUtils {
public:
    // True when the status is a failure and the text names, after its first "[300", a client
    // message id that means the connection is gone.
    static bool ParseConnectionState(const Raziv::status_t& in_status,
                                     const std::string& in_errorMessage);

    // True when a request that failed with in_status found the client (may be null) without its
    // connection, whichever message reported the failure; the callers have already asked
    // ParseConnectionState of the message. A failure the connection survives is not.
    static bool HasClientLostConnection(const Raziv::status_t& in_status, OrvanClient* in_client);

private:
    DRConnectionStateUtils() = delete;
};

}
}

#endif
