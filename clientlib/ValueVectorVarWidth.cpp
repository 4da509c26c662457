#include "raziv/ValueVectorVarWidth.h"

#include <algorithm>
#include <limits>

namespace Raziv {

namespace {

// 4 × (n + 1) bytes of offsets, or all of the slice when it is shorter (or n is absurd).
size_t offsetBytes(size_t in_numRecords, size_t in_length) {
  return in_numRecords < in_length / 4 ? 4 * (in_numRecords + 1) : in_length;
}

}  // namespace

ValueVectorVarWidth::ValueVectorVarWidth(const SlicedByteBuf* in_buffer, size_t in_numRecords)
    : ValueVectorBase(in_buffer, in_numRecords),
      m_offsetArray(*m_pBuffer, 0, offsetBytes(in_numRecords, bufferLength())),
      m_data(*m_pBuffer, m_offsetArray.getLength(), bufferLength() - m_offsetArray.getLength()) {}

void ValueVectorVarWidth::getValueAt(size_t in_index, char* out_buffer, size_t in_size) const {
  const VarWidthHolder value = get(in_index);
  const size_t copied = std::min<size_t>(value.m_length, in_size);
  if (copied != 0 && out_buffer != nullptr) {
    std::memcpy(out_buffer, value.m_data, copied);
  }
}

const uint8_t* ValueVectorVarWidth::getRaw(size_t in_index) const {
  return get(in_index).m_data;
}

uint32_t ValueVectorVarWidth::getSize(size_t in_index) const {
  return get(in_index).m_length;
}

bool ValueVectorVarWidth::validate(std::string& out_error) const {
  if (!requireBytes(m_numRecords, 4, 4, out_error)) {
    out_error = "the offsets of " + out_error;
    return false;
  }
  const size_t dataLength = m_data.getLength();
  uint32_t previous = m_offsetArray.getUint32(0);
  if (previous != 0) {
    out_error = "offset 0 is " + std::to_string(previous) + ", not 0";
    return false;
  }
  // The check above holds every offset inside the window: each is read unchecked, as the
  // loop runs over every value of every batch.
  for (size_t i = 1; i <= m_numRecords; ++i) {
    const uint32_t offset = m_offsetArray.readInside<uint32_t>(4 * i);
    if (offset < previous) {
      out_error = "offset " + std::to_string(i) + " (" + std::to_string(offset) +
                  ") is below offset " + std::to_string(i - 1) + " (" + std::to_string(previous) +
                  ")";
      return false;
    }
    previous = offset;
  }
  if (previous != dataLength) {
    out_error = "offset " + std::to_string(m_numRecords) + " (" + std::to_string(previous) +
                (previous > dataLength ? ") runs past the " : ") does not end the ") +
                std::to_string(dataLength) + " data bytes";
    return false;
  }
  return true;
}

}  // namespace Raziv
