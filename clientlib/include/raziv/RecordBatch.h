// One received query-data message in usable form: the decoded header, the receive buffer that
// holds the raw body, and per column its description and its value vector over its slice.
#ifndef RAZIV_RECORDBATCH_H
#define RAZIV_RECORDBATCH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raziv/FieldMetadata.h"
#include "raziv/ValueVectorBase.h"
#include "raziv/ValueVectorFactory.h"

namespace exec {
namespace shared {
class QueryData;
class RecordBatchDef;
}  // namespace shared
}  // namespace exec

namespace Raziv {

class AllocatedBuffer;

/// One column of a batch: its description (owned by the batch), its slice of the body and its
/// vector, both held here, so that a column costs no allocation of its own.
class FieldBatch {
 public:
  /// Makes a slice of in_length bytes from in_start of the body, none when in_length is 0.
  FieldBatch(const FieldMetadata& in_field, const uint8_t* in_body, size_t in_start,
             size_t in_length);
  ~FieldBatch();
  FieldBatch(const FieldBatch&) = delete;
  FieldBatch& operator=(const FieldBatch&) = delete;

  /// Gives the column the vector its type and mode call for. Returns 0.
  int load();

  /// Gives the column an all-null vector of in_count values. Returns 0.
  int loadNull(size_t in_count);

  /// The column's vector; null for a column of a batch without records that has no bytes.
  ValueVectorBase* getVector() const { return m_pValueVector; }
  const FieldMetadata& getFieldMetadata() const { return m_fieldMetadata; }
  const SlicedByteBuf* getFieldData() const { return m_pFieldData; }

 private:
  const FieldMetadata& m_fieldMetadata;
  ValueVectorBase* m_pValueVector;
  const SlicedByteBuf m_fieldData;
  // m_fieldData, or null for a column without bytes.
  const SlicedByteBuf* m_pFieldData;
  // Where m_pValueVector lives while there is one.
  ValueVectorStorage m_vectorStorage;

  void dropVector() noexcept;
};

class RecordBatch {
 public:
  /// build's result for a batch whose description does not match its bytes.
  static constexpr int BUILD_MALFORMED = 1;

  /// Takes ownership of the header and the receive buffer. The body runs from in_body to the
  /// end of the receive buffer.
  RecordBatch(exec::shared::QueryData* in_queryData, AllocatedBuffer* in_buffer,
              const uint8_t* in_body);

  /// As above, with the body's length known (the raw part of the frame).
  RecordBatch(exec::shared::QueryData* in_queryData, AllocatedBuffer* in_buffer,
              const uint8_t* in_body, size_t in_bodyLength);

  ~RecordBatch();
  RecordBatch(const RecordBatch&) = delete;
  RecordBatch& operator=(const RecordBatch&) = delete;

  /// Makes every column, in the order of the header's fields, each over the body bytes that
  /// follow the previous column. Returns 0, or BUILD_MALFORMED when the counts and the bytes
  /// disagree (getError tells where): a negative record count or two different ones, a column
  /// whose value count is not the record count (a column without bytes may have no values:
  /// it reads as all null), buffers that run past the body, a buffer longer or shorter than
  /// its values take, or offsets that do not start at 0, decrease or do not end the data. A
  /// malformed batch still has one column per field, and its vectors never read outside their
  /// slices; it should not be delivered.
  int build();

  /// The same, with the descriptions of the previous batch of the query: a column whose field
  /// is the same as the one in its place there shares that description rather than making it
  /// again (descriptions never change once made).
  int build(const std::vector<std::shared_ptr<FieldMetadata>>& in_previous);

  /// Gives the header back, the caller's from then on: a built batch needs nothing more of it.
  /// getQueryData is null afterwards.
  exec::shared::QueryData* releaseHeader();

  /// What made build fail; empty for a well-formed batch.
  const std::string& getError() const { return m_error; }

  /// The number of fields of the header.
  size_t getNumFields() const { return m_numFields; }
  size_t getNumRecords() const { return m_numRecords; }
  size_t getBodyLength() const { return m_bodyLength; }

  void schemaChanged(bool in_changed) { m_bHasSchemaChanged = in_changed; }
  bool hasSchemaChanged() const { return m_bHasSchemaChanged; }

  const std::vector<FieldBatch*>& getFields() const { return m_fields; }

  /// The columns' descriptions, owned by the batch: not to be used after it is freed. The
  /// pointer shares nothing (the batch is its owner), so that it costs neither an allocation
  /// nor a count.
  std::shared_ptr<const std::vector<FieldMetadata*>> getColumnDefs() const {
    return std::shared_ptr<const std::vector<FieldMetadata*>>(std::shared_ptr<void>(),
                                                              &m_fieldDefs);
  }

  /// The columns' descriptions as shared with other batches of the query, in field order.
  const std::vector<std::shared_ptr<FieldMetadata>>& getSharedColumnDefs() const {
    return m_fieldOwners;
  }

  const exec::shared::QueryData* getQueryData() const { return m_pQueryData; }

 private:
  void noteError(size_t in_column, const std::string& in_problem);

  exec::shared::QueryData* m_pQueryData;
  const exec::shared::RecordBatchDef* m_pRecordBatchDef;
  AllocatedBuffer* m_pAllocatedBuffer;
  const uint8_t* m_pBody;
  size_t m_bodyLength;
  std::vector<FieldMetadata*> m_fieldDefs;
  // Owns what m_fieldDefs lists; a description may be shared with other batches.
  std::vector<std::shared_ptr<FieldMetadata>> m_fieldOwners;
  // Into m_pFieldBlock, which holds every column of the batch in one allocation.
  std::vector<FieldBatch*> m_fields;
  FieldBatch* m_pFieldBlock;
  size_t m_numFields;
  size_t m_numRecords;
  bool m_bHasSchemaChanged;
  std::string m_error;
};

}  // namespace Raziv

#endif  // RAZIV_RECORDBATCH_H
