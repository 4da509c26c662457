// A memory requester's view of its query, as the memory manager asks for it.
#ifndef QUARN_DSI_IMEMORYCONTEXT_H
#define QUARN_DSI_IMEMORYCONTEXT_H

#include <cstdint>

namespace Quarn {
namespace DSI {

class IMemoryContext {
public:
    virtual ~IMemoryContext() {}

    // Becomes true when the query is cancelled. Set it before NotifyCancellation, which is
    // what publishes it to a waiting reservation.
    virtual const bool& IsCancelled() = 0;

    // Identifies the query; opaque, never dereferenced.
    virtual const void* GetQueryID() = 0;

    // The wait budget in milliseconds of a new query record; 0 waits without a limit.
    virtual std::uint32_t GetWaitTime() = 0;
};

}
}

#endif
