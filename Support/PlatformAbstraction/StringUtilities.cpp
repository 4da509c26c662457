/*
 * Trims, strips and replaces bytes inside a std::string, changing the caller's string in place.
 * The ReplaceAll() forms for a single byte and for C strings only work out lengths; the form with
 * explicit lengths does the replacing.
 */
#include "Support/StringUtilities.h"

#include <cstring>

namespace Quarn {
namespace Support {

namespace {

const char* const WHITE_SPACE = " \v\n\t\r\f";

}  // namespace

// With nothing but white space the search gives npos, and erase(0, npos) empties the string.
std::string& LTrim(std::string& io_string)
{
    // The explicit length keeps NUL out of the set.
    io_string.erase(0, io_string.find_first_not_of(WHITE_SPACE, 0, 6));
    return io_string;
}

std::string& RTrim(std::string& io_string)
{
    const std::size_t last = io_string.find_last_not_of(WHITE_SPACE, std::string::npos, 6);
    // For "ab  " the last kept index is 1, so the cut is at 2; npos means nothing is kept.
    io_string.erase(std::string::npos == last ? 0 : last + 1);
    return io_string;
}

void RemoveAll(std::string& io_string, char in_byte)
{
    // The write index never passes the read position, so no unread byte is overwritten.
    std::size_t kept = 0;
    for (const char c : io_string)
    {
        if (c != in_byte)
            io_string[kept++] = c;
    }
    io_string.erase(kept);
}

void ReplaceAll(std::string& io_string, const char* in_search, std::size_t in_searchLength,
                const char* in_replacement, std::size_t in_replacementLength)
{
    // An empty search text would match everywhere and never end.
    if (0 == in_searchLength)
        return;
    // A null replacement deletes each match.
    if (!in_replacement)
        in_replacementLength = 0;
    std::size_t position = 0;
    while (std::string::npos != (position = io_string.find(in_search, position, in_searchLength)))
    {
        io_string.replace(position, in_searchLength, in_replacement ? in_replacement : "",
                          in_replacementLength);
        // Stepping over the inserted text keeps it from being searched again: a quote at 1 that is
        // doubled continues at 3.
        position += in_replacementLength;
    }
}

void ReplaceAll(std::string& io_string, char in_byte, const char* in_replacement)
{
    // The explicit length of 1 lets even a NUL byte be replaced.
    ReplaceAll(io_string, &in_byte, 1, in_replacement,
               in_replacement ? std::strlen(in_replacement) : 0);
}

void ReplaceAll(std::string& io_string, const char* in_search, const char* in_replacement)
{
    if (!in_search)
        return;
    ReplaceAll(io_string, in_search, std::strlen(in_search), in_replacement,
               in_replacement ? std::strlen(in_replacement) : 0);
}

}  // namespace Support
}  // namespace Quarn
