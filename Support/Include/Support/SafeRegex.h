// One compiled ICU regular expression built from a constant pattern, owned for the object's
// life.
#ifndef QUARN_SUPPORT_SAFEREGEX_H
#define QUARN_SUPPORT_SAFEREGEX_H

struct URegularExpression;

namespace Quarn {
namespace Support {

class SafeRegex {
public:
    /// Compiles the NUL-terminated pattern with ICU's flags. Exhausted memory throws
    /// std::bad_alloc; any other ICU failure throws SupportException SI_ERR_ICU.
    SafeRegex(const char* in_pattern, unsigned int in_flags);
    ~SafeRegex();

    SafeRegex(const SafeRegex&) = delete;
    SafeRegex& operator=(const SafeRegex&) = delete;

    /// The compiled expression; clone it (uregex_clone) for use on several threads at once.
    URegularExpression* Get() const { return m_regex; }

private:
    URegularExpression* m_regex;
};

}  // namespace Support
}  // namespace Quarn

#endif
