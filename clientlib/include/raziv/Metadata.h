// What the connected server can do, and the catalog requests, as one read-only object per
// connection (RazivClient::getMetadata).
#ifndef RAZIV_METADATA_H
#define RAZIV_METADATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "Types.pb.h"
#include "raziv/MetadataRecords.h"
#include "raziv/RazivCollection.h"
#include "raziv/RazivTypes.h"

namespace exec::user {
// Declared only, since the listener type below needs just a pointer; a listener that reads the
// message or swaps it out must include the generated header that defines it.
class ServerMeta;
}

namespace Raziv {

/// Each receives (context, rows, null) or (context, null, error). The rows and the error stay
/// owned by the request's handle.
typedef status_t (*catalogsListener_t)(void* in_context,
                                       const RazivCollection<meta::CatalogMetadata>* in_rows,
                                       RazivClientError* in_error);
typedef status_t (*schemasListener_t)(void* in_context,
                                      const RazivCollection<meta::SchemaMetadata>* in_rows,
                                      RazivClientError* in_error);
typedef status_t (*tablesListener_t)(void* in_context,
                                     const RazivCollection<meta::TableMetadata>* in_rows,
                                     RazivClientError* in_error);
typedef status_t (*columnsListener_t)(void* in_context,
                                      const RazivCollection<meta::ColumnMetadata>* in_rows,
                                      RazivClientError* in_error);
/// The message is valid only during the call, and the listener may take it over (Swap): it is
/// the answer's own, dropped once the listener returns.
typedef status_t (*serverMetaListener_t)(void* in_context, exec::user::ServerMeta* io_meta,
                                         RazivClientError* in_error);

namespace meta {

// Flag sets: the protocol's value k is the bit 1 << k; 0 means none.
enum _CollateSupport : uint32_t { C_NONE = 0, C_GROUPBY = 1u << 1 };

// Protocol value 3 becomes 1u << 3 = 8, so a server offering date and timestamp literals reads as
// 2 | 8 = 10. Bit 0 stays unused, and the top bit, 1u << 16 = 65536, does not fit in 16 bits.
enum _DateTimeLiteralSupport : uint32_t {
  DL_NONE = 0,
  DL_DATE = 1u << 1,
  DL_TIME = 1u << 2,
  DL_TIMESTAMP = 1u << 3,
  DL_INTERVAL_YEAR = 1u << 4,
  DL_INTERVAL_MONTH = 1u << 5,
  DL_INTERVAL_DAY = 1u << 6,
  DL_INTERVAL_HOUR = 1u << 7,
  DL_INTERVAL_MINUTE = 1u << 8,
  DL_INTERVAL_SECOND = 1u << 9,
  DL_INTERVAL_YEAR_TO_MONTH = 1u << 10,
  DL_INTERVAL_DAY_TO_HOUR = 1u << 11,
  DL_INTERVAL_DAY_TO_MINUTE = 1u << 12,
  DL_INTERVAL_DAY_TO_SECOND = 1u << 13,
  DL_INTERVAL_HOUR_TO_MINUTE = 1u << 14,
  DL_INTERVAL_HOUR_TO_SECOND = 1u << 15,
  DL_INTERVAL_MINUTE_TO_SECOND = 1u << 16
};

// Each kind has its own bit and none implies another: a set of OJ_LEFT and OJ_FULL is 2 | 8 = 10,
// and OJ_RIGHT must still be tested by itself.
enum _OuterJoinSupport : uint32_t {
  OJ_NONE = 0,
  OJ_LEFT = 1u << 1,
  OJ_RIGHT = 1u << 2,
  OJ_FULL = 1u << 3,
  OJ_NESTED = 1u << 4,
  OJ_NOT_ORDERED = 1u << 5,
  OJ_INNER = 1u << 6,
  OJ_ALL_COMPARISON_OPS = 1u << 7
};

// Bits 1 to 5; a server with all five forms gives 2 + 4 + 8 + 16 + 32 = 62.
enum _SubQuerySupport : uint32_t {
  SQ_NONE = 0,
  SQ_CORRELATED = 1u << 1,
  SQ_IN_COMPARISON = 1u << 2,
  SQ_IN_EXISTS = 1u << 3,
  SQ_IN_INSERT = 1u << 4,
  SQ_IN_QUANTIFIED = 1u << 5
};

// U_UNION_ALL (4) does not contain U_UNION (2); a server with both gives 6.
enum _UnionSupport : uint32_t { U_NONE = 0, U_UNION = 1u << 1, U_UNION_ALL = 1u << 2 };

// One choice, not a flag set: CN_ANY_NAMES (3) equals 1 | 2 only by chance, so compare with ==, as
// a bit test would find CN_NONE in it. The none value is 1 here, so a zeroed variable matches no
// enumerator.
enum _CorrelationNamesSupport : int32_t { CN_NONE = 1, CN_DIFFERENT_NAMES = 2, CN_ANY_NAMES = 3 };

// Also a single choice: GB_UNRELATED (3) has the bits of both values before it, so compare with ==
// here too.
enum _GroupBySupport : int32_t {
  GB_NONE = 0,
  GB_SELECT_ONLY = 1,
  GB_BEYOND_SELECT = 2,
  GB_UNRELATED = 3
};

// The signed underlying type makes room for -1. Zero is a real answer, IC_STORES_LOWER, so start a
// variable from IC_UNKNOWN rather than from 0.
enum _IdentifierCase : int32_t {
  IC_UNKNOWN = -1,
  IC_STORES_LOWER = 0,
  IC_STORES_MIXED = 1,
  IC_STORES_UPPER = 2,
  IC_SUPPORTS_MIXED = 3
};

// NC_UNKNOWN is -1 and so converts to true, while NC_AT_START is 0 and converts to false; compare
// with the enumerators instead of testing for truth.
enum _NullCollation : int32_t {
  NC_UNKNOWN = -1,
  NC_AT_START = 0,
  NC_AT_END = 1,
  NC_HIGH = 2,
  NC_LOW = 3
};

// False unless specialised, so an enum gets the |= below only by being listed here. The
// single-choice enums stay out, because OR-ing two choices would quietly produce a third:
// GB_SELECT_ONLY | GB_BEYOND_SELECT is 3, GB_UNRELATED.
template <typename Flags>
struct IsFlagSet : std::false_type {};
template <>
struct IsFlagSet<_CollateSupport> : std::true_type {};
template <>
struct IsFlagSet<_DateTimeLiteralSupport> : std::true_type {};
template <>
struct IsFlagSet<_OuterJoinSupport> : std::true_type {};
template <>
struct IsFlagSet<_SubQuerySupport> : std::true_type {};
template <>
struct IsFlagSet<_UnionSupport> : std::true_type {};

// For an enum not marked as a flag set, the defaulted parameter fails to substitute and the
// operator drops out of overload resolution. Both operands deduce the same Flags, so mixing two
// kinds of set does not compile either.
template <typename Flags, typename = std::enable_if_t<IsFlagSet<Flags>::value>>
Flags& operator|=(Flags& io_left, Flags in_right) {
  // The OR is done on integers because its result does not convert back to an enum by itself. The
  // cast back is defined for every combination, named or not, since the underlying type is fixed:
  // DL_DATE (2) with DL_TIMESTAMP (8) stores 10.
  io_left = static_cast<Flags>(static_cast<uint32_t>(io_left) | static_cast<uint32_t>(in_right));
  return io_left;
}

}  // namespace meta

/// Immutable once made; its const operations may run on any thread.
class Metadata {
 public:
  // An object from RazivClient::getMetadata goes back through freeMetadata, before its client is
  // destroyed, not through delete.
  virtual ~Metadata() {}

