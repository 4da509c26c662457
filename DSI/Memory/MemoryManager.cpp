/*
 * Shares one process-wide memory budget among queries, which take bytes from it at once or reserve
 * them and wait for others to release some. The budget is counted in m_allocatedMemorySize, while
 * one map records used and reserved bytes for each reserve token and another the total for each
 * query. All three change together under the lock in m_condition, and releases wake the waiters.
 * Here the manager does the counting for callers and creates only MemoryFileBlock objects itself.
 * The singleton sets the limits from driver properties when it makes the manager, so the driver
 * must be registered by then for its values to count.
 */
#include "DSI/MemoryManager.h"

#include "DSI/DSIDriverSingleton.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/FileSystemUtils.h"
#include "Support/NeverDestroyed.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <atomic>
#include <cstdint>
#include <chrono>
#include <new>
#include <vector>

namespace Quarn {
namespace DSI {

namespace {

// Reported together with the line number as the place of an invalid argument.
const char SOURCE_FILE[] = "DSI/Memory/MemoryManager.cpp";

// Strategies run from 1 to 3. The code tells two apart: 1 rules out swapping, and 2 is the one
// under which ChooseBlockCount lets a count through.
const std::uint16_t DEFAULT_STRATEGY = 2;
const std::uint16_t NEVER_SWAP_STRATEGY = 1;
const std::uint16_t DEFAULT_MEMORY_THRESHOLD_PERCENT = 80;
const std::uint64_t DEFAULT_MAXIMUM_MEMORY = 2147483648ULL;  // 2 GiB
// The largest number of megabytes whose byte count fits 64 bits: (2^44 - 1) shifted left by 20 is
// 2^64 - 2^20, while 2^44 megabytes would shift out to 0.
const std::uint64_t MAXIMUM_LIMIT_MB = (1ULL << 44) - 1;
const int MB_SHIFT = 20;

// The process-wide strategy: read by every manager, set when the manager is created.
std::atomic<std::uint16_t> s_memoryStrategy{DEFAULT_STRATEGY};

[[noreturn]] void ThrowAllocationError()
{
    QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"DSIMemAllocErr",
                             std::vector<Support::quarn_wstring>()));
}

// in_line is the caller's __LINE__, so that the error names the check that failed and not this
// helper.
[[noreturn]] void ThrowInvalidArgument(int in_line)
{
    QUARN_THROW(Support::InvalidArgumentException(
        Support::SupportError(Support::SI_ERR_INVALID_ARG),
        std::vector<Support::LocalizableString>{
            Support::LocalizableString(Support::quarn_wstring(SOURCE_FILE)),
            Support::LocalizableString(Support::NumberConverter::ConvertInt32ToWString(in_line))}));
}

// count × size, or the allocation error when the product does not fit 64 bits.
std::uint64_t RequestSize(std::uint32_t in_blockCount, std::uint64_t in_blockSize)
{
    // Without the check a product such as 4 blocks of 2^62 bytes would wrap to 0 and pass every
    // limit test.
    std::uint64_t request = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(in_blockCount), in_blockSize, &request))
        ThrowAllocationError();
    return request;
}

// The steady clock does not follow changes of the system time, so a clock adjustment cannot
// stretch or shrink a wait budget.
std::uint64_t MillisecondsSince(std::chrono::steady_clock::time_point in_start)
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - in_start)
                                          .count());
}

// Reads an attribute of the registered driver, or null when there is none.
Support::AttributeData* FindDriverProperty(DSIDriverPropertyKey in_key)
{
    IDriver* driver = DSIDriverSingleton::GetDSIDriver();
    if (!driver)
        return nullptr;
    // A driver that answers a key with an ErrorException is treated like one without the property,
    // so the caller falls back to its default. Other exceptions pass through.
    try
    {
        return driver->GetProperty(in_key);
    }
    catch (const Support::ErrorException&)
    {
        return nullptr;
    }
}

}

MemoryManager::Status& MemoryManager::Status::operator-=(std::uint64_t in_size)
{
    // The counter is unsigned: taking off more than was counted would wrap to a huge usage and
    // block the query's later reservations.
    QUARN_ASSERT(m_memoryUsage >= in_size);
    m_memoryUsage -= in_size;
    return *this;
}

