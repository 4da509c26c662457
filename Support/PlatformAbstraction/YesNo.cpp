/*
 * Turns yes-or-no text into a bool by comparing a trimmed copy with two word lists, ignoring ASCII
 * case. The return value tells whether the text was recognised; the answer itself goes to
 * out_value.
 */
#include "Support/YesNo.h"

#include "Support/AsciiCase.h"
#include "Support/StringUtilities.h"

#include <cstddef>

namespace Quarn {
namespace Support {

namespace {

const char* const YES_SPELLINGS[] = {"1", "true", "yes", "y", "t", "on"};
const char* const NO_SPELLINGS[] = {"", "0", "false", "no", "n", "f", "off"};

// N is deduced from the array, so one function serves both lists although their sizes differ.
template <std::size_t N>
bool IsSpelledAs(const std::string& in_text, const char* const (&in_words)[N])
{
    for (const char* word : in_words)
    {
        if (EqualsIgnoringAsciiCase(in_text, word))
            return true;
    }
    return false;
}

}

bool ParseYesNo(const std::string& in_text, bool& out_value)
{
    std::string text(in_text);
    LTrim(RTrim(text));
    if (IsSpelledAs(text, YES_SPELLINGS))
    {
        out_value = true;
        return true;
    }
    if (IsSpelledAs(text, NO_SPELLINGS))
    {
        out_value = false;
        return true;
    }
    // Unrecognised text leaves out_value untouched, so a caller must look at the result first.
    return false;
}

const char* YesSpellings()
{
    return "1, true, yes, y, t or on";
}

const char* NoSpellings()
{
    return "0, false, no, n, f or off";
}

}  // namespace Support
}  // namespace Quarn