  // The strings and lists here and below come back by reference; copy whatever is needed after
  // freeMetadata.
  virtual const std::string& getConnectorName() const = 0;
  virtual const std::string& getConnectorVersion() const = 0;
  virtual uint32_t getConnectorMajorVersion() const = 0;
  virtual uint32_t getConnectorMinorVersion() const = 0;
  virtual uint32_t getConnectorPatchVersion() const = 0;

  virtual const std::string& getServerName() const = 0;
  virtual const std::string& getServerVersion() const = 0;
  // Compare versions by these numbers, major first, then minor, then patch: as text, "1.10.0"
  // sorts before "1.9.0".
  virtual uint32_t getServerMajorVersion() const = 0;
  virtual uint32_t getServerMinorVersion() const = 0;
  virtual uint32_t getServerPatchVersion() const = 0;

  /// The catalog requests, by SQL LIKE patterns. Each stores the request's handle in
  /// *out_handle (free it with RazivClient::freeQueryResources) and returns QRY_SUCCESS; the
  /// rows or any failure reach the listener. A null table-type list asks for every type.
  virtual status_t getCatalogs(const std::string& in_catalogPattern, catalogsListener_t in_listener,
                               void* in_listenerCtx, void** out_handle) = 0;
  // In a LIKE pattern % matches any run of characters and _ exactly one, so an unescaped
  // "my_schema" also matches "myXschema".
  virtual status_t getSchemas(const std::string& in_catalogPattern,
                              const std::string& in_schemaPattern, schemasListener_t in_listener,
                              void* in_listenerCtx, void** out_handle) = 0;
  // Null is the documented way to ask for every type; do not count on an empty list to mean the
  // same.
  virtual status_t getTables(const std::string& in_catalogPattern,
                             const std::string& in_schemaPattern,
                             const std::string& in_tablePattern,
                             const std::vector<std::string>* in_tableTypes,
                             tablesListener_t in_listener, void* in_listenerCtx,
                             void** out_handle) = 0;
  // In the rows, check the presence test before trusting a zero: a numeric scale of 0 may be the
  // server's value or a field it left out.
  virtual status_t getColumns(const std::string& in_catalogPattern,
                              const std::string& in_schemaPattern,
                              const std::string& in_tablePattern,
                              const std::string& in_columnPattern, columnsListener_t in_listener,
                              void* in_listenerCtx, void** out_handle) = 0;