// The threshold is worked out in two parts so that the multiplication cannot overflow for a large
// maximum. With 2147483648 bytes and 80 percent, 21474836 * 80 gives 1717986880, and the remainder
// adds 48 * 80 / 100 = 38, together 1717986918. A percentage above 99 makes the threshold the
// maximum itself.
MemoryManager::MemoryManager(std::uint64_t in_maximumMemorySize, std::uint16_t in_thresholdPercent)
    : m_maximumMemorySize(in_maximumMemorySize),
      m_lowMemoryThreshold((99 < in_thresholdPercent)
                               ? in_maximumMemorySize
                               : in_maximumMemorySize / 100 * in_thresholdPercent +
                                     in_maximumMemorySize % 100 * in_thresholdPercent / 100),
      m_allocatedMemorySize(0)
{
}

bool MemoryManager::IsValidMemoryStrategy(std::uint16_t in_strategy)
{
    return (1 <= in_strategy) && (3 >= in_strategy);
}

// Stores the value unchecked; DoCreateInstance asks IsValidMemoryStrategy first, and other callers
// need to do the same. The strategy is shared by the whole process, not kept per manager.
void MemoryManager::SetMemoryStrategy(std::uint16_t in_strategy)
{
    s_memoryStrategy.store(in_strategy);
}

std::uint16_t MemoryManager::GetMemoryStrategy()
{
    return s_memoryStrategy.load();
}

// Under strategy 2 the proposed count is returned unchanged; under any other the answer is 0.
std::uint32_t MemoryManager::ChooseBlockCount(std::uint32_t in_blockCount)
{
    return (DEFAULT_STRATEGY == GetMemoryStrategy()) ? in_blockCount : 0;
}

bool MemoryManager::CanSwap()
{
    return NEVER_SWAP_STRATEGY != GetMemoryStrategy();
}

std::uint64_t MemoryManager::GetAllocatedMemorySize()
{
    Support::CriticalSectionGuard guard(m_condition);
    return m_allocatedMemorySize;
}

// The figure covers used and reserved bytes and also requests still waiting in ReserveBlocks. A
// query without a status yields 0.
std::uint64_t MemoryManager::GetQueryMemoryUsage(const void* in_queryId)
{
    Support::CriticalSectionGuard guard(m_condition);
    const auto found = m_statusMap.find(in_queryId);
    return (m_statusMap.end() == found) ? 0 : found->second.m_memoryUsage;
}

// The caller must hold the lock. A token belongs to the query that first used it: a null token, or
// one that turns up with another query ID, is an allocation error, since its bytes would be
// charged to the wrong query.
MemoryManager::MemoryUsage& MemoryManager::FindOrCreateRecord(IMemoryContext& in_context,
                                                              const void* in_reserveToken)
{
    const void* queryId = in_context.GetQueryID();
    if (!in_reserveToken)
    {
        QUARN_TRACE(1, "Received NULL reserve token (Query ID %p)", queryId);
        ThrowAllocationError();
    }
    const auto found = m_memoryUsageMap.find(in_reserveToken);
    if (m_memoryUsageMap.end() != found)
    {
        if (found->second.m_queryId != queryId)
        {
            QUARN_TRACE(1, "Unexpected query ID for reserve token %p: Expected %p, Got %p",
                        in_reserveToken, found->second.m_queryId, queryId);
            ThrowAllocationError();
        }
        return found->second;
    }
    QUARN_TRACE(2, "Creating record for reserve token %p with query ID %p", in_reserveToken,
                queryId);
    return m_memoryUsageMap.emplace(in_reserveToken, MemoryUsage{queryId, 0, 0}).first->second;
}

MemoryManager::Status& MemoryManager::FindOrCreateStatus(const void* in_queryId,
                                                         std::uint32_t in_waitTime)
{
    // emplace leaves an existing status alone, so in_waitTime takes effect only for the call that
    // creates the query's entry.
    return m_statusMap.emplace(in_queryId, Status{0, in_waitTime, {}}).first->second;
}

