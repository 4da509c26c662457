// Letter case in ASCII alone: A-Z and a-z fold into each other and every other byte or UTF-16
// code unit stands for itself, whatever the process's locale. Keys, keywords and the enumerated
// values of settings compare this way: the C library's and ICU's case folding follow the locale,
// and under a Turkish one they keep I and i apart. Text that is the user's own data (names in
// the database, values) keeps the locale's folding.
#ifndef QUARN_SUPPORT_ASCIICASE_H
#define QUARN_SUPPORT_ASCIICASE_H

#include <string>
#include <string_view>

namespace Quarn {
namespace Support {

// One unit (char, char16_t, wchar_t) in the other case when it is an ASCII letter, else itself.
template <typename Unit>
constexpr Unit AsciiLower(Unit in_unit)
{
    return ((Unit('A') <= in_unit) && (in_unit <= Unit('Z')))
               ? Unit(in_unit - Unit('A') + Unit('a'))
               : in_unit;
}

template <typename Unit>
constexpr Unit AsciiUpper(Unit in_unit)
{
    return ((Unit('a') <= in_unit) && (in_unit <= Unit('z')))
               ? Unit(in_unit - Unit('a') + Unit('A'))
               : in_unit;
}

// Three-way order (-1, 0, 1) of the texts with ASCII letters folded to small ones, unit by
// unsigned unit; a text that begins the other sorts first.
int CompareIgnoringAsciiCase(std::string_view in_left, std::string_view in_right);
int CompareIgnoringAsciiCase(std::u16string_view in_left, std::u16string_view in_right);

inline bool EqualsIgnoringAsciiCase(std::string_view in_left, std::string_view in_right)
{
    return 0 == CompareIgnoringAsciiCase(in_left, in_right);
}

inline bool EqualsIgnoringAsciiCase(std::u16string_view in_left, std::u16string_view in_right)
{
    return 0 == CompareIgnoringAsciiCase(in_left, in_right);
}

inline bool StartsWithIgnoringAsciiCase(std::string_view in_text, std::string_view in_prefix)
{
    return (in_text.size() >= in_prefix.size()) &&
           EqualsIgnoringAsciiCase(in_text.substr(0, in_prefix.size()), in_prefix);
}

// Copies with their ASCII letters in one case.
std::string ToAsciiLower(std::string in_text);
std::string ToAsciiUpper(std::string in_text);

}  // namespace Support
}  // namespace Quarn

#endif
