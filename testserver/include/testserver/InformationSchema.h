// The test server's INFORMATION_SCHEMA (CATALOGS, SCHEMATA, TABLES and COLUMNS, listing what the
// metadata requests list) and the one text of the driver's column listing that SQLite cannot
// run as written.
#pragma once

#include <string>

#include "testserver/QueryScript.h"

namespace Raziv::TestServer {

// The column listing a driver without metadata calls sends, with ANY and MAP shown as
// CHARACTER VARYING; in_conditions, when not empty, follow WHERE. The server answers the text
// without conditions by itself.
std::string driverColumnsQuery(const std::string& in_conditions = std::string());

// Answers a column listing whose "CASE DATA_TYPE WHEN 'ANY', 'MAP' THEN ..." SQLite refuses:
// the same query with each name in a WHEN of its own, run on the database.
QueryScript columnsQueryScript(const std::string& in_sql);

}  // namespace Raziv::TestServer
