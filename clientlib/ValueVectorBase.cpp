/*
 * Holds a bounded text copy and the answers a value vector gives where no value is null and no
 * check is needed, along with two size checks against its buffer. The exact check builds on the
 * at-least check, and both write out_error only when they fail.
 */
#include "raziv/ValueVectorBase.h"

#include <algorithm>
#include <limits>

namespace Raziv {

void copyBounded(const std::string& in_text, char* out_buffer, size_t in_size) {
  if (out_buffer == nullptr || in_size == 0) {
    return;
  }
  // Text that fills the buffer gets no terminating zero: "abc" into 2 bytes gives "ab", into 5
  // gives "abc" and two zeros.
  const size_t copied = std::min(in_text.size(), in_size);
  std::memcpy(out_buffer, in_text.data(), copied);
  std::memset(out_buffer + copied, 0, in_size - copied);
}

const SlicedByteBuf& ValueVectorBase::emptySlice() {
  static const SlicedByteBuf EMPTY(nullptr, 0, 0);
  return EMPTY;
}

bool ValueVectorBase::isNull(size_t /*in_index*/) const {
  return false;
}

void ValueVectorBase::markNulls(size_t /*in_first*/, size_t in_count, int64_t /*in_nullMark*/,
                                int64_t in_presentMark, int64_t* out_marks) const {
  // Marks are written from out_marks[0], whatever in_first is.
  std::fill_n(out_marks, in_count, in_presentMark);
}

const uint8_t* ValueVectorBase::getRaw(size_t /*in_index*/) const {
  // The index plays no part: each one gives the start of the slice.
  return m_pBuffer->getSliceStart();
}

bool ValueVectorBase::validate(std::string& /*out_error*/) const {
  return true;
}

bool ValueVectorBase::requireBytes(size_t in_count, size_t in_width, size_t in_extra,
                                   std::string& out_error) const {
  const size_t max = std::numeric_limits<size_t>::max();
  // Dividing instead of multiplying keeps the test itself from wrapping; a zero width skips the
  // division, leaving only in_extra to fit.
  const bool overflows = in_width != 0 && in_count > (max - in_extra) / in_width;
  const size_t length = bufferLength();
  // Three values of 8 bytes and 1 more need 25, so a 24-byte buffer fails.
  if (!overflows && in_count * in_width + in_extra <= length) {
    return true;
  }
  out_error = std::to_string(in_count) + " values of " + std::to_string(in_width) + " bytes" +
              (in_extra != 0 ? " and " + std::to_string(in_extra) + " more" : "") +
              " do not fit in a buffer of " + std::to_string(length) + " bytes";
  return false;
}

bool ValueVectorBase::requireExactBytes(size_t in_count, size_t in_width, size_t in_extra,
                                        std::string& out_error) const {
  if (!requireBytes(in_count, in_width, in_extra, out_error)) {
    return false;
  }
  // Cannot wrap, since requireBytes has passed; a mismatch below therefore means bytes left over.
  const size_t needed = in_count * in_width + in_extra;
  const size_t length = bufferLength();
  if (needed == length) {
    return true;
  }
  out_error = std::to_string(in_count) + " values of " + std::to_string(in_width) + " bytes" +
              (in_extra != 0 ? " and " + std::to_string(in_extra) + " more" : "") + " take " +
              std::to_string(needed) + " bytes, not the buffer's " + std::to_string(length);
  return false;
}

}  // namespace Raziv
