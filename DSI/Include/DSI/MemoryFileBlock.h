// One block of an in-memory file: a zero-filled byte buffer counted against the memory budget.
#ifndef QUARN_DSI_MEMORYFILEBLOCK_H
#define QUARN_DSI_MEMORYFILEBLOCK_H

#include "Support/QuarnAbort.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace DSI {

class MemoryFileBlock {
public:
    // in_blockSize must not be 0.
    explicit MemoryFileBlock(std::uint64_t in_blockSize)
        : m_buffer(CheckedSize(in_blockSize), 0),
          m_blockSize(in_blockSize)
    {
    }

    unsigned char* GetBuffer() { return m_buffer.data(); }
    std::uint64_t GetBlockSize() const { return m_blockSize; }

private:
    static std::uint64_t CheckedSize(std::uint64_t in_blockSize)
    {
        QUARN_ASSERT(0 < in_blockSize);
        return in_blockSize;
    }

    std::vector<unsigned char> m_buffer;
    std::uint64_t m_blockSize;
};

}
}

#endif
