// The server's writer of record batches: the QueryData header and the value vectors of a range of
// result rows, laid out as the client reads them.
//
// Per column, in field order and without gaps: a nullable column starts with one byte per value
// (0 null, 1 set) followed by the values as a required column of that type lays them out.
// Fixed-width values are little-endian at index × width (BIT packs one bit per value, least
// significant first); variable-width values (VARCHAR, VARBINARY, VARDECIMAL) are n + 1 32-bit
// offsets followed by the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ColumnType.h"
#include "SqlDatabase.h"

namespace exec::shared {
class QueryData;
class QueryId;
}  // namespace exec::shared

namespace Raziv::TestServer {

// A value that its column's type cannot hold.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A query result, or a slice of one, with the type of each column resolved.
struct TypedResult {
  SqlResult result;
  std::vector<ColumnType> types;
  // The number in the whole result of the slice's first row, from 0 (failures name rows by it).
  size_t firstRow = 0;
};

TypedResult typeResult(SqlResult in_result);

// Whether a value of the type is read from SQLite's text of a number rather than from the
// number (SqlQuery::read).
bool readsNumberText(const ColumnType& in_type);

// Fills out_data and out_raw with rows [in_begin, in_end) of in_result. Throws ValueError.
void encodeBatch(const exec::shared::QueryId& in_queryId, const TypedResult& in_result,
                 size_t in_begin, size_t in_end, exec::shared::QueryData& out_data,
                 std::string& out_raw);

}  // namespace Raziv::TestServer
