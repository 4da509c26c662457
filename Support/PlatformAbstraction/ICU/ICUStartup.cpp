#include "Support/ICU/ICUStartup.h"

#include "PlatformAbstraction/ICU/ICUErrors.h"
#include "PlatformAbstraction/ICU/PatternCompiler.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "raziv/ForkGuard.h"

#include <unicode/regex.h>
#include <unicode/ucnv.h>
#include <unicode/uobject.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

// ICU's own, exported under its versioned name but declared in no installed header: the ID of
// the process's default locale, made once and kept.
U_CAPI const char* U_EXPORT2 uprv_getDefaultLocaleID(void);

namespace Quarn {
namespace Support {

namespace {

// Each set only after every part of its own succeeded: a failed try leaves the next one to do
// it all again.
std::atomic<bool> s_isPrepared{false};
std::atomic<bool> s_isRegexPrepared{false};

// Never destroyed, and taken around every fork: a child must not inherit it held by a thread
// it does not have.
std::mutex& PrepareLock()
{
    static std::mutex* s_lock = [] {
        std::mutex* lock = new std::mutex;
        Raziv::ForkGuard::guard(*lock);
        return lock;
    }();
    return *s_lock;
}

// A shortage throws std::bad_alloc. ICU answers a shortage at its one-time set-up ever after,
// with memory back: an answer of a shortage while memory is at hand is ICU's kept failure,
// which the next start cannot mend either, and says so.
void Check(UErrorCode in_status, const char* in_what)
{
    if (U_SUCCESS(in_status))
        return;
    QUARN_TRACE(1, "%s => %s", in_what, u_errorName(in_status));
    if ((U_MEMORY_ALLOCATION_ERROR == in_status) &&
        !ICUStartup::HasHeadroom(ICUStartup::PREPARE_HEADROOM))
        QUARN_THROW(std::bad_alloc());
    QUARN_THROW(Impl::ICUStartupError(in_what, in_status));
}

// ICU's text of an invariant literal. ICU answers a shortage with a bogus text, which the
// engine would read as if it were whole: the shortage is thrown instead.
icu::UnicodeString InvariantText(const char* in_literal)
{
    icu::UnicodeString text(in_literal, -1, US_INV);
    if (text.isBogus())
        QUARN_THROW(std::bad_alloc());
    return text;
}

// The regular-expression engine's sets (\s, \w, word boundaries, POSIX classes, properties)
// and its case folding are built on the first compile and match that needs them.
void BuildRegexData()
{
    // The first builds the property sets ICU keeps; the others, compiled case-insensitively too,
    // the case folding of sets. The first is not: its case closure of the whole letter and
    // number sets, made anew at every such compile, would be half the driver's start-up and
    // build nothing ICU keeps. The last one reads as the scanner's other rules (groups,
    // escapes, counts, choices) do.
    const char* const patterns[] = {"(\\s|\\w|\\d|.)+\\b[[:alpha:][:space:]\\p{L}\\p{N}]*$",
                                    "[^a-z]\\S\\W\\D",
                                    "odbc\\.(?:\\d+\\.)*(?:so|a{1,2})?[\\-_](?i)x*?"};
    const std::uint32_t flags[] = {0, UREGEX_CASE_INSENSITIVE};
    for (const char* pattern : patterns)
    {
        for (std::uint32_t flag : flags)
        {
            if ((pattern == patterns[0]) && (0 != flag))
                continue;
            UErrorCode status = U_ZERO_ERROR;
            const std::shared_ptr<const icu::RegexPattern> compiled =
                Impl::PatternCompiler::Compile(InvariantText(pattern), flag, status);
            Check(status, "RegexPattern::compile");
            std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
            if (U_SUCCESS(status) && !matcher)
                status = U_MEMORY_ALLOCATION_ERROR;
            Check(status, "RegexPattern::matcher");
            // The matcher keeps a reference to its input: the text outlives the find.
            const icu::UnicodeString input = InvariantText("Ab 1\r\n");
            matcher->reset(input);
            matcher->find(0, status);
            Check(status, "RegexMatcher::find");
        }
    }
}

// The converters' alias table and ICU's common data are loaded on the first open by name.
void PrepareConverters()
{
    const char* const names[] = {"UTF-8", "windows-1252", "UTF-16LE"};
    for (const char* name : names)
    {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(name, &status);
        ucnv_close(converter);
        if (U_SUCCESS(status) && !converter)
            status = U_MEMORY_ALLOCATION_ERROR;
        Check(status, "ucnv_open");
    }
}

// Runs in_build with memory at hand until it succeeds once, which io_isBuilt then remembers.
void BuildOnce(std::atomic<bool>& io_isBuilt, void (*in_build)())
{
    if (io_isBuilt.load(std::memory_order_acquire))
        return;
    // One thread at a time: ICU would make the others wait on its own first try anyway.
    std::lock_guard<std::mutex> hold(PrepareLock());
    if (io_isBuilt.load(std::memory_order_relaxed))
        return;
    if (!ICUStartup::HasHeadroom(ICUStartup::PREPARE_HEADROOM))
        QUARN_THROW(std::bad_alloc());
    in_build();
    io_isBuilt.store(true, std::memory_order_release);
}

}  // namespace

void ICUStartup::PrepareDefaultLocale()
{
    // Kept by ICU once made: later calls allocate nothing.
    if (nullptr == uprv_getDefaultLocaleID())
        QUARN_THROW(std::bad_alloc());
}

void ICUStartup::Prepare()
{
    BuildOnce(s_isPrepared, [] {
        PrepareDefaultLocale();
        PrepareConverters();
    });
}

void ICUStartup::PrepareRegex()
{
    Prepare();
    BuildOnce(s_isRegexPrepared, &BuildRegexData);
}

bool ICUStartup::IsReadyToCompile()
{
    PrepareRegex();
    return HasHeadroom(COMPILE_HEADROOM);
}

bool ICUStartup::HasHeadroom(std::size_t in_bytes)
{
    // Through ICU's own allocator, which is what ICU will use (and what an application may have
    // replaced), in blocks small enough to come from the heap's free memory as ICU's would: one
    // large block would be mapped apart and leave the allocator's thresholds changed.
    const std::size_t BLOCK = std::min<std::size_t>(64u << 10, in_bytes);
    // Held on the stack: the probe itself needs nothing of the memory it asks about.
    void* blocks[64];
    QUARN_ASSERT(in_bytes <= sizeof(blocks) / sizeof(blocks[0]) * BLOCK);
    std::size_t count = 0;
    bool hasRoom = true;
    for (std::size_t taken = 0; hasRoom && (taken < in_bytes); taken += BLOCK)
    {
        blocks[count] = icu::UMemory::operator new(BLOCK);
        hasRoom = (nullptr != blocks[count]);
        if (hasRoom)
            ++count;
    }
    while (0 < count)
        icu::UMemory::operator delete(blocks[--count]);
    return hasRoom;
}

}  // namespace Support
}  // namespace Quarn
