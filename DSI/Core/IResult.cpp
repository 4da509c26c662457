#include "DSI/IResult.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"

#include <string>

namespace Quarn {
namespace DSI {

std::uint64_t IResult::GetRowCount()
{
    QUARN_THROW(Support::InvalidOperationException(
        Support::SupportError(Support::SI_ERR_INVALID_OPR),
        Support::LocalizableStringVecBuilder(3)
            .AddParameter("GetRowCount()")
            .AddParameter(__FILE__)
            .AddParameter(std::to_string(__LINE__))
            .GetParameters()));
}

bool IResult::GetRowCount(std::uint64_t& out_rowCount)
{
    if (!HasRowCount())
        return false;
    const std::uint64_t count = GetRowCount();
    if (ROW_COUNT_UNKNOWN == count)
        return false;
    out_rowCount = count;
    return true;
}

const ExecutedSQLInfo& IResult::GetExecutedSQLInfo() const
{
    return ExecutedSQLInfo::UNKNOWN_STATEMENT();
}

}
}
