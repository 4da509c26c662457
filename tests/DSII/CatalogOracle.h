// What a catalog result should hold, from SQLite's own catalog of the data the test server
// serves, and a reader of a catalog result's cells as text.
#ifndef QUARN_TESTS_DSII_CATALOGORACLE_H
#define QUARN_TESTS_DSII_CATALOGORACLE_H

#include "DSI/IColumn.h"
#include "DSI/IColumns.h"
#include "DSI/IConnection.h"
#include "DSI/IResult.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

namespace CatalogTest {

typedef std::vector<std::vector<std::string>> Table;

// SQLite's answers for the served data, as the server's catalog RAZIV and schema main show them.
class SqliteCatalog {
public:
    explicit SqliteCatalog(const std::string& in_dataScript)
    {
        sqlite3_open(":memory:", &m_db);
        sqlite3_exec(m_db, in_dataScript.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    }
    ~SqliteCatalog() { sqlite3_close(m_db); }

    // Catalog, schema, name and type of the tables whose name is LIKE the pattern (escape \)
    // and whose type is listed (any when empty), by name.
    Table Tables(const std::string& in_pattern, const std::vector<std::string>& in_types)
    {
        std::string sql = "SELECT 'RAZIV', 'main', name, upper(type) FROM sqlite_master WHERE "
                          "type IN ('table', 'view') AND name LIKE ?1 ESCAPE '\\'";
        if (!in_types.empty())
        {
            sql += " AND upper(type) IN (''";
            for (const std::string& type : in_types)
                sql += ", '" + type + "'";
            sql += ")";
        }
        return Select(sql + " ORDER BY name", in_pattern);
    }

    // Table, column, ordinal, NULLABLE, default and IS_NULLABLE of every column of the tables
    // whose name is LIKE the pattern.
    Table Columns(const std::string& in_tablePattern)
    {
        return Select("SELECT m.name, c.name, c.cid + 1, 1 - c.\"notnull\", "
                      "coalesce(c.dflt_value, '<NULL>'), "
                      "CASE c.\"notnull\" WHEN 1 THEN 'NO' ELSE 'YES' END "
                      "FROM sqlite_master m, pragma_table_info(m.name) c "
                      "WHERE m.type IN ('table', 'view') AND m.name LIKE ?1 ESCAPE '\\' "
                      "ORDER BY m.name, c.cid",
                      in_tablePattern);
    }

private:
    Table Select(const std::string& in_sql, const std::string& in_parameter)
    {
        sqlite3_stmt* query = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(m_db, in_sql.c_str(), -1, &query, nullptr))
            << sqlite3_errmsg(m_db);
        sqlite3_bind_text(query, 1, in_parameter.c_str(), -1, SQLITE_TRANSIENT);
        Table rows;
        while (SQLITE_ROW == sqlite3_step(query))
        {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(query); ++i)
                row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(query, i)));
            rows.push_back(row);
        }
        sqlite3_finalize(query);
        return rows;
    }

    sqlite3* m_db = nullptr;
};

// A cell as text: "<NULL>", the number or the text.
inline std::string Cell(Quarn::DSI::IConnection& in_connection, Quarn::DSI::IResult& io_result,
                        std::uint16_t in_column)
{
    using Quarn::Support::AutoPtr;
    const std::int16_t type =
        io_result.GetSelectColumns()->GetColumn(in_column)->GetMetadata()->GetSqlType();
    AutoPtr<Quarn::Support::SqlTypeMetadata> metadata =
        in_connection.GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
            type, false, Quarn::Support::TDW_BUFFER_OWNED);
    AutoPtr<Quarn::Support::SqlData> data =
        in_connection.GetSqlDataFactory()->CreateNewSqlData(metadata.Get());
    io_result.RetrieveData(in_column, data.Get(), 0, -1);
    if (data->IsNull())
        return "<NULL>";
    if (5 == type)
    {
        std::int16_t value;
        std::memcpy(&value, data->GetBuffer(), sizeof(value));
        return std::to_string(value);
    }
    if (4 == type)
    {
        std::int32_t value;
        std::memcpy(&value, data->GetBuffer(), sizeof(value));
        return std::to_string(value);
    }
    return Quarn::Support::quarn_wstring(data->GetBuffer(), static_cast<int>(data->GetLength()),
                                         data->GetMetadata()->GetEncoding())
        .GetAsUTF8();
}

// The given columns of every row, read in the order given.
inline Table ReadRows(Quarn::DSI::IConnection& in_connection, Quarn::DSI::IResult& io_result,
                      const std::vector<std::uint16_t>& in_columns)
{
    Table rows;
    while (io_result.Move(Quarn::DSI::DSI_DIR_NEXT, 1))
    {
        std::vector<std::string> row;
        for (std::uint16_t column : in_columns)
            row.push_back(Cell(in_connection, io_result, column));
        rows.push_back(row);
    }
    return rows;
}

}

#endif
