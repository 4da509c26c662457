// The row wrappers of the catalog answers: each reads one record of the decoded answer in place
// and owns nothing, so it is valid only while the answer it points into is.
#ifndef RAZIV_RAZIVMETADATARECORDS_H
#define RAZIV_RAZIVMETADATARECORDS_H

#include "User.pb.h"
#include "raziv/MetadataRecords.h"

namespace Raziv {
namespace meta {

// Puts the abstract row interfaces on top of protobuf records. Each class keeps a pointer to one
// record, and the two macros write its methods in pairs: one tells whether the field is present,
// the other reads it. The field argument is pasted onto has_, so it must be the exact name of the
// generated accessor. Nothing is cached, so each call reads the record as it is at that moment.
#define RAZIV_RECORD_STRING(has, get, field) \
  bool has() const override {                \
    return m_pRecord->has_##field();         \
  }                                          \
  const std::string& get() const override {  \
    return m_pRecord->field();               \
  }
// As the string form, but returns by value. The type must fit both the interface and the field,
// because a narrower one would convert silently.
#define RAZIV_RECORD_VALUE(has, get, type, field) \
  bool has() const override {                     \
    return m_pRecord->has_##field();              \
  }                                               \
  type get() const override {                     \
    return m_pRecord->field();                    \
  }

class RazivCatalogMetadata : public CatalogMetadata {
 public:
  // Keeps the address of its argument, so a temporary record would leave the pointer dangling as
  // soon as the full expression ends.
  explicit RazivCatalogMetadata(const exec::user::CatalogMetadata& in_record)
      : m_pRecord(&in_record) {}
  // The string is a reference into the record. For an absent field the getter returns the field's
  // default, so only the has method tells absent from empty.
  RAZIV_RECORD_STRING(hasCatalogName, getCatalogName, catalog_name)
  RAZIV_RECORD_STRING(hasDescription, getDescription, description)
  RAZIV_RECORD_STRING(hasConnect, getConnect, connect)

 private:
  // A pointer and not a reference, which keeps the wrapper assignable, as elements of a vector may
  // need to be. Copies look at the same record.
  const exec::user::CatalogMetadata* m_pRecord;
};

class RazivSchemaMetadata : public SchemaMetadata {
 public:
  explicit RazivSchemaMetadata(const exec::user::SchemaMetadata& in_record)
      : m_pRecord(&in_record) {}
  // The method names do not always follow the field: hasOwnerName and getOwner both read owner.
  // The field mutable_ ends in an underscore because protobuf adds one to names that are C++
  // keywords.
  RAZIV_RECORD_STRING(hasCatalogName, getCatalogName, catalog_name)
  RAZIV_RECORD_STRING(hasSchemaName, getSchemaName, schema_name)
  RAZIV_RECORD_STRING(hasOwnerName, getOwner, owner)
  RAZIV_RECORD_STRING(hasType, getType, type)
  RAZIV_RECORD_STRING(hasMutable, getMutable, mutable_)

 private:
  const exec::user::SchemaMetadata* m_pRecord;
};

class RazivTableMetadata : public TableMetadata {
 public:
  explicit RazivTableMetadata(const exec::user::TableMetadata& in_record) : m_pRecord(&in_record) {}
  RAZIV_RECORD_STRING(hasCatalogName, getCatalogName, catalog_name)
  RAZIV_RECORD_STRING(hasSchemaName, getSchemaName, schema_name)
  RAZIV_RECORD_STRING(hasTableName, getTableName, table_name)
  RAZIV_RECORD_STRING(hasType, getType, type)

 private:
  const exec::user::TableMetadata* m_pRecord;
};

class RazivColumnMetadata : public ColumnMetadata {
 public:
  explicit RazivColumnMetadata(const exec::user::ColumnMetadata& in_record)
      : m_pRecord(&in_record) {}
  // An absent number or flag reads as its default, normally 0 or false. Call hasNullable before
  // trusting a false from isNullable, and hasNumericScale before taking 0 as a real scale.
  RAZIV_RECORD_STRING(hasCatalogName, getCatalogName, catalog_name)
  RAZIV_RECORD_STRING(hasSchemaName, getSchemaName, schema_name)
  RAZIV_RECORD_STRING(hasTableName, getTableName, table_name)
  RAZIV_RECORD_STRING(hasColumnName, getColumnName, column_name)
  RAZIV_RECORD_VALUE(hasOrdinalPosition, getOrdinalPosition, int64_t, ordinal_position)
  RAZIV_RECORD_STRING(hasDefaultValue, getDefaultValue, default_value)
  RAZIV_RECORD_VALUE(hasNullable, isNullable, bool, is_nullable)
  RAZIV_RECORD_STRING(hasDataType, getDataType, data_type)
  RAZIV_RECORD_VALUE(hasColumnSize, getColumnSize, int64_t, column_size)
  RAZIV_RECORD_VALUE(hasCharMaxLength, getCharMaxLength, int64_t, char_max_length)
  RAZIV_RECORD_VALUE(hasCharOctetLength, getCharOctetLength, int64_t, char_octet_length)
  RAZIV_RECORD_VALUE(hasNumericPrecision, getNumericPrecision, int32_t, numeric_precision)
  RAZIV_RECORD_VALUE(hasNumericRadix, getNumericRadix, int32_t, numeric_precision_radix)
  RAZIV_RECORD_VALUE(hasNumericScale, getNumericScale, int32_t, numeric_scale)
  RAZIV_RECORD_STRING(hasIntervalType, getIntervalType, interval_type)
  RAZIV_RECORD_VALUE(hasIntervalPrecision, getIntervalPrecision, int32_t, interval_precision)

 private:
  const exec::user::ColumnMetadata* m_pRecord;
};

#undef RAZIV_RECORD_STRING
#undef RAZIV_RECORD_VALUE

}  // namespace meta
}  // namespace Raziv

#endif  // RAZIV_RAZIVMETADATARECORDS_H
