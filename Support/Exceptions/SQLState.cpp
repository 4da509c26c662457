/*
 * Stores a five-character SQLSTATE, taken from a lookup table or from text, and compares it
 * bytewise.
 */
#include "Support/Exceptions/SQLState.h"

#include "Support/QuarnAbort.h"

#include <cstring>

namespace Quarn {
namespace Support {

SQLState::SQLState()
{
    Clear();
}

SQLState::SQLState(DiagState in_diagState)
{
    // The value indexes the lookup table below, so it must lie in the warning range or the error
    // range.
    QUARN_ASSERT(((FIRST_WARNING <= in_diagState) && (LAST_WARNING >= in_diagState)) ||
                 ((FIRST_ERROR <= in_diagState) && (LAST_ERROR >= in_diagState)));
    Clear();
    std::memcpy(m_state, g_stateLookupTable[in_diagState], 5);
}

SQLState::SQLState(const char* in_sqlState)
{
    QUARN_ASSERT(in_sqlState);
    Clear();
    // Stop at the terminator: a short text must not be read past its end.
    for (int i = 0; (i < 5) && ('\0' != in_sqlState[i]); ++i)
        m_state[i] = in_sqlState[i];
}

bool SQLState::IsSet() const
{
    for (char byte : m_state)
    {
        if ('\0' != byte)
            return true;
    }
    return false;
}

void SQLState::Clear()
{
    std::memset(m_state, 0, sizeof(m_state));
}

// Comparing the whole array works because the constructors clear it first, leaving zeros after a
// short text.
bool SQLState::operator==(const SQLState& in_other) const
{
    return 0 == std::memcmp(m_state, in_other.m_state, sizeof(m_state));
}

}
}
