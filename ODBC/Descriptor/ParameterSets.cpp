/*
 * Turns an array of per-set operation values into runs of sets that proceed, then converts between
 * the application's numbering and the DSI's by finding the right run and shifting by its offsets.
 * CreateChunks builds the run list and both totals during construction; the two DSI-to-application
 * mappings go through FindChunk, the reverse mapping does its own search, and Iterator walks the
 * same list in order. The runs ascend in both StartOffset and DSIStart, which the binary searches
 * depend on. Lookups change nothing but m_hint.
 */
#include "Descriptor/ParameterSets.h"

#include "Descriptor/AppDescriptor.h"
#include "Support/QuarnAbort.h"

#include <sqlext.h>

#include <algorithm>

namespace Quarn {
namespace ODBC {

// Keeps a pointer to the run list, not a copy: the ParameterSets must outlive the iterator and
// must not be assigned to during the walk.
ParameterSets::Iterator::Iterator(const ParameterSets& in_paramSets, bool in_positionOnFirst)
    : m_numParameterSets(in_paramSets.m_numParameterSets),
      m_chunks(&in_paramSets.m_chunks),
      m_currentChunk(0),
      m_offset(0)
{
    if (in_positionOnFirst)
    {
        const bool positioned = Next();
        QUARN_ASSERT(positioned);
    }
}

// m_offset counts from 1 inside a run, so 0 means that the next step enters the run. After the
// last run m_currentChunk equals the list size, and further calls keep answering false.
bool ParameterSets::Iterator::Next()
{
    while (m_currentChunk < m_chunks->size())
    {
        if (m_offset < (*m_chunks)[m_currentChunk].Count)
        {
            ++m_offset;
            return true;
        }
        ++m_currentChunk;
        m_offset = 0;
    }
    m_offset = 0;
    return false;
}

std::uint64_t ParameterSets::Iterator::GetApplicationParameterSet() const
{
    if ((0 == m_offset) || (m_currentChunk >= m_chunks->size()))
        return 0;
    return (*m_chunks)[m_currentChunk].StartOffset + m_offset;
}

ParameterSets::ParameterSets(const AppDescriptor& in_apd, bool in_hasParameters)
    : m_totalNumParameterSets(0),
      m_numParameterSets(0),
      m_hint(0)
{
    CreateChunks(in_apd.GetArraySize(),
                 static_cast<const SQLUSMALLINT*>(in_apd.GetArrayStatusPtr()), in_hasParameters);
}

ParameterSets::ParameterSets(std::uint64_t in_arraySize, const SQLUSMALLINT* in_operations,
                             bool in_hasParameters)
    : m_totalNumParameterSets(0),
      m_numParameterSets(0),
      m_hint(0)
{
    CreateChunks(in_arraySize, in_operations, in_hasParameters);
}

// Written by hand because std::atomic cannot be copied; the copy starts with its own hint of 0.
ParameterSets::ParameterSets(const ParameterSets& in_other)
    : m_chunks(in_other.m_chunks),
      m_totalNumParameterSets(in_other.m_totalNumParameterSets),
      m_numParameterSets(in_other.m_numParameterSets),
      m_hint(0)
{
}

ParameterSets& ParameterSets::operator=(const ParameterSets& in_other)
{
    m_chunks = in_other.m_chunks;
    m_totalNumParameterSets = in_other.m_totalNumParameterSets;
    m_numParameterSets = in_other.m_numParameterSets;
    m_hint = 0;
    return *this;
}

// Example: six sets with the second and fifth ignored give the runs {0, 1, 0}, {2, 2, 1} and {5,
// 1, 3}, a total of 6 and 4 DSI sets.
void ParameterSets::CreateChunks(std::uint64_t in_arraySize, const SQLUSMALLINT* in_operations,
                                 bool in_hasParameters)
{
    m_chunks.clear();
    if (!in_hasParameters)
    {
        m_chunks.push_back(ParamSetChunk{0, 1, 0});
        m_totalNumParameterSets = 1;
        m_numParameterSets = 1;
        return;
    }

    m_totalNumParameterSets = in_arraySize;
    std::uint64_t dsiSets = 0;
    if (nullptr == in_operations)
    {
        // An empty array gets no run, which keeps Count at 1 or more.
        if (0 != in_arraySize)
            m_chunks.push_back(ParamSetChunk{0, in_arraySize, 0});
        dsiSets = in_arraySize;
    }
    else
    {
        // Every value other than SQL_PARAM_IGNORE proceeds.
        bool inRun = false;
        std::uint64_t runStart = 0;
        for (std::uint64_t i = 0; i < in_arraySize; ++i)
        {
            const bool ignored = (SQL_PARAM_IGNORE == in_operations[i]);
            if (!ignored && !inRun)
            {
                inRun = true;
                runStart = i;
            }
            else if (ignored && inRun)
            {
                inRun = false;
                m_chunks.push_back(ParamSetChunk{runStart, i - runStart, dsiSets});
                dsiSets += i - runStart;
            }
        }
        // A run that reaches the end of the array has met no ignored set to close it.
        if (inRun)
        {
            m_chunks.push_back(ParamSetChunk{runStart, in_arraySize - runStart, dsiSets});
            dsiSets += in_arraySize - runStart;
        }
    }
    m_numParameterSets = dsiSets;
    m_hint = 0;
}

const ParameterSets::ParamSetChunk& ParameterSets::FindChunk(std::uint64_t in_dsiSet) const
{
    const std::uint64_t index = in_dsiSet - 1;
    // Relaxed order is enough: the hint is only a guess, checked against the list size and the
    // run's range before use, so a stale value costs a search, not a wrong answer.
    const std::size_t hint = m_hint.load(std::memory_order_relaxed);
    if (hint < m_chunks.size())
    {
        const ParamSetChunk& chunk = m_chunks[hint];
        if ((chunk.DSIStart <= index) && (index < chunk.DSIStart + chunk.Count))
            return chunk;
    }
    // The last chunk whose DSIStart is not above index.
    const auto found = std::upper_bound(m_chunks.begin(), m_chunks.end(), index,
                                        [](std::uint64_t in_index, const ParamSetChunk& in_chunk) {
                                            return in_index < in_chunk.DSIStart;
                                        });
    QUARN_ASSERT(found != m_chunks.begin());
    const std::size_t position = static_cast<std::size_t>(found - m_chunks.begin()) - 1;
    m_hint.store(position, std::memory_order_relaxed);
    return m_chunks[position];
}

std::int64_t ParameterSets::MapDSIIParameterSetToApplicationParameterSet(std::int64_t in_row) const
{
    if (in_row <= 0)
        return in_row;
    if (static_cast<std::uint64_t>(in_row) > m_numParameterSets)
        return SQL_ROW_NUMBER_UNKNOWN;
    const ParamSetChunk& chunk = FindChunk(static_cast<std::uint64_t>(in_row));
    // StartOffset - DSIStart is the number of ignored sets before the run. In the CreateChunks
    // example DSI set 3 lies in {2, 2, 1} and becomes 3 + 2 - 1 = 4.
    const std::uint64_t application =
        static_cast<std::uint64_t>(in_row) + chunk.StartOffset - chunk.DSIStart;
    if (application > static_cast<std::uint64_t>(INT64_MAX))
        return SQL_ROW_NUMBER_UNKNOWN;
    return static_cast<std::int64_t>(application);
}

std::uint64_t
ParameterSets::MapDSIIParameterSetToApplicationParameterSetStrict(std::uint64_t in_dsiSet) const
{
    QUARN_ASSERT((1 <= in_dsiSet) && (in_dsiSet <= m_numParameterSets));
    const ParamSetChunk& chunk = FindChunk(in_dsiSet);
    return in_dsiSet + chunk.StartOffset - chunk.DSIStart;
}

std::uint64_t
ParameterSets::MapApplicationParameterSetToDSIIParameterSet(std::uint64_t in_index) const
{
    QUARN_ASSERT(in_index < m_totalNumParameterSets);
    const auto found = std::upper_bound(m_chunks.begin(), m_chunks.end(), in_index,
                                        [](std::uint64_t in_value, const ParamSetChunk& in_chunk) {
                                            return in_value < in_chunk.StartOffset;
                                        });
    // Fails for an ignored index that precedes the first run.
    QUARN_ASSERT(found != m_chunks.begin());
    const ParamSetChunk& chunk = *(found - 1);
    // An ignored index after a run lands on that run and fails here: in the CreateChunks example
    // index 4 is not below 2 + 2. Index 3 passes and gives 3 - 2 + 1 + 1 = 3.
    QUARN_ASSERT(in_index < chunk.StartOffset + chunk.Count);
    return in_index - chunk.StartOffset + chunk.DSIStart + 1;
}

}
}
