// Fixed-width columns: numbers of six C types and packed booleans.
#ifndef RAZIV_VALUEVECTORFIXED_H
#define RAZIV_VALUEVECTORFIXED_H

#include <string>

#include "raziv/ValueVectorBase.h"

namespace Raziv {

/// Number texts as a classic-locale stream writes them: integers in plain decimal (8-bit ones
/// as numbers), floating values like printf's %g with precision 6.
std::string numberText(long long in_value);
std::string numberText(unsigned long long in_value);
std::string numberText(double in_value);
inline std::string numberText(signed char in_value) {
  return numberText(static_cast<long long>(in_value));
}
inline std::string numberText(short in_value) {
  return numberText(static_cast<long long>(in_value));
}
inline std::string numberText(int in_value) {
  return numberText(static_cast<long long>(in_value));
}
inline std::string numberText(unsigned char in_value) {
  return numberText(static_cast<unsigned long long>(in_value));
}
inline std::string numberText(unsigned short in_value) {
  return numberText(static_cast<unsigned long long>(in_value));
}
inline std::string numberText(unsigned int in_value) {
  return numberText(static_cast<unsigned long long>(in_value));
}
inline std::string numberText(float in_value) {
  return numberText(static_cast<double>(in_value));
}

/// Columns whose values all take getSize bytes, value i at byte i × getSize.
class ValueVectorFixedWidth : public ValueVectorBase {
 public:
  using ValueVectorBase::ValueVectorBase;

  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override;
  const uint8_t* getRaw(size_t in_index) const override;
  uint32_t getSize(size_t in_index) const override;
  /// The slice holds exactly m_numRecords values of getSize bytes.
  bool validate(std::string& out_error) const override;
};

/// TINYINT, SMALLINT, INT, BIGINT, FLOAT4 and FLOAT8 columns (T = signed char, short, int,
/// long long, float, double) and UINT1 to UINT8 columns (T = their unsigned kin).
template <typename T>
class ValueVectorFixed : public ValueVectorFixedWidth {
 public:
  using ValueVectorFixedWidth::ValueVectorFixedWidth;

  T get(size_t in_index) const { return m_pBuffer->template readAt<T>(in_index * sizeof(T)); }

  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override {
    copyBounded(numberText(get(in_index)), out_buffer, in_size);
  }

  uint32_t getSize(size_t /*in_index*/) const override { return sizeof(T); }
};

/// BIT columns: value i is bit (i mod 8), least significant first, of byte (i div 8).
class ValueVectorBit : public ValueVectorFixedWidth {
 public:
  using ValueVectorFixedWidth::ValueVectorFixedWidth;

  bool get(size_t in_index) const {
    return (m_pBuffer->getByte(in_index / 8) >> (in_index % 8)) & 1u;
  }

  /// "true" or "false".
  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override;
  uint32_t getSize(size_t in_index) const override;
  /// The slice holds one bit per value, in as few bytes as that takes.
  bool validate(std::string& out_error) const override;
};

}  // namespace Raziv

#endif  // RAZIV_VALUEVECTORFIXED_H
