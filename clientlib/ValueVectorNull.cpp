/*
 * Stands in for columns that have no values to show: sizes are 0 and the text is empty.
 * ValueVectorNull also reports each record as null, filling the requested run of marks with the
 * null mark.
 */
#include "raziv/ValueVectorNull.h"

#include <algorithm>

namespace Raziv {

namespace {

// A null or zero-sized buffer is left alone, as it has no room even for the terminator.
void writeEmptyText(char* out_buffer, size_t in_size) {
  if (out_buffer != nullptr && in_size != 0) {
    out_buffer[0] = '\0';
  }
}

}  // namespace

bool ValueVectorNull::isNull(size_t /*in_index*/) const {
  return true;
}

void ValueVectorNull::markNulls(size_t /*in_first*/, size_t in_count, int64_t in_nullMark,
                                int64_t /*in_presentMark*/, int64_t* out_marks) const {
  std::fill_n(out_marks, in_count, in_nullMark);
}

void ValueVectorNull::getValueAt(size_t /*in_index*/, char* out_buffer, size_t in_size) const {
  writeEmptyText(out_buffer, in_size);
}

uint32_t ValueVectorNull::getSize(size_t /*in_index*/) const {
  return 0;
}

void ValueVectorUnimplemented::getValueAt(size_t /*in_index*/, char* out_buffer,
                                          size_t in_size) const {
  writeEmptyText(out_buffer, in_size);
}

uint32_t ValueVectorUnimplemented::getSize(size_t /*in_index*/) const {
  return 0;
}

}  // namespace Raziv
