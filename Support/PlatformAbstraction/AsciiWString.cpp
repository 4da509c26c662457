#include "Support/AsciiWString.h"

#include "Support/QuarnThrow.h"

#include <unicode/unistr.h>

#include <new>

namespace Quarn {
namespace Support {

quarn_wstring MakeAsciiWString(const char* in_text)
{
    // ICU's operator new answers null rather than throwing: a shortage, never a NULL string.
    icu::UnicodeString* made = new icu::UnicodeString(in_text, -1, icu::UnicodeString::kInvariant);
    if (!made || made->isBogus())
    {
        delete made;
        QUARN_THROW(std::bad_alloc());
    }
    quarn_wstring text;
    text.SetImpl(made);
    return text;
}

}
}
