#include "IntervalParser/IntervalScanner.h"

#include <cstring>

namespace Quarn {
namespace Support {

namespace {

struct Keyword {
    const char* m_text;
    std::size_t m_length;
    IntervalTokenType m_type;
};

const Keyword KEYWORDS[] = {
    {"INTERVAL", 8, TOKEN_INTERVAL}, {"YEAR", 4, TOKEN_YEAR}, {"MONTH", 5, TOKEN_MONTH},
    {"DAY", 3, TOKEN_DAY},           {"HOUR", 4, TOKEN_HOUR}, {"MINUTE", 6, TOKEN_MINUTE},
    {"SECOND", 6, TOKEN_SECOND},     {"TO", 2, TOKEN_TO},
};

/// Keywords match in any letter case and need no separator after them.
bool MatchesKeyword(const char* in_text, const Keyword& in_keyword)
{
    for (std::size_t i = 0; i < in_keyword.m_length; ++i)
    {
        char c = in_text[i];
        if ((c >= 'a') && (c <= 'z'))
            c = static_cast<char>(c - 'a' + 'A');
        if (c != in_keyword.m_text[i])
            return false;
    }
    return true;
}

/// Length of the quoted value starting at the quote in_text[0]: the longest run in which quotes
/// occur only in adjacent pairs, closed by a quote; 0 when no closing quote follows.
std::size_t QuotedLength(const char* in_text)
{
    std::size_t matched = 0;
    std::size_t i = 1;
    while ('\0' != in_text[i])
    {
        if ('\'' == in_text[i])
        {
            // This quote can close the value; a second one right after it continues it.
            matched = i + 1;
            if ('\'' != in_text[i + 1])
                break;
            i += 2;
            continue;
        }
        ++i;
    }
    return matched;
}

}  // namespace

IntervalToken IntervalScanner::Next()
{
    IntervalToken token;
    if (nullptr == m_position)
        return token;

    while ((' ' == *m_position) || ('\t' == *m_position))
        ++m_position;

    const char* start = m_position;
    token.m_text = start;
    const unsigned char first = static_cast<unsigned char>(*start);

    // A byte of 0x80 or more reads as the end of the text; the position stays on it.
    if (('\0' == first) || (first >= 0x80))
        return token;

    std::size_t length = 1;
    token.m_type = TOKEN_OTHER;
    switch (first)
    {
    case '(':
        token.m_type = TOKEN_LEFT_PAREN;
        break;
    case ')':
        token.m_type = TOKEN_RIGHT_PAREN;
        break;
    case ',':
        token.m_type = TOKEN_COMMA;
        break;
    case '+':
        token.m_type = TOKEN_PLUS;
        break;
    case '-':
        token.m_type = TOKEN_MINUS;
        break;
    case '{':
        token.m_type = TOKEN_LEFT_BRACE;
        break;
    case '}':
        token.m_type = TOKEN_RIGHT_BRACE;
        break;
    case '\n':
        token.m_type = TOKEN_EOL;
        break;
    case '\'':
    {
        const std::size_t quoted = QuotedLength(start);
        if (0 != quoted)
        {
            token.m_type = TOKEN_VALUE;
            length = quoted;
        }
        // An opening quote without a closing one is a byte like any other.
        break;
    }
    default:
        if ((first >= '0') && (first <= '9'))
        {
            token.m_type = TOKEN_PRECISION;
            length = 0;
            std::int64_t number = 0;
            while ((start[length] >= '0') && (start[length] <= '9'))
            {
                // Saturate above the 32-bit range rather than wrap to a small precision.
                if (number <= INT32_MAX)
                    number = number * 10 + (start[length] - '0');
                ++length;
            }
            token.m_number = (number > INT32_MAX) ? PRECISION_OUT_OF_RANGE : number;
        }
        else
        {
            for (const Keyword& keyword : KEYWORDS)
            {
                if (MatchesKeyword(start, keyword))
                {
                    token.m_type = keyword.m_type;
                    length = keyword.m_length;
                    break;
                }
            }
        }
        break;
    }

    m_position = start + length;
    token.m_length = length;
    return token;
}

}
}
