#include "Support/TypedDataWrapper/SqlData.h"

#include "Exceptions/UsageErrors.h"

namespace Quarn {
namespace Support {

namespace {

const char SQL_DATA_PATH[] = "TypedDataWrapper/SqlData";

}

void SqlData::SetLength(std::uint32_t)
{
    // A fixed-size value keeps the size of its type.
}

void SqlData::AttachBuffer(unsigned char*, std::uint32_t)
{
    Impl::ThrowInvalidOperation("AttachBuffer", SQL_DATA_PATH, __LINE__);
}

}
}
