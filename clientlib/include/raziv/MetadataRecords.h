// The rows of the catalog answers as the caller reads them: one interface per kind of row, each
// a presence test and a value per field. A field the server left out reads as its default (an
// empty string, 0 or false) and its presence test as false.
#ifndef RAZIV_METADATARECORDS_H
#define RAZIV_METADATARECORDS_H

#include <cstdint>
#include <string>

namespace Raziv {
namespace meta {

class CatalogMetadata {
 public:
  virtual ~CatalogMetadata() {}
  virtual bool hasCatalogName() const = 0;
  virtual const std::string& getCatalogName() const = 0;
  virtual bool hasDescription() const = 0;
  virtual const std::string& getDescription() const = 0;
  virtual bool hasConnect() const = 0;
  virtual const std::string& getConnect() const = 0;
};

class SchemaMetadata {
 public:
  virtual ~SchemaMetadata() {}
  virtual bool hasCatalogName() const = 0;
  virtual const std::string& getCatalogName() const = 0;
  virtual bool hasSchemaName() const = 0;
  virtual const std::string& getSchemaName() const = 0;
  virtual bool hasOwnerName() const = 0;
  virtual const std::string& getOwner() const = 0;
  virtual bool hasType() const = 0;
  virtual const std::string& getType() const = 0;
  virtual bool hasMutable() const = 0;
  /// The server's text as sent; nothing reads it as a flag.
  virtual const std::string& getMutable() const = 0;
};

class TableMetadata {
 public:
  virtual ~TableMetadata() {}
  virtual bool hasCatalogName() const = 0;
  virtual const std::string& getCatalogName() const = 0;
  virtual bool hasSchemaName() const = 0;
  virtual const std::string& getSchemaName() const = 0;
  virtual bool hasTableName() const = 0;
  virtual const std::string& getTableName() const = 0;
  virtual bool hasType() const = 0;
  virtual const std::string& getType() const = 0;
};

class ColumnMetadata {
 public:
  virtual ~ColumnMetadata() {}
  virtual bool hasCatalogName() const = 0;
  virtual const std::string& getCatalogName() const = 0;
  virtual bool hasSchemaName() const = 0;
  virtual const std::string& getSchemaName() const = 0;
  virtual bool hasTableName() const = 0;
  virtual const std::string& getTableName() const = 0;
  virtual bool hasColumnName() const = 0;
  virtual const std::string& getColumnName() const = 0;
  virtual bool hasOrdinalPosition() const = 0;
  virtual int64_t getOrdinalPosition() const = 0;
  virtual bool hasDefaultValue() const = 0;
  virtual const std::string& getDefaultValue() const = 0;
  virtual bool hasNullable() const = 0;
  virtual bool isNullable() const = 0;
  virtual bool hasDataType() const = 0;
  virtual const std::string& getDataType() const = 0;
  virtual bool hasColumnSize() const = 0;
  virtual int64_t getColumnSize() const = 0;
  virtual bool hasCharMaxLength() const = 0;
  virtual int64_t getCharMaxLength() const = 0;
  virtual bool hasCharOctetLength() const = 0;
  virtual int64_t getCharOctetLength() const = 0;
  virtual bool hasNumericPrecision() const = 0;
  virtual int32_t getNumericPrecision() const = 0;
  virtual bool hasNumericRadix() const = 0;
  virtual int32_t getNumericRadix() const = 0;
  virtual bool hasNumericScale() const = 0;
  virtual int32_t getNumericScale() const = 0;
  virtual bool hasIntervalType() const = 0;
  virtual const std::string& getIntervalType() const = 0;
  virtual bool hasIntervalPrecision() const = 0;
  virtual int32_t getIntervalPrecision() const = 0;
};

}  // namespace meta
}  // namespace Raziv

#endif  // RAZIV_METADATARECORDS_H
