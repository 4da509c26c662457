// The integer types of both conversion directions, with cpp_int bounds as the oracle.
#ifndef QUARN_TESTS_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_CTOSQLINTEGERKINDS_H
#define QUARN_TESTS_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_CTOSQLINTEGERKINDS_H

#include <boost/multiprecision/cpp_int.hpp>

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

namespace QuarnTest {

using boost::multiprecision::cpp_int;

/// An integer type of either side: its ODBC code, width and signedness.
struct IntegerKind {
  std::int16_t code;
  int bytes;
  bool isUnsigned;
  cpp_int Min() const { return isUnsigned ? cpp_int(0) : -(cpp_int(1) << (8 * bytes - 1)); }
  cpp_int Max() const {
    return (cpp_int(1) << (8 * bytes - (isUnsigned ? 0 : 1))) - 1;
  }
  /// The value's bytes in this type (two's complement, little-endian).
  std::string Bytes(const cpp_int& in_value) const {
    cpp_int image = in_value;
    if (image < 0) image += cpp_int(1) << (8 * bytes);
    std::string bytesOut;
    for (int i = 0; i < bytes; ++i) {
      bytesOut.push_back(static_cast<char>(static_cast<unsigned>(image & 0xFF)));
      image >>= 8;
    }
    return bytesOut;
  }
};

inline const IntegerKind C_INTEGERS[] = {
    {SQL_C_STINYINT, 1, false}, {SQL_C_UTINYINT, 1, true}, {SQL_C_SSHORT, 2, false},
    {SQL_C_USHORT, 2, true},    {SQL_C_SLONG, 4, false},   {SQL_C_ULONG, 4, true},
    {SQL_C_SBIGINT, 8, false},  {SQL_C_UBIGINT, 8, true}};
inline const IntegerKind SQL_INTEGERS[] = {
    {SQL_TINYINT, 1, false}, {SQL_TINYINT, 1, true}, {SQL_SMALLINT, 2, false},
    {SQL_SMALLINT, 2, true}, {SQL_INTEGER, 4, false}, {SQL_INTEGER, 4, true},
    {SQL_BIGINT, 8, false},  {SQL_BIGINT, 8, true}};

}  // namespace QuarnTest

#endif
