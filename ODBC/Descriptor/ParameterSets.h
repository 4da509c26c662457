// The two numberings of an execution's parameter sets: the application's (1-based over
// SQL_ATTR_PARAMSET_SIZE, ignored sets included) and the DSI's (1-based over the sets not marked
// SQL_PARAM_IGNORE). Every part of one execution maps between them through one object.
#ifndef QUARN_ODBC_PARAMETERSETS_H
#define QUARN_ODBC_PARAMETERSETS_H

#include "ODBCDiagnostics/IParameterSetMapper.h"

#include <sqltypes.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace Quarn {
namespace ODBC {

class AppDescriptor;

class ParameterSets : public IParameterSetMapper {
public:
    // One run of consecutive non-ignored sets.
    struct ParamSetChunk {
        // 0-based application index of the run's first set.
        std::uint64_t StartOffset;
        // Sets in the run, at least 1.
        std::uint64_t Count;
        // Non-ignored sets before the run: its first set has DSI number DSIStart + 1.
        std::uint64_t DSIStart;
    };

    // Walks the non-ignored sets in application order.
    class Iterator {
    public:
        // in_positionOnFirst: start on the first set, which must exist.
        Iterator(const ParameterSets& in_paramSets, bool in_positionOnFirst);

        // False once past the last set.
        bool Next();

        // The current set's 1-based application number (0 when not on a set).
        std::uint64_t GetApplicationParameterSet() const;

        std::uint64_t GetNumParameterSets() const { return m_numParameterSets; }

    private:
        std::uint64_t m_numParameterSets;
        const std::vector<ParamSetChunk>* m_chunks;
        std::size_t m_currentChunk;
        // 1-based position in the current chunk; 0: not on a set.
        std::uint64_t m_offset;
    };

    // From the APD's SQL_DESC_ARRAY_SIZE and SQL_DESC_ARRAY_STATUS_PTR. A statement without
    // parameters runs once, whatever the APD says.
    ParameterSets(const AppDescriptor& in_apd, bool in_hasParameters);

    // in_operations: in_arraySize operation values, or null when every set proceeds.
    ParameterSets(std::uint64_t in_arraySize, const SQLUSMALLINT* in_operations,
                  bool in_hasParameters);

    ParameterSets(const ParameterSets& in_other);
    ParameterSets& operator=(const ParameterSets& in_other);

    std::uint64_t GetTotalNumParameterSets() const { return m_totalNumParameterSets; }

    // The non-ignored sets.
    std::uint64_t GetNumParameterSets() const { return m_numParameterSets; }

    const std::vector<ParamSetChunk>& GetChunks() const { return m_chunks; }

    // For diagnostics; never fails: 0 and below come back unchanged, an unknown set gives
    // SQL_ROW_NUMBER_UNKNOWN.
    std::int64_t MapDSIIParameterSetToApplicationParameterSet(std::int64_t in_row) const override;

    // For the layer's own positioning; in_dsiSet must lie in 1 .. GetNumParameterSets().
    std::uint64_t MapDSIIParameterSetToApplicationParameterSetStrict(std::uint64_t in_dsiSet) const;

    // in_index: a 0-based application index below the total that is not ignored; answers the
    // 1-based DSI number.
    std::uint64_t MapApplicationParameterSetToDSIIParameterSet(std::uint64_t in_index) const;

private:
    void CreateChunks(std::uint64_t in_arraySize, const SQLUSMALLINT* in_operations,
                      bool in_hasParameters);

    // The chunk holding DSI number in_dsiSet (in range).
    const ParamSetChunk& FindChunk(std::uint64_t in_dsiSet) const;

    std::vector<ParamSetChunk> m_chunks;
    std::uint64_t m_totalNumParameterSets;
    std::uint64_t m_numParameterSets;

    // The chunk last found: consecutive lookups mostly hit it. Diagnostics may be mapped while
    // another thread reads, hence atomic.
    mutable std::atomic<std::size_t> m_hint;
};

}
}

#endif
