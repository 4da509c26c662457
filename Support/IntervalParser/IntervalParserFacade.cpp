/*
 * Forwards Parse() calls unchanged to one IntervalParser, created in the constructor and reused,
 * so the result, the filled record and the error handling are that parser's own.
 */
#include "Support/IntervalParser/IntervalParserFacade.h"

#include "Support/IntervalParser/IntervalParser.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace Support {

IntervalParserFacade::IntervalParserFacade()
    : m_intervalParser(new IntervalParser())
{
}

IntervalParserFacade::~IntervalParserFacade() {}

bool IntervalParserFacade::Parse(const char* in_intervalString, IntervalData& out_intervalData)
{
    QUARN_ASSERT(!m_intervalParser.IsNull());
    return m_intervalParser->Parse(in_intervalString, out_intervalData);
}

}
}
