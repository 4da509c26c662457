#include "raziv/RecordBatch.h"

#include <functional>
#include <new>
#include <utility>

#include "UserBitShared.pb.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ValueVectorFactory.h"
#include "raziv/ValueVectorNull.h"

namespace Raziv {

namespace {

// The bytes from in_body to the end of the receive buffer; 0 when in_body lies outside it.
size_t bodyLengthInBuffer(const AllocatedBuffer* in_buffer, const uint8_t* in_body) {
  if (in_buffer == nullptr || in_buffer->m_pBuffer == nullptr || in_body == nullptr) {
    return 0;
  }
  const std::less_equal<const uint8_t*> notAfter;
  const uint8_t* begin = in_buffer->m_pBuffer;
  const uint8_t* end = begin + in_buffer->m_bufSize;
  if (!notAfter(begin, in_body) || !notAfter(in_body, end)) {
    return 0;
  }
  return static_cast<size_t>(end - in_body);
}

// Ends a vector made in place: its storage is not the heap's.
struct EndInPlace {
  void operator()(ValueVectorBase* in_vector) const noexcept { in_vector->~ValueVectorBase(); }
};

}  // namespace

FieldBatch::FieldBatch(const FieldMetadata& in_field, const uint8_t* in_body, size_t in_start,
                       size_t in_length)
    : m_fieldMetadata(in_field),
      m_pValueVector(nullptr),
      m_fieldData(in_body, in_start, in_length),
      m_pFieldData(in_length != 0 ? &m_fieldData : nullptr) {}

FieldBatch::~FieldBatch() {
  dropVector();
}

void FieldBatch::dropVector() noexcept {
  if (m_pValueVector != nullptr) {
    m_pValueVector->~ValueVectorBase();
    m_pValueVector = nullptr;
  }
}

int FieldBatch::load() {
  dropVector();
  m_pValueVector =
      ValueVectorFactory::placeValueVector(m_fieldMetadata, m_pFieldData, m_vectorStorage);
  return 0;
}

int FieldBatch::loadNull(size_t in_count) {
  static_assert(sizeof(ValueVectorNull) <= sizeof(ValueVectorStorage::m_bytes), "it fits");
  dropVector();
  m_pValueVector =
      ::new (static_cast<void*>(m_vectorStorage.m_bytes)) ValueVectorNull(m_pFieldData, in_count);
  return 0;
}

RecordBatch::RecordBatch(exec::shared::QueryData* in_queryData, AllocatedBuffer* in_buffer,
                         const uint8_t* in_body)
    : RecordBatch(in_queryData, in_buffer, in_body, bodyLengthInBuffer(in_buffer, in_body)) {}

RecordBatch::RecordBatch(exec::shared::QueryData* in_queryData, AllocatedBuffer* in_buffer,
                         const uint8_t* in_body, size_t in_bodyLength)
    : m_pQueryData(in_queryData),
      m_pRecordBatchDef(&in_queryData->def()),
      m_pAllocatedBuffer(in_buffer),
      m_pBody(in_body),
      m_bodyLength(in_body != nullptr ? in_bodyLength : 0),
      m_pFieldBlock(nullptr),
      m_numFields(static_cast<size_t>(in_queryData->def().field_size())),
      m_numRecords(in_queryData->row_count() > 0 ? static_cast<size_t>(in_queryData->row_count())
                                                 : 0),
      m_bHasSchemaChanged(false) {}

RecordBatch::~RecordBatch() {
  m_pBody = nullptr;
  for (FieldBatch* field : m_fields) {
    field->~FieldBatch();
  }
  m_fields.clear();
  ::operator delete(m_pFieldBlock);
  m_fieldDefs.clear();
  delete m_pQueryData;
  // Gives the bytes back to the read budget, which may let a blocked read go on.
  delete m_pAllocatedBuffer;
}

exec::shared::QueryData* RecordBatch::releaseHeader() {
  exec::shared::QueryData* header = m_pQueryData;
  m_pQueryData = nullptr;
  m_pRecordBatchDef = nullptr;
  return header;
}

void RecordBatch::noteError(size_t in_column, const std::string& in_problem) {
  // The first problem is the one reported.
  if (m_error.empty()) {
    m_error = "column " + std::to_string(in_column) + ": " + in_problem;
  }
}

int RecordBatch::build() {
  return build({});
}

int RecordBatch::build(const std::vector<std::shared_ptr<FieldMetadata>>& in_previous) {
  if (m_pQueryData->row_count() < 0) {
    m_error = "negative record count " + std::to_string(m_pQueryData->row_count());
  } else if (m_pRecordBatchDef->has_record_count() &&
             m_pRecordBatchDef->record_count() != m_pQueryData->row_count()) {
    m_error = "the batch says " + std::to_string(m_pRecordBatchDef->record_count()) +
              " records and its header " + std::to_string(m_pQueryData->row_count());
  }
  m_fields.reserve(m_numFields);
  m_fieldOwners.reserve(m_numFields);
  m_fieldDefs.reserve(m_numFields);
  if (m_numFields != 0 && m_pFieldBlock == nullptr) {
    m_pFieldBlock = static_cast<FieldBatch*>(::operator new(m_numFields * sizeof(FieldBatch)));
  }
  size_t offset = 0;
  for (size_t i = 0; i < m_numFields; ++i) {
    const exec::shared::SerializedField& serialized = m_pRecordBatchDef->field(static_cast<int>(i));
    std::shared_ptr<FieldMetadata> metadata;
    if (i < in_previous.size() && in_previous[i]->describes(serialized)) {
      metadata = in_previous[i];
    } else {
      metadata = std::make_shared<FieldMetadata>();
      metadata->set(serialized);
    }
    size_t length = metadata->getBufferLength();
    if (length > m_bodyLength - offset) {
      noteError(i, "a buffer of " + std::to_string(length) + " bytes at offset " +
                       std::to_string(offset) + " runs past the body of " +
                       std::to_string(m_bodyLength) + " bytes");
      length = m_bodyLength - offset;
    }
    // Every row is read from every column: a column with fewer values would have rows made
    // up for it, one with more would lose some. A column without bytes or values is no
    // exception: it would make up every row of the batch.
    const size_t values = metadata->getValueCount();
    if (values != m_numRecords) {
      noteError(i, std::to_string(values) + " values in a batch of " +
                       std::to_string(m_numRecords) + " records");
    }
    // Listed at once, so that the batch ends it whatever follows.
    FieldBatch* field = ::new (static_cast<void*>(m_pFieldBlock + m_fields.size()))
        FieldBatch(*metadata, m_pBody, offset, length);
    m_fields.push_back(field);
    m_fieldDefs.push_back(metadata.get());
    m_fieldOwners.push_back(std::move(metadata));
    const FieldMetadata& described = field->getFieldMetadata();
    std::string problem;
    if (length != 0) {
      field->load();
      if (!field->getVector()->validate(problem)) {
        noteError(i, problem);
      }
    } else {
      if (described.getValueCount() != 0) {
        // A column whose values need bytes cannot have any without them.
        const SlicedByteBuf empty(m_pBody, offset, 0);
        ValueVectorStorage room;
        const std::unique_ptr<ValueVectorBase, EndInPlace> probe(
            ValueVectorFactory::placeValueVector(described, &empty, room));
        if (!probe->validate(problem)) {
          noteError(i, problem);
        }
      }
      // Without bytes every value reads as null, rather than leaving readers a missing
      // vector.
      if (m_numRecords != 0) {
        field->loadNull(m_numRecords);
      }
    }
    offset += length;
  }
  return m_error.empty() ? 0 : BUILD_MALFORMED;
}

}  // namespace Raziv
