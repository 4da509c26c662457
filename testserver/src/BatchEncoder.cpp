/*
 * Turns rows read from SQLite into the column-wise record batches that go to the client.
 * typeResult first settles a type for each column from the declared columns and the kinds of all
 * values; encodeBatch then takes a range of rows and writes, column after column, the null markers
 * and the values into the raw body, and describes each column in the header. ValueReader stands
 * between the two forms: it converts a value, checks its range and throws a ValueError naming
 * column, row and value. Header fields and body bytes must follow the same column order, because
 * the header gives lengths and no positions.
 */
#include "BatchEncoder.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <limits>

#include "UserBitShared.pb.h"
#include "ValueParsers.h"
#include "testserver/FrameCodec.h"

namespace Raziv::TestServer {

namespace {

using boost::multiprecision::cpp_int;

// Works on the unsigned form, so shifting a negative value brings in zeros, and the result does
// not depend on the byte order of the host. An int16_t of -2 becomes FE FF, an int32_t of 258
// becomes 02 01 00 00.
template <class T>
void appendLittleEndian(std::string& io_out, T in_value) {
  using Unsigned = std::make_unsigned_t<T>;
  Unsigned bits = static_cast<Unsigned>(in_value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    io_out.push_back(static_cast<char>(bits & 0xFF));
    bits = static_cast<Unsigned>(bits >> 8);
  }
}

// Copies the bit pattern instead of converting the number, so 1.0f, which is 0x3F800000, goes out
// as 00 00 80 3F.
void appendFloat(std::string& io_out, float in_value) {
  uint32_t bits = 0;
  static_assert(sizeof bits == sizeof in_value);
  std::memcpy(&bits, &in_value, sizeof bits);
  appendLittleEndian(io_out, bits);
}

void appendDouble(std::string& io_out, double in_value) {
  uint64_t bits = 0;
  static_assert(sizeof bits == sizeof in_value);
  std::memcpy(&bits, &in_value, sizeof bits);
  appendLittleEndian(io_out, bits);
}

// The value as a failure shows it; a number read without its text is formatted here.
std::string textOf(const SqlValue& in_value) {
  // Text and blobs carry their bytes, and so does a number that was read with its text. NULL and
  // empty text both end up as an empty string.
  if (!in_value.bytes.empty()) {
    return in_value.bytes;
  }
  if (in_value.kind == SqlValue::Kind::INTEGER) {
    return std::to_string(in_value.integer);
  }
  if (in_value.kind == SqlValue::Kind::REAL) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", in_value.real);
    return text;
  }
  return {};
}

// Reads the values of one column; every failure names the column, the row and the value.
class ValueReader {
 public:
  // Keeps references to both arguments, so the column name and type have to outlive the reader;
  // appendValues passes parts of the result it is encoding.
  ValueReader(const std::string& in_column, const ColumnType& in_type)
      : m_column(in_column), m_type(in_type) {}

  // Counted from 0; fail() adds 1 for the message. It has to be called before each value is read,
  // or a failure names the wrong row.
  void setRow(size_t in_row) { m_row = in_row; }

  int64_t integer(const SqlValue& in_value, int64_t in_min, int64_t in_max) const {
    int64_t result = 0;
    switch (in_value.kind) {
      case SqlValue::Kind::INTEGER:
        result = in_value.integer;
        break;
      case SqlValue::Kind::REAL:
        // Written as a negated condition so that NaN, for which the comparisons are false, fails
        // too. The bounds lie just inside the int64_t range (about 9.223e18), which keeps the cast
        // below defined. 3.0 is accepted as 3, while 3.5 is refused.
        if (!(std::trunc(in_value.real) == in_value.real && in_value.real >= -9.2e18 &&
              in_value.real <= 9.2e18)) {
          fail(in_value);
        }
        result = static_cast<int64_t>(in_value.real);
        break;
      case SqlValue::Kind::TEXT: {
        char* end = nullptr;
        errno = 0;
        result = std::strtoll(in_value.bytes.c_str(), &end, 10);
        // The number must take up the whole text: "12a" stops at the "a" and is refused, as are an
        // empty text and one beyond 64 bits.
        if (in_value.bytes.empty() || errno != 0 || *end != '\0') {
          fail(in_value);
        }
        break;
      }
      default:
        fail(in_value);
    }
    // The caller passes the range of the type it is about to cast to, so 128 in a TINYINT column
    // fails here instead of wrapping to -128.
    if (result < in_min || result > in_max) {
      fail(in_value);
    }
    return result;
  }

