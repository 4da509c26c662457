// A LIKE pattern compiled for the binary collation: '%' any sequence, '_' one code unit, an
// optional escape code unit; trailing blanks of the value are ignored.
#ifndef QUARN_DSI_CLIENT_DSIBINARYLIKEMATCHER_H
#define QUARN_DSI_CLIENT_DSIBINARYLIKEMATCHER_H

#include "Client/DSIBinaryCollator.h"
#include "Client/DSILikeMatcher.h"

#include <vector>

namespace Quarn {
namespace DSI {

// The encoded metacharacters and the match primitives over byte strings of one encoding.
class DSIBinaryLikeHelper : private DSIBinaryCollator {
public:
    explicit DSIBinaryLikeHelper(Support::EncodingType in_encoding);

    std::uint32_t GetUnitSize() const { return m_unitSize; }

    bool IsPercent(const unsigned char* in_unit) const;
    bool IsUnderscore(const unsigned char* in_unit) const;

    bool StartsWith(const unsigned char* in_value, std::uint32_t in_valueLength,
                    std::uint32_t in_position, const LikeNode& in_node) const;
    // The first occurrence of the literal at a code-unit boundary at or after in_start.
    bool Search(const unsigned char* in_value, std::uint32_t in_valueLength, std::uint32_t in_start,
                const LikeNode& in_node, std::uint32_t& out_found) const;
    bool SkipN(std::uint32_t in_valueLength, std::uint32_t in_position,
               std::uint32_t in_count) const;
    // The last step: it must consume the value up to a rest of spaces.
    bool EndsWith(const unsigned char* in_value, std::uint32_t in_valueLength,
                  std::uint32_t in_position, const LikeNode& in_node) const;

private:
    bool IsUnit(const unsigned char* in_unit, const unsigned char* in_expected) const;
    bool RestIsSpaces(const unsigned char* in_value, std::uint64_t in_from,
                      std::uint32_t in_valueLength) const;

    unsigned char m_percent[4];
    unsigned char m_underscore[4];
    unsigned char m_space[4];
};

class DSIBinaryLikeMatcher : public DSILikeMatcher<DSIBinaryLikeMatcher>,
                             private DSIBinaryLikeHelper {
public:
    // Throws ErrorException 22019 ("InvalidEscapeChar") or 22025 ("InvalidEscapeSequence").
    DSIBinaryLikeMatcher(const unsigned char* in_pattern, std::uint32_t in_patternLength,
                         const unsigned char* in_escape, std::uint32_t in_escapeLength,
                         Support::EncodingType in_encoding);

    DSIBinaryLikeMatcher(const DSIBinaryLikeMatcher&) = delete;
    DSIBinaryLikeMatcher& operator=(const DSIBinaryLikeMatcher&) = delete;

private:
    friend class DSILikeMatcher<DSIBinaryLikeMatcher>;

    enum TokenKind
    {
        LITERAL,
        MULTIPLE,
        SINGLE
    };

    // Removes the escapes into m_pattern and returns the kind of each remaining code unit.
    std::vector<TokenKind> ParsePattern(const unsigned char* in_pattern,
                                        std::uint32_t in_patternLength,
                                        const unsigned char* in_escape,
                                        std::uint32_t in_escapeLength,
                                        Support::EncodingType in_encoding);

    void InitializeLikeNodeTree(const std::vector<TokenKind>& in_tokens);

    void AddNode(int in_type, std::size_t in_begin, std::size_t in_end, std::uint32_t in_skip,
                 std::int32_t in_restart);

    // The compiled pattern text, into which the steps point; never changed after construction.
    std::vector<unsigned char> m_pattern;
};

}
}

#endif
