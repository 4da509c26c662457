/*
 * Keeps the outcome of each parameter set in a status array and a running tally beside it.
 * SetStatus maps the DSI set number to an application index, merges the new status into the old
 * entry, then adjusts two counters and the highest used index. AnySucceeded, AnyFailed and
 * GetParamsProcessed answer from that tally without scanning the array, so an entry changed by
 * other means would leave them out of step.
 */
#include "QueryManager/ParameterSetStatusSet.h"

#include "DSI/ODBCSemantics.h"
#include "Descriptor/ParameterSets.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/QuarnAbort.h"
#include "Support/quarn_wstring.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

#include <algorithm>

namespace Quarn {
namespace ODBC {

using DSI::DSIParamSetStatus;

namespace {

[[noreturn]] void ThrowStatusCallback(const char* in_key)
{
    QUARN_THROW(DSI::CallbackException(Support::ODBC_ERROR, Support::quarn_wstring(in_key)));
}

// A set without diagnostics counts as a success, so it makes AnySucceeded true and does not show
// up in AnyFailed.
bool IsSuccessEntry(SQLUSMALLINT in_entry)
{
    return (SQL_PARAM_SUCCESS == in_entry) || (SQL_PARAM_SUCCESS_WITH_INFO == in_entry) ||
           (SQL_PARAM_DIAG_UNAVAILABLE == in_entry);
}

// The entry a DSI status writes over an old entry: an error is never overwritten and success
// with information is not downgraded to plain success.
SQLUSMALLINT NextEntry(SQLUSMALLINT in_old, DSIParamSetStatus in_status)
{
    // Tested before the switch so that not even DSI_PARAMSET_UNUSED can clear an error.
    if (SQL_PARAM_ERROR == in_old)
        return SQL_PARAM_ERROR;
    switch (in_status)
    {
    case DSI::DSI_PARAMSET_SUCCESS:
        return (SQL_PARAM_SUCCESS_WITH_INFO == in_old) ? SQL_PARAM_SUCCESS_WITH_INFO
                                                       : SQL_PARAM_SUCCESS;
    case DSI::DSI_PARAMSET_SUCCESS_WITH_INFO:
        return SQL_PARAM_SUCCESS_WITH_INFO;
    case DSI::DSI_PARAMSET_UNUSED:
        return SQL_PARAM_UNUSED;
    case DSI::DSI_PARAMSET_DIAG_UNAVAILABLE:
        return SQL_PARAM_DIAG_UNAVAILABLE;
    case DSI::DSI_PARAMSET_ERROR:
        return SQL_PARAM_ERROR;
    }
    ThrowStatusCallback("InvalidExecStatusCode");
}

}

ParameterSetStatusSet::ParameterSetStatusSet(DSI::ODBCSemantics& in_semantics,
                                             DSI::IQueryExecutor& in_executor,
                                             const ParameterSets& in_paramSets,
                                             SQLUSMALLINT* in_statusArray,
                                             SQLUSMALLINT* in_operations)
    : m_statusArray(in_statusArray),
      m_paramSets(&in_paramSets),
      m_highestSetSet(0),
      m_numSuccessfulSets(0),
      m_numUnusedSets(in_paramSets.GetNumParameterSets())
{
    const std::uint64_t total = in_paramSets.GetTotalNumParameterSets();
    // The hook is given the application's own array. When it returns true, the entries go to
    // m_ownArray, so the fill below does not overwrite what the hook left there.
    const bool handledByHook =
        in_semantics.HandleParameterSetStatuses(in_executor, in_statusArray, in_operations, total);
    if ((nullptr == in_statusArray) || handledByHook)
    {
        // Sized by all application sets, ignored ones included, because entries are addressed by
        // application index. The unused counter covers the non-ignored sets alone: with 5 sets of
        // which 2 are ignored, 5 entries are filled and the counter starts at 3.
        m_ownArray.resize(total);
        m_statusArray = m_ownArray.data();
    }
    std::fill(m_statusArray, m_statusArray + total, SQLUSMALLINT(SQL_PARAM_UNUSED));
}

ParameterSetStatusSet::~ParameterSetStatusSet() {}

// DSI numbers count the non-ignored sets from 1. If the application has 3 sets and ignores the
// second, DSI number 2 maps to application set 3, which gives index 2.
std::uint64_t ParameterSetStatusSet::ApplicationIndexOf(std::uint64_t in_statusIndex) const
{
    // The number comes from the DSI executor: a wrong one fails its call instead of writing
    // outside the application's array.
    if ((0 == in_statusIndex) || (in_statusIndex > m_paramSets->GetNumParameterSets()))
        ThrowStatusCallback("InvalidParamSetNumber");
    return m_paramSets->MapDSIIParameterSetToApplicationParameterSetStrict(in_statusIndex) - 1;
}

DSIParamSetStatus ParameterSetStatusSet::GetStatus(std::uint64_t in_statusIndex)
{
    switch (m_statusArray[ApplicationIndexOf(in_statusIndex)])
    {
    case SQL_PARAM_SUCCESS:
        return DSI::DSI_PARAMSET_SUCCESS;
    case SQL_PARAM_DIAG_UNAVAILABLE:
        return DSI::DSI_PARAMSET_DIAG_UNAVAILABLE;
    case SQL_PARAM_ERROR:
        return DSI::DSI_PARAMSET_ERROR;
    case SQL_PARAM_SUCCESS_WITH_INFO:
        return DSI::DSI_PARAMSET_SUCCESS_WITH_INFO;
    case SQL_PARAM_UNUSED:
        return DSI::DSI_PARAMSET_UNUSED;
    default:
        ThrowStatusCallback("InvalidExecStatusCode");
    }
}

void ParameterSetStatusSet::SetStatus(std::uint64_t in_statusIndex, DSIParamSetStatus in_status)
{
    // This range test relies on DSI_PARAMSET_SUCCESS being the lowest enumerator and
    // DSI_PARAMSET_ERROR the highest.
    if ((in_status < DSI::DSI_PARAMSET_SUCCESS) || (in_status > DSI::DSI_PARAMSET_ERROR))
        ThrowStatusCallback("InvalidExecStatusCode");
    const std::uint64_t index = ApplicationIndexOf(in_statusIndex);
    SQLUSMALLINT& entry = m_statusArray[index];
    const SQLUSMALLINT old = entry;
    // The entry may lie in the application's memory and hold any value. An unknown one is refused
    // here, before a counter changes, since it belongs to neither tally.
    if ((SQL_PARAM_UNUSED != old) && (SQL_PARAM_ERROR != old) && !IsSuccessEntry(old))
        ThrowStatusCallback("InvalidExecStatusCode");

    const SQLUSMALLINT next = NextEntry(old, in_status);
    // The old entry leaves its counter and the new one joins its own, so repeating a status nets
    // to zero. Errors have no counter: going from success to error only lowers
    // m_numSuccessfulSets, and AnyFailed notices the difference.
    if (SQL_PARAM_UNUSED == old)
        --m_numUnusedSets;
    else if (IsSuccessEntry(old))
        --m_numSuccessfulSets;
    if (SQL_PARAM_UNUSED == next)
        ++m_numUnusedSets;
    else if (IsSuccessEntry(next))
        ++m_numSuccessfulSets;
    entry = next;
    QUARN_ASSERT(m_numSuccessfulSets + m_numUnusedSets <= m_paramSets->GetNumParameterSets());

    if ((SQL_PARAM_UNUSED == old) && (SQL_PARAM_UNUSED != next))
    {
        m_highestSetSet = std::max(m_highestSetSet, index);
    }
    else if ((SQL_PARAM_UNUSED != old) && (SQL_PARAM_UNUSED == next) && (index == m_highestSetSet))
    {
        // Walks down over unused entries, ignored sets among them, to the next one in use. If
        // index 2 is given back while 1 is unused and 0 succeeded, the mark goes from 2 to 0.
        // Index 0 ends the walk whatever its entry holds.
        while ((0 != m_highestSetSet) && (SQL_PARAM_UNUSED == m_statusArray[m_highestSetSet]))
            --m_highestSetSet;
    }
}

std::uint64_t ParameterSetStatusSet::GetStatusSetCount() const
{
    return m_paramSets->GetNumParameterSets();
}

bool ParameterSetStatusSet::IsEmpty()
{
    return 0 == GetStatusSetCount();
}

std::uint64_t ParameterSetStatusSet::GetParamsProcessed() const
{
    const std::uint64_t total = m_paramSets->GetTotalNumParameterSets();
    const auto& chunks = m_paramSets->GetChunks();
    // No chunk means that every set is ignored, and ignored sets count as processed.
    if (chunks.empty())
        return total;
    const std::uint64_t end = chunks.back().StartOffset + chunks.back().Count;
    // Take 5 sets with a last chunk at StartOffset 2 and Count 2, so end is 4. A highest index of
    // 2 reports 3. A highest index of 3 reports 4 if that entry is an error, otherwise 5.
    if (m_highestSetSet + 1 != end)
        return m_highestSetSet + 1;
    // Ignored sets after the last one processed count as processed, unless it stopped the run.
    return (SQL_PARAM_ERROR == m_statusArray[end - 1]) ? end : total;
}

bool ParameterSetStatusSet::AnySucceeded() const
{
    return 0 < m_numSuccessfulSets;
}

bool ParameterSetStatusSet::AnyFailed() const
{
    // Whatever is neither successful nor unused is in error: with 5 sets, 3 successes and 1
    // unused, 4 is less than 5, so one failed.
    return m_numSuccessfulSets + m_numUnusedSets < GetStatusSetCount();
}

void ParameterSetStatusSet::UpdateStatusArrayPtr(SQLUSMALLINT* in_statusArray)
{
    if (nullptr != in_statusArray)
    {
        m_statusArray = in_statusArray;
        return;
    }
    if (m_ownArray.empty())
    {
        m_ownArray.assign(m_paramSets->GetTotalNumParameterSets(), SQLUSMALLINT(SQL_PARAM_UNUSED));
    }
    m_statusArray = m_ownArray.data();
}

}
}
