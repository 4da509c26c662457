// What the client adapter's listeners hand their results to: the result set of a query and the
// data engine of a prepare. The listeners run on the connection's listener thread.
#ifndef QUARN_DSII_ORVANRECEIVERS_H
#define QUARN_DSII_ORVANRECEIVERS_H

namespace Raziv {
class PreparedStatement;
class RazivClientError;
class RecordBatch;
}

namespace Quarn {
namespace Support {
class ILogger;
}

namespace Orvan {

class IQueryResultReceiver {
public:
    virtual ~IQueryResultReceiver() {}

    virtual bool IsCanceled() = 0;
    virtual bool IsCursorClosed() = 0;

    // Takes the batch (which may be null) whatever the state; never waits. True when the batch
    // took the last free prefetch slot: the connection then reads nothing more until the
    // receiver resumes the delivery (OrvanClient::ResumeDelivery) or the query is released.
    virtual bool Update(void* in_handle, Raziv::RecordBatch* in_batch,
                        Raziv::RazivClientError* in_error) = 0;

    // May be null.
    virtual Support::ILogger* GetLog() = 0;
};

class IPrepareReceiver {
public:
    virtual ~IPrepareReceiver() {}

    // Records the statement or the error and wakes the waiting thread.
    virtual void UpdatePrepareStatement(Raziv::PreparedStatement* in_statement,
                                        Raziv::RazivClientError* in_error) = 0;
};

}
}

#endif
