// The capability object of one connection: a copy of what the server's metadata message (or the
// built-in default) says, with the catalog requests forwarded to the connection.
#ifndef RAZIV_RAZIVMETADATA_H
#define RAZIV_RAZIVMETADATA_H

#include <boost/unordered_set.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "User.pb.h"
#include "raziv/Metadata.h"

namespace Raziv {

// Answers what a server can do from values held in memory: the constructor takes a server
// description and fills the fields, and the inline getters then hand those fields out. Past the
// constructor, the class's methods are const or static and no field is mutable, so an answer does
// not change during the object's life. The connector's own name and version come from static
// functions and do not depend on the server. The default description and its set of conversion
// pairs are static too, so they can be had before any object exists.
class RazivClientImpl;

namespace meta {

// Hashes by the values of from and to. Generated protobuf messages come with neither a hash nor an
// equality operator, so the set needs both functors. They have to look at the same fields: two
// pairs that compare equal must hash alike, or the set would keep both and miss lookups.
struct ConvertSupportHasher {
  std::size_t operator()(const exec::user::ConvertSupport& in_pair) const;
};

// Equality for the set, on from and to only. A field added to the message would be ignored here
// until both functors learn of it.
struct ConvertSupportEqualTo {
  bool operator()(const exec::user::ConvertSupport& in_left,
                  const exec::user::ConvertSupport& in_right) const;
};

// Adding a pair that is already present changes nothing. The order of iteration is unspecified, so
// no caller can rely on the order in which pairs come out.
typedef boost::unordered_set<exec::user::ConvertSupport, ConvertSupportHasher,
                             ConvertSupportEqualTo>
    convert_support_set;

/// The pair (from, to) as the protocol carries it.
exec::user::ConvertSupport ConvertSupport(common::MinorType in_from, common::MinorType in_to);

// The reference member rules out assignment. A copy can be made, and it then refers to the same
// client and shares the name lists.
class RazivMetadata : public Metadata {
 public:
  /// For each source type, a bit for each target type it converts to.
  typedef std::array<std::uint64_t, common::MinorType_ARRAYSIZE> ConvertTargets;

  /// Copies what it needs from in_serverMeta.
  RazivMetadata(RazivClientImpl& in_client, const exec::user::ServerMeta& in_serverMeta);

  static const std::string& connectorName();
  // Holds the same version as the three numbers returned further down, written as text.
  static const std::string& connectorVersion();
  /// The description used for a server that cannot describe itself; built on first use.
  static const exec::user::ServerMeta& defaultServerMeta();
  /// The conversions the default description lists.
  static const convert_support_set& defaultConvertSupport();

  /// The connection the object was made on.
  RazivClientImpl& client() const { return m_client; }

  const std::string& getConnectorName() const override { return connectorName(); }
  const std::string& getConnectorVersion() const override { return connectorVersion(); }
  // The three numbers 1, 19 and 0 repeat the text "1.19.0" of connectorVersion(), which is written
  // in the source file. Nothing ties the two together, so a version change has to touch both
  // places.
  uint32_t getConnectorMajorVersion() const override { return 1; }
  uint32_t getConnectorMinorVersion() const override { return 19; }
  uint32_t getConnectorPatchVersion() const override { return 0; }

  // No field of this class stores the server's name or version, so these five cannot be answered
  // from a copied member as the getters below are.
  const std::string& getServerName() const override;
  const std::string& getServerVersion() const override;
  uint32_t getServerMajorVersion() const override;
  uint32_t getServerMinorVersion() const override;
  uint32_t getServerPatchVersion() const override;

  // For the four catalog requests the return value is only a status. The rows travel through
  // in_listener, which is why the caller's context pointer goes along with it.
  status_t getCatalogs(const std::string& in_catalogPattern, catalogsListener_t in_listener,
                       void* in_listenerCtx, void** out_handle) override;
  status_t getSchemas(const std::string& in_catalogPattern, const std::string& in_schemaPattern,
                      schemasListener_t in_listener, void* in_listenerCtx,
                      void** out_handle) override;
  // in_tableTypes is the one filter passed as a pointer, so a null can be written for it, while
  // the patterns are references and need a string each.
  status_t getTables(const std::string& in_catalogPattern, const std::string& in_schemaPattern,
                     const std::string& in_tablePattern,
                     const std::vector<std::string>* in_tableTypes, tablesListener_t in_listener,
                     void* in_listenerCtx, void** out_handle) override;
  status_t getColumns(const std::string& in_catalogPattern, const std::string& in_schemaPattern,
                      const std::string& in_tablePattern, const std::string& in_columnPattern,
                      columnsListener_t in_listener, void* in_listenerCtx,
                      void** out_handle) override;