// Never waits: a request that does not fit is answered with false, and since that test comes
// first, a refused call leaves no record behind. A granted one is counted in the budget, the token
// and the query alike.
bool MemoryManager::AllocateUnreservedBlock(IMemoryContext& in_context, const void* in_reserveToken,
                                            std::uint64_t in_size)
{
    Support::CriticalSectionGuard guard(m_condition);
    if (!IsBelowThreshold() || (GetFreeMemory() < in_size))
        return false;
    MemoryUsage& record = FindOrCreateRecord(in_context, in_reserveToken);
    Status& status = FindOrCreateStatus(record.m_queryId, 0);
    m_allocatedMemorySize += in_size;
    record.m_usedMemory += in_size;
    status.m_memoryUsage += in_size;
    status.m_reserveTokens.insert(in_reserveToken);
    return true;
}

// Returns null when the budget or the system has no room, and throws only for a size of 0. The
// block is counted in the shared budget but charged to no query or token.
Support::AutoPtr<MemoryFileBlock> MemoryManager::AllocateMemoryFileBlock(std::uint64_t in_blockSize)
{
    if (0 == in_blockSize)
        ThrowInvalidArgument(__LINE__);
    Support::CriticalSectionGuard guard(m_condition);
    const std::uint64_t request = in_blockSize + FILE_BLOCK_OVERHEAD;
    // The first test catches a size so large that adding the overhead wrapped around; the wrapped
    // sum would look like a tiny request.
    if ((request < in_blockSize) || !IsBelowThreshold() || (GetFreeMemory() < request))
    {
        QUARN_TRACE(1,
                    "Alloc failed. m_allocatedMemorySize=%llu, m_lowMemoryThreshold=%llu "
                    "m_maximumMemorySize=%llu requestSize=%llu (in_blockSize=%llu)",
                    static_cast<unsigned long long>(m_allocatedMemorySize),
                    static_cast<unsigned long long>(m_lowMemoryThreshold),
                    static_cast<unsigned long long>(m_maximumMemorySize),
                    static_cast<unsigned long long>(request),
                    static_cast<unsigned long long>(in_blockSize));
        return Support::AutoPtr<MemoryFileBlock>();
    }
    Support::AutoPtr<MemoryFileBlock> block;
    // The block is made before the budget is touched, so a failed allocation has nothing to undo.
    try
    {
        block = Support::AutoPtr<MemoryFileBlock>(new MemoryFileBlock(in_blockSize));
    }
    catch (const std::bad_alloc&)
    {
        QUARN_TRACE(1, "std::bad_alloc on alloc of %llu (in_blockSize=%llu)",
                    static_cast<unsigned long long>(request),
                    static_cast<unsigned long long>(in_blockSize));
        return Support::AutoPtr<MemoryFileBlock>();
    }
    // Counts the overhead as well; the ReleaseBlock that takes the block must subtract the same
    // sum or the budget drifts.
    m_allocatedMemorySize += request;
    return block;
}

// Takes ownership and destroys the block. A null block is accepted and changes nothing.
bool MemoryManager::ReleaseBlock(Support::AutoPtr<MemoryFileBlock> in_block)
{
    if (in_block.IsNull())
        return true;
    Support::CriticalSectionGuard guard(m_condition);
    // The size has to be read before Clear destroys the block.
    m_allocatedMemorySize -= in_block->GetBlockSize() + FILE_BLOCK_OVERHEAD;
    in_block.Clear();
    m_condition.NotifyAll();
    return true;
}

