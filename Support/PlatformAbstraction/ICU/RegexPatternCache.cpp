#include "PlatformAbstraction/ICU/RegexPatternCache.h"

#include "PlatformAbstraction/ICU/PatternCompiler.h"

#include "Support/ICU/ICUStartup.h"
#include "raziv/ForkGuard.h"

#include <map>
#include <mutex>
#include <utility>

namespace Quarn {
namespace Support {
namespace Impl {

namespace {

// Enough for the driver's own patterns; an application that sends ever new ones (a catalog
// name in each connection string, say) only refills it.
const std::size_t MOST_PATTERNS = 32;

typedef std::pair<icu::UnicodeString, std::uint32_t> PatternKey;

struct Patterns {
    std::mutex m_lock;
    std::map<PatternKey, std::shared_ptr<const icu::RegexPattern>> m_compiled;
};

Patterns& GetPatterns()
{
    // Never destroyed: a thread may still match while the process exits.
    static Patterns* s_patterns = [] {
        Patterns* patterns = new Patterns;
        Raziv::ForkGuard::guard(patterns->m_lock);
        return patterns;
    }();
    return *s_patterns;
}

}

std::shared_ptr<const icu::RegexPattern>
RegexPatternCache::Get(const icu::UnicodeString& in_pattern, std::uint32_t in_flags,
                       UErrorCode& io_status)
{
    Patterns& patterns = GetPatterns();
    PatternKey key(in_pattern, in_flags);
    // A copy that could not be made would stand for every pattern that failed the same way.
    if (key.first.isBogus() && !in_pattern.isBogus())
    {
        io_status = U_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(patterns.m_lock);
        const auto found = patterns.m_compiled.find(key);
        if (patterns.m_compiled.end() != found)
            return found->second;
    }
    if (!ICUStartup::IsReadyToCompile())
    {
        io_status = U_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    // Compiled outside the lock: other threads' lookups need not wait for it.
    std::shared_ptr<const icu::RegexPattern> compiled =
        PatternCompiler::Compile(in_pattern, in_flags, io_status);
    if (!compiled)
        return nullptr;
    std::lock_guard<std::mutex> hold(patterns.m_lock);
    if (patterns.m_compiled.size() >= MOST_PATTERNS)
        patterns.m_compiled.clear();
    // Another thread may have kept the same pattern meanwhile: every caller gets that one.
    return patterns.m_compiled.emplace(std::move(key), compiled).first->second;
}

std::shared_ptr<icu::RegexMatcher>
RegexPatternCache::NewMatcher(const icu::UnicodeString& in_pattern, std::uint32_t in_flags,
                              UErrorCode& io_status)
{
    std::shared_ptr<const icu::RegexPattern> pattern = Get(in_pattern, in_flags, io_status);
    if (!pattern)
        return nullptr;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(io_status));
    if (U_SUCCESS(io_status) && !matcher)
        io_status = U_MEMORY_ALLOCATION_ERROR;
    if (U_FAILURE(io_status))
        return nullptr;
    // The matcher reads its pattern while it lives: the pattern goes with it, not with the
    // cache, which another thread may empty meanwhile.
    return std::shared_ptr<icu::RegexMatcher>(
        matcher.release(), [pattern](icu::RegexMatcher* in_matcher) { delete in_matcher; });
}

}
}
}
