// A reader of record batches for the tests, written from the layout rules alone: column i's
// bytes follow column i-1's in the raw body; a nullable column starts with one flag byte per
// value; fixed-width values are little-endian; decimals come as scaled integers, as base 10^9
// words (sparse, little-endian words) or as a big-endian bit string (dense), or as big-endian
// two's complement bytes between offsets (VARDECIMAL). It also checks that every column uses
// exactly the bytes its values need.
#pragma once

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "UserBitShared.pb.h"

namespace RazivTest {

using boost::multiprecision::cpp_int;

struct Cell {
  bool null = true;
  int64_t integer = 0;  // integer types, BIT, DATE, TIME, TIMESTAMP
  double real = 0.0;    // FLOAT4, FLOAT8
  std::string bytes;    // VARCHAR, VARBINARY
  cpp_int unscaled;     // decimals
  int64_t months = 0;   // intervals
  int64_t days = 0;
  int64_t millis = 0;
};

class BatchReader {
 public:
  // [column][row]
  static std::vector<std::vector<Cell>> read(const exec::shared::QueryData& in_data,
                                             const std::string& in_raw) {
    std::vector<std::vector<Cell>> columns;
    size_t offset = 0;
    for (const exec::shared::SerializedField& field : in_data.def().field()) {
      const size_t length = static_cast<size_t>(field.buffer_length());
      if (offset + length > in_raw.size()) {
        ADD_FAILURE() << "column " << field.name_part().name() << " runs past the body";
        return columns;
      }
      columns.push_back(readColumn(field, in_raw.substr(offset, length)));
      offset += length;
    }
    EXPECT_EQ(offset, in_raw.size()) << "bytes after the last column";
    return columns;
  }

 private:
  template <class T>
  static T little(const std::string& in_bytes, size_t in_at) {
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      value |= static_cast<uint64_t>(static_cast<uint8_t>(in_bytes.at(in_at + i))) << (8 * i);
    }
    T result;
    std::memcpy(&result, &value, sizeof(T));  // the low bytes, on a little-endian host
    return result;
  }

  static size_t widthOf(common::MinorType in_type) {
    switch (in_type) {
      case common::TINYINT: return 1;
      case common::SMALLINT: return 2;
      case common::INT: case common::FLOAT4: case common::DECIMAL9: case common::TIME:
      case common::INTERVALYEAR: return 4;
      case common::BIGINT: case common::FLOAT8: case common::DECIMAL18: case common::DATE:
      case common::TIMESTAMP: return 8;
      case common::DECIMAL28DENSE: case common::INTERVALDAY: return 12;
      case common::DECIMAL38DENSE: case common::INTERVAL: return 16;
      case common::DECIMAL28SPARSE: return 20;
      case common::DECIMAL38SPARSE: return 24;
      default: return 0;
    }
  }

