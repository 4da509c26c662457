/*
 * Orders narrow and UTF-16 text without regard to ASCII case, and folds narrow text to one case;
 * both comparison overloads run through one template, so they share one ordering rule.
 */
#include "Support/AsciiCase.h"

#include <algorithm>
#include <type_traits>

namespace Quarn {
namespace Support {

namespace {

template <typename Unit>
int Compare(std::basic_string_view<Unit> in_left, std::basic_string_view<Unit> in_right)
{
    // Units are compared as unsigned, so a byte of 0x80 or more sorts after ASCII even where char
    // is signed.
    typedef typename std::make_unsigned<Unit>::type Unsigned;
    const std::size_t common = std::min(in_left.size(), in_right.size());
    for (std::size_t i = 0; i < common; ++i)
    {
        const Unsigned left = static_cast<Unsigned>(AsciiLower(in_left[i]));
        const Unsigned right = static_cast<Unsigned>(AsciiLower(in_right[i]));
        if (left != right)
            return (left < right) ? -1 : 1;
    }
    // With an equal common part the shorter text sorts first: "ab" against "ABC" gives -1.
    if (in_left.size() == in_right.size())
        return 0;
    return (in_left.size() < in_right.size()) ? -1 : 1;
}

}  // namespace

int CompareIgnoringAsciiCase(std::string_view in_left, std::string_view in_right)
{
    return Compare(in_left, in_right);
}

int CompareIgnoringAsciiCase(std::u16string_view in_left, std::u16string_view in_right)
{
    return Compare(in_left, in_right);
}

std::string ToAsciiLower(std::string in_text)
{
    for (char& c : in_text)
        c = AsciiLower(c);
    return in_text;
}

std::string ToAsciiUpper(std::string in_text)
{
    for (char& c : in_text)
        c = AsciiUpper(c);
    return in_text;
}

}  // namespace Support
}  // namespace Quarn
