/*
 * Presents two lists of metadata columns as one: the output columns come first and the custom
 * columns follow. Positions start at 0 and run on from the first list into the second.
 */
#include "DSI/DSIMetadataColumns.h"

#include "DSI/DSIOutputMetadataColumn.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace DSI {

DSIMetadataColumns::DSIMetadataColumns(
    const std::vector<DSIOutputMetadataColumn*>& in_outputColumns,
    const std::vector<DSICustomMetadataColumn*>& in_customColumns)
    : m_outputColumns(in_outputColumns),
      m_customColumns(in_customColumns)
{
}

IColumn* DSIMetadataColumns::GetColumn(std::uint16_t in_columnNum) const
{
    // Compared in full width: a position is never folded back onto a smaller one.
    const std::size_t position = in_columnNum;
    if (position < m_outputColumns.size())
        return m_outputColumns[position];
    // The subtraction cannot wrap, since smaller positions have returned above. With 18 output and
    // 2 custom columns, position 19 gives custom index 1, while position 20 gives 2 and throws.
    if (position - m_outputColumns.size() < m_customColumns.size())
        return m_customColumns[position - m_outputColumns.size()];
    QUARN_THROW(BadColumnException(
        Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "InvalidColumnNum", 1)
            .AddParameter(Support::NumberConverter::ConvertUInt16ToWString(in_columnNum))
            .Build()));
}

std::uint16_t DSIMetadataColumns::GetColumnCount() const
{
    // The two lists together must stay within 65535 columns for the count to fit.
    return static_cast<std::uint16_t>(m_outputColumns.size() + m_customColumns.size());
}

void DSIMetadataColumns::LogColumns(Support::ILogger* in_log) const
{
    QUARN_ASSERT(in_log);
    if (in_log->GetLogLevel() >= Support::LOG_TRACE)
        in_log->LogFunctionEntrance("Quarn::DSI", "DSIMetadataColumns", "LogColumns");
    // The level test above covers the entrance line alone; the columns are called at any level.
    for (const DSIOutputMetadataColumn* column : m_outputColumns)
        column->LogColumn(in_log);
    for (const DSICustomMetadataColumn* column : m_customColumns)
        column->LogColumn(in_log);
}

}
}