// Returns the number of blocks granted, which may be smaller than asked and even 0, so the caller
// must use the result. It never waits. With in_useReserved the bytes come out of the token's
// reservation if that is large enough, otherwise from the free budget.
std::uint32_t MemoryManager::AllocateBlocks(IMemoryContext& in_context, const void* in_reserveToken,
                                            std::uint32_t in_blockCount, std::uint64_t in_blockSize,
                                            bool in_useReserved)
{
    // Without a block size no number of blocks fits the free budget.
    if ((0 == in_blockCount) || (0 == in_blockSize))
        ThrowInvalidArgument(__LINE__);
    Support::CriticalSectionGuard guard(m_condition);
    MemoryUsage& record = FindOrCreateRecord(in_context, in_reserveToken);
    // Once a reservation is used up, asking for reserved memory again is an error and does not
    // quietly fall back to the free budget.
    if (in_useReserved && (0 == record.m_reservedMemory))
    {
        QUARN_TRACE(1,
                    "Trying to allocate the reserved space twice or to allocate unreserved "
                    "memory for reserve token %p",
                    in_reserveToken);
        ThrowAllocationError();
    }
    const std::uint64_t request = RequestSize(in_blockCount, in_blockSize);
    Status& status = FindOrCreateStatus(record.m_queryId, 0);
    if (in_useReserved)
    {
        if (record.m_reservedMemory >= request)
        {
            // Only moves bytes from reserved to used. The budget and the query's total already
            // counted them when they were reserved: with 100 reserved, a request for 60 leaves 40
            // reserved and 60 used.
            record.m_reservedMemory -= request;
            record.m_usedMemory += request;
            return in_blockCount;
        }
        // The reservation is too small: give it back and grant from the free budget.
        m_allocatedMemorySize -= record.m_reservedMemory;
        status -= record.m_reservedMemory;
        record.m_reservedMemory = 0;
    }
    // Rounds down to whole blocks. If a reservation of 100 was given back and 130 bytes are now
    // free, a request for 3 blocks of 50 is granted 2, or 100 bytes.
    const std::uint64_t fitting = GetFreeMemory() / in_blockSize;
    const std::uint32_t granted =
        (fitting < in_blockCount) ? static_cast<std::uint32_t>(fitting) : in_blockCount;
    // Cannot overflow, because the granted blocks fit into the free memory just measured.
    const std::uint64_t bytes = granted * in_blockSize;
    m_allocatedMemorySize += bytes;
    status.m_memoryUsage += bytes;
    record.m_usedMemory += bytes;
    status.m_reserveTokens.insert(in_reserveToken);
    return granted;
}

// Reserves the whole request or throws. It may block until other users release memory, the query's
// wait budget runs out or the query is cancelled.
void MemoryManager::ReserveBlocks(IMemoryContext& in_context, const void* in_reserveToken,
                                  std::uint32_t in_blockCount, std::uint64_t in_blockSize)
{
    QUARN_ASSERT(in_reserveToken);
    Support::CriticalSectionGuard guard(m_condition);
    const std::uint64_t request = RequestSize(in_blockCount, in_blockSize);
    const void* queryId = in_context.GetQueryID();
    Status& status = FindOrCreateStatus(queryId, in_context.GetWaitTime());
    // Waiting cannot help a query whose own total would pass the maximum, so it is refused at
    // once. Comparing with the maximum minus the request avoids an overflowing sum: with a maximum
    // of 1000, 700 in use and 400 asked, 700 exceeds 600 and the call throws.
    if ((request > m_maximumMemorySize) || (status.m_memoryUsage > m_maximumMemorySize - request))
    {
        QUARN_TRACE(1,
                    "Fulfilling request for %llu bytes for requester %p (Query ID %p, already "
                    "consuming %llu bytes), would exceed the memory limit (%llu bytes)",
                    static_cast<unsigned long long>(request), in_reserveToken, queryId,
                    static_cast<unsigned long long>(status.m_memoryUsage),
                    static_cast<unsigned long long>(m_maximumMemorySize));
        ThrowAllocationError();
    }

    // Counted at once so that the query's other reservations see it while this one waits; a
    // reservation that fails takes it off again.
    status.m_memoryUsage += request;
    try
    {
        WaitForMemory(in_context, status, in_reserveToken, request);
        // The record lookup can still throw, so it stands before the budget and the reservation
        // are raised; the handler then has only the query's total to restore.
        MemoryUsage& record = FindOrCreateRecord(in_context, in_reserveToken);
        status.m_reserveTokens.insert(in_reserveToken);
        m_allocatedMemorySize += request;
        record.m_reservedMemory += request;
    }
    catch (...)
    {
        status -= request;
        throw;
    }
}