  double real(const SqlValue& in_value) const {
    switch (in_value.kind) {
      case SqlValue::Kind::INTEGER:
        // Integers beyond 2^53 are rounded to the nearest double.
        return static_cast<double>(in_value.integer);
      case SqlValue::Kind::REAL:
        return in_value.real;
      case SqlValue::Kind::TEXT: {
        char* end = nullptr;
        const double result = std::strtod(in_value.bytes.c_str(), &end);
        if (in_value.bytes.empty() || *end != '\0') {
          fail(in_value);
        }
        return result;
      }
      default:
        fail(in_value);
    }
  }

  bool boolean(const SqlValue& in_value) const {
    switch (in_value.kind) {
      case SqlValue::Kind::INTEGER:
        return in_value.integer != 0;
      case SqlValue::Kind::REAL:
        return in_value.real != 0.0;
      case SqlValue::Kind::TEXT: {
        std::string text;
        for (char c : in_value.bytes) {
          // The cast to unsigned char is needed because tolower is undefined for negative values,
          // which bytes above 127 are where char is signed.
          text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
        if (text == "true" || text == "t" || text == "1" || text == "yes") {
          return true;
        }
        if (text == "false" || text == "f" || text == "0" || text == "no") {
          return false;
        }
        fail(in_value);
      }
      default:
        fail(in_value);
    }
  }

  // Dates and times: text, or an integer that is already the value sent.
  int64_t temporal(const SqlValue& in_value, bool (*in_parse)(const std::string&, int64_t&)) const {
    // An integer skips the parser and its checks, so a caller whose type has a narrower range has
    // to test the result, as appendFixed does for TIME.
    if (in_value.kind == SqlValue::Kind::INTEGER) {
      return in_value.integer;
    }
    int64_t millis = 0;
    if (in_value.kind != SqlValue::Kind::TEXT || !in_parse(in_value.bytes, millis)) {
      fail(in_value);
    }
    return millis;
  }

  // Intervals: ISO 8601 text; an integer counts months for year-month intervals and
  // milliseconds for the others.
  IntervalValue interval(const SqlValue& in_value) const {
    IntervalValue value;
    if (in_value.kind == SqlValue::Kind::INTEGER) {
      (m_type.minorType == common::INTERVALYEAR ? value.months : value.millis) = in_value.integer;
    } else if (in_value.kind != SqlValue::Kind::TEXT || !parseInterval(in_value.bytes, value)) {
      fail(in_value);
    }
    // appendFixed casts each part to int32_t, so a part that needs more bits has to be refused
    // before it gets there.
    const bool fits = [&] {
      const auto in32 = [](int64_t in_part) {
        return in_part >= std::numeric_limits<int32_t>::min() &&
               in_part <= std::numeric_limits<int32_t>::max();
      };
      return in32(value.months) && in32(value.days) && in32(value.millis);
    }();
    // A year-month interval is sent as months alone and a day interval as days and milliseconds,
    // so the other parts would be dropped in silence. "P1DT2H" is therefore refused in an
    // INTERVALYEAR column and "P1Y" in an INTERVALDAY one.
    const bool shapeFits =
        (m_type.minorType != common::INTERVALYEAR || (value.days == 0 && value.millis == 0)) &&
        (m_type.minorType != common::INTERVALDAY || value.months == 0);
    if (!fits || !shapeFits) {
      fail(in_value);
    }
    return value;
  }

  cpp_int decimal(const SqlValue& in_value) const {
    // SQLite keeps 15 digits of a number; a blob holding the text keeps them all.
    cpp_int unscaled;
    // Reads the bytes whatever the kind, so a number must have been read together with its text;
    // readsNumberText reports this need for decimal columns.
    if (in_value.isNull() || !parseDecimal(in_value.bytes, m_type.scaleOrZero(), unscaled)) {
      fail(in_value);
    }
    const cpp_int magnitude = abs(unscaled);
    // The unscaled value may have at most as many digits as the precision: with precision 4, 9999
    // passes and 10000 fails. Without a precision the limit is 38 digits.
    const cpp_int limit = pow(cpp_int(10), static_cast<unsigned>(m_type.precision.value_or(38)));
    if (magnitude >= limit) {
      fail(in_value);
    }
    return unscaled;
  }

  // Never returns, which is why the readers above can end a branch with it and return no value.
  [[noreturn]] void fail(const SqlValue& in_value) const {
    std::string shown;
    for (char c : textOf(in_value)) {
      // Unprintable bytes become question marks one by one, which keeps raw blob content out of
      // the message.
      shown.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '?');
    }
    if (shown.size() > 60) {
      shown = shown.substr(0, 60) + "...";
    }
    throw ValueError("The value '" + shown + "' of column '" + m_column + "' in row " +
                     std::to_string(m_row + 1) + " cannot be sent as " +
                     common::MinorType_Name(m_type.minorType));
  }

