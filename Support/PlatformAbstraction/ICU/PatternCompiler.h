// Compiles regular expressions so that a shortage of memory fails the compile instead of the
// process. ICU 72's compile from a UnicodeString reads its own copy of the text without checking
// that the copy was made; its compile from a UText checks every allocation. The UText must
// outlive the pattern, so the text it reads is kept with the pattern.
#ifndef QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_PATTERNCOMPILER_H
#define QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_PATTERNCOMPILER_H

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

namespace Quarn {
namespace Support {
namespace Impl {

class PatternCompiler {
public:
    /// The compiled pattern, which holds the text it was compiled from; null with the failure
    /// in io_status when it does not compile, U_MEMORY_ALLOCATION_ERROR when memory is short.
    /// Throws nothing.
    static std::shared_ptr<const icu::RegexPattern>
    Compile(const icu::UnicodeString& in_pattern, std::uint32_t in_flags, UErrorCode& io_status);

    PatternCompiler() = delete;
};

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn

#endif
