// ICU builds some of its data once per process, on first use, and keeps the outcome of that
// first try for good: a shortage of memory met there fails every later regular expression or
// converter of the process, and some of ICU's own paths crash on it. The driver therefore has
// ICU build that data only after making sure that memory is at hand, so that a shortage there
// refuses the call (which the next one tries again) and never reaches ICU: the converters' data
// at start-up, the regular expressions' (a third of a first connect's instructions) before the
// first pattern is compiled.
#ifndef QUARN_SUPPORT_ICU_ICUSTARTUP_H
#define QUARN_SUPPORT_ICU_ICUSTARTUP_H

#include <cstddef>

namespace Quarn {
namespace Support {

class ICUStartup {
public:
    /// Builds ICU's one-time data for converters. The start calls it first, and every compile
    /// of a new pattern before compiling, so that a process that never started the driver is
    /// covered too. Throws std::bad_alloc when memory is short, and ErrorException
    /// "ICUStartupError" for any other failure of ICU, a shortage that ICU answers while memory
    /// is at hand included (ICU may keep such a failure for the rest of the process); only a
    /// success is remembered, so the next call tries again.
    static void Prepare();

    /// Prepare(), then builds ICU's one-time data for regular expressions, which only a pattern
    /// needs: every compile of a new pattern calls it first. Throws as Prepare() does.
    static void PrepareRegex();

    /// Makes the ID that ICU sets its default locale up from, which ICU keeps. ICU makes it on
    /// the default locale's first use, under its own lock, and when it cannot allocate the ID it
    /// asks for the default locale again and waits on that lock for ever: whatever first uses
    /// the default locale calls this before. Throws std::bad_alloc when memory is short.
    static void PrepareDefaultLocale();

    /// PrepareRegex(), then true when a pattern may be compiled now: ICU crashes when some
    /// allocations at the start of a compile fail, so a compile begins only with
    /// COMPILE_HEADROOM at hand. Throws as Prepare() does.
    static bool IsReadyToCompile();

    /// True when in_bytes (4 MiB at most) can be allocated now; ICU is asked for nothing while
    /// this is false.
    static bool HasHeadroom(std::size_t in_bytes);

    /// What Prepare() and PrepareRegex() make sure is free before they let ICU build its data.
    static const std::size_t PREPARE_HEADROOM = 2u << 20;

    /// What is made sure free before a pattern is compiled: far more than one compile needs.
    static const std::size_t COMPILE_HEADROOM = 16u << 10;

    ICUStartup() = delete;
};

}  // namespace Support
}  // namespace Quarn

#endif