// Returns once the request fits and throws on timeout or cancellation. The caller must hold the
// lock and has already added the request to the query's total.
void MemoryManager::WaitForMemory(IMemoryContext& in_context, Status& io_status,
                                  const void* in_reserveToken, std::uint64_t in_request)
{
    // Being woken proves nothing about the amount released, and another waiter may have taken it
    // first, so the free memory is measured again after every pass.
    while (GetFreeMemory() < in_request)
    {
        QUARN_TRACE(1,
                    "%llu bytes requested for requester %p (query ID %p), only %llu bytes "
                    "available, waiting up to %u milliseconds...",
                    static_cast<unsigned long long>(in_request), in_reserveToken,
                    in_context.GetQueryID(), static_cast<unsigned long long>(GetFreeMemory()),
                    io_status.m_waitTime);
        const auto passStart = std::chrono::steady_clock::now();
        const bool woken = m_condition.Wait(io_status.m_waitTime);
        // The budget is the query's, shared by its reservations; a positive one never turns
        // into 0, which would mean waiting without a limit.
        if (0 != io_status.m_waitTime)
        {
            const std::uint64_t elapsed = MillisecondsSince(passStart);
            // With a budget of 500 ms, a pass of 200 ms leaves 300; a further pass of 300 ms or
            // more leaves 1.
            io_status.m_waitTime = (elapsed < io_status.m_waitTime)
                                       ? static_cast<std::uint32_t>(io_status.m_waitTime - elapsed)
                                       : 1;
        }
        if (!woken)
        {
            QUARN_TRACE(1,
                        "Wait timed out for allocation of %llu bytes to requester %p (query ID %p)",
                        static_cast<unsigned long long>(in_request), in_reserveToken,
                        in_context.GetQueryID());
            ThrowAllocationError();
        }
        // Tested after each wake-up, even if enough memory is now free, so that a cancelled query
        // does not go on to take it.
        if (in_context.IsCancelled())
            QUARN_THROW(OperationCanceledException(Support::ODBC_ERROR, L"OperationCanceled"));
    }
}

// Adds a third of the free memory to the token's reservation and returns the amount, without
// waiting: 900 free bytes give 300, and 2 give 0. Taking a part leaves room for other requesters.
// The token must already have a record.
std::uint64_t MemoryManager::ReserveMax(const void* in_reserveToken)
{
    QUARN_ASSERT(in_reserveToken);
    Support::CriticalSectionGuard guard(m_condition);
    const auto found = m_memoryUsageMap.find(in_reserveToken);
    if (m_memoryUsageMap.end() == found)
    {
        QUARN_TRACE(1, "The memory requester %p has not reserved before.", in_reserveToken);
        ThrowAllocationError();
    }
    const std::uint64_t amount = GetFreeMemory() / 3;
    m_allocatedMemorySize += amount;
    found->second.m_reservedMemory += amount;
    // Counted against the query in every case, so that giving a reservation back never takes
    // more off the query than was counted.
    Status& status = FindOrCreateStatus(found->second.m_queryId, 0);
    status.m_memoryUsage += amount;
    status.m_reserveTokens.insert(in_reserveToken);
    return amount;
}

// Gives back used bytes, not reserved ones; in_size is in bytes and may be part of what the token
// holds. The token's record stays, so the token can be used again.
bool MemoryManager::ReleaseBlock(const void* in_reserveToken, std::uint64_t in_size)
{
    Support::CriticalSectionGuard guard(m_condition);
    const auto found = m_memoryUsageMap.find(in_reserveToken);
    if (m_memoryUsageMap.end() == found)
    {
        QUARN_TRACE(1, "No entry in m_memoryUsageMap for reserve token %p", in_reserveToken);
        ThrowAllocationError();
    }
    MemoryUsage& record = found->second;
    // Checked before any counter changes, so that releasing more than the token uses cannot wrap
    // the unsigned totals.
    QUARN_ASSERT(record.m_usedMemory >= in_size);
    const auto status = m_statusMap.find(record.m_queryId);
    QUARN_ASSERT(m_statusMap.end() != status);
    QUARN_TRACE(2, "Record shows %llu is used for token %p, and %llu is being freed.",
                static_cast<unsigned long long>(record.m_usedMemory), in_reserveToken,
                static_cast<unsigned long long>(in_size));
    record.m_usedMemory -= in_size;
    status->second -= in_size;
    m_allocatedMemorySize -= in_size;
    // Wakes all waiters because they want different amounts; waking a single one could pick a
    // request that still does not fit while a smaller one sleeps on.
    m_condition.NotifyAll();
    return true;
}

