// The handlers of the metadata requests: catalogs, schemas, tables and columns from the SQLite
// database's own catalog, and a description of the server itself. A server whose version is
// too old for metadata calls refuses them, as it refuses any request it does not know.
#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <set>

#include "BuiltinHandlers.h"
#include "GeneralRPC.pb.h"
#include "LikePattern.h"
#include "ServerCore.h"
#include "SqlCatalog.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

namespace Raziv::TestServer {

namespace {

// Answers as for a request type the server does not serve; true when it did.
bool refusedByVersion(RequestContext& io_context) {
  // When this returns true the reply has already been sent, so the handler must return at once or
  // the request would be answered twice.
  if (io_context.core().handshakeReply().servesMetadata()) {
    return false;
  }
  exec::shared::RazivPBError error;
  error.set_error_type(exec::shared::RazivPBError::UNSUPPORTED_OPERATION);
  error.set_message("Unsupported RPC type " + std::to_string(io_context.request().rpcType));
  // The failure carries the request's own type, unlike the metadata answers, which carry a
  // response type of their own.
  io_context.reply(exec::rpc::RESPONSE_FAILURE, io_context.request().rpcType, error);
  return true;
}

// A request's name filter, read once; an absent filter matches every name. A long match stops
// as soon as the server does (LikeInterrupted), so that SIGTERM is never kept waiting on it.
class NameFilter {
 public:
  // The stop check keeps a reference to in_core, so the filter must not outlive it; the handlers
  // use filters only as locals. A filter sent without a pattern counts as absent.
  NameFilter(bool in_present, const exec::user::LikeFilter& in_filter, const ServerCore& in_core)
      : m_stop([&in_core] { return in_core.stopping(); }) {
    if (in_present && in_filter.has_pattern()) {
      m_pattern.emplace(in_filter.pattern(), in_filter.escape());
    }
  }

  // LikeInterrupted passes through here and through the handler's lambda to answer, which turns it
  // into a FAILED reply.
  bool matches(const std::string& in_name) const {
    return !m_pattern || m_pattern->matches(in_name, m_stop);
  }