  bool areAllTableSelectable() const override { return m_allTablesSelectable; }
  bool isCatalogAtStart() const override { return m_catalogAtStart; }
  // This and the other getters that return a string by reference point into the object. A caller
  // that needs the text after the object is gone must take a copy.
  const std::string& getCatalogSeparator() const override { return m_catalogSeparator; }
  const std::string& getCatalogTerm() const override { return m_catalogTerm; }
  bool isColumnAliasingSupported() const override { return m_columnAliasingSupported; }
  bool isNullPlusNonNullNull() const override { return m_nullPlusNonNullEqualsNull; }
  // The question has a direction: a conversion from INT to VARCHAR says nothing about VARCHAR to
  // INT.
  bool isConvertSupported(common::MinorType in_from, common::MinorType in_to) const override;
  _CorrelationNamesSupport getCorrelationNames() const override { return m_correlationNames; }
  bool isReadOnly() const override { return m_readOnly; }
  _DateTimeLiteralSupport getDateTimeLiteralsSupport() const override {
    return m_dateTimeLiteralsSupport;
  }
  _CollateSupport getCollateSupport() const override { return m_collateSupport; }
  _GroupBySupport getGroupBySupport() const override { return m_groupBySupport; }
  _IdentifierCase getIdentifierCase() const override { return m_identifierCase; }
  const std::string& getIdentifierQuoteString() const override { return m_identifierQuoteString; }
  // Dereferences the shared pointer without a test, as the four function list getters do. The
  // constructor must therefore give each NameList a vector, an empty one when the server lists no
  // names.
  const std::vector<std::string>& getSQLKeywords() const override { return *m_sqlKeywords; }
  bool isLikeEscapeClauseSupported() const override { return m_likeEscapeClauseSupported; }
  std::size_t getMaxBinaryLiteralLength() const override { return m_maxBinaryLiteralLength; }
  std::size_t getMaxCatalogNameLength() const override { return m_maxCatalogNameLength; }
  std::size_t getMaxCharLiteralLength() const override { return m_maxCharLiteralLength; }
  std::size_t getMaxColumnNameLength() const override { return m_maxColumnNameLength; }
  std::size_t getMaxColumnsInGroupBy() const override { return m_maxColumnsInGroupBy; }
  std::size_t getMaxColumnsInOrderBy() const override { return m_maxColumnsInOrderBy; }
  std::size_t getMaxColumnsInSelect() const override { return m_maxColumnsInSelect; }
  std::size_t getMaxCursorNameLength() const override { return m_maxCursorNameLength; }
  std::size_t getMaxLogicalLobSize() const override { return m_maxLogicalLobSize; }
  std::size_t getMaxStatements() const override { return m_maxStatements; }
  std::size_t getMaxRowSize() const override { return m_maxRowSize; }
  bool isBlobIncludedInMaxRowSize() const override { return m_blobIncludedInMaxRowSize; }
  std::size_t getMaxSchemaNameLength() const override { return m_maxSchemaNameLength; }
  std::size_t getMaxStatementLength() const override { return m_maxStatementLength; }
  std::size_t getMaxTableNameLength() const override { return m_maxTableNameLength; }
  std::size_t getMaxTablesInSelect() const override { return m_maxTablesInSelect; }
  std::size_t getMaxUserNameLength() const override { return m_maxUserNameLength; }
  _NullCollation getNullCollation() const override { return m_nullCollation; }
  const std::vector<std::string>& getNumericFunctions() const override {
    return *m_numericFunctions;
  }
  _OuterJoinSupport getOuterJoinSupport() const override { return m_outerJoinSupport; }
  bool isUnrelatedColumnsInOrderBySupported() const override {
    return m_unrelatedColumnsInOrderBySupported;
  }
  _IdentifierCase getQuotedIdentifierCase() const override { return m_quotedIdentifierCase; }
  const std::string& getSchemaTerm() const override { return m_schemaTerm; }
  const std::string& getSearchEscapeString() const override { return m_searchEscapeString; }
  const std::string& getSpecialCharacters() const override { return m_specialCharacters; }
  const std::vector<std::string>& getStringFunctions() const override { return *m_stringFunctions; }
  _SubQuerySupport getSubQuerySupport() const override { return m_subQuerySupport; }
  const std::vector<std::string>& getSystemFunctions() const override { return *m_systemFunctions; }
  const std::string& getTableTerm() const override { return m_tableTerm; }
  const std::vector<std::string>& getDateTimeFunctions() const override {
    return *m_dateTimeFunctions;
  }
  bool isTransactionSupported() const override { return m_transactionSupported; }
  _UnionSupport getUnionSupport() const override { return m_unionSupport; }
  bool isSelectForUpdateSupported() const override { return m_selectForUpdateSupported; }

