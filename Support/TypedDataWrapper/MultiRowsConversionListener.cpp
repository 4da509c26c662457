/*
 * Sorts the rows of a conversion into an error set and a warning set, reading the row number
 * through a pointer at each report, so the caller's counter must already hold the current row.
 */
#include "Support/TypedDataWrapper/MultiRowsConversionListener.h"

#include "Support/TypedDataWrapper/ConversionResult.h"

namespace Quarn {
namespace Support {

// The index counts from 0 and the reported column from 1.
MultiRowsConversionListener::MultiRowsConversionListener(std::uint16_t in_columnIndex,
                                                         std::uint64_t& io_rowNumberSource,
                                                         IWarningListener& in_warningListener)
    : m_columnNumber(static_cast<std::uint16_t>(in_columnIndex + 1)),
      m_rowNumberSource(&io_rowNumberSource),
      m_warningListener(in_warningListener)
{
}

void MultiRowsConversionListener::Post(const ConversionResult& in_result)
{
    const std::uint64_t row = *m_rowNumberSource;
    // Neither branch removes the row from the other set, so one row can be in both.
    if (in_result.Check(m_warningListener, m_columnNumber, static_cast<std::int64_t>(row), false))
        m_errorRows.insert(row);
    else
        m_warningRows.insert(row);
}

void MultiRowsConversionListener::RegisterRowNumberSource(std::uint64_t& in_rowNumber)
{
    *m_rowNumberSource = in_rowNumber;
}

void MultiRowsConversionListener::Reset()
{
    m_warningRows.clear();
    m_errorRows.clear();
}

void MultiRowsConversionListener::OnWarning()
{
    m_warningRows.insert(*m_rowNumberSource);
}

}
}
