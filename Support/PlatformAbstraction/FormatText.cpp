/*
 * Formats printf-style text into a std::string of exactly the needed size. The throwing forms
 * raise std::bad_alloc where the noexcept form returns false.
 */
#include "Support/FormatText.h"

#include <cstdio>
#include <new>

namespace Quarn {
namespace Support {

std::string FormatText(const char* in_format, ...)
{
    std::string text;
    bool isMade = false;
    QUARN_TRY_FORMAT_ARGS(isMade, text, in_format);
    if (!isMade)
        throw std::bad_alloc();
    return text;
}

std::string FormatTextV(const char* in_format, va_list in_args)
{
    std::string text;
    if (!TryFormatTextV(text, in_format, in_args))
        throw std::bad_alloc();
    return text;
}

bool TryFormatTextV(std::string& out_text, const char* in_format, va_list in_args) noexcept
{
    out_text.clear();
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and the original remains for
    // the writing pass.
    va_copy(copy, in_args);
    const int length = std::vsnprintf(nullptr, 0, in_format, copy);
    va_end(copy);
    // A formatting error also lands here and yields empty text with true.
    if (length <= 0)
        return true;
    try
    {
        // One extra byte for the null vsnprintf writes: "abc" measures 3, needs 4 and is cut back
        // to 3.
        out_text.resize(static_cast<std::size_t>(length) + 1);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    std::vsnprintf(&out_text[0], out_text.size(), in_format, in_args);
    out_text.resize(static_cast<std::size_t>(length));
    return true;
}

}  // namespace Support
}  // namespace Quarn
