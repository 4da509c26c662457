/*
 * Builds record batches in memory and checks how they are divided into columns, which vector class
 * a column gets, and which descriptions are rejected. A test lists its columns, makeBatch turns
 * them into a header and one continuous body, and build must then run before the fields and
 * vectors are looked at. Each column's declared buffer length decides where the next one starts,
 * so one wrong length affects the columns behind it. The factory test bypasses batches and asks
 * for vectors straight from a field description. The last test compares a shared memory counter
 * before and after a batch's life.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "User.pb.h"
#include "UserBitShared.pb.h"
#include "VectorFixture.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/NullableValueVectorFixed.h"
#include "raziv/NullableValueVectorTyped.h"
#include "raziv/RecordBatch.h"
#include "raziv/ValueVectorDecimal.h"
#include "raziv/ValueVectorFactory.h"
#include "raziv/ValueVectorFixed.h"
#include "raziv/ValueVectorNull.h"
#include "raziv/ValueVectorTyped.h"
#include "raziv/ValueVectorVarWidth.h"

namespace {

using namespace Raziv;
using VectorTest::Bytes;
using VectorTest::textOf;

// The buffer length of a column whose length is its bytes' size.
const int32_t BYTES_SIZE = -2147483647 - 1;

// One column as a test describes it: what the header will claim and the bytes that really go into
// the body. The two are kept apart so that a test can make them disagree.
struct Column {
  common::MinorType type;
  common::DataMode mode;
  // Copied into the header unchecked, so it may be negative or differ from the number of values in
  // bytes.
  int32_t valueCount;
  Bytes bytes;
  // Stays last so that a braced column can leave it out and get its true size. Any other number is
  // sent as it stands: 100 for a column of 8 bytes, or -8.
  int32_t bufferLength = BYTES_SIZE;
};

// A batch as the read loop makes it: the header, and the body in a budgeted receive buffer of
// exactly the columns' bytes.
// The record count of the batch's own description, when it is not the header's.
const int32_t SAME_COUNT = BYTES_SIZE;

// Returns the batch before build has run, so the caller can check build's result itself. Columns
// are laid end to end in list order with no gaps, which is the layout the declared lengths
// describe.
std::unique_ptr<RecordBatch> makeBatch(int32_t in_rows, const std::vector<Column>& in_columns,
                                       int32_t in_defRecords = SAME_COUNT) {
  // Header and buffer are handed to the batch as raw pointers and are not deleted here;
  // FreeingReturnsTheReceiveBuffer shows the buffer going away with the batch.
  auto* header = new exec::shared::QueryData();
  header->set_row_count(in_rows);
  // The row count is sent twice, in the header and in its description. They are equal unless a
  // test passes in_defRecords to make them differ.
  header->mutable_def()->set_record_count(in_defRecords != SAME_COUNT ? in_defRecords : in_rows);
  Bytes body;
  int index = 0;
  for (const Column& column : in_columns) {
    exec::shared::SerializedField* field = header->mutable_def()->add_field();
    field->mutable_major_type()->set_minor_type(column.type);
    field->mutable_major_type()->set_mode(column.mode);
    // Names count up from c0 in column order, so the third column is "c2".
    field->mutable_name_part()->set_name("c" + std::to_string(index++));
    field->set_value_count(column.valueCount);
    // The real size is filled in just for the marker value, so wrong lengths, negative ones
    // included, reach the header unchanged.
    field->set_buffer_length(column.bufferLength != BYTES_SIZE
                                 ? column.bufferLength
                                 : static_cast<int32_t>(column.bytes.size()));
    // The real bytes are appended whatever length was declared. With a declared 100 for 8 bytes,
    // the body still grows by 8.
    body.append(column.bytes);
  }
  auto* buffer = new AllocatedBuffer(body.size());
  // An empty body may have no storage behind data(), and memcpy must not be given a null pointer
  // even for a length of 0.
  if (body.size() != 0) {
    std::memcpy(buffer->m_pBuffer, body.data(), body.size());
  }
  return std::unique_ptr<RecordBatch>(new RecordBatch(header, buffer, buffer->m_pBuffer));
}

// Besides column values this also writes the 32-bit offsets in front of variable-width data:
// ints({0, 3, 1}).text("abc") is an offset list followed by three data bytes.
Bytes ints(std::initializer_list<int> in_values) {
  Bytes bytes;
  for (int v : in_values) bytes.put<int>(v);
  return bytes;
}

// Every cell of the factory: the class a column of each minor type and mode gets.
TEST(ValueVectorFactory, ClassOfEveryMinorTypeAndMode) {
  // The exact classes expected for one minor type. std::type_index is used because a
  // std::type_info can be neither copied nor stored in a struct by value.
  struct Cell {
    common::MinorType type;
    std::type_index required;
    std::type_index optional;
  };
  typedef ValueVectorUnimplemented Unimplemented;
  // The plain numbers pair ValueVectorFixed with NullableValueVectorFixed of the same element
  // type. In the other rows the optional class is NullableValueVectorTyped with the required class
  // as its second argument. A type that gains a decoder needs a row here and must leave the list
  // of types without one further down.
  const Cell cells[] = {
      {common::TINYINT, typeid(ValueVectorFixed<signed char>),
       typeid(NullableValueVectorFixed<signed char>)},
      {common::SMALLINT, typeid(ValueVectorFixed<short>), typeid(NullableValueVectorFixed<short>)},
      {common::INT, typeid(ValueVectorFixed<int>), typeid(NullableValueVectorFixed<int>)},
      {common::BIGINT, typeid(ValueVectorFixed<long long>),
       typeid(NullableValueVectorFixed<long long>)},
      {common::UINT1, typeid(ValueVectorFixed<unsigned char>),
       typeid(NullableValueVectorFixed<unsigned char>)},
      {common::UINT2, typeid(ValueVectorFixed<unsigned short>),
       typeid(NullableValueVectorFixed<unsigned short>)},
      {common::UINT4, typeid(ValueVectorFixed<unsigned int>),
       typeid(NullableValueVectorFixed<unsigned int>)},
      {common::UINT8, typeid(ValueVectorFixed<unsigned long long>),
       typeid(NullableValueVectorFixed<unsigned long long>)},
      {common::FLOAT4, typeid(ValueVectorFixed<float>), typeid(NullableValueVectorFixed<float>)},
      {common::FLOAT8, typeid(ValueVectorFixed<double>), typeid(NullableValueVectorFixed<double>)},
      {common::DECIMAL9, typeid(ValueVectorDecimalTrivial<int>),
       typeid(NullableValueVectorTyped<int, ValueVectorDecimalTrivial<int>>)},
      {common::DECIMAL18, typeid(ValueVectorDecimalTrivial<long long>),
       typeid(NullableValueVectorTyped<long long, ValueVectorDecimalTrivial<long long>>)},
      {common::DECIMAL28SPARSE, typeid(ValueVectorDecimal<5, 20, true, 28>),
       typeid(NullableValueVectorTyped<DecimalValue, ValueVectorDecimal<5, 20, true, 28>>)},
      {common::DECIMAL38SPARSE, typeid(ValueVectorDecimal<6, 24, true, 38>),
       typeid(NullableValueVectorTyped<DecimalValue, ValueVectorDecimal<6, 24, true, 38>>)},
      {common::DECIMAL28DENSE, typeid(ValueVectorDecimal<3, 12, false, 28>),
       typeid(NullableValueVectorTyped<DecimalValue, ValueVectorDecimal<3, 12, false, 28>>)},
      {common::DECIMAL38DENSE, typeid(ValueVectorDecimal<4, 16, false, 38>),
       typeid(NullableValueVectorTyped<DecimalValue, ValueVectorDecimal<4, 16, false, 38>>)},
      {common::VARDECIMAL, typeid(ValueVectorVarDecimal),
       typeid(NullableValueVectorTyped<DecimalValue, ValueVectorVarDecimal>)},
      {common::DATE, typeid(ValueVectorTyped<DateHolder, long long>),
       typeid(NullableValueVectorTyped<DateHolder, ValueVectorTyped<DateHolder, long long>>)},
      {common::TIME, typeid(ValueVectorTyped<TimeHolder, unsigned int>),
       typeid(NullableValueVectorTyped<TimeHolder, ValueVectorTyped<TimeHolder, unsigned int>>)},
      {common::TIMESTAMP, typeid(ValueVectorTyped<DateTimeHolder, long long>),
       typeid(
           NullableValueVectorTyped<DateTimeHolder, ValueVectorTyped<DateTimeHolder, long long>>)},
      {common::TIMESTAMPTZ, typeid(ValueVectorTypedComposite<DateTimeTZHolder>),
       typeid(NullableValueVectorTyped<DateTimeTZHolder,
                                       ValueVectorTypedComposite<DateTimeTZHolder>>)},
      {common::INTERVAL, typeid(ValueVectorTypedComposite<IntervalHolder>),
       typeid(NullableValueVectorTyped<IntervalHolder, ValueVectorTypedComposite<IntervalHolder>>)},
      {common::INTERVALYEAR, typeid(ValueVectorTypedComposite<IntervalYearHolder>),
       typeid(NullableValueVectorTyped<IntervalYearHolder,
                                       ValueVectorTypedComposite<IntervalYearHolder>>)},
      {common::INTERVALDAY, typeid(ValueVectorTypedComposite<IntervalDayHolder>),
       typeid(NullableValueVectorTyped<IntervalDayHolder,
                                       ValueVectorTypedComposite<IntervalDayHolder>>)},
      {common::BIT, typeid(ValueVectorBit),
       typeid(NullableValueVectorTyped<unsigned char, ValueVectorBit>)},
      {common::VARCHAR, typeid(ValueVectorVarChar),
       typeid(NullableValueVectorTyped<VarWidthHolder, ValueVectorVarChar>)},
      {common::VARBINARY, typeid(ValueVectorVarBinary),
       typeid(NullableValueVectorTyped<VarWidthHolder, ValueVectorVarBinary>)},
  };
  // The same 32 zero bytes serve each type, since this test looks at the class chosen and not at
  // values.
  const Bytes bytes = ints({0, 0, 0, 0, 0, 0, 0, 0});
  const SlicedByteBuf slice = bytes.slice();
  // Goes the way of a real column, from a serialized field through FieldMetadata to the factory,
  // and reports the class that comes out.
  auto classOf = [&](common::MinorType type, common::DataMode mode) {
    exec::shared::SerializedField field;
    field.mutable_major_type()->set_minor_type(type);
    field.mutable_major_type()->set_mode(mode);
    field.set_value_count(1);
    FieldMetadata metadata;
    metadata.set(field);
    std::unique_ptr<ValueVectorBase> vector(
        ValueVectorFactory::allocateValueVector(metadata, &slice));
    // Dereferencing the pointer makes typeid give the class of the object itself rather than
    // ValueVectorBase. The vector is destroyed on return, but type information lives as long as
    // the program, so the index stays valid.
    return std::type_index(typeid(*vector));
  };
  for (const Cell& cell : cells) {
    SCOPED_TRACE(common::MinorType_Name(cell.type));
    EXPECT_EQ(classOf(cell.type, common::DM_REQUIRED), cell.required);
    EXPECT_EQ(classOf(cell.type, common::DM_OPTIONAL), cell.optional);
    // Repeated columns have no decoder, whatever their minor type.
    EXPECT_EQ(classOf(cell.type, common::DM_REPEATED), std::type_index(typeid(Unimplemented)));
  }
  // DM_UNKNOWN is a minor type here despite its prefix: the elements of this list must share one
  // enum type. Given a slice it gets the unimplemented class; a batch column of this type without
  // bytes gets ValueVectorNull instead, as the next test shows.
  for (common::MinorType type :
       {common::LATE, common::MAP, common::MONEY, common::TIMETZ, common::FIXEDCHAR,
        common::FIXED16CHAR, common::FIXEDBINARY, common::VAR16CHAR, common::DM_UNKNOWN,
        common::LIST, common::GENERIC_OBJECT, common::UNION, common::DICT}) {
    SCOPED_TRACE(common::MinorType_Name(type));
    EXPECT_EQ(classOf(type, common::DM_REQUIRED), std::type_index(typeid(Unimplemented)));
    EXPECT_EQ(classOf(type, common::DM_OPTIONAL), std::type_index(typeid(Unimplemented)));
  }
  // A description made from a prepared statement (mode -1) gets no decoder either.
  exec::user::ResultColumnMetadata prepared;
  FieldMetadata metadata;
  metadata.set(prepared);
  std::unique_ptr<ValueVectorBase> vector(
      ValueVectorFactory::allocateValueVector(metadata, &slice));
  EXPECT_EQ(std::type_index(typeid(*vector)), std::type_index(typeid(Unimplemented)));
}

TEST(RecordBatch, ColumnsFollowEachOtherInTheBody) {
  Bytes doubles;
  doubles.put<double>(0.5).put<double>(-2).put<double>(1e10);
  // Brings the doubles to ten values, because the columns of a batch must have as many values as
  // there are records.
  for (int i = 3; i < 10; ++i) doubles.put<double>(i);
  std::vector<Column> columns = {
      {common::INT, common::DM_REQUIRED, 10, ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {common::DM_UNKNOWN, common::DM_OPTIONAL, 10, Bytes()},
      {common::FLOAT8, common::DM_REQUIRED, 10, doubles}};
  std::unique_ptr<RecordBatch> batch = makeBatch(10, columns);
  // An assertion, since the checks below index into the field list and would be meaningless after
  // a failed build.
  ASSERT_EQ(batch->build(), 0) << batch->getError();
  EXPECT_EQ(batch->getNumFields(), 3u);
  EXPECT_EQ(batch->getNumRecords(), 10u);
  EXPECT_FALSE(batch->hasSchemaChanged());
  const std::vector<FieldBatch*>& fields = batch->getFields();
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0]->getFieldData()->getStart(), 0u);
  // A column without bytes has no slice at all, so code that asks for field data must expect null.
  EXPECT_EQ(fields[1]->getFieldData(), nullptr);
  // Ten ints of 4 bytes plus nothing for the middle column put the doubles at byte 40.
  EXPECT_EQ(fields[2]->getFieldData()->getStart(), 40u);
  EXPECT_EQ(textOf(*fields[0]->getVector(), 9), "9");
  EXPECT_EQ(textOf(*fields[2]->getVector(), 2), "1e+10");
  // An untyped null column has no bytes, and reads as all null.
  const ValueVectorBase* nulls = fields[1]->getVector();
  ASSERT_NE(nulls, nullptr);
  EXPECT_EQ(typeid(*nulls), typeid(ValueVectorNull));
  EXPECT_EQ(nulls->getNumRecords(), 10u);
  EXPECT_TRUE(nulls->isNull(9));

  auto defs = batch->getColumnDefs();
  ASSERT_EQ(defs->size(), 3u);
  EXPECT_EQ((*defs)[2]->getName(), "c2");
  // Compares addresses, not contents: the definitions point at the metadata inside the fields, so
  // they are of no use once the batch is gone.
  EXPECT_EQ(&fields[2]->getFieldMetadata(), (*defs)[2]);
  // build leaves this flag off; it is up to the caller to set it.
  batch->schemaChanged(true);
  EXPECT_TRUE(batch->hasSchemaChanged());
}

TEST(RecordBatch, EmptyBatches) {
  std::unique_ptr<RecordBatch> none = makeBatch(0, {});
  EXPECT_EQ(none->build(), 0);
  EXPECT_EQ(none->getNumFields(), 0u);
  EXPECT_TRUE(none->getFields().empty());

  // With no records, a typed column may have neither values nor bytes. The same empty columns
  // under a positive record count are malformed, as a case further down checks.
  std::unique_ptr<RecordBatch> noRows =
      makeBatch(0, {{common::INT, common::DM_REQUIRED, 0, Bytes()},
                    {common::VARCHAR, common::DM_OPTIONAL, 0, Bytes()}});
  EXPECT_EQ(noRows->build(), 0);
  ASSERT_EQ(noRows->getFields().size(), 2u);
  // No vector is made for a typed column without bytes, so callers have to test for null before
  // reading.
  EXPECT_EQ(noRows->getFields()[0]->getVector(), nullptr);
  EXPECT_EQ(noRows->getFields()[1]->getVector(), nullptr);
}

TEST(RecordBatch, ColumnsThatNeedNoBytes) {
  // An untyped null column carries a value count but no bytes, and is well formed.
  std::unique_ptr<RecordBatch> batch =
      makeBatch(4, {{common::DM_UNKNOWN, common::DM_OPTIONAL, 4, Bytes()}});
  EXPECT_EQ(batch->build(), 0) << batch->getError();
  // The vector exists here although the column has no bytes, in contrast to the typed columns of
  // an empty batch.
  EXPECT_TRUE(batch->getFields()[0]->getVector()->isNull(3));
}

// What the wire says is checked before any value is read; a malformed batch is reported and
// still never makes a reader leave the body.
TEST(RecordBatch, MalformedBatchesAreReported) {
  // Three flag bytes for a column that claims five nullable ints, so the buffer ends before the
  // flags do.
  Bytes nullableShort;
  nullableShort.bytes({1, 1, 1});
  // One batch description per entry, with a single contradiction in mind. Sizes must match
  // exactly: 3 ints need 12 bytes, so 8 are too few, and 2 ints with 12 bytes are too many. Three
  // bits need one byte, so two fail. Offsets must start at 0, never fall, and end at the data's
  // length: 1, 2, 3 over "abc" ends correctly but skips a byte, 0, 1, 2 leaves one over, and 0, 1,
  // 9 points beyond "ab".
  struct Case {
    const char* name;
    // The header's record count. It must equal the value count of each column, so for five values
    // both 6 and 2 are wrong, and so is 0 when a column has one value.
    int32_t rows;
    // In the first entry the body has 16 bytes and the second column starts at 8, so its declared
    // 100 bytes cannot fit.
    std::vector<Column> columns;
    // Used by the one entry where the header says 3 records and its description 7.
    int32_t defRecords = SAME_COUNT;
  } cases[] = {
      {"buffer lengths past the body",
       2,
       {{common::INT, common::DM_REQUIRED, 2, ints({1, 2})},
        {common::INT, common::DM_REQUIRED, 2, ints({3, 4}), 100}}},
      {"negative buffer length", 2, {{common::INT, common::DM_REQUIRED, 2, ints({1, 2}), -8}}},
      {"value count past the buffer", 3, {{common::INT, common::DM_REQUIRED, 3, ints({1, 2})}}},
      {"decreasing offsets",
       2,
       {{common::VARCHAR, common::DM_REQUIRED, 2, ints({0, 3, 1}).text("abc")}}},
      {"offsets past the data",
       2,
       {{common::VARBINARY, common::DM_OPTIONAL, 2,
         Bytes().bytes({1, 1}).append(ints({0, 1, 9})).text("ab")}}},
      {"flags past the buffer", 5, {{common::INT, common::DM_OPTIONAL, 5, nullableShort}}},
      {"values without bytes", 5, {{common::BIGINT, common::DM_REQUIRED, 5, Bytes()}}},
      {"negative value count", 2, {{common::INT, common::DM_REQUIRED, -1, ints({1, 2})}}},
      {"negative record count", -3, {{common::INT, common::DM_REQUIRED, 1, ints({1})}}},
      // Counts that disagree with the values: every row is read from every column.
      {"record count far above the values",
       2147483647,
       {{common::INT, common::DM_REQUIRED, 5, ints({1, 2, 3, 4, 5})}}},
      {"record count one above the values",
       6,
       {{common::INT, common::DM_REQUIRED, 5, ints({1, 2, 3, 4, 5})}}},
      {"record count below the values",
       2,
       {{common::INT, common::DM_REQUIRED, 5, ints({1, 2, 3, 4, 5})}}},
      {"values in a batch without records",
       0,
       {{common::VARCHAR, common::DM_REQUIRED, 1, Bytes().varWidth({"a"})}}},
      {"value counts that differ between columns",
       3,
       {{common::INT, common::DM_REQUIRED, 3, ints({1, 2, 3})},
        {common::VARCHAR, common::DM_OPTIONAL, 2, Bytes().bytes({1, 1}).varWidth({"a", "b"})}}},
      {"column without bytes claiming other values",
       5,
       {{common::DM_UNKNOWN, common::DM_OPTIONAL, 3, Bytes()}}},
      // Neither values nor bytes is no licence: the rows would all be made up.
      {"columns with neither values nor bytes",
       2000000000,
       {{common::INT, common::DM_REQUIRED, 0, Bytes()},
        {common::VARCHAR, common::DM_OPTIONAL, 0, Bytes()}}},
      {"a column with neither values nor bytes beside a full one",
       5,
       {{common::INT, common::DM_REQUIRED, 5, ints({1, 2, 3, 4, 5})},
        {common::INT, common::DM_OPTIONAL, 0, Bytes()}}},
      {"the description's record count differs",
       3,
       {{common::INT, common::DM_REQUIRED, 3, ints({1, 2, 3})}},
       7},
      // Buffers longer than their values: bytes the counts do not account for.
      {"fixed-width buffer too long", 2, {{common::INT, common::DM_REQUIRED, 2, ints({1, 2, 3})}}},
      {"nullable buffer too long",
       2,
       {{common::INT, common::DM_OPTIONAL, 2, Bytes().bytes({1, 1}).append(ints({1, 2, 3}))}}},
      {"bits too long", 3, {{common::BIT, common::DM_REQUIRED, 3, Bytes().bytes({5, 0})}}},
      {"offsets that do not start at 0",
       2,
       {{common::VARCHAR, common::DM_REQUIRED, 2, ints({1, 2, 3}).text("abc")}}},
      {"offsets that end before the data",
       2,
       {{common::VARCHAR, common::DM_REQUIRED, 2, ints({0, 1, 2}).text("abc")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<RecordBatch> batch = makeBatch(c.rows, c.columns, c.defRecords);
    EXPECT_EQ(batch->build(), RecordBatch::BUILD_MALFORMED);
    EXPECT_FALSE(batch->getError().empty());
    // Even a rejected batch has one field per column, so the list can be walked after a failure.
    ASSERT_EQ(batch->getFields().size(), c.columns.size());
    for (const FieldBatch* field : batch->getFields()) {
      const ValueVectorBase* vector = field->getVector();
      // Columns that got no vector have nothing to read.
      if (vector == nullptr) continue;
      // Eight rows are more than the five values the largest column here claims, so the reads also
      // go past the end of each column.
      for (size_t row = 0; row < 8; ++row) {
        // The three calls are made for the reads they perform; what they return for a malformed
        // column is not checked.
        textOf(*vector, row);
        vector->isNull(row);
        vector->getSize(row);
      }
    }
  }
}

TEST(RecordBatch, BodyLengthCanBeGivenExplicitly) {
  auto* header = new exec::shared::QueryData();
  header->set_row_count(2);
  exec::shared::SerializedField* field = header->mutable_def()->add_field();
  field->mutable_major_type()->set_minor_type(common::INT);
  field->mutable_major_type()->set_mode(common::DM_REQUIRED);
  field->set_value_count(2);
  field->set_buffer_length(8);
  auto* buffer = new AllocatedBuffer(16);
  // The body starts 4 bytes into the buffer and is said to be 6 long, while the column claims 8.
  // The 16-byte buffer could supply those 8, so the given body length, not the buffer's size, has
  // to be the limit.
  RecordBatch batch(header, buffer, buffer->m_pBuffer + 4, 6);
  EXPECT_EQ(batch.getBodyLength(), 6u);
  EXPECT_EQ(batch.build(), RecordBatch::BUILD_MALFORMED);
  // The field is cut to the 6 bytes that exist rather than keeping the declared 8.
  EXPECT_EQ(batch.getFields()[0]->getFieldData()->getLength(), 6u);
}

TEST(RecordBatch, FreeingReturnsTheReceiveBuffer) {
  // The counter is shared by all receive buffers and guarded by this mutex, so it is read under
  // the lock. The lock is released on return, before the batch is made or freed.
  auto held = [] {
    std::lock_guard<std::mutex> lock(AllocatedBuffer::s_memCVMutex);
    return AllocatedBuffer::s_allocatedMem;
  };
  // Later checks are relative to this figure, as buffers from elsewhere may already be counted.
  const size_t before = held();
  std::unique_ptr<RecordBatch> batch =
      makeBatch(3, {{common::INT, common::DM_REQUIRED, 3, ints({1, 2, 3})}});
  ASSERT_EQ(batch->build(), 0);
  // Three ints are 12 bytes; the count grows by the requested size with nothing added.
  EXPECT_EQ(held(), before + 12);
  // Destroying the batch must free the buffer it was given, which takes the 12 bytes off the
  // counter again.
  batch.reset();
  EXPECT_EQ(held(), before);
}

}  // namespace
