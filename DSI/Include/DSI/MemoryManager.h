// A process-wide budget of memory for result data. Requesters, each named by an opaque reserve
// token, reserve and allocate memory in blocks for a query, wait while the budget is used up,
// give memory back, and may be allowed to swap to disk.
#ifndef QUARN_DSI_MEMORYMANAGER_H
#define QUARN_DSI_MEMORYMANAGER_H

#include "DSI/IMemoryContext.h"
#include "DSI/MemoryFileBlock.h"
#include "Support/AutoPtr.h"
#include "Support/ConditionVariable.h"
#include "Support/ThreadSafeLazy.h"

#include <cstdint>
#include <map>
#include <set>

namespace Quarn {
namespace DSI {

class MemoryManager {
public:
    // The memory bookkeeping of each file block on top of its buffer.
    static constexpr std::uint64_t FILE_BLOCK_OVERHEAD = 32;

    // A budget of in_maximumMemorySize bytes; above in_thresholdPercent of it (100 or more: the
    // whole budget) unreserved allocations are refused.
    MemoryManager(std::uint64_t in_maximumMemorySize, std::uint16_t in_thresholdPercent);
    virtual ~MemoryManager() = default;

    // Below the threshold and with in_size free: counts it for the requester and true.
    virtual bool AllocateUnreservedBlock(IMemoryContext& in_context, const void* in_reserveToken,
                                         std::uint64_t in_size);

    // A new zeroed block when the budget allows it, else null; 0 bytes is an invalid argument.
    virtual Support::AutoPtr<MemoryFileBlock> AllocateMemoryFileBlock(std::uint64_t in_blockSize);

    // Grants up to in_blockCount blocks: from the requester's reservation when in_useReserved
    // and it covers them (giving an insufficient one back first), else from the free budget.
    // Returns the number granted. A count or block size of 0 is an invalid argument.
    virtual std::uint32_t AllocateBlocks(IMemoryContext& in_context, const void* in_reserveToken,
                                         std::uint32_t in_blockCount, std::uint64_t in_blockSize,
                                         bool in_useReserved);

    // Gives memory the requester used back and wakes the waiting reservations.
    virtual bool ReleaseBlock(const void* in_reserveToken, std::uint64_t in_size);

    // Gives a file block back, deletes it and wakes the waiting reservations; null does nothing.
    virtual bool ReleaseBlock(Support::AutoPtr<MemoryFileBlock> in_block);

    // Reserves in_blockCount blocks, waiting within the query's wait budget while the budget is
    // used up. Throws DSIException ("DSIMemAllocErr") when the query would exceed the budget or
    // the wait times out, OperationCanceledException when the query is cancelled meanwhile.
    virtual void ReserveBlocks(IMemoryContext& in_context, const void* in_reserveToken,
                               std::uint32_t in_blockCount, std::uint64_t in_blockSize);

    // Reserves a third of the free budget for a known requester and returns it.
    virtual std::uint64_t ReserveMax(const void* in_reserveToken);

    // Below the threshold and with in_size free; 0 bytes is an invalid argument.
    virtual bool IsMemoryAvailable(std::uint64_t in_size);

    virtual std::uint16_t GetMemoryStrategy();

    // 0 for strategies 1 and 3, in_blockCount for strategy 2.
    virtual std::uint32_t ChooseBlockCount(std::uint32_t in_blockCount);

    // False for strategy 1.
    virtual bool CanSwap();

    // Wakes every waiting reservation so that it notices a cancelled query.
    virtual void NotifyCancellation();

    // 1, 2 and 3 are strategies.
    static bool IsValidMemoryStrategy(std::uint16_t in_strategy);

    // The process-wide strategy, 2 at load.
    static void SetMemoryStrategy(std::uint16_t in_strategy);

    std::uint64_t GetMaximumMemorySize() const { return m_maximumMemorySize; }
    std::uint64_t GetLowMemoryThreshold() const { return m_lowMemoryThreshold; }
    std::uint64_t GetAllocatedMemorySize();

    // The bytes counted against a query, reservations included; 0 for an unknown one.
    std::uint64_t GetQueryMemoryUsage(const void* in_queryId);

private:
    struct MemoryUsage {
        const void* m_queryId;
        std::uint64_t m_usedMemory;
        std::uint64_t m_reservedMemory;
    };

    struct Status {
        std::uint64_t m_memoryUsage;
        std::uint32_t m_waitTime;
        std::set<const void*> m_reserveTokens;

        Status& operator-=(std::uint64_t in_size);
    };

    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    std::uint64_t GetFreeMemory() const { return m_maximumMemorySize - m_allocatedMemorySize; }
    bool IsBelowThreshold() const { return m_allocatedMemorySize < m_lowMemoryThreshold; }

    MemoryUsage& FindOrCreateRecord(IMemoryContext& in_context, const void* in_reserveToken);
    Status& FindOrCreateStatus(const void* in_queryId, std::uint32_t in_waitTime);

    // Waits until in_request bytes are free; throws on time-out or cancellation.
    void WaitForMemory(IMemoryContext& in_context, Status& io_status, const void* in_reserveToken,
                       std::uint64_t in_request);

    std::uint64_t m_maximumMemorySize;
    std::uint64_t m_lowMemoryThreshold;
    std::uint64_t m_allocatedMemorySize;
    std::map<const void*, MemoryUsage> m_memoryUsageMap;
    std::map<const void*, Status> m_statusMap;
    // The lock of every operation and the wake-up of waiting reservations.
    Support::ConditionVariable m_condition;
};

// Makes the process's manager on first use from the DSI driver's memory properties.
class MemoryManagerSingleton
    : public Support::ThreadSafeLazy<MemoryManager, MemoryManagerSingleton> {
public:
    static MemoryManagerSingleton& GetSingleton();

protected:
    InstancePtr DoCreateInstance() override;
};

}
}

#endif
