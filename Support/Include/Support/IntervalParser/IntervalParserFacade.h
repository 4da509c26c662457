// The interval-literal parser as the character-to-interval converters use it. Each converter
// owns its own facade, so parsers are never shared between threads.
#ifndef QUARN_SUPPORT_INTERVALPARSER_INTERVALPARSERFACADE_H
#define QUARN_SUPPORT_INTERVALPARSER_INTERVALPARSERFACADE_H

#include "Support/AutoPtr.h"
#include "Support/IntervalParser/IntervalData.h"

namespace Quarn {
namespace Support {

class IntervalParser;

class IntervalParserFacade {
public:
    /// Throws ErrorException when the parser cannot be created.
    IntervalParserFacade();

    ~IntervalParserFacade();

    IntervalParserFacade(const IntervalParserFacade&) = delete;
    IntervalParserFacade& operator=(const IntervalParserFacade&) = delete;

    /// True when in_intervalString (NUL-terminated) is an acceptable literal, or only blanks;
    /// out_intervalData then describes it. Text that is not a literal gives false, never an
    /// exception.
    bool Parse(const char* in_intervalString, IntervalData& out_intervalData);

private:
    AutoPtr<IntervalParser> m_intervalParser;
};

}
}

#endif
