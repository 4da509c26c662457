// The tokens of interval literals. The scanner reads a NUL-terminated text in place and keeps no
// copy of it, so it holds nothing between parses.
#ifndef QUARN_SUPPORT_INTERVALPARSER_INTERVALSCANNER_H
#define QUARN_SUPPORT_INTERVALPARSER_INTERVALSCANNER_H

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {

enum IntervalTokenType
{
    /// The end of the text, or a byte of 0x80 or more outside a quoted value.
    TOKEN_END,
    TOKEN_INTERVAL,
    TOKEN_YEAR,
    TOKEN_MONTH,
    TOKEN_DAY,
    TOKEN_HOUR,
    TOKEN_MINUTE,
    TOKEN_SECOND,
    TOKEN_TO,
    /// A quoted value; the token text includes both quotes.
    TOKEN_VALUE,
    TOKEN_LEFT_PAREN,
    TOKEN_RIGHT_PAREN,
    TOKEN_COMMA,
    TOKEN_PLUS,
    TOKEN_MINUS,
    TOKEN_LEFT_BRACE,
    TOKEN_RIGHT_BRACE,
    /// A run of digits; see IntervalToken::m_number.
    TOKEN_PRECISION,
    TOKEN_EOL,
    /// A '.' or any other byte that no literal uses.
    TOKEN_OTHER
};

struct IntervalToken {
    IntervalTokenType m_type = TOKEN_END;
    const char* m_text = nullptr;
    std::size_t m_length = 0;

    /// For TOKEN_PRECISION: the value of the digits, or PRECISION_OUT_OF_RANGE when it does not
    /// fit a 32-bit signed integer.
    std::int64_t m_number = 0;
};

class IntervalScanner {
public:
    static const std::int64_t PRECISION_OUT_OF_RANGE = -1;

    IntervalScanner()
        : m_position(nullptr)
    {
    }

    /// Makes the NUL-terminated text the input; it must outlive the scan.
    void SetInput(const char* in_text) { m_position = in_text; }

    /// Forgets the input.
    void ClearInput() { m_position = nullptr; }

    /// The longest token at the current position, after spaces and tabs; at the end of the
    /// input (or without input) TOKEN_END, again on every call.
    IntervalToken Next();

private:
    const char* m_position;
};

}
}

#endif
