#include "Support/FormatText.h"

#include <cstdio>

namespace Quarn {
namespace Support {

std::string FormatText(const char* in_format, ...)
{
    va_list args;
    va_start(args, in_format);
    std::string text;
    try
    {
        text = FormatTextV(in_format, args);
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
    va_end(args);
    return text;
}

std::string FormatTextV(const char* in_format, va_list in_args)
{
    va_list copy;
    va_copy(copy, in_args);
    const int length = std::vsnprintf(nullptr, 0, in_format, copy);
    va_end(copy);
    std::string text;
    if (length > 0)
    {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&text[0], text.size(), in_format, in_args);
        text.resize(static_cast<std::size_t>(length));
    }
    return text;
}

}  // namespace Support
}  // namespace Quarn
