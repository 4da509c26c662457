// Input of ODBC.BareThrowCheckFindsAThrow, never built. A comment may say throw Comment();
#include "Support/QuarnThrow.h"

void Traced()
{
    const char quote = '"';
    QUARN_THROW(Oops("a message may say throw x;"));
}

void Listed()
{
    try {
        Work();
    } catch (...) {
        throw;
    }
}

void Unlisted(int in_value)
{
    if (in_value < 0)
        throw Oops(
            "negative");
}
