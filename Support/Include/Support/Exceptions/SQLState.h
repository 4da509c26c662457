// One five-character SQLSTATE held by value: an explicit state, or one looked up from a DiagState.
#ifndef QUARN_SUPPORT_EXCEPTIONS_SQLSTATE_H
#define QUARN_SUPPORT_EXCEPTIONS_SQLSTATE_H

#include "Support/Exceptions/DiagState.h"

namespace Quarn {
namespace Support {

class SQLState {
public:
    // Not set: all bytes zero.
    SQLState();

    // The ODBC 3.x SQLSTATE of the state; a value outside 0-106 stops the process.
    explicit SQLState(DiagState in_diagState);

    // Copies up to five characters of the text; a shorter text is padded with zero bytes rather
    // than read past its terminator. A null pointer stops the process.
    explicit SQLState(const char* in_sqlState);

    // The five characters and their NUL.
    const char* c_str() const { return m_state; }

    // Some byte is not zero.
    bool IsSet() const;

    void Clear();

    bool operator==(const SQLState& in_other) const;
    bool operator!=(const SQLState& in_other) const { return !(*this == in_other); }

private:
    // Five characters, a NUL and two zero bytes.
    char m_state[8];
};

}
}

#endif