  virtual bool areAllTableSelectable() const = 0;
  virtual bool isCatalogAtStart() const = 0;
  virtual const std::string& getCatalogSeparator() const = 0;
  virtual const std::string& getCatalogTerm() const = 0;
  virtual bool isColumnAliasingSupported() const = 0;
  virtual bool isNullPlusNonNullNull() const = 0;
  // Both arguments have the same type, so swapping them compiles and asks about the opposite
  // conversion.
  virtual bool isConvertSupported(common::MinorType in_from, common::MinorType in_to) const = 0;
  virtual meta::_CorrelationNamesSupport getCorrelationNames() const = 0;
  virtual bool isReadOnly() const = 0;
  // Test one kind with (set & meta::DL_DATE) != 0; the parentheses are needed because != binds
  // tighter than &.
  virtual meta::_DateTimeLiteralSupport getDateTimeLiteralsSupport() const = 0;
  virtual meta::_CollateSupport getCollateSupport() const = 0;
  virtual meta::_GroupBySupport getGroupBySupport() const = 0;
  virtual meta::_IdentifierCase getIdentifierCase() const = 0;
  virtual const std::string& getIdentifierQuoteString() const = 0;
  virtual const std::vector<std::string>& getSQLKeywords() const = 0;
  virtual bool isLikeEscapeClauseSupported() const = 0;
  virtual std::size_t getMaxBinaryLiteralLength() const = 0;
  virtual std::size_t getMaxCatalogNameLength() const = 0;
  virtual std::size_t getMaxCharLiteralLength() const = 0;
  virtual std::size_t getMaxColumnNameLength() const = 0;
  virtual std::size_t getMaxColumnsInGroupBy() const = 0;
  virtual std::size_t getMaxColumnsInOrderBy() const = 0;
  virtual std::size_t getMaxColumnsInSelect() const = 0;
  virtual std::size_t getMaxCursorNameLength() const = 0;
  // std::size_t has the platform's width: in a 32-bit build a size of 4 GiB (4294967296) or more
  // cannot be expressed.
  virtual std::size_t getMaxLogicalLobSize() const = 0;
  virtual std::size_t getMaxStatements() const = 0;
  virtual std::size_t getMaxRowSize() const = 0;
  virtual bool isBlobIncludedInMaxRowSize() const = 0;
  virtual std::size_t getMaxSchemaNameLength() const = 0;
  virtual std::size_t getMaxStatementLength() const = 0;
  virtual std::size_t getMaxTableNameLength() const = 0;
  virtual std::size_t getMaxTablesInSelect() const = 0;
  virtual std::size_t getMaxUserNameLength() const = 0;
  virtual meta::_NullCollation getNullCollation() const = 0;
  virtual const std::vector<std::string>& getNumericFunctions() const = 0;
  virtual meta::_OuterJoinSupport getOuterJoinSupport() const = 0;
  virtual bool isUnrelatedColumnsInOrderBySupported() const = 0;
  // Answers separately from getIdentifierCase though the type is the same, so code matching names
  // must know whether a name was quoted before choosing which to ask.
  virtual meta::_IdentifierCase getQuotedIdentifierCase() const = 0;
  virtual const std::string& getSchemaTerm() const = 0;
  virtual const std::string& getSearchEscapeString() const = 0;
  virtual const std::string& getSpecialCharacters() const = 0;
  virtual const std::vector<std::string>& getStringFunctions() const = 0;
  virtual meta::_SubQuerySupport getSubQuerySupport() const = 0;
  virtual const std::vector<std::string>& getSystemFunctions() const = 0;
  virtual const std::string& getTableTerm() const = 0;
  virtual const std::vector<std::string>& getDateTimeFunctions() const = 0;
  virtual bool isTransactionSupported() const = 0;
  virtual meta::_UnionSupport getUnionSupport() const = 0;
  // Every operation but the destructor is pure, so a new one must be defined in each concrete
  // implementation. It also changes the virtual table, so the library and its callers must be
  // built from the same header.
  virtual bool isSelectForUpdateSupported() const = 0;
};

}  // namespace Raziv

#endif  // RAZIV_METADATA_H
