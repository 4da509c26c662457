#include "PlatformAbstraction/ICU/PatternCompiler.h"

#include <unicode/utext.h>

#include <new>

namespace Quarn {
namespace Support {
namespace Impl {

namespace {

// A pattern and the text it reads while it lives.
struct TextAndPattern {
    icu::UnicodeString m_text;
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

}  // namespace

std::shared_ptr<const icu::RegexPattern>
PatternCompiler::Compile(const icu::UnicodeString& in_pattern, std::uint32_t in_flags,
                         UErrorCode& io_status)
{
    if (U_FAILURE(io_status))
        return nullptr;
    std::shared_ptr<TextAndPattern> compiled;
    try
    {
        compiled = std::make_shared<TextAndPattern>();
    }
    catch (const std::bad_alloc&)
    {
        io_status = U_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    compiled->m_text = in_pattern;
    // A copy that could not be made reads as an empty pattern, which compiles.
    if (compiled->m_text.isBogus() && !in_pattern.isBogus())
    {
        io_status = U_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    UText text = UTEXT_INITIALIZER;
    utext_openConstUnicodeString(&text, &compiled->m_text, &io_status);
    UParseError parseError;
    compiled->m_pattern.reset(icu::RegexPattern::compile(&text, in_flags, parseError, io_status));
    utext_close(&text);
    if (U_SUCCESS(io_status) && !compiled->m_pattern)
        io_status = U_MEMORY_ALLOCATION_ERROR;
    if (U_FAILURE(io_status))
        return nullptr;
    return std::shared_ptr<const icu::RegexPattern>(compiled, compiled->m_pattern.get());
}

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn
