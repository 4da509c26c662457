/*
 * Widens an integer attribute value to 64 bits whatever its stored width, refusing null and
 * non-integer values, and offers a 32-bit form built on that.
 */
#include "Attributes/AttributeDataReader.h"

#include "Support/AttributeData.h"

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {
namespace AttributeDataReader {

bool ReadUnsigned(const AttributeData* in_value, std::uint64_t& out_value)
{
    if (nullptr == in_value)
        return false;
    switch (in_value->GetType())
    {
    case ATTR_UINT16:
        out_value = in_value->GetUInt16Value();
        return true;
    case ATTR_INT16:
    case ATTR_INT32:
        // Negative values are sign-extended: -1 becomes 0xFFFFFFFFFFFFFFFF.
        out_value = static_cast<std::uint64_t>(in_value->GetInt32Value());
        return true;
    case ATTR_UINT32:
    case ATTR_UINT_NATIVE:
        out_value = in_value->GetUIntNativeValue();
        return true;
    case ATTR_INT_NATIVE:
        out_value = static_cast<std::uint64_t>(in_value->GetIntNativeValue());
        return true;
    default:
        return false;
    }
}

std::uint32_t ReadUInt32(const AttributeData* in_value)
{
    std::uint64_t value = 0;
    // Keeps the low 32 bits, so 0x100000002 reads as 2; a stored zero and a missing value look
    // alike here.
    return ReadUnsigned(in_value, value) ? static_cast<std::uint32_t>(value) : 0;
}

}
}
}
