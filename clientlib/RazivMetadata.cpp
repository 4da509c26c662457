/*
 * Translates what the server announced about itself into the client's own values, once, at
 * construction, and forwards catalog requests to the connection. Enumerations are mapped case by
 * case, lists of options become bit flags, conversion pairs become a table of bits, and name lists
 * are shared through a process-wide cache. Server name and version are not kept here but read from
 * the client on each call. The four catalog methods follow one path: open a log scope, refuse in a
 * forked child, then ask the client and hand its request back as an opaque handle.
 */
#include "RazivMetadata.h"

#include "Logger.h"
#include "ProcessCache.h"
#include "RazivClientImpl.h"
#include "RazivClientMetadataHandles.h"

namespace Raziv {
namespace meta {

namespace {

// The qualified names are the protocol's enumerators, the plain ones the client's. Mapping them by
// name rather than by cast keeps the two numberings independent; note that CN_ANY becomes
// CN_ANY_NAMES. A value without a case falls back to CN_NONE, the least support.
_CorrelationNamesSupport correlationNames(exec::user::CorrelationNamesSupport in_value) {
  switch (in_value) {
    case exec::user::CN_DIFFERENT_NAMES:
      return CN_DIFFERENT_NAMES;
    case exec::user::CN_ANY:
      return CN_ANY_NAMES;
    default:
      return CN_NONE;
  }
}

// A value without a case is reported as GB_NONE, so a grouping ability the client does not know is
// not promised to the application.
_GroupBySupport groupBySupport(exec::user::GroupBySupport in_value) {
  switch (in_value) {
    case exec::user::GB_SELECT_ONLY:
      return GB_SELECT_ONLY;
    case exec::user::GB_BEYOND_SELECT:
      return GB_BEYOND_SELECT;
    case exec::user::GB_UNRELATED:
      return GB_UNRELATED;
    default:
      return GB_NONE;
  }
}

// Serves both plain and quoted identifiers, whose casing the server announces separately.
// IC_UNKNOWN stands for any value without a case.
_IdentifierCase identifierCase(exec::user::IdentifierCasing in_value) {
  switch (in_value) {
    case exec::user::IC_STORES_LOWER:
      return IC_STORES_LOWER;
    case exec::user::IC_STORES_MIXED:
      return IC_STORES_MIXED;
    case exec::user::IC_STORES_UPPER:
      return IC_STORES_UPPER;
    case exec::user::IC_SUPPORTS_MIXED:
      return IC_SUPPORTS_MIXED;
    default:
      return IC_UNKNOWN;
  }
}

// The four known placements of nulls map one to one; anything else becomes NC_UNKNOWN rather than
// a guess at the sort order.
_NullCollation nullCollation(exec::user::NullCollation in_value) {
  switch (in_value) {
    case exec::user::NC_AT_START:
      return NC_AT_START;
    case exec::user::NC_AT_END:
      return NC_AT_END;
    case exec::user::NC_HIGH:
      return NC_HIGH;
    case exec::user::NC_LOW:
      return NC_LOW;
    default:
      return NC_UNKNOWN;
  }
}

// Each element k from 1 to in_highest sets the bit 1 << k; 0 and unknown values add nothing.
template <typename Flags, typename Field>
Flags flagsOf(const Field& in_values, int in_highest) {
  Flags flags = static_cast<Flags>(0);
  for (int value : in_values) {
    // The check comes before the shift because shifting by a negative count is undefined. The
    // upper bound is the highest value of the protocol enumeration, given by the caller.
    if (value >= 1 && value <= in_highest) {
      // Values 0, 1 and 3, with in_highest at least 3, give (1 << 1) | (1 << 3) = 10. A repeated
      // value sets the same bit again and changes nothing.
      flags |= static_cast<Flags>(1u << value);
    }
  }
  return flags;
}

// Only OB_UNRELATED counts; other values in the list are passed over, and an empty list gives
// false.
bool unrelatedColumnsInOrderBySupported(
    const google::protobuf::RepeatedField<int>& in_orderBySupport) {
  for (int value : in_orderBySupport) {
    if (value == exec::user::OB_UNRELATED) {
      return true;
    }
  }
  return false;
}

// The caller's handle variable holds the base handle, as every request's does.
void* asHandle(RazivClientQueryHandle* in_handle) {
  // The parameter type does the work: a derived pointer is converted to the base before it loses
  // its type. With several base classes the two addresses can differ, and casting the void pointer
  // back to the base is valid only if the base address went in.
  return in_handle;
}

// The servers' lists of names, each kept once for every connection that is given an equal one:
// keyed by the list itself.
struct NameListsTag {
  static constexpr size_t CAPACITY = 64;
  static constexpr size_t BYTES = 1u << 20;
  static constexpr const char* NAME = "ServerNameLists";
  // Key and list are two vectors with strings of their own, so both are counted.
  static size_t bytesOf(const std::vector<std::string>& in_key,
                        const std::vector<std::string>& in_list) {
    return bytesOfList(in_key) + bytesOfList(in_list);
  }
  // Counts capacity rather than size, as reserved memory is taken too. With a 32-byte std::string,
  // a vector of capacity 2 holding two names of capacity 15 gives 64 + 30 = 94. This is an
  // estimate: short names stored inside the string object itself are counted twice.
  static size_t bytesOfList(const std::vector<std::string>& in_list) {
    size_t bytes = in_list.capacity() * sizeof(std::string);
    for (const std::string& name : in_list) {
      bytes += name.capacity();
    }
    return bytes;
  }
};
using NameLists =
    ProcessCache<NameListsTag, std::vector<std::string>, const std::vector<std::string>>;

std::shared_ptr<const std::vector<std::string>> listOf(
    const google::protobuf::RepeatedPtrField<std::string>& in_field) {
  // This copy is both the lookup key and the source of the shared list. Vectors compare in order,
  // so the same names in another order make a different key.
  const std::vector<std::string> list(in_field.begin(), in_field.end());
  // The lambda refers to the local list, so it may run only before listOf() returns; making the
  // shared copy inside it puts that cost off until the list is really needed.
  return NameLists::get().obtain(
      list, [&list] { return std::make_shared<const std::vector<std::string>>(list); });
}

// The pairs the server lists as bits: each connection asks for some 460 of them, and a set of
// the messages themselves took a message made and hashed for each question, and 30 KB.
RazivMetadata::ConvertTargets convertTargets(
    const google::protobuf::RepeatedPtrField<exec::user::ConvertSupport>& in_pairs) {
  // A row is one 64-bit word, so the highest usable bit is 63. An enumeration grown to 64 or more
  // stops the build here instead of shifting past the word.
  static_assert(common::MinorType_MAX < 64, "each target has a bit");
  RazivMetadata::ConvertTargets targets{};
  for (const exec::user::ConvertSupport& pair : in_pairs) {
    // A pair from type 3 to type 5 sets bit 5, value 32, in row 3. Rows not named stay 0 from the
    // initialization above, and a repeated pair has no further effect.
    targets[pair.from()] |= std::uint64_t{1} << pair.to();
  }
  return targets;
}

// A catalog request of a connection a forked child inherited: the socket is the parent's.
status_t refuseInForkedChild(void** out_handle) {
  *out_handle = nullptr;
  // The handle variable is already null, so a caller that cleans up after the failure finds no
  // request there. The listener is not called for this refusal; the status is the only sign.
  return QRY_COMM_ERROR;
}

}  // namespace

// All reading of the server's message happens in this list; the methods below use members and the
// client only. An option list the server left empty gives flags of 0, an empty name list, or a
// table with no conversions, so silence reads as "not supported".
RazivMetadata::RazivMetadata(RazivClientImpl& in_client, const exec::user::ServerMeta& in_meta)
    : m_client(in_client),
      m_allTablesSelectable(in_meta.all_tables_selectable()),
      m_blobIncludedInMaxRowSize(in_meta.blob_included_in_max_row_size()),
      m_catalogAtStart(in_meta.catalog_at_start()),
      m_catalogSeparator(in_meta.catalog_separator()),
      m_catalogTerm(in_meta.catalog_term()),
      m_collateSupport(
          flagsOf<_CollateSupport>(in_meta.collate_support(), exec::user::CollateSupport_MAX)),
      m_columnAliasingSupported(in_meta.column_aliasing_supported()),
      m_correlationNames(correlationNames(in_meta.correlation_names_support())),
      m_convertTargets(convertTargets(in_meta.convert_support())),
      m_dateTimeFunctions(listOf(in_meta.date_time_functions())),
      m_dateTimeLiteralsSupport(flagsOf<_DateTimeLiteralSupport>(
          in_meta.date_time_literals_support(), exec::user::DateTimeLiteralsSupport_MAX)),
      m_groupBySupport(groupBySupport(in_meta.group_by_support())),
      m_identifierCase(identifierCase(in_meta.identifier_casing())),
      m_identifierQuoteString(in_meta.identifier_quote_string()),
      m_likeEscapeClauseSupported(in_meta.like_escape_clause_supported()),
      m_maxBinaryLiteralLength(in_meta.max_binary_literal_length()),
      m_maxCatalogNameLength(in_meta.max_catalog_name_length()),
      m_maxCharLiteralLength(in_meta.max_char_literal_length()),
      m_maxColumnNameLength(in_meta.max_column_name_length()),
      m_maxColumnsInGroupBy(in_meta.max_columns_in_group_by()),
      m_maxColumnsInOrderBy(in_meta.max_columns_in_order_by()),
      m_maxColumnsInSelect(in_meta.max_columns_in_select()),
      m_maxCursorNameLength(in_meta.max_cursor_name_length()),
      m_maxLogicalLobSize(in_meta.max_logical_lob_size()),
      m_maxRowSize(in_meta.max_row_size()),
      m_maxSchemaNameLength(in_meta.max_schema_name_length()),
      m_maxStatementLength(in_meta.max_statement_length()),
      m_maxStatements(in_meta.max_statements()),
      m_maxTableNameLength(in_meta.max_table_name_length()),
      m_maxTablesInSelect(in_meta.max_tables_in_select()),
      m_maxUserNameLength(in_meta.max_user_name_length()),
      m_nullCollation(nullCollation(in_meta.null_collation())),
      m_nullPlusNonNullEqualsNull(in_meta.null_plus_non_null_equals_null()),
      m_numericFunctions(listOf(in_meta.numeric_functions())),
      m_outerJoinSupport(flagsOf<_OuterJoinSupport>(in_meta.outer_join_support(),
                                                    exec::user::OuterJoinSupport_MAX)),
      m_quotedIdentifierCase(identifierCase(in_meta.quoted_identifier_casing())),
      m_readOnly(in_meta.read_only()),
      m_schemaTerm(in_meta.schema_term()),
      m_searchEscapeString(in_meta.search_escape_string()),
      m_selectForUpdateSupported(in_meta.select_for_update_supported()),
      m_specialCharacters(in_meta.special_characters()),
      m_sqlKeywords(listOf(in_meta.sql_keywords())),
      m_stringFunctions(listOf(in_meta.string_functions())),
      m_subQuerySupport(
          flagsOf<_SubQuerySupport>(in_meta.subquery_support(), exec::user::SubQuerySupport_MAX)),
      m_systemFunctions(listOf(in_meta.system_functions())),
      m_tableTerm(in_meta.table_term()),
      m_transactionSupported(in_meta.transaction_supported()),
      m_unionSupport(flagsOf<_UnionSupport>(in_meta.union_support(), exec::user::UnionSupport_MAX)),
      m_unrelatedColumnsInOrderBySupported(
          unrelatedColumnsInOrderBySupported(in_meta.order_by_support())) {}

// The bounds are tested first because in_from indexes the table and in_to is a shift count: a
// number cast to the enumeration could otherwise read outside the table or shift past the word.
bool RazivMetadata::isConvertSupported(common::MinorType in_from, common::MinorType in_to) const {
  if ((in_from < common::MinorType_MIN) || (in_from > common::MinorType_MAX) ||
      (in_to < common::MinorType_MIN) || (in_to > common::MinorType_MAX)) {
    return false;
  }
  // From 3 to 5 tests row 3 against 1 << 5 = 32. Support has a direction: this says nothing about
  // 5 to 3, which is bit 3 of row 5.
  return 0 != (m_convertTargets[in_from] & (std::uint64_t{1} << in_to));
}

// The string belongs to the client's server infos, so the reference is good only as long as those
// are.
const std::string& RazivMetadata::getServerName() const {
  return m_client.getServerInfos().name();
}

const std::string& RazivMetadata::getServerVersion() const {
  return m_client.getServerInfos().version();
}

uint32_t RazivMetadata::getServerMajorVersion() const {
  return m_client.getServerInfos().majorversion();
}

uint32_t RazivMetadata::getServerMinorVersion() const {
  return m_client.getServerInfos().minorversion();
}

uint32_t RazivMetadata::getServerPatchVersion() const {
  return m_client.getServerInfos().patchversion();
}

status_t RazivMetadata::getCatalogs(const std::string& in_catalogPattern,
                                    catalogsListener_t in_listener, void* in_listenerCtx,
                                    void** out_handle) {
  // A named object, so the scope lasts until the method returns; an unnamed temporary would end
  // with this statement.
  const LogScope logScope(m_client.getLog().get());
  // Tested before the client is asked for anything: parent and child share the inherited socket,
  // and a request written by the child would mix with the parent's traffic.
  if (!m_client.isInOwnerProcess()) {
    return refuseInForkedChild(out_handle);
  }
  *out_handle = asHandle(
      m_client.getCatalogs(in_catalogPattern, m_searchEscapeString, in_listener, in_listenerCtx));
  // Says that the request was passed to the client, not that the server has answered; rows or an
  // error go to the listener.
  return QRY_SUCCESS;
}

// The client is given the escape string the server announced, so a caller who wants a wildcard
// character taken literally must escape it with that same string.
status_t RazivMetadata::getSchemas(const std::string& in_catalogPattern,
                                   const std::string& in_schemaPattern,
                                   schemasListener_t in_listener, void* in_listenerCtx,
                                   void** out_handle) {
  const LogScope logScope(m_client.getLog().get());
  if (!m_client.isInOwnerProcess()) {
    return refuseInForkedChild(out_handle);
  }
  *out_handle = asHandle(m_client.getSchemas(in_catalogPattern, in_schemaPattern,
                                             m_searchEscapeString, in_listener, in_listenerCtx));
  return QRY_SUCCESS;
}

// The table types come as a pointer so that a caller can give no list at all, which is distinct
// from an empty one; it is passed on unchanged, null included.
status_t RazivMetadata::getTables(const std::string& in_catalogPattern,
                                  const std::string& in_schemaPattern,
                                  const std::string& in_tablePattern,
                                  const std::vector<std::string>* in_tableTypes,
                                  tablesListener_t in_listener, void* in_listenerCtx,
                                  void** out_handle) {
  const LogScope logScope(m_client.getLog().get());
  if (!m_client.isInOwnerProcess()) {
    return refuseInForkedChild(out_handle);
  }
  *out_handle = asHandle(m_client.getTables(in_catalogPattern, in_schemaPattern, in_tablePattern,
                                            in_tableTypes, m_searchEscapeString, in_listener,
                                            in_listenerCtx));
  return QRY_SUCCESS;
}

// The four patterns go from widest to narrowest: catalog, schema, table, column. They share one
// type, so two swapped arguments would still compile and quietly search for the wrong names.
status_t RazivMetadata::getColumns(const std::string& in_catalogPattern,
                                   const std::string& in_schemaPattern,
                                   const std::string& in_tablePattern,
                                   const std::string& in_columnPattern,
                                   columnsListener_t in_listener, void* in_listenerCtx,
                                   void** out_handle) {
  const LogScope logScope(m_client.getLog().get());
  if (!m_client.isInOwnerProcess()) {
    return refuseInForkedChild(out_handle);
  }
  *out_handle = asHandle(m_client.getColumns(in_catalogPattern, in_schemaPattern, in_tablePattern,
                                             in_columnPattern, m_searchEscapeString, in_listener,
                                             in_listenerCtx));
  return QRY_SUCCESS;
}

}  // namespace meta
}  // namespace Raziv
