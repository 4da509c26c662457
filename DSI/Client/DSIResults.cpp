/*
 * Holds the results of an execution in order, together with a position that starts on the first
 * result, not before it. Callers therefore read GetCurrentResult first and call Next afterwards.
 */
#include "DSI/DSIResults.h"

#include "DSI/IResult.h"
#include "Support/QuarnAbort.h"

#include <utility>

namespace Quarn {
namespace DSI {

DSIResults::Record::Record(Support::AutoPtr<IResult> in_result, std::uint64_t in_parameterSet)
    : m_result(std::move(in_result)),
      m_parameterSet(in_parameterSet)
{
}

DSIResults::DSIResults()
    : m_current(0)
{
}

DSIResults::~DSIResults() {}

// Takes ownership at once, even if the call fails. The position does not move, and the parameter
// set is recorded as 0, meaning none.
void DSIResults::AddResult(IResult* in_result)
{
    // Named so that the assertion reads as the diagnostics expect.
    Support::AutoPtr<IResult> Result(in_result);
    QUARN_ASSERT(!Result.IsNull());
    // The holders free the result wherever the append fails.
    Support::AutoPtr<Record> record(new Record(std::move(Result), 0));
    m_records.push_back(std::move(record));
}

void DSIResults::Clear()
{
    m_records.clear();
    m_current = 0;
}

IResult* DSIResults::GetCurrentResult()
{
    return (m_current < m_records.size()) ? m_records[m_current]->m_result.Get() : nullptr;
}

// Returns false both past the end, leaving the output untouched, and for a recorded 0, which is
// still written to the output.
bool DSIResults::GetSourceParameterSet(std::uint64_t& out_parameterSet) const
{
    if (m_current >= m_records.size())
        return false;
    out_parameterSet = m_records[m_current]->m_parameterSet;
    return 0 != out_parameterSet;
}

std::uint16_t DSIResults::GetResultsCount()
{
    return static_cast<std::uint16_t>(m_records.size());
}

// With two results the first call moves to 1 and returns true, and the second moves to 2 and
// returns false. Further calls stay at 2, where GetCurrentResult gives null.
bool DSIResults::Next()
{
    if (m_current >= m_records.size())
        return false;
    ++m_current;
    return m_current < m_records.size();
}

void DSIResults::Reset()
{
    m_current = 0;
}

}
}
