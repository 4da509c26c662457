// The column size and buffer length the driver reports for the SQL types whose size is fixed,
// read by the catalog sources.
#ifndef QUARN_DSII_DRTYPECONSTANTS_H
#define QUARN_DSII_DRTYPECONSTANTS_H

#include <cstdint>
#include <map>

namespace Quarn {
namespace Orvan {

extern const std::map<std::int16_t, std::uint32_t> SQL_TYPE_TO_CONST_COL_SIZE;
extern const std::map<std::int16_t, std::uint32_t> SQL_TYPE_TO_CONST_BUFFER_LEN;

}
}

#endif
