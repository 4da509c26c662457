/*
 * Writes numbers as text and gives fixed-width columns their shared behaviour: a record's address
 * is its index times the record size, and validation asks for the record count times that size.
 * The size comes from getSize.
 */
#include "raziv/ValueVectorFixed.h"

#include <locale>
#include <sstream>

namespace Raziv {

std::string numberText(long long in_value) {
  return std::to_string(in_value);
}

std::string numberText(unsigned long long in_value) {
  return std::to_string(in_value);
}

std::string numberText(double in_value) {
  // The application may have switched the C locale; the text always uses ".".
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  // The stream's default precision is six significant digits, so 1234567.0 reads 1.23457e+06.
  stream << in_value;
  return stream.str();
}

void ValueVectorFixedWidth::getValueAt(size_t /*in_index*/, char* out_buffer,
                                       size_t in_size) const {
  copyBounded("NOT IMPLEMENTED YET", out_buffer, in_size);
}

const uint8_t* ValueVectorFixedWidth::getRaw(size_t in_index) const {
  return m_pBuffer->getSliceStart() + in_index * getSize(in_index);
}

uint32_t ValueVectorFixedWidth::getSize(size_t /*in_index*/) const {
  return 0;
}

bool ValueVectorFixedWidth::validate(std::string& out_error) const {
  return requireExactBytes(m_numRecords, getSize(0), 0, out_error);
}

void ValueVectorBit::getValueAt(size_t in_index, char* out_buffer, size_t in_size) const {
  copyBounded(get(in_index) ? "true" : "false", out_buffer, in_size);
}

uint32_t ValueVectorBit::getSize(size_t /*in_index*/) const {
  return 1;
}

bool ValueVectorBit::validate(std::string& out_error) const {
  // Eight records share a byte and a partly used last byte counts in full: 9 records need 2.
  // Dividing first avoids the overflow that adding 7 could cause.
  return requireExactBytes(m_numRecords / 8 + (m_numRecords % 8 != 0 ? 1 : 0), 1, 0, out_error);
}

}  // namespace Raziv
