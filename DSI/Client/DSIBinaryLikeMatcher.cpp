/*
 * Compiles a LIKE pattern into a list of steps and supplies the primitives that run them against a
 * value. The constructor first lets ParsePattern strip the escapes into m_pattern and classify
 * each code unit; InitializeLikeNodeTree then turns those kinds into literal, skip and search
 * steps. The steps point into m_pattern, so the text must be complete before the first step is
 * added and must not change afterwards. Positions and lengths are in bytes, and positions move by
 * whole code units.
 */
#include "Client/DSIBinaryLikeMatcher.h"

#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <cstring>

namespace Quarn {
namespace DSI {

using Support::EncodingType;
using Support::ErrorException;

namespace {

// Writes one ASCII character as a single code unit of the encoding. A failed conversion trips the
// assertion, because matching cannot work without the encoded wildcards.
void EncodeAscii(char in_character, unsigned char* out_unit, std::uint32_t in_unitSize,
                 EncodingType in_encoding)
{
    Support::Platform* platform = Support::Platform::GetInstance();
    QUARN_ASSERT(platform);
    const bool converted = platform->GetWStringConverter()->ConvertFromASCIIString(
        &in_character, 1, out_unit, static_cast<int>(in_unitSize), in_encoding, false);
    QUARN_ASSERT(converted);
}

}

DSIBinaryLikeHelper::DSIBinaryLikeHelper(EncodingType in_encoding)
    : DSIBinaryCollator(in_encoding)
{
    // The three buffers have the same size, so one check covers them all, and it has to come
    // before EncodeAscii fills them.
    QUARN_ASSERT(m_unitSize <= sizeof(m_percent));
    EncodeAscii('%', m_percent, m_unitSize, in_encoding);
    EncodeAscii('_', m_underscore, m_unitSize, in_encoding);
    EncodeAscii(' ', m_space, m_unitSize, in_encoding);
}

bool DSIBinaryLikeHelper::IsUnit(const unsigned char* in_unit,
                                 const unsigned char* in_expected) const
{
    return 0 == std::memcmp(in_unit, in_expected, m_unitSize);
}

bool DSIBinaryLikeHelper::IsPercent(const unsigned char* in_unit) const
{
    return IsUnit(in_unit, m_percent);
}

bool DSIBinaryLikeHelper::IsUnderscore(const unsigned char* in_unit) const
{
    return IsUnit(in_unit, m_underscore);
}

// A start at or past the end counts as a blank rest, so a value that is fully consumed matches.
// The offset is 64 bits wide because callers pass sums that may exceed 32 bits.
bool DSIBinaryLikeHelper::RestIsSpaces(const unsigned char* in_value, std::uint64_t in_from,
                                       std::uint32_t in_valueLength) const
{
    for (std::uint64_t at = in_from; at < in_valueLength; at += m_unitSize)
    {
        if (!IsUnit(in_value + at, m_space))
            return false;
    }
    return true;
}

// The position must not exceed the value length, because the remaining length is an unsigned
// difference.
bool DSIBinaryLikeHelper::StartsWith(const unsigned char* in_value, std::uint32_t in_valueLength,
                                     std::uint32_t in_position, const LikeNode& in_node) const
{
    // An empty step has a null literal, which Compare would refuse, so it is answered here.
    if (0 == in_node.m_literalLength)
        return true;
    // The literal's and the slice's trailing blanks do not count.
    return in_valueLength - in_position >= in_node.m_literalLength &&
           0 == Compare(in_value + in_position, in_node.m_literalLength, in_node.m_literal,
                        in_node.m_literalLength);
}

bool DSIBinaryLikeHelper::Search(const unsigned char* in_value, std::uint32_t in_valueLength,
                                 std::uint32_t in_start, const LikeNode& in_node,
                                 std::uint32_t& out_found) const
{
    const std::uint64_t length = in_node.m_literalLength;
    // The 64-bit sum cannot wrap near the 32-bit limit. With 1-byte units, searching "xabab" for
    // "ab" from 2 fails on "ba" and finds 3. An empty literal is found at in_start itself, and
    // out_found stays untouched on failure.
    for (std::uint64_t at = in_start; at + length <= in_valueLength; at += m_unitSize)
    {
        if (0 == length || 0 == std::memcmp(in_value + at, in_node.m_literal, length))
        {
            out_found = static_cast<std::uint32_t>(at);
            return true;
        }
    }
    return false;
}

// Only checks that enough units remain; the caller advances the position. Skipping 3 units of 2
// bytes from position 4 needs a length of at least 10. The product is taken in 64 bits so that a
// long run of '_' cannot wrap.
bool DSIBinaryLikeHelper::SkipN(std::uint32_t in_valueLength, std::uint32_t in_position,
                                std::uint32_t in_count) const
{
    return static_cast<std::uint64_t>(in_position) +
               static_cast<std::uint64_t>(in_count) * m_unitSize <=
           in_valueLength;
}

bool DSIBinaryLikeHelper::EndsWith(const unsigned char* in_value, std::uint32_t in_valueLength,
                                   std::uint32_t in_position, const LikeNode& in_node) const
{
    switch (in_node.m_nodeType)
    {
    case DSI_LIKE_NODE_SKIP:
    {
        // For 'a_' against "ab  " in 1-byte units, the skip starts at 1 and leaves two blanks from
        // 2, which is a match.
        if (!SkipN(in_valueLength, in_position, in_node.m_skipCount))
            return false;
        return RestIsSpaces(
            in_value, in_position + static_cast<std::uint64_t>(in_node.m_skipCount) * m_unitSize,
            in_valueLength);
    }
    case DSI_LIKE_NODE_SEARCH:
    {
        // A closing '%' with no text after it accepts whatever is left.
        if (0 == in_node.m_literalLength)
            return true;
        // The first test keeps the subtraction in the second from wrapping when the value is
        // shorter than the literal.
        if (in_valueLength < in_node.m_literalLength ||
            in_valueLength - in_node.m_literalLength < in_position)
            return false;
        // The last occurrence leaves the shortest rest.
        std::uint64_t at = in_position + (in_valueLength - in_node.m_literalLength - in_position) /
                                             m_unitSize * m_unitSize;
        // The scan runs backwards from the last boundary where the literal fits. With 2-byte
        // units, position 2, value length 12 and literal length 4, it starts at 2 + 6 = 8.
        for (;;)
        {
            // The first hit decides. The rest after any earlier occurrence ends with this same
            // rest, so if this one is not blank, no earlier one can be.
            if (0 == std::memcmp(in_value + at, in_node.m_literal, in_node.m_literalLength))
                return RestIsSpaces(in_value, at + in_node.m_literalLength, in_valueLength);
            // Stops before the unsigned offset would step below the start position.
            if (at < in_position + m_unitSize)
                return false;
            at -= m_unitSize;
        }
    }
    default:
        if (!StartsWith(in_value, in_valueLength, in_position, in_node))
            return false;
        return RestIsSpaces(in_value,
                            static_cast<std::uint64_t>(in_position) + in_node.m_literalLength,
                            in_valueLength);
    }
}

// The unit size is looked up from the encoding here because DSILikeMatcher is the first base and
// is built before the helper that GetUnitSize reads.
DSIBinaryLikeMatcher::DSIBinaryLikeMatcher(const unsigned char* in_pattern,
                                           std::uint32_t in_patternLength,
                                           const unsigned char* in_escape,
                                           std::uint32_t in_escapeLength, EncodingType in_encoding)
    : DSILikeMatcher<DSIBinaryLikeMatcher>(
          Support::EncodingInfo::GetNumBytesInCodeUnit(in_encoding)),
      DSIBinaryLikeHelper(in_encoding)
{
    // Parsing comes before the length check, so a bad escape throws even when the pattern ends in
    // part of a code unit.
    const std::vector<TokenKind> tokens =
        ParsePattern(in_pattern, in_patternLength, in_escape, in_escapeLength, in_encoding);
    // A pattern that ends in part of a code unit: that part matches no value, so no step list
    // is built and Match answers false.
    if (0 != in_patternLength % GetUnitSize())
        return;
    InitializeLikeNodeTree(tokens);
}

std::vector<DSIBinaryLikeMatcher::TokenKind>
DSIBinaryLikeMatcher::ParsePattern(const unsigned char* in_pattern, std::uint32_t in_patternLength,
                                   const unsigned char* in_escape, std::uint32_t in_escapeLength,
                                   EncodingType in_encoding)
{
    const std::uint32_t unit = GetUnitSize();
    if (0 < in_escapeLength)
    {
        QUARN_ASSERT(in_escape);
        // The length is tested first because the wildcard tests read a whole unit. An escape that
        // is itself a wildcard is refused, so the order of the tests in the loop below cannot
        // matter.
        if (unit != in_escapeLength || IsPercent(in_escape) || IsUnderscore(in_escape))
        {
            QUARN_THROW(ErrorException(
                Support::DIAG_INVALID_ESC_CHAR,
                Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "InvalidEscapeChar", 1)
                    .AddParameter(reinterpret_cast<const char*>(in_escape),
                                  static_cast<int>(in_escapeLength), in_encoding)
                    .Build()));
        }
    }
    QUARN_ASSERT(in_pattern || 0 == in_patternLength);
    // For 7 bytes of 2-byte units this is 6, and the loop never reads the odd byte.
    const std::uint32_t whole = in_patternLength - in_patternLength % unit;
    std::vector<TokenKind> tokens;
    m_pattern.reserve(whole);
    tokens.reserve(whole / unit);
    for (std::uint32_t at = 0; at < whole; at += unit)
    {
        const unsigned char* current = in_pattern + at;
        TokenKind kind = LITERAL;
        // With '\' as escape, the pattern 'a\%b%' becomes the text "a%b%" with three literals and
        // one MULTIPLE.
        if (0 < in_escapeLength && 0 == std::memcmp(current, in_escape, unit))
        {
            // The escape must be followed by the escape, '%' or '_'; the escaped unit is a
            // literal and never starts a second pair.
            at += unit;
            current = in_pattern + at;
            if (at >= whole || !(0 == std::memcmp(current, in_escape, unit) || IsPercent(current) ||
                                 IsUnderscore(current)))
            {
                QUARN_THROW(ErrorException(Support::DIAG_INVALID_ESC_SQNCE, Support::DSI_ERROR,
                                           "InvalidEscapeSequence"));
            }
        }
        else if (IsPercent(current))
        {
            kind = MULTIPLE;
        }
        else if (IsUnderscore(current))
        {
            kind = SINGLE;
        }
        // Wildcards are stored as well, so token i always lies at byte i times the unit size;
        // AddNode relies on this.
        m_pattern.insert(m_pattern.end(), current, current + unit);
        tokens.push_back(kind);
    }
    return tokens;
}

// The bounds are token indexes, end exclusive. An empty range gives a null literal of length 0.
void DSIBinaryLikeMatcher::AddNode(int in_type, std::size_t in_begin, std::size_t in_end,
                                   std::uint32_t in_skip, std::int32_t in_restart)
{
    const std::uint32_t unit = GetUnitSize();
    LikeNode node;
    node.m_nodeType = in_type;
    node.m_literal = (in_end > in_begin) ? m_pattern.data() + in_begin * unit : nullptr;
    node.m_literalLength = static_cast<std::uint32_t>((in_end - in_begin) * unit);
    node.m_skipCount = in_skip;
    node.m_restartIndex = in_restart;
    m_nodes.push_back(node);
}

// Every run of adjacent wildcards reads as its '_' count followed by at most one '%' ('%_'
// and '_%' alike, '%%' like '%'). A run yields a skip step for its '_'s and then either a
// search step for the text up to the next run (when it holds a '%') or a literal step.
void DSIBinaryLikeMatcher::InitializeLikeNodeTree(const std::vector<TokenKind>& in_tokens)
{
    // Worked example: 'a%_b_' gives literal "a", skip 1, search "b", skip 1. The last skip carries
    // restart index 2, that of the search step; the steps before it carry -1.
    const std::size_t count = in_tokens.size();
    std::size_t index = 0;
    while (index < count && LITERAL == in_tokens[index])
        ++index;
    std::int32_t restart = -1;
    // An empty pattern still gets one empty literal step, while a pattern that opens with a
    // wildcard gets no literal step here.
    if (index == count || 0 < index)
        AddNode(DSI_LIKE_NODE_LITERAL, 0, index, 0, restart);
    while (index < count)
    {
        std::uint32_t singles = 0;
        bool multiple = false;
        for (; index < count && LITERAL != in_tokens[index]; ++index)
        {
            if (SINGLE == in_tokens[index])
                ++singles;
            else
                multiple = true;
        }
        const std::size_t literalBegin = index;
        while (index < count && LITERAL == in_tokens[index])
            ++index;
        // This step is added before the search of its own run, so its restart index names the
        // search of an earlier run, or -1.
        if (0 < singles)
            AddNode(DSI_LIKE_NODE_SKIP, literalBegin, literalBegin, singles, restart);
        if (multiple)
        {
            AddNode(DSI_LIKE_NODE_SEARCH, literalBegin, index, 0, -1);
            restart = static_cast<std::int32_t>(m_nodes.size() - 1);
        }
        else if (index > literalBegin)
        {
            // Reached when the run held only '_', so the text must follow directly after the
            // skipped units.
            AddNode(DSI_LIKE_NODE_LITERAL, literalBegin, index, 0, restart);
        }
    }
}

}
}