 private:
  const std::string& m_column;
  const ColumnType& m_type;
  size_t m_row = 0;
};

// The n words of the sparse layout: base 10^9 digits, most significant first, the fraction
// starting on a word boundary; bit 31 of the first word is the sign.
void appendSparse(std::string& io_out, const cpp_int& in_unscaled, int32_t in_scale, int in_words) {
  cpp_int magnitude = abs(in_unscaled);
  // Fills the fraction up to a multiple of 9 digits. For 123.45 (unscaled 12345, scale 2) the
  // factor is 10^7, giving 123450000000, which splits into the words 123 and 450000000. The
  // filling adds at most 8 digits, so 28 digits fit the 45 of five words and 38 fit the 54 of six.
  if (in_scale > 0 && in_scale % 9 != 0) {
    magnitude *= pow(cpp_int(10), static_cast<unsigned>(9 - in_scale % 9));
  }
  std::vector<uint32_t> words(static_cast<size_t>(in_words));
  for (int k = in_words - 1; k >= 0; --k) {
    words[static_cast<size_t>(k)] = static_cast<uint32_t>(magnitude % 1000000000);
    magnitude /= 1000000000;
  }
  if (in_unscaled < 0) {
    // A base 10^9 digit is below 2^30, so the top bit of the first word is free for the sign.
    words[0] |= 0x80000000u;
  }
  for (uint32_t word : words) {
    appendLittleEndian(io_out, word);
  }
}

// The dense layout: one big-endian bit string of sign, a short top group and 30-bit groups of
// base 10^9 digits.
void appendDense(std::string& io_out, const cpp_int& in_unscaled, int32_t in_maximumPrecision) {
  // Three groups take 90 of 96 bits and hold 27 digits; the 28th is at most 9 and fits the 5 bits
  // below the sign. Four groups take 120 of 128 bits and hold 36 digits; the other two are at most
  // 99 and fit 7 bits.
  const int groups = in_maximumPrecision == 38 ? 4 : 3;
  const int bytes = in_maximumPrecision == 38 ? 16 : 12;
  cpp_int magnitude = abs(in_unscaled);
  unsigned __int128 bits = 0;
  for (int k = 0; k < groups; ++k) {
    const auto group =
        static_cast<unsigned __int128>(static_cast<uint32_t>(magnitude % 1000000000));
    // The lowest group goes to the lowest bits: 1000000002 splits into 2 and 1 and gives 1 << 30 |
    // 2, or 0x40000002. Unlike the sparse layout, the fraction is not moved to a group boundary,
    // so the scale plays no part.
    bits |= group << (30 * k);
    magnitude /= 1000000000;
  }
  bits |= static_cast<unsigned __int128>(static_cast<uint32_t>(magnitude)) << (30 * groups);
  if (in_unscaled < 0) {
    bits |= static_cast<unsigned __int128>(1) << (8 * bytes - 1);
  }
  for (int i = bytes - 1; i >= 0; --i) {
    io_out.push_back(static_cast<char>(static_cast<uint8_t>(bits >> (8 * i))));
  }
}

// The shortest big-endian two's complement form, at least one byte.
std::string twosComplement(const cpp_int& in_value) {
  // Tries one byte more until the value lies in the signed range of that length. 127 takes one
  // byte (7F), 128 takes two (00 80) because the top bit is the sign, and -128 takes one again
  // (80).
  size_t length = 1;
  while (true) {
    const cpp_int half = pow(cpp_int(2), static_cast<unsigned>(8 * length - 1));
    if (in_value >= -half && in_value < half) {
      break;
    }
    ++length;
  }
  cpp_int bits = in_value;
  // cpp_int holds a sign and a magnitude, so a negative value is turned into its two's complement
  // pattern by adding 2^(8 * length): -129 in two bytes becomes 65407, or FF 7F.
  if (bits < 0) {
    bits += pow(cpp_int(2), static_cast<unsigned>(8 * length));
  }
  std::string out(length, '\0');
  for (size_t i = length; i-- > 0;) {
    out[i] = static_cast<char>(static_cast<uint8_t>(bits & 0xFF));
    bits >>= 8;
  }
  return out;
}

std::string bytesOf(const SqlValue& in_value) {
  return in_value.bytes;
}

// Each width must equal the number of bytes appendFixed writes for the type, because a null takes
// up a zeroed slot of this width. A new fixed-width type needs a case in both functions; 0 sends
// the type down the variable-width path of appendValues.
size_t fixedWidth(common::MinorType in_minorType) {
  switch (in_minorType) {
    case common::TINYINT:
      return 1;
    case common::SMALLINT:
      return 2;
    case common::INT:
    case common::FLOAT4:
    case common::DECIMAL9:
    case common::TIME:
    case common::INTERVALYEAR:
      return 4;
    case common::BIGINT:
    case common::FLOAT8:
    case common::DECIMAL18:
    case common::DATE:
    case common::TIMESTAMP:
      return 8;
    case common::DECIMAL28DENSE:
    case common::INTERVALDAY:
    case common::TIMESTAMPTZ:
      return 12;
    case common::DECIMAL38DENSE:
    case common::INTERVAL:
      return 16;
    case common::DECIMAL28SPARSE:
      return 20;
    case common::DECIMAL38SPARSE:
      return 24;
    default:
      return 0;  // BIT and the variable-width types
  }
}

// Appends one present value of a fixed-width type.
void appendFixed(std::string& io_out, const ColumnType& in_type, const ValueReader& in_reader,
                 const SqlValue& in_value) {
  switch (in_type.minorType) {
    case common::TINYINT:
      appendLittleEndian(io_out,
                         static_cast<int8_t>(in_reader.integer(in_value, INT8_MIN, INT8_MAX)));
      return;
    case common::SMALLINT:
      appendLittleEndian(io_out,
                         static_cast<int16_t>(in_reader.integer(in_value, INT16_MIN, INT16_MAX)));
      return;
    case common::INT:
      appendLittleEndian(io_out,
                         static_cast<int32_t>(in_reader.integer(in_value, INT32_MIN, INT32_MAX)));
      return;
    case common::BIGINT:
      appendLittleEndian(io_out, in_reader.integer(in_value, INT64_MIN, INT64_MAX));
      return;
    case common::FLOAT4:
      appendFloat(io_out, static_cast<float>(in_reader.real(in_value)));
      return;
    case common::FLOAT8:
      appendDouble(io_out, in_reader.real(in_value));
      return;
    case common::DATE:
      appendLittleEndian(io_out, in_reader.temporal(in_value, parseDate));
      return;
    case common::TIMESTAMP:
      appendLittleEndian(io_out, in_reader.temporal(in_value, parseTimestamp));
      return;
    case common::TIMESTAMPTZ: {
      int64_t millis = 0;
      int32_t zone = 0;
      // Only text is accepted, since an integer would bring no zone for the second part of the
      // slot.
      if (in_value.kind != SqlValue::Kind::TEXT ||
          !parseTimestampWithZone(in_value.bytes, millis, zone)) {
        in_reader.fail(in_value);
      }
      appendLittleEndian(io_out, millis);
      appendLittleEndian(io_out, zone);
      return;
    }
    case common::TIME: {
      const int64_t millis = in_reader.temporal(in_value, parseTime);
      // Bounds the value to one day of milliseconds, which also guards integers, since temporal()
      // passes them through unparsed.
      if (millis < 0 || millis >= 86400000) {
        in_reader.fail(in_value);
      }
      appendLittleEndian(io_out, static_cast<uint32_t>(millis));
      return;
    }
    case common::INTERVALYEAR:
      appendLittleEndian(io_out, static_cast<int32_t>(in_reader.interval(in_value).months));
      return;
    case common::INTERVALDAY: {
      const IntervalValue value = in_reader.interval(in_value);
      appendLittleEndian(io_out, static_cast<int32_t>(value.days));
      appendLittleEndian(io_out, static_cast<int32_t>(value.millis));
      appendLittleEndian(io_out, int32_t{0});  // the slot is 12 bytes wide
      return;
    }
    case common::INTERVAL: {
      const IntervalValue value = in_reader.interval(in_value);
      appendLittleEndian(io_out, static_cast<int32_t>(value.months));
      appendLittleEndian(io_out, static_cast<int32_t>(value.days));
      appendLittleEndian(io_out, static_cast<int32_t>(value.millis));
      appendLittleEndian(io_out, int32_t{0});  // the slot is 16 bytes wide
      return;
    }
    case common::DECIMAL9:
      // decimal() has already held the value to the column's precision; with 9 digits or fewer it
      // fits an int32_t, as 18 or fewer fit the int64_t below.
      appendLittleEndian(io_out, in_reader.decimal(in_value).convert_to<int32_t>());
      return;
    case common::DECIMAL18:
      appendLittleEndian(io_out, in_reader.decimal(in_value).convert_to<int64_t>());
      return;
    case common::DECIMAL28SPARSE:
      appendSparse(io_out, in_reader.decimal(in_value), in_type.scaleOrZero(), 5);
      return;
    case common::DECIMAL38SPARSE:
      appendSparse(io_out, in_reader.decimal(in_value), in_type.scaleOrZero(), 6);
      return;
    case common::DECIMAL28DENSE:
      appendDense(io_out, in_reader.decimal(in_value), 28);
      return;
    case common::DECIMAL38DENSE:
      appendDense(io_out, in_reader.decimal(in_value), 38);
      return;
    default:
      // Reached from appendValues only if fixedWidth gives a width to a type that has no case
      // here.
      throw ValueError("The test server cannot send values of type " +
                       common::MinorType_Name(in_type.minorType));
  }
}

// The values area of rows [in_begin, in_end) of one column.
void appendValues(std::string& io_out, const TypedResult& in_result, size_t in_column,
                  size_t in_begin, size_t in_end) {
  const ColumnType& type = in_result.types[in_column];
  ValueReader reader(in_result.result.columns[in_column].name, type);
  const auto& rows = in_result.result.rows;

  if (type.minorType == common::BIT) {
    // One bit for each row, rounded up to whole bytes, lowest bit first and counted from in_begin.
    // With 10 rows there are 2 bytes, and the tenth row is bit 1 of the second. A null leaves its
    // bit at 0.
    std::string bits((in_end - in_begin + 7) / 8, '\0');
    for (size_t row = in_begin; row < in_end; ++row) {
      // Adds firstRow so that a failure gives the row's number in the whole result and not its
      // place among the rows held here.
      reader.setRow(in_result.firstRow + row);
      const SqlValue& value = rows[row][in_column];
      if (!value.isNull() && reader.boolean(value)) {
        bits[(row - in_begin) / 8] |= static_cast<char>(1u << ((row - in_begin) % 8));
      }
    }
    io_out += bits;
    return;
  }

  const size_t width = fixedWidth(type.minorType);
  if (width != 0) {
    for (size_t row = in_begin; row < in_end; ++row) {
      reader.setRow(in_result.firstRow + row);
      const SqlValue& value = rows[row][in_column];
      if (value.isNull()) {
        // A null still takes its slot, so the value of row i stays at i * width.
        io_out.append(width, '\0');
      } else {
        appendFixed(io_out, type, reader, value);
      }
    }
    return;
  }

  // Variable width: the offsets, then the bytes.
  std::string data;
  // There is one offset more than there are rows: "ab", null, "c" give 0, 2, 2, 3 followed by the
  // bytes abc. A null repeats the last offset just as an empty text does; the null markers written
  // by encodeBatch tell them apart.
  std::vector<uint32_t> offsets{0};
  for (size_t row = in_begin; row < in_end; ++row) {
    reader.setRow(in_result.firstRow + row);
    const SqlValue& value = rows[row][in_column];
    if (!value.isNull()) {
      data += type.minorType == common::VARDECIMAL ? twosComplement(reader.decimal(value))
                                                   : bytesOf(value);
    }
    // Checked at each row, so an oversized column stops early instead of being collected to its
    // end.
    if (data.size() > MAX_FRAME_LENGTH) {
      throw ValueError("The batch is larger than a frame may be");
    }
    offsets.push_back(static_cast<uint32_t>(data.size()));
  }
  for (uint32_t offset : offsets) {
    appendLittleEndian(io_out, offset);
  }
  io_out += data;
}

}  // namespace

