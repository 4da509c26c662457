// Cursor types, fetch directions and result kinds of the result interface.
#ifndef QUARN_DSI_DSIRESULTTYPES_H
#define QUARN_DSI_DSIRESULTTYPES_H

#include <cstdint>

namespace Quarn {
namespace DSI {

enum DSICursorType : std::int32_t
{
    DSI_FORWARD_ONLY = 0
};

enum DSIDirection : std::int32_t
{
    DSI_DIR_NEXT = 2
};

enum DSIResultType : std::int32_t
{
    ROW_COUNT = 0,
    RESULT_SET = 1
};

// The row count of a result that does not know it.
constexpr std::uint64_t ROW_COUNT_UNKNOWN = ~std::uint64_t{0};

}
}

#endif
