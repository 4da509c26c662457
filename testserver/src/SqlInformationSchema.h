// INFORMATION_SCHEMA: an attached SQLite database whose CATALOGS, SCHEMATA, TABLES and COLUMNS
// list what the catalog reader finds, with Raziv type names, so that queries on it and the
// metadata requests show the same rows.
#pragma once

#include <string>

#include "SqlDatabase.h"

namespace Raziv::TestServer {

constexpr const char* INFORMATION_SCHEMA_NAME = "INFORMATION_SCHEMA";

// Attaches INFORMATION_SCHEMA when it is not yet attached and fills its tables afresh from the
// database's catalog as it is now. Not safe against a concurrent call. Throws SqlError.
void refreshInformationSchema(SqlDatabase& io_database);

// Whether in_sql names INFORMATION_SCHEMA, in any letter case.
bool mentionsInformationSchema(const std::string& in_sql);

}  // namespace Raziv::TestServer