TypedResult typeResult(SqlResult in_result) {
  TypedResult typed;
  typed.result = std::move(in_result);
  // Built from the columns after the move, because in_result no longer holds them. It has to see
  // the kinds of all rows before types() is asked.
  ResultTyper typer(typed.result.columns);
  for (const std::vector<SqlValue>& row : typed.result.rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      typer.see(i, row[i].kind);
    }
  }
  typed.types = typer.types();
  return typed;
}

// Tells whether a column of this type needs the text of its numbers: decimal() and bytesOf() read
// the bytes even of an INTEGER or REAL value, while the other readers take the number itself.
bool readsNumberText(const ColumnType& in_type) {
  switch (in_type.minorType) {
    case common::TINYINT:
    case common::SMALLINT:
    case common::INT:
    case common::BIGINT:
    case common::FLOAT4:
    case common::FLOAT8:
    case common::BIT:
    case common::DATE:
    case common::TIME:
    case common::TIMESTAMP:
    case common::TIMESTAMPTZ:
    case common::INTERVALYEAR:
    case common::INTERVALDAY:
    case common::INTERVAL:
      return false;
    default:
      return true;  // the decimals and the variable-width types
  }
}

// Encodes rows [in_begin, in_end), where in_begin must not exceed in_end and in_end must not
// exceed the rows held, as neither is checked. Both outputs are cleared first, so they can be
// reused from batch to batch. After a ValueError they hold part of a batch and must not be sent.
void encodeBatch(const exec::shared::QueryId& in_queryId, const TypedResult& in_result,
                 size_t in_begin, size_t in_end, exec::shared::QueryData& out_data,
                 std::string& out_raw) {
  out_data.Clear();
  out_raw.clear();
  const size_t rows = in_end - in_begin;
  // The counts in the header are signed 32-bit fields, so the limit is tested before the casts
  // below.
  if (rows > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw ValueError("The batch has too many rows");
  }
  *out_data.mutable_query_id() = in_queryId;
  out_data.set_row_count(static_cast<int32_t>(rows));
  exec::shared::RecordBatchDef* def = out_data.mutable_def();
  def->set_record_count(static_cast<int32_t>(rows));

  for (size_t column = 0; column < in_result.types.size(); ++column) {
    const ColumnType& type = in_result.types[column];
    const size_t start = out_raw.size();
    // A nullable column starts with one byte for each row, 1 for present and 0 for null. Any other
    // mode gets no such bytes, which leaves a null no way to be expressed, so it is refused.
    if (type.mode == common::DM_OPTIONAL) {
      for (size_t row = in_begin; row < in_end; ++row) {
        out_raw.push_back(in_result.result.rows[row][column].isNull() ? '\0' : '\1');
      }
    } else {
      for (size_t row = in_begin; row < in_end; ++row) {
        if (in_result.result.rows[row][column].isNull()) {
          throw ValueError("Column '" + in_result.result.columns[column].name +
                           "' is required but row " + std::to_string(in_result.firstRow + row + 1) +
                           " is null");
        }
      }
    }
    appendValues(out_raw, in_result, column, in_begin, in_end);
    // Covers the null markers and the values together: three rows of a nullable INT give 3 + 12 =
    // 15, of a required one 12. The client needs these lengths to find where the next column
    // starts.
    const size_t length = out_raw.size() - start;
    // Tests the sum of the columns so far; the check in appendValues sees just the data of one
    // variable-width column.
    if (out_raw.size() > MAX_FRAME_LENGTH) {
      throw ValueError("The batch is larger than a frame may be");
    }

    exec::shared::SerializedField* field = def->add_field();
    common::MajorType* major = field->mutable_major_type();
    major->set_minor_type(type.minorType);
    major->set_mode(type.mode);
    if (type.precision) {
      major->set_precision(*type.precision);
    }
    if (type.scale) {
      major->set_scale(*type.scale);
    }
    field->mutable_name_part()->set_name(in_result.result.columns[column].name);
    field->set_value_count(static_cast<int32_t>(rows));
    field->set_buffer_length(static_cast<int32_t>(length));
  }
}

}  // namespace Raziv::TestServer
