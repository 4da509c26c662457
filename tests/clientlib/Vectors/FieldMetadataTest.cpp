/*
 * Checks how FieldMetadata describes a column from either of two protobuf messages. From a
 * SerializedField it derives the SQL type name, sizes, signedness and sortability out of the minor
 * type, mode and precision, which a table of cases pins down. From a ResultColumnMetadata it
 * copies most attributes, but works out the column size from the type name. Each test fills a
 * message, passes it to set and reads the getters; the last one calls set repeatedly on one
 * object, so a later message must replace what an earlier one left.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "User.pb.h"
#include "UserBitShared.pb.h"
#include "raziv/FieldMetadata.h"

namespace {

using Raziv::FieldMetadata;

// Marks a case whose message leaves the precision unset. That differs from a given precision:
// VARCHAR displays 65535 characters without one and 50 with a precision of 50.
const int NO_PRECISION = std::numeric_limits<int>::min();

// Fills in just what the derived attributes depend on, plus a name. Scale, value count and buffer
// length stay unset, so a test that reads them must set them itself.
exec::shared::SerializedField field(common::MinorType in_type, common::DataMode in_mode,
                                    int in_precision = NO_PRECISION) {
  exec::shared::SerializedField field;
  field.mutable_major_type()->set_minor_type(in_type);
  field.mutable_major_type()->set_mode(in_mode);
  // The setter is skipped rather than given the marker, so the message carries no precision, and
  // getPrecision is then expected to return 0.
  if (in_precision != NO_PRECISION) {
    field.mutable_major_type()->set_precision(in_precision);
  }
  field.mutable_name_part()->set_name("c");
  return field;
}

// The repeated mode outranks the type: INT, MAP and BIT all become ARRAY with sizes of 0 and no
// sign, although a plain INT is signed. A LIST is an ARRAY even when its mode is optional.
TEST(FieldMetadata, DerivedAttributesOfRecordBatchColumns) {
  struct Case {
    common::MinorType type;
    common::DataMode mode;
    // Counts fraction digits for times, total digits for decimals and the length for character and
    // binary types. A missing precision is not the smallest case: INTERVALDAY displays 22
    // characters without one but 15 at precision 3.
    int precision;
    const char* sqlType;
    // Times add the point and the fraction digits when a precision is given, so TIME is 8, or 8 +
    // 1 + 3 = 12 at precision 3, and TIMESTAMP grows from 19 to 26 at precision 6. Decimals add 2
    // to the precision, so 38 gives 40. Binary types take two characters per byte, so 10 gives 20
    // and the default length of 65535 gives 131070.
    int displaySize;
    // Leaves out what is only needed for display: INT has 10 against 11 with its sign, a decimal
    // has its bare precision and a binary type its length in bytes. It is 0 for times with a zone,
    // and for VARCHAR and VARBINARY without a precision.
    int columnSize;
    // An unsigned integer shares its SQL name and column size with the signed one of the same
    // width. It differs here and in a display size that is one smaller, as with UINT4 at 10 and
    // INT at 11.
    bool isSigned;
    // False in these cases just for maps, repeated or not, and for lists; a repeated INT or BIT
    // stays sortable.
    bool sortable;
  } cases[] = {
      {common::INT, common::DM_REPEATED, NO_PRECISION, "ARRAY", 0, 0, false, true},
      {common::MAP, common::DM_REPEATED, NO_PRECISION, "ARRAY", 0, 0, false, false},
      {common::LIST, common::DM_OPTIONAL, NO_PRECISION, "ARRAY", 0, 0, false, false},
      {common::VARCHAR, common::DM_OPTIONAL, NO_PRECISION, "CHARACTER VARYING", 65535, 0, false,
       true},
      {common::VARCHAR, common::DM_REQUIRED, 50, "CHARACTER VARYING", 50, 50, false, true},
      {common::VARBINARY, common::DM_REQUIRED, 10, "BINARY VARYING", 20, 10, false, true},
      {common::TIME, common::DM_REQUIRED, 3, "TIME", 12, 12, false, true},
      {common::TIME, common::DM_REQUIRED, NO_PRECISION, "TIME", 8, 8, false, true},
      {common::TIMESTAMP, common::DM_REQUIRED, NO_PRECISION, "TIMESTAMP", 19, 19, false, true},
      {common::TIMESTAMPTZ, common::DM_REQUIRED, NO_PRECISION, "TIMESTAMP WITH TIME ZONE", 25, 0,
       false, true},
      {common::TIMESTAMPTZ, common::DM_REQUIRED, 3, "TIMESTAMP WITH TIME ZONE", 29, 0, false, true},
      {common::DECIMAL38SPARSE, common::DM_REQUIRED, 38, "DECIMAL", 40, 38, true, true},
      {common::DECIMAL28SPARSE, common::DM_OPTIONAL, 20, "DECIMAL", 22, 20, true, true},
      {common::MONEY, common::DM_REQUIRED, 10, "DECIMAL", 12, 10, true, true},
      {common::UINT4, common::DM_REQUIRED, NO_PRECISION, "INTEGER", 10, 10, false, true},
      {common::UINT1, common::DM_REQUIRED, NO_PRECISION, "TINYINT", 3, 3, false, true},
      {common::TINYINT, common::DM_REQUIRED, NO_PRECISION, "TINYINT", 4, 3, true, true},
      {common::BIGINT, common::DM_REQUIRED, NO_PRECISION, "BIGINT", 20, 19, true, true},
      {common::FLOAT4, common::DM_REQUIRED, NO_PRECISION, "FLOAT", 14, 7, true, true},
      {common::FLOAT8, common::DM_REQUIRED, NO_PRECISION, "DOUBLE", 24, 15, true, true},
      {common::BIT, common::DM_REQUIRED, NO_PRECISION, "BOOLEAN", 1, 1, false, true},
      {common::DATE, common::DM_REQUIRED, NO_PRECISION, "DATE", 10, 10, false, true},
      {common::TIMETZ, common::DM_REQUIRED, NO_PRECISION, "TIME WITH TIME ZONE", 14, 0, false,
       true},
      {common::INTERVALYEAR, common::DM_REQUIRED, NO_PRECISION, "INTERVAL YEAR TO MONTH", 9, 9,
       true, true},
      {common::INTERVALDAY, common::DM_REQUIRED, 3, "INTERVAL DAY TO SECOND", 15, 15, true, true},
      {common::INTERVAL, common::DM_REQUIRED, NO_PRECISION, "INTERVAL", 0, 0, true, true},
      {common::FIXED16CHAR, common::DM_REQUIRED, 5, "NATIONAL CHARACTER", 5, 5, false, true},
      {common::DM_UNKNOWN, common::DM_OPTIONAL, NO_PRECISION, "NULL", 0, 0, false, true},
      {common::LATE, common::DM_REQUIRED, NO_PRECISION, "ANY", 0, 0, false, true},
      {common::UNION, common::DM_REQUIRED, NO_PRECISION, "UNION", 0, 0, false, true},
      {common::GENERIC_OBJECT, common::DM_REQUIRED, NO_PRECISION, "__unknown__", 0, 0, false, true},
      {common::DICT, common::DM_REQUIRED, NO_PRECISION, "__unknown__", 0, 0, false, true},
      {common::SMALLINT, common::DM_REQUIRED, NO_PRECISION, "SMALLINT", 6, 5, true, true},
      {common::INT, common::DM_OPTIONAL, NO_PRECISION, "INTEGER", 11, 10, true, true},
      {common::UINT2, common::DM_REQUIRED, NO_PRECISION, "SMALLINT", 5, 5, false, true},
      {common::UINT8, common::DM_REQUIRED, NO_PRECISION, "BIGINT", 19, 19, false, true},
      {common::DECIMAL9, common::DM_REQUIRED, 9, "DECIMAL", 11, 9, true, true},
      {common::DECIMAL38DENSE, common::DM_REQUIRED, 38, "DECIMAL", 40, 38, true, true},
      {common::VARDECIMAL, common::DM_OPTIONAL, 12, "DECIMAL", 14, 12, true, true},
      {common::TIMETZ, common::DM_REQUIRED, 3, "TIME WITH TIME ZONE", 18, 0, false, true},
      {common::TIMESTAMP, common::DM_REQUIRED, 6, "TIMESTAMP", 26, 26, false, true},
      {common::INTERVALYEAR, common::DM_REQUIRED, 2, "INTERVAL YEAR TO MONTH", 7, 7, true, true},
      {common::INTERVALDAY, common::DM_REQUIRED, NO_PRECISION, "INTERVAL DAY TO SECOND", 22, 22,
       true, true},
      {common::FIXEDCHAR, common::DM_REQUIRED, 7, "CHARACTER", 7, 7, false, true},
      {common::VAR16CHAR, common::DM_OPTIONAL, 9, "NATIONAL CHARACTER VARYING", 9, 9, false, true},
      {common::FIXEDBINARY, common::DM_REQUIRED, 4, "BINARY", 8, 4, false, true},
      {common::VARBINARY, common::DM_OPTIONAL, NO_PRECISION, "BINARY VARYING", 131070, 0, false,
       true},
      {common::MAP, common::DM_OPTIONAL, NO_PRECISION, "MAP", 0, 0, false, false},
      {common::BIT, common::DM_REPEATED, NO_PRECISION, "ARRAY", 0, 0, false, true},
      {static_cast<common::MinorType>(2), common::DM_REQUIRED, NO_PRECISION, "__unknown__", 0, 0,
       false, true},
      // A precision near the 32-bit limit saturates instead of wrapping negative.
      {common::VARBINARY, common::DM_REQUIRED, 2147483647, "BINARY VARYING", 2147483647, 2147483647,
       false, true},
      {common::TIMESTAMP, common::DM_REQUIRED, 2147483640, "TIMESTAMP", 2147483647, 2147483647,
       false, true},
  };
  for (const Case& c : cases) {
    // Several cases share a type, so the mode and precision are needed to tell which one failed.
    SCOPED_TRACE(common::MinorType_Name(c.type) + " mode " + std::to_string(c.mode) +
                 " precision " + std::to_string(c.precision));
    // A new object for each case means that no value left from the case before can satisfy a
    // check.
    FieldMetadata metadata;
    metadata.set(field(c.type, c.mode, c.precision));
    EXPECT_EQ(metadata.getSQLType(), c.sqlType);
    // For the two huge precisions the plain sums would be 2 * 2147483647 = 4294967294 and 19 + 1 +
    // 2147483640 = 2147483660, both above the int maximum that is expected instead.
    EXPECT_EQ(metadata.getDisplaySize(), c.displaySize);
    EXPECT_EQ(metadata.getColumnSize(), c.columnSize);
    EXPECT_EQ(metadata.isSigned(), c.isSigned);
    EXPECT_EQ(metadata.isSortable(), c.sortable);
    // Nullability follows the mode alone, so required and repeated columns are both reported as
    // not nullable.
    EXPECT_EQ(metadata.isNullable(), c.mode == common::DM_OPTIONAL);
    EXPECT_EQ(metadata.getPrecision(), c.precision == NO_PRECISION ? 0 : c.precision);
  }
}

TEST(FieldMetadata, RecordBatchColumnFacts) {
  exec::shared::SerializedField serialized = field(common::DECIMAL18, common::DM_OPTIONAL, 18);
  serialized.mutable_name_part()->set_name("amount");
  serialized.mutable_major_type()->set_scale(4);
  serialized.set_value_count(10);
  serialized.set_buffer_length(90);
  FieldMetadata metadata;
  metadata.set(serialized);
  EXPECT_EQ(metadata.getName(), "amount");
  // The message was given a name but no label, so the name serves as both.
  EXPECT_EQ(metadata.getLabel(), "amount");
  EXPECT_EQ(metadata.getMinorType(), common::DECIMAL18);
  EXPECT_EQ(metadata.getDataMode(), common::DM_OPTIONAL);
  EXPECT_EQ(metadata.getValueCount(), 10u);
  EXPECT_EQ(metadata.getBufferLength(), 90u);
  EXPECT_EQ(metadata.getScale(), 4);
  // Nothing set above names a catalog, schema or table: the catalog gets a fixed name and the
  // other two stay empty.
  EXPECT_EQ(metadata.getCatalogName(), "RAZIV");
  EXPECT_EQ(metadata.getSchemaName(), "");
  EXPECT_EQ(metadata.getTableName(), "");
  // The message sets none of the attributes from here on, so these are the values that a record
  // batch column gets by default.
  EXPECT_EQ(metadata.getSearchability(), 4);
  EXPECT_EQ(metadata.getUpdatability(), 1);
  EXPECT_FALSE(metadata.isAutoIncremented());
  EXPECT_FALSE(metadata.isCaseSensitive());
  EXPECT_FALSE(metadata.isCurrency());
}

TEST(FieldMetadata, PreparedStatementColumnsAreCopied) {
  // The values are chosen to differ from what a record batch INTEGER would yield, such as a
  // display size of 12 instead of 11 and a label unlike the name, so a derived value cannot pass
  // for a copied one.
  exec::user::ResultColumnMetadata column;
  column.set_catalog_name("cat");
  column.set_schema_name("sch");
  column.set_table_name("tab");
  column.set_column_name("name");
  column.set_label("alias");
  column.set_data_type("INTEGER");
  column.set_is_nullable(true);
  column.set_precision(77);
  column.set_scale(3);
  column.set_signed_(true);
  column.set_display_size(12);
  // The getters return enumerators as plain numbers: NUMBER is expected back as 3 and WRITABLE,
  // set next, as 2.
  column.set_searchability(exec::user::NUMBER);
  column.set_updatability(exec::user::WRITABLE);
  column.set_auto_increment(true);
  column.set_case_sensitivity(true);
  column.set_sortable(true);
  column.set_is_currency(true);
  FieldMetadata metadata;
  metadata.set(column);
  EXPECT_EQ(metadata.getName(), "name");
  EXPECT_EQ(metadata.getLabel(), "alias");
  EXPECT_EQ(metadata.getCatalogName(), "cat");
  EXPECT_EQ(metadata.getSchemaName(), "sch");
  EXPECT_EQ(metadata.getTableName(), "tab");
  EXPECT_EQ(metadata.getSQLType(), "INTEGER");
  EXPECT_EQ(metadata.getColumnSize(), 10);  // whatever the precision
  // This kind of message supplies no minor type or mode, so both are expected as -1, compared as
  // int, and the value count and buffer length as 0.
  EXPECT_EQ(static_cast<int>(metadata.getMinorType()), -1);
  EXPECT_EQ(static_cast<int>(metadata.getDataMode()), -1);
  EXPECT_EQ(metadata.getValueCount(), 0u);
  EXPECT_EQ(metadata.getBufferLength(), 0u);
  EXPECT_EQ(metadata.getPrecision(), 77);
  EXPECT_EQ(metadata.getScale(), 3);
  EXPECT_EQ(metadata.getDisplaySize(), 12);
  EXPECT_TRUE(metadata.isNullable());
  EXPECT_TRUE(metadata.isSigned());
  EXPECT_EQ(metadata.getSearchability(), 3);
  EXPECT_EQ(metadata.getUpdatability(), 2);
  EXPECT_TRUE(metadata.isAutoIncremented());
  EXPECT_TRUE(metadata.isCaseSensitive());
  EXPECT_TRUE(metadata.isSortable());
  EXPECT_TRUE(metadata.isCurrency());

  // Only the type name changes in the same message. For a character type the precision of 77
  // becomes the column size, where INTEGER gave a fixed 10.
  column.set_data_type("CHARACTER VARYING");
  metadata.set(column);
  EXPECT_EQ(metadata.getColumnSize(), 77);
  column.set_data_type("character varying");  // names compare exactly
  metadata.set(column);
  // A name that matches no known type gives 0, which also shows that the 77 from the previous call
  // does not linger.
  EXPECT_EQ(metadata.getColumnSize(), 0);
}

}  // namespace
