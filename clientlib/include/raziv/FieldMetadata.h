// The description of one result column: what the server sends about it and the attributes a
// call-level interface reports (SQL type name, nullability, sizes, flags).
#ifndef RAZIV_FIELDMETADATA_H
#define RAZIV_FIELDMETADATA_H

#include <cstdint>
#include <string>

#include "Types.pb.h"

namespace exec {
namespace shared {
class SerializedField;
}  // namespace shared
namespace user {
class ResultColumnMetadata;
}  // namespace user
}  // namespace exec

namespace Raziv {

/// Whether a minor type (common::MinorType) is one of the decimal kinds, MONEY included.
bool isDecimal(int in_minorType);

class FieldMetadata {
 public:
  /// Six empty strings; the builder calls one of the set operations right away.
  FieldMetadata();

  /// Fills every member from a record-batch field, deriving the reported attributes.
  void set(const exec::shared::SerializedField& in_field);

  /// Whether set(in_field) would leave every member as it is: a batch whose field is the
  /// previous batch's keeps that batch's description instead of making it again.
  bool describes(const exec::shared::SerializedField& in_field) const;

  /// Fills every member from a prepared statement's column, copying the attributes as sent. The
  /// minor type and data mode read -1 (no value vector belongs to such a column).
  void set(const exec::user::ResultColumnMetadata& in_column);

  const std::string& getName() const { return m_name; }
  common::MinorType getMinorType() const { return m_minorType; }
  common::DataMode getDataMode() const { return m_dataMode; }
  uint32_t getValueCount() const { return m_valueCount; }
  int32_t getScale() const { return m_scale; }
  int32_t getPrecision() const { return m_precision; }
  uint32_t getBufferLength() const { return m_bufferLength; }
  const std::string& getCatalogName() const { return m_catalogName; }
  const std::string& getSchemaName() const { return m_schemaName; }
  const std::string& getTableName() const { return m_tableName; }
  const std::string& getLabel() const { return m_label; }
  const std::string& getSQLType() const { return m_sqlType; }
  bool isNullable() const { return m_nullable; }
  bool isSigned() const { return m_signed; }
  int32_t getDisplaySize() const { return m_displaySize; }
  /// Numbered like exec::user::ColumnSearchability (4 = ALL).
  int32_t getSearchability() const { return m_searchability; }
  /// Numbered like exec::user::ColumnUpdatability (1 = READ_ONLY).
  int32_t getUpdatability() const { return m_updatability; }
  bool isAutoIncremented() const { return m_autoIncremented; }
  bool isCaseSensitive() const { return m_caseSensitive; }
  bool isSortable() const { return m_sortable; }
  bool isCurrency() const { return m_currency; }
  int32_t getColumnSize() const { return m_columnSize; }

 private:
  std::string m_name;
  common::MinorType m_minorType;
  common::DataMode m_dataMode;
  uint32_t m_valueCount;
  int32_t m_scale;
  int32_t m_precision;
  uint32_t m_bufferLength;
  std::string m_catalogName;
  std::string m_schemaName;
  std::string m_tableName;
  std::string m_label;
  std::string m_sqlType;
  bool m_nullable;
  bool m_signed;
  int32_t m_displaySize;
  int32_t m_searchability;
  int32_t m_updatability;
  bool m_autoIncremented;
  bool m_caseSensitive;
  bool m_sortable;
  bool m_currency;
  int32_t m_columnSize;
};

}  // namespace Raziv

#endif  // RAZIV_FIELDMETADATA_H
