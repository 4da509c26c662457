// One step of a compiled LIKE pattern.
#ifndef QUARN_DSI_CLIENT_LIKENODE_H
#define QUARN_DSI_CLIENT_LIKENODE_H

#include <cstdint>

namespace Quarn {
namespace DSI {

enum LikeNodeType : int
{
    DSI_LIKE_NODE_LITERAL = 0,
    DSI_LIKE_NODE_SEARCH = 1,
    DSI_LIKE_NODE_SKIP = 2
};

struct LikeNode {
    int m_nodeType;
    // Points into the matcher's compiled pattern text; null for an empty literal.
    const unsigned char* m_literal;
    std::uint32_t m_literalLength;
    // Code units a skip step passes over.
    std::uint32_t m_skipCount;
    // The search step at which matching resumes when this step fails, or -1.
    std::int32_t m_restartIndex;
};

}
}

#endif