// The answer reserves nothing and may be out of date as soon as the lock is released, so a later
// allocation can still be refused.
bool MemoryManager::IsMemoryAvailable(std::uint64_t in_size)
{
    if (0 == in_size)
        ThrowInvalidArgument(__LINE__);
    Support::CriticalSectionGuard guard(m_condition);
    return IsBelowThreshold() && (GetFreeMemory() >= in_size);
}

// Wakes the waiters so that they look at IsCancelled. The context must report the cancellation
// before this call, or its waiter finds nothing changed and waits again.
void MemoryManager::NotifyCancellation()
{
    Support::CriticalSectionGuard guard(m_condition);
    m_condition.NotifyAll();
}

MemoryManagerSingleton& MemoryManagerSingleton::GetSingleton()
{
    // Never destroyed, so code that runs during process exit can still reach it.
    static Support::NeverDestroyed<MemoryManagerSingleton> s_singleton;
    return s_singleton.Get();
}

MemoryManagerSingleton::InstancePtr MemoryManagerSingleton::DoCreateInstance()
{
    // The strategy is settled first because the threshold and the swap limit below depend on it.
    // An invalid value leaves the strategy as it was.
    if (Support::AttributeData* strategy = FindDriverProperty(DSI_DRIVER_MEMORY_STRATEGY))
    {
        if (MemoryManager::IsValidMemoryStrategy(strategy->GetUInt16Value()))
            MemoryManager::SetMemoryStrategy(strategy->GetUInt16Value());
    }
    const std::uint16_t currentStrategy = s_memoryStrategy.load();

    std::uint64_t maximum = DEFAULT_MAXIMUM_MEMORY;
    if (Support::AttributeData* limit = FindDriverProperty(DSI_DRIVER_MEMORY_LIMIT))
    {
        const std::uint64_t megabytes = limit->GetUIntNativeValue();
        // A limit of 0 or one too large to shift is ignored and the 2 GiB default stays; 4096
        // megabytes become 4294967296 bytes.
        if ((1 <= megabytes) && (MAXIMUM_LIMIT_MB >= megabytes))
            maximum = megabytes << MB_SHIFT;
    }

    // Without swapping there is no point in a low-memory mark, so 100 percent puts the threshold
    // at the maximum.
    std::uint16_t percent = 100;
    if (NEVER_SWAP_STRATEGY != currentStrategy)
    {
        Support::AttributeData* threshold = FindDriverProperty(DSI_DRIVER_MEMORY_THRESHOLD_PERCENT);
        percent = threshold ? threshold->GetUInt16Value() : DEFAULT_MEMORY_THRESHOLD_PERCENT;
    }

    // Stays 0 under strategy 1, whatever the driver's property says, and also when the driver has
    // no such property.
    std::uint64_t swapLimit = 0;
    if (NEVER_SWAP_STRATEGY != currentStrategy)
    {
        if (Support::AttributeData* swap = FindDriverProperty(DSI_DRIVER_SWAP_DISK_LIMIT))
        {
            // A limit beyond what 64 bits of bytes hold is no limit worth keeping apart.
            const std::uint64_t megabytes = swap->GetUIntNativeValue();
            swapLimit = (MAXIMUM_LIMIT_MB < megabytes) ? UINT64_MAX : (megabytes << MB_SHIFT);
        }
    }
    Support::SwapFile::SetSwapFileLimit(swapLimit);

    return InstancePtr(new MemoryManager(maximum, percent));
}

}
}
