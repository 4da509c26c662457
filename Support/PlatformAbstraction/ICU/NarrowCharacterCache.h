// What the C library writes for each character in one narrow set, kept for the process. Asking
// its iconv per value costs far more than ICU's tables did (its EUC-JP encoder most of all);
// an answer made once per set and character, and checked by reading it back, serves every
// value after. Lock-free to read; a set costs memory only once a character of it is asked, a
// block of 256 characters at a time, and no more than its first three planes in all.
#ifndef QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_NARROWCHARACTERCACHE_H
#define QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_NARROWCHARACTERCACHE_H

#include <atomic>
#include <cstdint>

namespace Quarn {
namespace Support {
namespace Impl {

class NarrowCharacterCache {
public:
    enum Kind : std::uint8_t
    {
        // Not asked yet.
        KIND_UNKNOWN = 0,
        // m_bytes read back as the character itself.
        KIND_WRITTEN,
        // The set has no bytes that read back as the character: it becomes '?'.
        KIND_LACKED,
        // As KIND_WRITTEN, but the C library holds the character for a following one that may
        // join it (Big5-HKSCS's Ê and ê with U+0304 or U+030C).
        KIND_HELD
    };

    // The bytes are those the character takes alone.
    struct Answer {
        Kind m_kind;
        std::uint8_t m_length;
        char m_bytes[4];
    };

    // The characters kept: the first three planes, where the sets' characters lie.
    static const std::uint32_t CODE_POINT_LIMIT = 0x30000;

    constexpr NarrowCharacterCache()
        : m_directory(nullptr)
    {
    }
    NarrowCharacterCache(const NarrowCharacterCache&) = delete;
    NarrowCharacterCache& operator=(const NarrowCharacterCache&) = delete;

    // The kept answer for in_codePoint; KIND_UNKNOWN when none is kept.
    Answer Find(std::uint32_t in_codePoint) const
    {
        if (in_codePoint < CODE_POINT_LIMIT)
        {
            if (const Directory* directory = m_directory.load(std::memory_order_acquire))
            {
                if (const Block* block =
                        directory->m_blocks[in_codePoint >> 8].load(std::memory_order_acquire))
                    return Unpack(
                        block->m_entries[in_codePoint & 0xFF].load(std::memory_order_relaxed));
            }
        }
        return Answer{KIND_UNKNOWN, 0, {0, 0, 0, 0}};
    }

    // Keeps the answer where it can: a character beyond the limit, or one whose block cannot be
    // had for want of memory, is asked again the next time. Two threads may keep the same answer.
    void Keep(std::uint32_t in_codePoint, const Answer& in_answer);

private:
    struct Block {
        std::atomic<std::uint64_t> m_entries[256];
    };
    struct Directory {
        std::atomic<Block*> m_blocks[CODE_POINT_LIMIT >> 8];
    };

    static Answer Unpack(std::uint64_t in_entry)
    {
        Answer answer;
        answer.m_kind = static_cast<Kind>((in_entry >> 40) & 0xFF);
        answer.m_length = static_cast<std::uint8_t>((in_entry >> 32) & 0xFF);
        for (int i = 0; i < 4; ++i)
            answer.m_bytes[i] = static_cast<char>((in_entry >> (8 * i)) & 0xFF);
        return answer;
    }

    // Never freed: a thread may still convert while the process exits.
    std::atomic<Directory*> m_directory;
};

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn

#endif
