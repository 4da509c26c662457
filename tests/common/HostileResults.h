// A hostile peer inside the test server: results that no honest server sends, for the client
// and the driver tests alike. It answers every query (run as text or from a prepared statement)
// and every prepare itself:
//   "wide N"  - N non-nullable INT columns c1 to cN and one row, column i holding i; prepared,
//               N INTEGER columns.
//   "lying K" - two honest rows (1, 2) of the four-column result of rowsBatch, then the batch of
//               rows 3 to 7 told the K-th lie of lyingBatches(), then the end of the query.
//   "typed T M" - one column v of minor type T in data mode M (typedBatch).
// The texts may be wrapped, as in a describing query "SELECT * FROM (wide 9) T LIMIT 0".
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "GeneralRPC.pb.h"
#include "Types.pb.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"
#include "testserver/FrameCodec.h"
#include "testserver/RequestContext.h"
#include "testserver/TestServer.h"

namespace HostileResults {

namespace ts = Raziv::TestServer;

struct SentColumn {
  common::MinorType type;
  common::DataMode mode;
  std::string name;
  int32_t valueCount;
  std::string bytes;
  // When set, the buffer length told instead of the size of the bytes.
  std::optional<int32_t> bufferLength;
};

struct SentBatch {
  int32_t rows = 0;
  // When set, the record count of the batch's description instead of rows.
  std::optional<int32_t> defRecords;
  std::vector<SentColumn> columns;
};

inline void putInt(std::string& io_bytes, uint32_t in_value) {
  for (int i = 0; i < 4; ++i) {
    io_bytes.push_back(static_cast<char>((in_value >> (8 * i)) & 0xFF));
  }
}

// Rows in_first to in_first + in_count - 1 of the result (n INT, s VARCHAR, x INT or null,
// v VARCHAR or null): n, "s<n>", n or null for even n, "v<n>" or null for odd n.
inline SentBatch rowsBatch(int in_first, int in_count) {
  SentBatch batch;
  batch.rows = in_count;
  std::string n, sOffsets, sData, xFlags, xValues, vFlags, vOffsets, vData;
  putInt(sOffsets, 0);
  putInt(vOffsets, 0);
  for (int row = in_first; row < in_first + in_count; ++row) {
    putInt(n, static_cast<uint32_t>(row));
    sData += "s" + std::to_string(row);
    putInt(sOffsets, static_cast<uint32_t>(sData.size()));
    xFlags.push_back(row % 2 == 0 ? '\0' : '\1');
    putInt(xValues, row % 2 == 0 ? 0u : static_cast<uint32_t>(row));
    vFlags.push_back(row % 2 == 0 ? '\1' : '\0');
    if (row % 2 == 0) {
      vData += "v" + std::to_string(row);
    }
    putInt(vOffsets, static_cast<uint32_t>(vData.size()));
  }
  const int32_t count = in_count;
  batch.columns = {{common::INT, common::DM_REQUIRED, "n", count, n, {}},
                   {common::VARCHAR, common::DM_REQUIRED, "s", count, sOffsets + sData, {}},
                   {common::INT, common::DM_OPTIONAL, "x", count, xFlags + xValues, {}},
                   {common::VARCHAR, common::DM_OPTIONAL, "v", count, vFlags + vOffsets + vData,
                    {}}};
  return batch;
}

struct LyingBatch {
  const char* name;
  std::function<void(SentBatch&)> lie;
};

// Lies told of a batch of five rows; each leaves its bytes readable but its counts and buffers
// at odds.
inline const std::vector<LyingBatch>& lyingBatches() {
  static const std::vector<LyingBatch> lies = {
      {"record count 2^31-1", [](SentBatch& b) { b.rows = 2147483647; }},
      {"record count one too many", [](SentBatch& b) { b.rows = 6; }},
      {"record count one too few", [](SentBatch& b) { b.rows = 4; }},
      {"record count 0", [](SentBatch& b) { b.rows = 0; }},
      {"record count 2*10^9, columns without values or bytes",
       [](SentBatch& b) {
         b.rows = 2000000000;
         for (SentColumn& c : b.columns) {
           c.valueCount = 0;
           c.bytes.clear();
         }
       }},
      {"every count 2^31-1, header and columns",
       [](SentBatch& b) {
         b.rows = 2147483647;
         for (SentColumn& c : b.columns) c.valueCount = 2147483647;
       }},
      {"the description's record count differs", [](SentBatch& b) { b.defRecords = 9; }},
      {"one column has a value fewer", [](SentBatch& b) { b.columns[2].valueCount = 4; }},
      {"one column has a value more", [](SentBatch& b) { b.columns[1].valueCount = 6; }},
      {"fixed-width buffer with a value to spare",
       [](SentBatch& b) { putInt(b.columns[0].bytes, 99); }},
      {"null flags one short",
       [](SentBatch& b) { b.columns[2].bytes.erase(0, 1); }},
      {"text data past the last offset", [](SentBatch& b) { b.columns[1].bytes += "zz"; }},
      {"offsets that do not start at 0",
       [](SentBatch& b) { b.columns[1].bytes[0] = '\x01'; }},
      {"buffer length past the body", [](SentBatch& b) { b.columns[3].bufferLength = 4096; }},
  };
  return lies;
}

inline void encode(const SentBatch& in_batch, const exec::shared::QueryId& in_id,
                   exec::shared::QueryData& out_data, std::string& out_raw) {
  *out_data.mutable_query_id() = in_id;
  out_data.set_row_count(in_batch.rows);
  exec::shared::RecordBatchDef* def = out_data.mutable_def();
  def->set_record_count(in_batch.defRecords.value_or(in_batch.rows));
  for (const SentColumn& column : in_batch.columns) {
    exec::shared::SerializedField* field = def->add_field();
    field->mutable_major_type()->set_minor_type(column.type);
    field->mutable_major_type()->set_mode(column.mode);
    field->mutable_name_part()->set_name(column.name);
    field->set_value_count(column.valueCount);
    field->set_buffer_length(
        column.bufferLength.value_or(static_cast<int32_t>(column.bytes.size())));
    out_raw += column.bytes;
  }
}

// in_count INT columns c1 to cN and one row, column i holding i.
inline SentBatch wideBatch(size_t in_count) {
  SentBatch batch;
  batch.rows = 1;
  batch.columns.reserve(in_count);
  for (size_t i = 1; i <= in_count; ++i) {
    std::string value;
    putInt(value, static_cast<uint32_t>(i));
    batch.columns.push_back(
        {common::INT, common::DM_REQUIRED, "c" + std::to_string(i), 1, std::move(value), {}});
  }
  return batch;
}

// One column v of minor type in_type in mode in_mode: the unsigned integers in the required
// and optional modes hold three rows (the smallest value but one, 0, the largest; the optional
// column's second row is null), every other column none.
inline SentBatch typedBatch(int in_type, int in_mode) {
  SentBatch batch;
  const common::MinorType type = static_cast<common::MinorType>(in_type);
  const common::DataMode mode = static_cast<common::DataMode>(in_mode);
  size_t width = 0;
  uint64_t first = 0;
  switch (in_type) {
    case common::UINT1: width = 1; first = 200; break;
    case common::UINT2: width = 2; first = 60000; break;
    case common::UINT4: width = 4; first = 3000000000u; break;
    case common::UINT8: width = 8; first = 9223372036854775808ull; break;
    default: break;
  }
  if (width == 0 || (mode != common::DM_REQUIRED && mode != common::DM_OPTIONAL)) {
    batch.columns = {{type, mode, "v", 0, std::string(), {}}};
    return batch;
  }
  std::string values;
  for (uint64_t value : {first, uint64_t(0), ~uint64_t(0)}) {
    for (size_t i = 0; i < width; ++i) {
      values.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
  }
  batch.rows = 3;
  const std::string flags = mode == common::DM_OPTIONAL ? std::string("\1\0\1", 3) : "";
  batch.columns = {{type, mode, "v", 3, flags + values, {}}};
  return batch;
}

// The number that follows in_word in in_sql, if the word is there.
inline std::optional<size_t> numberAfter(const std::string& in_sql, const std::string& in_word) {
  const size_t at = in_sql.find(in_word + " ");
  if (at == std::string::npos) {
    return std::nullopt;
  }
  return static_cast<size_t>(std::strtoull(in_sql.c_str() + at + in_word.size() + 1, nullptr, 10));
}

inline void sendBatch(ts::RequestContext& io_context, const SentBatch& in_batch,
                      const exec::shared::QueryId& in_id, int32_t in_coordinationId) {
  exec::shared::QueryData data;
  std::string raw;
  encode(in_batch, in_id, data, raw);
  io_context.send(
      ts::makeFrame(exec::rpc::REQUEST, exec::user::QUERY_DATA, in_coordinationId, data, raw));
}

inline void answerQuery(ts::RequestContext& io_context) {
  static std::atomic<int64_t> s_nextId{1};
  const auto* run = io_context.request().bodyAs<exec::user::RunQuery>();
  const std::string sql = run == nullptr ? std::string()
                          : run->type() == exec::shared::PREPARED_STATEMENT
                              ? run->prepared_statement_handle().server_info()
                              : run->plan();
  exec::shared::QueryId id;
  id.set_part1(0x4057494C + s_nextId++);
  id.set_part2(78);
  io_context.reply(exec::rpc::RESPONSE, exec::user::QUERY_HANDLE, id);
  if (const std::optional<size_t> width = numberAfter(sql, "wide")) {
    sendBatch(io_context, wideBatch(*width), id, 1);
  } else if (const std::optional<size_t> type = numberAfter(sql, "typed")) {
    const std::string text = std::to_string(*type);
    const std::optional<size_t> mode = numberAfter(sql, "typed " + text);
    sendBatch(io_context, typedBatch(static_cast<int>(*type), static_cast<int>(mode.value_or(0))),
              id, 1);
  } else if (const std::optional<size_t> lie = numberAfter(sql, "lying")) {
    sendBatch(io_context, rowsBatch(1, 2), id, 1);
    SentBatch batch = rowsBatch(3, 5);
    lyingBatches().at(*lie).lie(batch);
    sendBatch(io_context, batch, id, 2);
  }
  exec::shared::QueryResult result;
  result.set_query_state(exec::shared::QueryResult::COMPLETED);
  *result.mutable_query_id() = id;
  io_context.send(ts::makeFrame(exec::rpc::REQUEST, exec::user::QUERY_RESULT, 3, result));
}

// A prepared "wide N" describes N INTEGER columns; anything else, the four of rowsBatch. The
// handle carries the text, which the query then gets back.
inline void answerPrepare(ts::RequestContext& io_context) {
  const auto* request = io_context.request().bodyAs<exec::user::CreatePreparedStatementReq>();
  const std::string sql = request == nullptr ? std::string() : request->sql_query();
  exec::user::CreatePreparedStatementResp response;
  response.set_status(exec::user::OK);
  exec::user::PreparedStatement* statement = response.mutable_prepared_statement();
  auto describe = [&](const std::string& in_name, const char* in_type, bool in_nullable) {
    exec::user::ResultColumnMetadata* column = statement->add_columns();
    column->set_column_name(in_name);
    column->set_label(in_name);
    column->set_data_type(in_type);
    column->set_is_nullable(in_nullable);
    column->set_signed_(true);
  };
  if (const std::optional<size_t> width = numberAfter(sql, "wide")) {
    for (size_t i = 1; i <= *width; ++i) {
      describe("c" + std::to_string(i), "INTEGER", false);
    }
  } else {
    describe("n", "INTEGER", false);
    describe("s", "CHARACTER VARYING", false);
    describe("x", "INTEGER", true);
    describe("v", "CHARACTER VARYING", true);
  }
  statement->mutable_server_handle()->set_server_info(sql);
  io_context.reply(exec::rpc::RESPONSE, exec::user::PREPARED_STATEMENT, response);
}

inline void serve(ts::TestServer& io_server) {
  io_server.setHandler(exec::user::RUN_QUERY, answerQuery);
  io_server.setHandler(exec::user::CREATE_PREPARED_STATEMENT, answerPrepare);
}

}  // namespace HostileResults