 private:
  // One of the server's lists of names, the same for every connection to the server: held once
  // by them all, read only.
  using NameList = std::shared_ptr<const std::vector<std::string>>;

  // Not owned, and bound once for good. The client has to outlive this object, or client() returns
  // a dangling reference.
  RazivClientImpl& m_client;
  // Members are initialised in the order of declaration from here down, whatever order a
  // constructor's initialiser list has. Moving a field matters if another's initialiser reads it.
  bool m_allTablesSelectable;
  bool m_blobIncludedInMaxRowSize;
  bool m_catalogAtStart;
  std::string m_catalogSeparator;
  std::string m_catalogTerm;
  _CollateSupport m_collateSupport;
  bool m_columnAliasingSupported;
  _CorrelationNamesSupport m_correlationNames;
  // Indexed by source type; the target type's number picks the bit. For source s and target t the
  // test is bit t of element s. One 64-bit word has room for target numbers 0 to 63 only, and a
  // shift by 64 or more is undefined. The integers have no value of their own until they are
  // zeroed, which must come before any bit is set.
  ConvertTargets m_convertTargets;
  // Const elements let several objects point at one vector without copying it; the last owner to
  // go frees it.
  NameList m_dateTimeFunctions;
  _DateTimeLiteralSupport m_dateTimeLiteralsSupport;
  _GroupBySupport m_groupBySupport;
  _IdentifierCase m_identifierCase;
  std::string m_identifierQuoteString;
  bool m_likeEscapeClauseSupported;
  std::size_t m_maxBinaryLiteralLength;
  std::size_t m_maxCatalogNameLength;
  std::size_t m_maxCharLiteralLength;
  std::size_t m_maxColumnNameLength;
  std::size_t m_maxColumnsInGroupBy;
  std::size_t m_maxColumnsInOrderBy;
  std::size_t m_maxColumnsInSelect;
  std::size_t m_maxCursorNameLength;
  std::size_t m_maxLogicalLobSize;
  std::size_t m_maxRowSize;
  std::size_t m_maxSchemaNameLength;
  std::size_t m_maxStatementLength;
  std::size_t m_maxStatements;
  std::size_t m_maxTableNameLength;
  std::size_t m_maxTablesInSelect;
  std::size_t m_maxUserNameLength;
  _NullCollation m_nullCollation;
  bool m_nullPlusNonNullEqualsNull;
  NameList m_numericFunctions;
  // The message carries outer join support as a list, for example OJ_LEFT, OJ_RIGHT and OJ_FULL in
  // the default description, while a single value is kept here. The list has to be folded into it
  // first. The same holds for date-time literals, subqueries and unions.
  _OuterJoinSupport m_outerJoinSupport;
  _IdentifierCase m_quotedIdentifierCase;
  bool m_readOnly;
  std::string m_schemaTerm;
  std::string m_searchEscapeString;
  bool m_selectForUpdateSupported;
  std::string m_specialCharacters;
  NameList m_sqlKeywords;
  NameList m_stringFunctions;
  _SubQuerySupport m_subQuerySupport;
  NameList m_systemFunctions;
  std::string m_tableTerm;
  bool m_transactionSupported;
  _UnionSupport m_unionSupport;
  // The message states its ORDER BY abilities as a list too, and this one flag is all the class
  // keeps of them.
  bool m_unrelatedColumnsInOrderBySupported;
};

}  // namespace meta
}  // namespace Raziv

#endif  // RAZIV_RAZIVMETADATA_H
