// Told when a connection begins or ends a transaction on its own, so that the ODBC layer's
// bookkeeping follows.
#ifndef QUARN_DSI_ITRANSACTIONSTATELISTENER_H
#define QUARN_DSI_ITRANSACTIONSTATELISTENER_H

namespace Quarn {
namespace DSI {

class ITransactionStateListener {
public:
    virtual ~ITransactionStateListener() {}

    virtual void NotifyBegin() = 0;

    // in_flag is handed on to the statements when they are told the transaction ended.
    virtual void NotifyCommit(bool in_flag) = 0;
    virtual void NotifyRollback(bool in_flag) = 0;
};

}
}

#endif
