// A cell of the current row lent by a result as the bytes its value's buffer would hold.
#ifndef QUARN_DSI_CELLVALUE_H
#define QUARN_DSI_CELLVALUE_H

#include <cstdint>

namespace Quarn {
namespace DSI {

struct CellValue {
    // The value's bytes, as IResult::RetrieveData would write them into a value of the column's
    // type read whole; they stay valid until the result moves. Either inside the result or
    // m_held.
    const unsigned char* m_bytes;
    std::uint32_t m_length;
    // Room for a fixed-size value the result makes rather than lends (a number, a date).
    alignas(8) unsigned char m_held[8];
};

}
}

#endif
