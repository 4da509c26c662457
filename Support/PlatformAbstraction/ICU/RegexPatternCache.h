// Compiled regular expressions, kept per process by their text and flags. Compiling a pattern
// costs far more than matching with it, and the driver applies the same few patterns to every
// statement; a compiled pattern is immutable and can be shared between threads, each of which
// makes its own matcher.
#ifndef QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_REGEXPATTERNCACHE_H
#define QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_REGEXPATTERNCACHE_H

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

namespace Quarn {
namespace Support {
namespace Impl {

class RegexPatternCache {
public:
    /// The compiled pattern; null with the failure in io_status when the pattern does not
    /// compile (such a pattern is not kept), U_MEMORY_ALLOCATION_ERROR when memory is short.
    /// Throws std::bad_alloc when ICU's one-time data for patterns cannot be built (see
    /// ICUStartup); nothing of a failure is kept.
    static std::shared_ptr<const icu::RegexPattern>
    Get(const icu::UnicodeString& in_pattern, std::uint32_t in_flags, UErrorCode& io_status);

    /// A matcher of the compiled pattern, which it keeps alive however the cache changes; null
    /// with the failure in io_status when the pattern does not compile or the matcher cannot be
    /// made.
    static std::shared_ptr<icu::RegexMatcher>
    NewMatcher(const icu::UnicodeString& in_pattern, std::uint32_t in_flags, UErrorCode& io_status);

    RegexPatternCache() = delete;
};

}
}
}

#endif
