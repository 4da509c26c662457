// Where the DSI executor records how each parameter set went: one entry per application set
// in the application's SQL_ATTR_PARAM_STATUS_PTR array (or an array of its own when there is
// none), addressed by DSI set number.
#ifndef QUARN_ODBC_PARAMETERSETSTATUSSET_H
#define QUARN_ODBC_PARAMETERSETSTATUSSET_H

#include "DSI/IParameterSet.h"

#include <sqltypes.h>

#include <cstdint>
#include <vector>

namespace Quarn {
namespace DSI {
class IQueryExecutor;
class ODBCSemantics;
}
namespace ODBC {

class ParameterSets;

class ParameterSetStatusSet : public DSI::IParameterSetStatusSet {
public:
    // in_statusArray: the IPD's SQL_DESC_ARRAY_STATUS_PTR; in_operations: the APD's. Both may
    // be null. Every entry starts as SQL_PARAM_UNUSED.
    ParameterSetStatusSet(DSI::ODBCSemantics& in_semantics, DSI::IQueryExecutor& in_executor,
                          const ParameterSets& in_paramSets, SQLUSMALLINT* in_statusArray,
                          SQLUSMALLINT* in_operations);

    ~ParameterSetStatusSet() override;

    ParameterSetStatusSet(const ParameterSetStatusSet&) = delete;
    ParameterSetStatusSet& operator=(const ParameterSetStatusSet&) = delete;

    // A set number outside 1 .. GetStatusSetCount() or an entry that is no status fails with a
    // CallbackException.
    DSI::DSIParamSetStatus GetStatus(std::uint64_t in_statusIndex) override;
    void SetStatus(std::uint64_t in_statusIndex, DSI::DSIParamSetStatus in_status) override;

    // The non-ignored sets.
    std::uint64_t GetStatusSetCount() const override;
    bool IsEmpty() override;

    // The value for SQL_ATTR_PARAMS_PROCESSED_PTR.
    std::uint64_t GetParamsProcessed() const;

    bool AnySucceeded() const;

    // A set in error exists.
    bool AnyFailed() const;

    // Re-reads the IPD's SQL_DESC_ARRAY_STATUS_PTR (the application may change it between
    // results); null falls back to the own array, which keeps its values.
    void UpdateStatusArrayPtr(SQLUSMALLINT* in_statusArray);

    const ParameterSets& GetParameterSets() const { return *m_paramSets; }

private:
    // The 0-based application index of a DSI set number, refused when out of range.
    std::uint64_t ApplicationIndexOf(std::uint64_t in_statusIndex) const;

    // Used when the application supplies no array.
    std::vector<SQLUSMALLINT> m_ownArray;

    // The application's array or m_ownArray's data; indexed by application index.
    SQLUSMALLINT* m_statusArray;

    // Borrowed.
    const ParameterSets* m_paramSets;

    // The highest application index whose entry left SQL_PARAM_UNUSED (0 initially).
    std::uint64_t m_highestSetSet;

    // Non-ignored sets whose entry is SQL_PARAM_SUCCESS, _SUCCESS_WITH_INFO or
    // _DIAG_UNAVAILABLE, and those still SQL_PARAM_UNUSED.
    std::uint64_t m_numSuccessfulSets;
    std::uint64_t m_numUnusedSets;
};

}
}

#endif
