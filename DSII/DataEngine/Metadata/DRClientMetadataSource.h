// The common part of the catalog sources that ask the server's metadata calls: one request sent
// by the subclass's constructor, its outcome handed over from the client's listener thread, a
// failed request raised at the first Move, one row per Move over the delivered records, and the
// release of the request through the client.
#ifndef QUARN_DSII_DRCLIENTMETADATASOURCE_H
#define QUARN_DSII_DRCLIENTMETADATASOURCE_H

#include "DataEngine/Metadata/DRMetadataContext.h"
#include "DSI/DSIMetadataSource.h"
#include "raziv/RazivCollection.h"
#include "raziv/RazivTypes.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace Raziv {
class Metadata;
class RazivClientError;
}

namespace Quarn {
namespace Support {
class ILogger;
}

namespace Orvan {

template <typename T>
class DRClientMetadataSource : public DSI::DSIMetadataSource {
public:
    typedef Raziv::RazivCollection<T> Collection;

    // Releases the request when CloseCursor has not.
    ~DRClientMetadataSource() override;

    // Releases the request: the client drops an answer that has not come yet. Later moves find
    // no row.
    void CloseCursor() override;

    // The first move waits for the outcome, no longer than the query time-out from the request
    // on, and raises a failed request (again on every later move, without waiting); each move
    // steps one row, whatever the direction and offset.
    bool Move(DSI::DSIDirection in_direction, std::int64_t in_offset) override;

    // The client's listener: in_context is the source. Never throws: the outcome always
    // reaches the waiting move.
    static Raziv::status_t MetadataCallbackListener(void* in_context,
                                                    const Collection* in_collection,
                                                    Raziv::RazivClientError* in_error);

protected:
    DRClientMetadataSource(const DRMetadataContext& in_context,
                           const DSI::DSIMetadataRestrictions& in_restrictions);

    // Sends the request through in_send, which gets the server's metadata interface and the
    // handle's address. A request that cannot be sent, or that gives no handle, fails the first
    // Move with its status.
    typedef std::function<Raziv::status_t(Raziv::Metadata&, void**)> Request;
    void SendRequest(const Request& in_send);

    // The record of the current row; only between a Move that returned true and the next.
    const T& Current() const { return **m_iterator; }

    DSI::IStatement* m_statement;
    OrvanClient* m_client;
    Support::ILogger* m_log;
    const Settings* m_settings;

private:
    void SignalDataReceived(const Collection* in_collection, Raziv::RazivClientError* in_error,
                            Raziv::status_t in_status) noexcept;
    void FetchMetadata();
    void ReleaseRequest();

    void* m_queryHandle;
    // When the request was sent: its time-out counts from there.
    std::chrono::steady_clock::time_point m_sentAt;
    // Guards the outcome, which the listener thread writes once.
    std::mutex m_outcomeLock;
    std::condition_variable m_outcomeArrived;
    bool m_isSignalled;
    Raziv::status_t m_status;
    Raziv::RazivClientError* m_clientError;
    const Collection* m_collection;
    // Mover-side state.
    bool m_isOutcomeTaken;
    bool m_isFetched;
    bool m_isClosed;
    bool m_isAtEnd;
    // The outcome is the time-out of the wait, not one the client gave.
    bool m_isOwnTimeout;
    std::optional<typename Collection::const_iterator> m_iterator;
};

}
}

#endif