  static std::vector<Cell> readColumn(const exec::shared::SerializedField& in_field,
                                      const std::string& in_bytes) {
    const size_t n = static_cast<size_t>(in_field.value_count());
    const common::MinorType type = in_field.major_type().minor_type();
    const int32_t scale = in_field.major_type().scale();
    std::vector<Cell> cells(n);
    size_t at = 0;
    if (in_field.major_type().mode() == common::DM_OPTIONAL) {
      for (size_t i = 0; i < n; ++i) {
        cells[i].null = in_bytes.at(i) == 0;
      }
      at = n;
    } else {
      for (Cell& cell : cells) {
        cell.null = false;
      }
    }
    const std::string values = in_bytes.substr(at);

    if (type == common::BIT) {
      EXPECT_EQ(values.size(), (n + 7) / 8);
      for (size_t i = 0; i < n; ++i) {
        cells[i].integer = (static_cast<uint8_t>(values.at(i / 8)) >> (i % 8)) & 1;
      }
      return cells;
    }
    if (type == common::VARCHAR || type == common::VARBINARY || type == common::VARDECIMAL) {
      const size_t data = 4 * (n + 1);
      for (size_t i = 0; i < n; ++i) {
        const uint32_t begin = little<uint32_t>(values, 4 * i);
        const uint32_t end = little<uint32_t>(values, 4 * (i + 1));
        cells[i].bytes = values.substr(data + begin, end - begin);
        if (type == common::VARDECIMAL && !cells[i].null) {
          cells[i].unscaled = twosComplement(cells[i].bytes);
        }
      }
      EXPECT_EQ(values.size(), data + little<uint32_t>(values, 4 * n));
      return cells;
    }

    const size_t width = widthOf(type);
    EXPECT_NE(width, 0u) << "unexpected type " << type;
    EXPECT_EQ(values.size(), n * width) << in_field.name_part().name();
    for (size_t i = 0; i < n && width != 0; ++i) {
      Cell& cell = cells[i];
      const size_t p = i * width;
      switch (type) {
        case common::TINYINT: cell.integer = little<int8_t>(values, p); break;
        case common::SMALLINT: cell.integer = little<int16_t>(values, p); break;
        case common::INT: cell.integer = little<int32_t>(values, p); break;
        case common::BIGINT: case common::DATE: case common::TIMESTAMP:
          cell.integer = little<int64_t>(values, p);
          break;
        case common::TIME: cell.integer = little<uint32_t>(values, p); break;
        case common::FLOAT4: cell.real = little<float>(values, p); break;
        case common::FLOAT8: cell.real = little<double>(values, p); break;
        case common::DECIMAL9: cell.unscaled = little<int32_t>(values, p); break;
        case common::DECIMAL18: cell.unscaled = little<int64_t>(values, p); break;
        case common::DECIMAL28SPARSE: case common::DECIMAL38SPARSE:
          cell.unscaled = sparse(values, p, width / 4, scale);
          break;
        case common::DECIMAL28DENSE: case common::DECIMAL38DENSE:
          cell.unscaled = dense(values.substr(p, width));
          break;
        case common::INTERVALYEAR: cell.months = little<int32_t>(values, p); break;
        case common::INTERVALDAY:
          cell.days = little<int32_t>(values, p);
          cell.millis = little<int32_t>(values, p + 4);
          break;
        case common::INTERVAL:
          cell.months = little<int32_t>(values, p);
          cell.days = little<int32_t>(values, p + 4);
          cell.millis = little<int32_t>(values, p + 8);
          break;
        default:
          break;
      }
    }
    return cells;
  }

  static cpp_int sparse(const std::string& in_values, size_t in_at, size_t in_words,
                        int32_t in_scale) {
    cpp_int value = 0;
    const uint32_t first = little<uint32_t>(in_values, in_at);
    for (size_t k = 0; k < in_words; ++k) {
      const uint32_t word = k == 0 ? (first & 0x7FFFFFFFu) : little<uint32_t>(in_values, in_at + 4 * k);
      value = value * 1000000000 + word;
    }
    if (in_scale > 0 && in_scale % 9 != 0) {
      value /= pow(cpp_int(10), static_cast<unsigned>(9 - in_scale % 9));
    }
    return (first & 0x80000000u) != 0 ? cpp_int(-value) : value;
  }

  // Sign in the top bit, then a short group and 30-bit groups of base 10^9 digits.
  static cpp_int dense(const std::string& in_bytes) {
    cpp_int bits = 0;
    for (char c : in_bytes) {
      bits = (bits << 8) | static_cast<uint8_t>(c);
    }
    const unsigned total = static_cast<unsigned>(8 * in_bytes.size());
    const unsigned groups = in_bytes.size() == 16 ? 4 : 3;
    const unsigned topBits = in_bytes.size() == 16 ? 7 : 4;
    const bool negative = bit_test(bits, total - 1);
    cpp_int value = (bits >> (30 * groups)) & ((cpp_int(1) << topBits) - 1);
    for (unsigned k = groups; k-- > 0;) {
      value = value * 1000000000 + ((bits >> (30 * k)) & ((cpp_int(1) << 30) - 1));
    }
    return negative ? cpp_int(-value) : value;
  }

  static cpp_int twosComplement(const std::string& in_bytes) {
    cpp_int value = 0;
    for (char c : in_bytes) {
      value = (value << 8) | static_cast<uint8_t>(c);
    }
    if (!in_bytes.empty() && (static_cast<uint8_t>(in_bytes[0]) & 0x80) != 0) {
      value -= cpp_int(1) << (8 * in_bytes.size());
    }
    return value;
  }
};

}  // namespace RazivTest
