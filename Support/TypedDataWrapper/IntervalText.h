// The body of interval text after its sign, for the parsers of the interval holders.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_INTERVALTEXT_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_INTERVALTEXT_H

#include <cstring>
#include <string>

namespace Quarn {
namespace Support {

class IntervalText {
public:
    /// Skips one leading '+' or '-' (a '-' sets io_isNegative).
    IntervalText(const char* in_text, unsigned long in_length, bool& io_isNegative)
        : m_text(in_text),
          m_length(in_length)
    {
        if ((0 != m_length) && (('+' == m_text[0]) || ('-' == m_text[0])))
        {
            io_isNegative = '-' == m_text[0];
            ++m_text;
            --m_length;
        }
    }

    /// False when nothing follows the sign.
    bool IsPresent() const { return 0 != m_length; }

    const char* GetText() const { return m_text; }
    unsigned long GetLength() const { return m_length; }

    /// Finds each separator after the one before it; the search ends at a NUL or the end of
    /// the text. False when one is missing.
    bool FindSeparators(const char* in_separators, unsigned int in_count,
                        unsigned long* out_positions) const
    {
        unsigned long pos = 0;
        for (unsigned int i = 0; i < in_count; ++i)
        {
            while ((pos < m_length) && ('\0' != m_text[pos]) && (in_separators[i] != m_text[pos]))
                ++pos;
            if ((pos >= m_length) || ('\0' == m_text[pos]))
                return false;
            out_positions[i] = pos++;
        }
        return true;
    }

    /// The body for messages: up to its end or its first NUL, never past the given length.
    std::string ToString() const { return std::string(m_text, strnlen(m_text, m_length)); }

private:
    const char* m_text;
    unsigned long m_length;
};

}
}

#endif
