// Reading one value of the current row from the current batch.
#include "DataEngine/DRResultSet.h"

#include "Support/TypedDataWrapper/SqlData.h"

namespace Quarn {
namespace Orvan {

bool DRResultSet::RetrieveData(std::uint16_t, Support::SqlData* io_data, std::int64_t,
                               std::int64_t)
{
    io_data->SetNull(true);
    return false;
}

}
}