 private:
  std::optional<LikePattern> m_pattern;
  LikePattern::StopCheck m_stop;
};

// Gives null when the body cannot be read as Request; answer tests for that.
template <class Request>
const Request* requestOf(RequestContext& io_context) {
  return io_context.request().bodyAs<Request>();
}

// Runs in_fill on a fresh answer and sends it; a request that cannot be read or a database
// error gives a FAILED answer.
template <class Response, class Request, class Fill>
void answer(RequestContext& io_context, int32_t in_rpcType, Fill in_fill) {
  // Exactly one reply is sent on every path, since both the failures and the success only fill
  // this object.
  Response response;
  const Request* request = requestOf<Request>(io_context);
  // Clearing first removes rows that in_fill had added before it threw, so a FAILED answer never
  // carries a partial list.
  auto fail = [&](const std::string& in_message) {
    response.Clear();
    response.set_status(exec::user::FAILED);
    response.mutable_error()->set_error_type(exec::shared::RazivPBError::VALIDATION);
    response.mutable_error()->set_message(in_message);
  };
  if (request == nullptr) {
    fail("The metadata request could not be read");
  } else {
    try {
      // The catalog is built for this one request, inside the try so that an exception from its
      // constructor is reported to the client too.
      SqlCatalog catalog(*io_context.core().queries().database());
      in_fill(*request, catalog, io_context.core(), response);
      // Set only once in_fill has returned. An early return there, as when the catalog filter does
      // not match, therefore means OK with no rows.
      response.set_status(exec::user::OK);
    } catch (const std::exception& e) {
      fail(std::string("SYSTEM ERROR: ") + e.what());
    }
  }
  io_context.reply(exec::rpc::RESPONSE, in_rpcType, response);
}

// Fills one answer row from the catalog's entry and from what columnFacts derives from its type.
// Facts that do not apply stay unset, so the client sees them as absent and not as 0.
void describeColumn(const CatalogColumn& in_column, exec::user::ColumnMetadata& out_row) {
  out_row.set_catalog_name(CATALOG_NAME);
  out_row.set_schema_name(in_column.schema);
  out_row.set_table_name(in_column.table);
  out_row.set_column_name(in_column.name);
  out_row.set_ordinal_position(in_column.ordinal);
  if (in_column.defaultValue) {
    out_row.set_default_value(*in_column.defaultValue);
  }
  out_row.set_is_nullable(in_column.nullable);
  const ColumnFacts facts = columnFacts(in_column.type);
  out_row.set_data_type(facts.dataType);
  // Takes an optional and a pointer to the setter, and calls the setter only when there is a
  // value. A new optional fact needs just one more call below.
  auto set = [&](const auto& in_value, auto in_setter) {
    if (in_value) {
      (out_row.*in_setter)(*in_value);
    }
  };
  set(facts.charMaxLength, &exec::user::ColumnMetadata::set_char_max_length);
  set(facts.charOctetLength, &exec::user::ColumnMetadata::set_char_octet_length);
  set(facts.numericPrecision, &exec::user::ColumnMetadata::set_numeric_precision);
  set(facts.numericPrecisionRadix, &exec::user::ColumnMetadata::set_numeric_precision_radix);
  set(facts.numericScale, &exec::user::ColumnMetadata::set_numeric_scale);
  if (facts.intervalType) {
    out_row.set_interval_type(*facts.intervalType);
  }
  set(facts.intervalPrecision, &exec::user::ColumnMetadata::set_interval_precision);
  set(facts.columnSize, &exec::user::ColumnMetadata::set_column_size);
}

// Describes the server mostly by constants. Only the transaction flag and the keyword list vary,
// the latter with the SQLite library in use, so no database has to be open for it.
exec::user::ServerMeta sqliteServerMeta(bool in_claimTransactions) {
  exec::user::ServerMeta meta;
  meta.set_all_tables_selectable(true);
  // With the separator below this puts the catalog first in a qualified name, as in
  // catalog.schema.table.
  meta.set_catalog_at_start(true);
  meta.set_catalog_separator(".");
  meta.set_catalog_term("database");
  meta.set_column_aliasing_supported(true);
  meta.set_identifier_quote_string("\"");
  // This announces a single backslash, but the matching does not read it: NameFilter takes the
  // escape text from each request's filter.
  meta.set_search_escape_string("\\");
  meta.set_special_characters("");
  meta.set_like_escape_clause_supported(true);
  meta.set_schema_term("schema");
  meta.set_table_term("table");
  meta.set_read_only(false);
  // SQLite has transactions, but the protocol carries none: only a test that wants a server
  // claiming them asks for it.
  meta.set_transaction_supported(in_claimTransactions);
  meta.set_identifier_casing(exec::user::IC_SUPPORTS_MIXED);
  meta.set_quoted_identifier_casing(exec::user::IC_SUPPORTS_MIXED);
  // SQLite orders nulls before all other values, so they come first in an ascending sort.
  meta.set_null_collation(exec::user::NC_LOW);
  meta.set_null_plus_non_null_equals_null(true);
  meta.set_group_by_support(exec::user::GB_UNRELATED);
  meta.set_correlation_names_support(exec::user::CN_ANY);
  // These limits are fixed numbers and are not asked from the open database, so they do not follow
  // a limit changed there.
  meta.set_max_column_name_length(1000000000);
  meta.set_max_columns_in_select(2000);
  meta.set_max_statement_length(1000000000);
  meta.add_outer_join_support(exec::user::OJ_LEFT);
  meta.add_outer_join_support(exec::user::OJ_RIGHT);
  meta.add_outer_join_support(exec::user::OJ_FULL);
  meta.add_union_support(exec::user::U_UNION);
  meta.add_union_support(exec::user::U_UNION_ALL);
  meta.add_order_by_support(exec::user::OB_EXPRESSION);
  meta.add_subquery_support(exec::user::SQ_CORRELATED);
  meta.add_subquery_support(exec::user::SQ_IN_EXISTS);
  // The function lists are only announced to the client; adding a name here does not make SQLite
  // accept it.
  for (const char* name : {"ABS", "ROUND", "RANDOM"}) {
    meta.add_numeric_functions(name);
  }
  for (const char* name : {"LENGTH", "LOWER", "UPPER", "SUBSTR", "TRIM", "REPLACE"}) {
    meta.add_string_functions(name);
  }
  for (const char* name : {"DATE", "TIME", "DATETIME", "STRFTIME"}) {
    meta.add_date_time_functions(name);
  }
  // SQLite's own keywords, in byte order.
  std::set<std::string> keywords;
  // SQLite numbers its keywords from 0. The name it returns is not null-terminated, so the string
  // must be built with the length; the set then sorts the copies.
  for (int i = 0; i < sqlite3_keyword_count(); ++i) {
    const char* name = nullptr;
    int length = 0;
    if (sqlite3_keyword_name(i, &name, &length) == SQLITE_OK) {
      keywords.emplace(name, static_cast<size_t>(length));
    }
  }
  for (const std::string& keyword : keywords) {
    meta.add_sql_keywords(keyword);
  }
  // CAST turns any stored value into one of SQLite's storage classes.
  const common::MinorType sources[] = {common::INT,       common::BIGINT,   common::FLOAT4,
                                       common::FLOAT8,    common::VARCHAR,  common::VARBINARY,
                                       common::BIT,       common::DATE,     common::TIME,
                                       common::TIMESTAMP, common::DECIMAL9, common::DECIMAL18};
  // These are the four types ResultTyper gives integers, reals, texts and blobs whose column has
  // no known declared type.
  const common::MinorType targets[] = {common::BIGINT, common::FLOAT8, common::VARCHAR,
                                       common::VARBINARY};
  // Every source is paired with every target, 12 times 4 or 48 pairs, including a type with itself
  // such as BIGINT to BIGINT.
  for (common::MinorType from : sources) {
    for (common::MinorType to : targets) {
      exec::user::ConvertSupport* pair = meta.add_convert_support();
      pair->set_from(from);
      pair->set_to(to);
    }
  }
  return meta;
}

}  // namespace

// Needs neither the request's body nor the database, so it goes past answer and sets the OK status
// itself.
void handleGetServerMeta(RequestContext& io_context) {
  if (refusedByVersion(io_context)) {
    return;
  }
  exec::user::GetServerMetaResp response;
  response.set_status(exec::user::OK);
  *response.mutable_server_meta() = sqliteServerMeta(io_context.core().claimsTransactions());
  io_context.reply(exec::rpc::RESPONSE, exec::user::SERVER_META, response);
}

// There is only one catalog, so the answer holds one row or none and the SqlCatalog goes unused.
void handleGetCatalogs(RequestContext& io_context) {
  if (refusedByVersion(io_context)) {
    return;
  }
  answer<exec::user::GetCatalogsResp, exec::user::GetCatalogsReq>(
      io_context, exec::user::CATALOGS,
      [](const exec::user::GetCatalogsReq& in_request, SqlCatalog&, const ServerCore& in_core,
         exec::user::GetCatalogsResp& out_response) {
        // The filters are built inside the lambda, where answer's try covers them, so an exception
        // while reading a pattern becomes a FAILED reply.
        const NameFilter catalogs(in_request.has_catalog_name_filter(),
                                  in_request.catalog_name_filter(), in_core);
        if (catalogs.matches(CATALOG_NAME)) {
          exec::user::CatalogMetadata* row = out_response.add_catalogs();
          row->set_catalog_name(CATALOG_NAME);
          row->set_description("The test server's SQLite database");
          row->set_connect("");
        }
      });
}

// Lists the schemas the SQLite catalog reports, each under the one catalog name.
void handleGetSchemas(RequestContext& io_context) {
  if (refusedByVersion(io_context)) {
    return;
  }
  answer<exec::user::GetSchemasResp, exec::user::GetSchemasReq>(
      io_context, exec::user::SCHEMAS,
      [](const exec::user::GetSchemasReq& in_request, SqlCatalog& io_catalog,
         const ServerCore& in_core, exec::user::GetSchemasResp& out_response) {
        const NameFilter catalogs(in_request.has_catalog_name_filter(),
                                  in_request.catalog_name_filter(), in_core);
        const NameFilter schemas(in_request.has_schema_name_filter(),
                                 in_request.schema_name_filter(), in_core);
        // All schemas belong to the single catalog, so when its name does not match, the answer is
        // empty and the database is not asked.
        if (!catalogs.matches(CATALOG_NAME)) {
          return;
        }
        for (const std::string& schema : io_catalog.schemas()) {
          if (schemas.matches(schema)) {
            exec::user::SchemaMetadata* row = out_response.add_schemas();
            row->set_catalog_name(CATALOG_NAME);
            row->set_schema_name(schema);
            row->set_owner("");
            row->set_type("sqlite");
            // The trailing underscore comes from protobuf, which adds it to a field name that is a
            // C++ keyword.
            row->set_mutable_("YES");
          }
        }
      });
}

// Lists the tables that pass the type list and the name filters, in the order the SQLite catalog
// gives them.
void handleGetTables(RequestContext& io_context) {
  if (refusedByVersion(io_context)) {
    return;
  }
  answer<exec::user::GetTablesResp, exec::user::GetTablesReq>(
      io_context, exec::user::TABLES,
      [](const exec::user::GetTablesReq& in_request, SqlCatalog& io_catalog,
         const ServerCore& in_core, exec::user::GetTablesResp& out_response) {
        const NameFilter catalogs(in_request.has_catalog_name_filter(),
                                  in_request.catalog_name_filter(), in_core);
        const NameFilter schemas(in_request.has_schema_name_filter(),
                                 in_request.schema_name_filter(), in_core);
        const NameFilter tables(in_request.has_table_name_filter(), in_request.table_name_filter(),
                                in_core);
        if (!catalogs.matches(CATALOG_NAME)) {
          return;
        }
        const auto& types = in_request.table_type_filter();
        for (const CatalogTable& table : io_catalog.tables()) {
          // An empty list admits every type. Otherwise the type must equal an entry exactly, case
          // included, with no '%' or '_' matching.
          const bool typeWanted =
              types.empty() || std::find(types.begin(), types.end(), table.type) != types.end();
          // The cheap type test comes first, so the name patterns are not run for a table of an
          // unwanted type.
          if (typeWanted && schemas.matches(table.schema) && tables.matches(table.name)) {
            exec::user::TableMetadata* row = out_response.add_tables();
            row->set_catalog_name(CATALOG_NAME);
            row->set_schema_name(table.schema);
            row->set_table_name(table.name);
            row->set_type(table.type);
          }
        }
      });
}

// Walks the tables and, within each, its columns, so the rows of one table stay together. The
// request has no type list here: tables of every type the catalog reports take part.
void handleGetColumns(RequestContext& io_context) {
  if (refusedByVersion(io_context)) {
    return;
  }
  answer<exec::user::GetColumnsResp, exec::user::GetColumnsReq>(
      io_context, exec::user::COLUMNS,
      [](const exec::user::GetColumnsReq& in_request, SqlCatalog& io_catalog,
         const ServerCore& in_core, exec::user::GetColumnsResp& out_response) {
        const NameFilter catalogs(in_request.has_catalog_name_filter(),
                                  in_request.catalog_name_filter(), in_core);
        const NameFilter schemas(in_request.has_schema_name_filter(),
                                 in_request.schema_name_filter(), in_core);
        const NameFilter tables(in_request.has_table_name_filter(), in_request.table_name_filter(),
                                in_core);
        const NameFilter columns(in_request.has_column_name_filter(),
                                 in_request.column_name_filter(), in_core);
        if (!catalogs.matches(CATALOG_NAME)) {
          return;
        }
        for (const CatalogTable& table : io_catalog.tables()) {
          // Tables are sorted out before their columns are asked for, which saves reading the
          // columns of tables whose names do not match.
          if (!schemas.matches(table.schema) || !tables.matches(table.name)) {
            continue;
          }
          for (const CatalogColumn& column : io_catalog.columns(table)) {
            if (columns.matches(column.name)) {
              // The row is added only after the name matched, as an added row would be sent even
              // if left unfilled.
              describeColumn(column, *out_response.add_columns());
            }
          }
        }
      });
}

}  // namespace Raziv::TestServer
