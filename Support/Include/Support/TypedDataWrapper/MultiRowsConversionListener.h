// Checks the results of one column's bulk conversion without throwing and records the rows
// that had warnings and errors, from which the row status array is set.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_MULTIROWSCONVERSIONLISTENER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_MULTIROWSCONVERSIONLISTENER_H

#include "Support/TypedDataWrapper/IBulkConversionListener.h"
#include "Support/TypedDataWrapper/RowNumberSet.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class IWarningListener;

class MultiRowsConversionListener : public IBulkConversionListener {
public:
    /// in_columnIndex counts from 0; the results report it from 1. The row counter belongs to
    /// the caller, who advances it, and must outlive the listener.
    MultiRowsConversionListener(std::uint16_t in_columnIndex, std::uint64_t& io_rowNumberSource,
                                IWarningListener& in_warningListener);

    /// Posts the result to the warning listener for the current row and records the row.
    void Post(const ConversionResult& in_result) override;

    std::uint64_t* GetRowNumberSource() const override { return m_rowNumberSource; }

    /// Copies the row number into the counter; the listener keeps reading its own counter.
    void RegisterRowNumberSource(std::uint64_t& in_rowNumber) override;

    /// Empties both sets.
    void Reset() override;

    /// Records the current row as a warning row without posting anything, for a subclass that
    /// posts certain warnings itself.
    void OnWarning();

    const RowNumberSet& GetWarningRows() const { return m_warningRows; }
    const RowNumberSet& GetErrorRows() const { return m_errorRows; }

protected:
    std::uint16_t m_columnNumber;
    std::uint64_t* m_rowNumberSource;
    IWarningListener& m_warningListener;
    RowNumberSet m_warningRows;
    RowNumberSet m_errorRows;
};

}
}

#endif
