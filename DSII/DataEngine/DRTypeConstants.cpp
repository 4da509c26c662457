/*
 * Maps ODBC SQL type codes to a fixed column size and a fixed buffer length in bytes; types such
 * as SQL_VARCHAR and SQL_DECIMAL have no entry, so a lookup must allow for a miss.
 */
#include "DataEngine/DRTypeConstants.h"

#include <sql.h>
#include <sqlext.h>

namespace Quarn {
namespace Orvan {

namespace {

// Column size of a signed BIGINT and its octet length.
const std::uint32_t BIGINT_COLUMN_SIZE = 19;
// One more than the digits, for the sign: -9223372036854775808 takes 20 characters.
const std::uint32_t BIGINT_OCTET_LENGTH = 20;

}

// FLOAT is the 4-byte type here.
const std::map<std::int16_t, std::uint32_t> SQL_TYPE_TO_CONST_COL_SIZE = {
    {SQL_BIGINT, BIGINT_COLUMN_SIZE}, {SQL_BIT, 1}, {SQL_TINYINT, 3}, {SQL_INTEGER, 10},
    {SQL_SMALLINT, 5}, {SQL_FLOAT, 7}, {SQL_REAL, 7}, {SQL_DOUBLE, 15}, {SQL_INTERVAL, 18},
    {SQL_TYPE_DATE, 10}, {SQL_TYPE_TIME, 8}, {SQL_TYPE_TIMESTAMP, 19},
    {SQL_INTERVAL_YEAR_TO_MONTH, 5}, {SQL_INTERVAL_DAY_TO_SECOND, 18},
};

// SQL_TYPE_DATE's 6 bytes are three 2-byte struct fields, whereas BIGINT is sized as text, 20
// rather than 8.
const std::map<std::int16_t, std::uint32_t> SQL_TYPE_TO_CONST_BUFFER_LEN = {
    {SQL_BIGINT, BIGINT_OCTET_LENGTH}, {SQL_BIT, 1}, {SQL_TINYINT, 1}, {SQL_INTEGER, 4},
    {SQL_SMALLINT, 2}, {SQL_FLOAT, 4}, {SQL_REAL, 4}, {SQL_DOUBLE, 8}, {SQL_INTERVAL, 34},
    {SQL_TYPE_DATE, 6}, {SQL_TYPE_TIME, 6}, {SQL_TYPE_TIMESTAMP, 16},
    {SQL_INTERVAL_YEAR_TO_MONTH, 34}, {SQL_INTERVAL_DAY_TO_SECOND, 34},
};

}
}
