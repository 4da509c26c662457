// Runs a compiled list of LIKE steps; the concrete matcher T supplies the four primitives
// (StartsWith, Search, SkipN, EndsWith) and the code-unit size.
#ifndef QUARN_DSI_CLIENT_DSILIKEMATCHER_H
#define QUARN_DSI_CLIENT_DSILIKEMATCHER_H

#include "Client/LikeNode.h"
#include "DSI/ICollation.h"

#include <vector>

namespace Quarn {
namespace DSI {

template <typename T>
class DSILikeMatcher : public ILikeMatcher {
public:
    bool Match(const void* in_value, std::uint32_t in_valueLength) const override
    {
        return MatchImpl(static_cast<const unsigned char*>(in_value), in_valueLength);
    }

protected:
    explicit DSILikeMatcher(std::uint32_t in_unitSize)
        : m_unitSize(in_unitSize)
    {
    }

    std::vector<LikeNode> m_nodes;
    std::uint32_t m_unitSize;

private:
    // A failed step either ends the match or, when it has a restart index, returns to the
    // most recent search step, which then looks for the next occurrence of its literal.
    bool MatchImpl(const unsigned char* in_value, std::uint32_t in_valueLength) const
    {
        const T& self = static_cast<const T&>(*this);
        // A value that ends in part of a code unit matches nothing: that part is no character.
        if (m_nodes.empty() || 0 != in_valueLength % m_unitSize)
            return false;
        std::uint32_t position = 0;
        std::uint32_t searchStart = 0;
        bool retry = false;
        const std::size_t last = m_nodes.size() - 1;
        std::size_t index = 0;
        for (;;)
        {
            const LikeNode& node = m_nodes[index];
            bool stepMatched;
            if (index == last)
            {
                if (self.EndsWith(in_value, in_valueLength, position, node))
                    return true;
                stepMatched = false;
                if (DSI_LIKE_NODE_SEARCH == node.m_nodeType)
                    return false;
            }
            else if (DSI_LIKE_NODE_SKIP == node.m_nodeType)
            {
                if (!self.SkipN(in_valueLength, position, node.m_skipCount))
                    return false;
                position += node.m_skipCount * m_unitSize;
                stepMatched = true;
            }
            else if (DSI_LIKE_NODE_SEARCH == node.m_nodeType)
            {
                const std::uint32_t start = retry ? searchStart : position;
                std::uint32_t found = 0;
                if (!self.Search(in_value, in_valueLength, start, node, found))
                    return false;
                // Every later restart tries the next occurrence.
                searchStart = found + m_unitSize;
                position = found + node.m_literalLength;
                retry = false;
                stepMatched = true;
            }
            else
            {
                stepMatched = self.StartsWith(in_value, in_valueLength, position, node);
                if (stepMatched)
                    position += node.m_literalLength;
            }
            if (stepMatched)
            {
                ++index;
                continue;
            }
            if (node.m_restartIndex < 0)
                return false;
            index = static_cast<std::size_t>(node.m_restartIndex);
            retry = true;
        }
    }
};

}
}

#endif
