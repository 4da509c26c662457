// The ordered results of one execution; the list owns them.
#ifndef QUARN_DSI_DSIRESULTS_H
#define QUARN_DSI_DSIRESULTS_H

#include "DSI/IResults.h"
#include "Support/AutoPtr.h"

#include <vector>

namespace Quarn {
namespace DSI {

class DSIResults : public IResults {
public:
    DSIResults();
    ~DSIResults() override;

    DSIResults(const DSIResults&) = delete;
    DSIResults& operator=(const DSIResults&) = delete;

    // Appends the result, from no parameter set, and owns it; a failed append deletes it.
    void AddResult(IResult* in_result);

    // Deletes every result; the list is empty and the first position current.
    void Clear();

    IResult* GetCurrentResult() override;
    bool GetSourceParameterSet(std::uint64_t& out_parameterSet) const override;
    std::uint16_t GetResultsCount() override;
    bool Next() override;
    void Reset() override;

    // One result and the parameter set that produced it (0: none).
    struct Record {
        Record(Support::AutoPtr<IResult> in_result, std::uint64_t in_parameterSet);

        Support::AutoPtr<IResult> m_result;
        std::uint64_t m_parameterSet;
    };

private:
    std::vector<Support::AutoPtr<Record>> m_records;
    std::size_t m_current;
};

}
}

#endif
