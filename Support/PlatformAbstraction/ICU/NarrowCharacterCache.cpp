/*
 * Fills a two-level table, directory then block, allocating each on first need and packing an
 * answer into one 64-bit entry.
 */
#include "PlatformAbstraction/ICU/NarrowCharacterCache.h"

#include <new>

namespace Quarn {
namespace Support {
namespace Impl {

namespace {

// Installs a zeroed block or directory unless another thread was first; the one kept.
template <typename T>
T* Install(std::atomic<T*>& io_slot)
{
    T* current = io_slot.load(std::memory_order_acquire);
    if (current)
        return current;
    T* fresh = new (std::nothrow) T();
    if (!fresh)
        return nullptr;
    // On failure the exchange loads the winner's pointer into current, which is returned once the
    // unpublished fresh is deleted.
    if (io_slot.compare_exchange_strong(current, fresh, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
        return fresh;
    delete fresh;
    return current;
}

}  // namespace

void NarrowCharacterCache::Keep(std::uint32_t in_codePoint, const Answer& in_answer)
{
    // A fifth byte would shift by 32 into the length field.
    if ((in_codePoint >= CODE_POINT_LIMIT) || (in_answer.m_length > 4))
        return;
    Directory* directory = Install(m_directory);
    if (!directory)
        return;
    Block* block = Install(directory->m_blocks[in_codePoint >> 8]);
    if (!block)
        return;
    // Kind 1, length 2 and bytes A4 A2 pack to 0x01020000A2A4.
    std::uint64_t entry = (static_cast<std::uint64_t>(in_answer.m_kind) << 40) |
                          (static_cast<std::uint64_t>(in_answer.m_length) << 32);
    for (int i = 0; i < in_answer.m_length; ++i)
        entry |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_answer.m_bytes[i]))
                 << (8 * i);
    // Relaxed is enough: the entry is a single atomic word, so a reader sees either zero, which is
    // KIND_UNKNOWN, or a whole answer.
    block->m_entries[in_codePoint & 0xFF].store(entry, std::memory_order_relaxed);
}

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn
