/*
 * A nullable column's buffer opens with one flag byte per record, zero for null, and its values
 * take the bytes after the flags. The constructor cuts both slices once; the null tests, the bulk
 * marking and the text output then read the flags slice.
 */
#include "raziv/NullableValueVectorBase.h"

#include <algorithm>

namespace Raziv {

// The flags never take more than the buffer holds: 10 records over 4 bytes give 4 flag bytes and 0
// value bytes, so the subtraction cannot wrap.
NullableValueVectorBase::NullableValueVectorBase(const SlicedByteBuf* in_buffer,
                                                 size_t in_numRecords)
    : ValueVectorBase(in_buffer, in_numRecords),
      m_nullFlags(*m_pBuffer, 0, std::min(in_numRecords, bufferLength())),
      m_values(*m_pBuffer, m_nullFlags.getLength(), bufferLength() - m_nullFlags.getLength()) {}

bool NullableValueVectorBase::isNull(size_t in_index) const {
  return m_nullFlags.getByte(in_index) == 0;
}

void NullableValueVectorBase::markNulls(size_t in_first, size_t in_count, int64_t in_nullMark,
                                        int64_t in_presentMark, int64_t* out_marks) const {
  // One range check covers the whole run; otherwise each record goes through isNull.
  if (m_nullFlags.contains(in_first, in_count)) {
    const uint8_t* flags = m_nullFlags.getAt(in_first);
    for (size_t i = 0; i < in_count; ++i) {
      out_marks[i] = flags[i] == 0 ? in_nullMark : in_presentMark;
    }
    return;
  }
  for (size_t i = 0; i < in_count; ++i) {
    out_marks[i] = isNull(in_first + i) ? in_nullMark : in_presentMark;
  }
}

bool NullableValueVectorBase::validate(std::string& out_error) const {
  if (!requireBytes(m_numRecords, 1, 0, out_error)) {
    out_error = "the null flags of " + out_error;
    return false;
  }
  return true;
}

bool NullableValueVectorBase::writeNullText(size_t in_index, char* out_buffer,
                                            size_t in_size) const {
  if (!isNull(in_index)) {
    return false;
  }
  copyBounded("NULL", out_buffer, in_size);
  return true;
}

}  // namespace Raziv
