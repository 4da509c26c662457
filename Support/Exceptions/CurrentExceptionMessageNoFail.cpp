/*
 * Turns the exception being handled into a UTF-8 C string and lets no exception out. The text is
 * normally a malloc copy that the caller must free; when building it fails, a fixed text is
 * returned, and out_isStatic, if given, tells the two apart.
 */
#include "Support/QuarnAbort.h"

#include "Support/Exceptions/ErrorException.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

const char* const OUT_OF_MEMORY_TEXT =
    "Out-of-memory occurred in quarn_getCurrentExceptionMessageNoFail() while attempting to get "
    "exception message.";
const char* const EXCEPTION_TEXT =
    "Exception occurred in quarn_getCurrentExceptionMessageNoFail() while attempting to get "
    "exception message.";

const char* StaticText(const char* in_text, bool* out_isStatic)
{
    if (nullptr != out_isStatic)
        *out_isStatic = true;
    return in_text;
}

}

const char* quarn_getCurrentExceptionMessageNoFail(bool* out_isStatic)
{
    try
    {
        // Must run inside a catch block: the rethrow in this call ends the process when no
        // exception is being handled.
        const std::string text =
            Quarn::Support::ErrorException::GetCurrentExceptionMessage().GetAsUTF8();
        char* copy = static_cast<char*>(std::malloc(text.size() + 1));
        if (nullptr == copy)
            return StaticText(OUT_OF_MEMORY_TEXT, out_isStatic);
        std::memcpy(copy, text.c_str(), text.size() + 1);
        if (nullptr != out_isStatic)
            *out_isStatic = false;
        return copy;
    }
    catch (const std::bad_alloc&)
    {
        return StaticText(OUT_OF_MEMORY_TEXT, out_isStatic);
    }
    catch (...)
    {
        return StaticText(EXCEPTION_TEXT, out_isStatic);
    }
}
