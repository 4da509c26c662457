#include "Attributes/StatementAttributes.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// The attributes with a fixed set of values, and the range the driver serves.
struct SupportedRange
{
    std::int32_t m_id;
    std::uint64_t m_lowest;
    std::uint64_t m_highest;
};

const SupportedRange SUPPORTED_RANGES[] = {
    {SQL_ATTR_NOSCAN, 0, 1},
    {SQL_ATTR_ASYNC_ENABLE, 0, 1},
    {SQL_ATTR_RETRIEVE_DATA, 0, 1},
    {SQL_ATTR_ENABLE_AUTO_IPD, 0, 1},
    {SQL_ATTR_METADATA_ID, 0, 1},
    {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_FORWARD_ONLY},
    {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_CONCUR_READ_ONLY},
    {SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, SQL_INSENSITIVE},
    {SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF, SQL_UB_OFF},
    {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, SQL_NONSCROLLABLE},
};

}

bool StatementAttributes::IsValueSupported(std::int32_t in_attribute, const AttributeData* in_value)
{
    for (const SupportedRange& range : SUPPORTED_RANGES)
    {
        if (range.m_id == in_attribute)
        {
            // Read only here: the other ids include pointer attributes, whose values are no
            // integers.
            const std::uint64_t value = in_value->GetUIntNativeValue();
            return (range.m_lowest <= value) && (value <= range.m_highest);
        }
    }
    return true;
}

}
}
