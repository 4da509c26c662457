// The OLE DB schema result adapters over a fake wrapped result in the OLE DB layout, and once
// through the data engine with an OLE DB host's API kind.
#include "CatalogEngineTestSupport.h"

#include "DSI/DSIColumn.h"
#include "DSI/DSIColumnMetadata.h"
#include "DSI/FilteredMetadataResult.h"
#include "DSI/IColumns.h"
#include "MappedSchemaResultAdapter.h"
#include "ProviderTypesResultAdapter.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"

#include <sql.h>
#include <sqlext.h>

#include <functional>

using namespace Quarn::DSI;
using namespace MetadataTest;
using Quarn::Support::AutoPtr;
using Quarn::Support::SqlData;
using Quarn::Support::Variant;

namespace {

// A wrapped cell: NULL, an integer of the column's width, or text or bytes.
struct FakeCell {
  // A default-made cell is NULL; the converting constructors clear this.
  bool m_isNull = true;
  std::int64_t m_integer = 0;
  std::string m_text;
  FakeCell() = default;
  // Left implicit on purpose, so that rows can be written as bare literals such as {{11, 4}, {28,
  // 1}}.
  FakeCell(std::int64_t in_value) : m_isNull(false), m_integer(in_value) {}  // NOLINT
  // Needed for the literal 0, which would otherwise convert equally well to a 64-bit integer or to
  // a null text pointer and be ambiguous.
  FakeCell(int in_value) : FakeCell(std::int64_t(in_value)) {}                 // NOLINT
  // The pointer must not be null, since it goes straight into a std::string; a NULL cell is
  // written as NULL_CELL.
  FakeCell(const char* in_text) : m_isNull(false), m_text(in_text) {}         // NOLINT
};
const FakeCell NULL_CELL;

// Owns its columns and deletes them, so the pointers it hands out are valid only as long as it is.
// An index past the end throws from at().
class FakeColumns : public IColumns {
public:
  IColumn* GetColumn(std::uint16_t in_index) const override { return m_columns.at(in_index); }
  std::uint16_t GetColumnCount() const override { return std::uint16_t(m_columns.size()); }
  void LogColumns(Quarn::Support::ILogger*) const override {}
  ~FakeColumns() override {
    for (IColumn* column : m_columns)
      delete column;
  }
  std::vector<IColumn*> m_columns;
};

// Rows of cells over columns of given SQL types, walked forward; records what it is asked.
class FakeWrapped : public IResult {
public:
  // Each pair is an SQL type and whether it is unsigned, and its place in the list is the column
  // number. Rows are sparse maps, so a test names only the cells it cares about.
  FakeWrapped(Quarn::Support::SqlTypeMetadataFactory& in_factory,
              const std::vector<std::pair<std::int16_t, bool>>& in_types,
              std::vector<std::map<std::uint16_t, FakeCell>> in_rows)
      : m_rows(std::move(in_rows)) {
    for (const auto& type : in_types) {
      m_columns.m_columns.push_back(new DSIResultSetColumn(
          in_factory.CreateNewSqlTypeMetadata(type.first, type.second,
                                              Quarn::Support::TDW_BUFFER_OWNED)
              .Detach(),
          new DSIColumnMetadata()));
    }
  }
  std::uint64_t BulkFetch(std::uint64_t, const std::vector<IBulkProcessor*>&) override { return 0; }
  // Counted rather than acted on, so tests can tell whether an adapter closes its source, and how
  // often.
  void CloseCursor() override { ++m_closed; }
  void SetDataNeeded(std::uint16_t in_column, bool in_needed) override {
    m_needed[in_column] = in_needed;
  }
  // Asking about a column not seen before adds it as false.
  bool GetDataNeeded(std::uint16_t in_column) override { return m_needed[in_column]; }
  // Delivers the whole cell whatever offset and maximum are asked for, and never reports more to
  // come. Any cutting into pieces therefore has to be the adapter's work.
  bool RetrieveData(std::uint16_t in_column, SqlData* io_data, std::int64_t, std::int64_t) override {
    // Throws when the cursor stands past the last row.
    const auto& row = m_rows.at(m_position);
    auto found = row.find(in_column);
    // A column the row leaves out reads the same as one given as NULL.
    if (found == row.end() || found->second.m_isNull) {
      io_data->SetNull(true);
      return false;
    }
    const FakeCell& cell = found->second;
    // The type of the target decides, together with the cell having no text. The copy takes the
    // first bytes of the 64-bit value, which are the low ones on a little-endian machine, so -9
    // fits a two-byte column.
    if (cell.m_text.empty() && 0 != IntegerWidthOf(*io_data)) {
      io_data->SetNull(false);
      std::memcpy(io_data->GetBuffer(), &cell.m_integer, IntegerWidthOf(*io_data));
    } else if (io_data->GetMetadata()->IsCharacterType() || io_data->GetMetadata()->IsWideCharacterType()) {
      SetCell(*io_data, cell.m_text.c_str());
    } else {
      // Raw bytes for the remaining types, such as the binary column of the type information. The
      // length is set before the buffer is fetched.
      io_data->SetNull(false);
      io_data->SetLength(std::uint32_t(cell.m_text.size()));
      std::memcpy(io_data->GetBuffer(), cell.m_text.data(), cell.m_text.size());
    }
    return false;
  }
  void MarkCell(std::uint16_t) override {}
  DSIResultType GetResultType() override { return RESULT_SET; }
  bool HasRowCount() override { return true; }
  using IResult::GetRowCount;
  // Without the using declaration above, this override would hide the base's GetRowCount that
  // takes no argument.
  bool GetRowCount(std::uint64_t& out_count) override {
    out_count = m_rows.size();
    return true;
  }
  IColumns* GetSelectColumns() override { return &m_columns; }
  bool IsBulkFetchSupported(std::set<std::uint32_t>&) override { return false; }
  // Rewinds, so the next Move lands on the first row again.
  void SetCursorType(DSICursorType) override { m_position = 0, m_started = false; }
  void SetFetchRowsetSize(std::uint64_t) override {}
  // The first call stays on position 0 and later ones step on; direction and offset are ignored.
  // Once past the end, further calls keep returning false.
  bool Move(DSIDirection, std::int64_t) override {
    if (m_started)
      ++m_position;
    m_started = true;
    // Throws on arriving at the chosen row, before it can be read. The sign is tested first
    // because -1 means no failure and would turn into a huge number when made unsigned.
    if (m_failAtRow >= 0 && std::size_t(m_failAtRow) == m_position)
      throw std::runtime_error("wrapped row");
    return m_position < m_rows.size();
  }

  // Zero stands for "not an integer type" and sends both the writing here and the reading in the
  // fixture down their text or byte paths.
  static std::size_t IntegerWidthOf(const SqlData& in_data) {
    switch (in_data.GetMetadata()->GetSqlType()) {
      case SQL_BIT: case SQL_TINYINT: return 1;
      case SQL_SMALLINT: return 2;
      case SQL_INTEGER: return 4;
      case SQL_BIGINT: return 8;
      default: return 0;
    }
  }

  FakeColumns m_columns;
  std::vector<std::map<std::uint16_t, FakeCell>> m_rows;
  std::map<std::uint16_t, bool> m_needed;
  std::size_t m_position = 0;
  bool m_started = false;
  int m_closed = 0;
  int m_failAtRow = -1;
};

class SchemaAdapterTest : public EngineFixture {
protected:
  // Column types: wide text everywhere except where given.
  std::vector<std::pair<std::int16_t, bool>> Types(std::size_t in_count,
                                                   std::map<std::uint16_t, std::int16_t> in_types,
                                                   std::set<std::uint16_t> in_unsigned = {}) {
    // Starts with signed wide text for each column, then overwrites those listed. A listed number
    // must be below the count, and the unsigned set matters only for columns that are listed as
    // well.
    std::vector<std::pair<std::int16_t, bool>> types(in_count, {SQL_WVARCHAR, false});
    for (const auto& type : in_types)
      types[type.first] = {type.second, in_unsigned.count(type.first) > 0};
    return types;
  }

  // Builds the wrapped result and gives it to the adapter. The pointer returned is borrowed: it
  // lets a test look at the counters but must not be deleted or used after the adapter is gone. If
  // TakeResult throws, the caller gets no pointer.
  FakeWrapped* Wrap(SchemaResultAdapter& io_adapter, std::size_t in_count,
                    std::map<std::uint16_t, std::int16_t> in_types,
                    std::vector<std::map<std::uint16_t, FakeCell>> in_rows) {
    auto* wrapped = new FakeWrapped(*m_connection.GetSqlTypeMetadataFactory(),
                                    Types(in_count, in_types), std::move(in_rows));
    io_adapter.TakeResult(AutoPtr<IResult>(wrapped));
    return wrapped;
  }

  // The cell as the adapter delivers it into a value of the column's declared type, which
  // starts with every byte set so that a short write shows.
  std::string Read(IResult& io_result, std::uint16_t in_column) {
    // The value is made from the column the adapter declares, not the wrapped one, so a cell whose
    // type the adapter changes is read at its new width.
    IColumn* column = io_result.GetSelectColumns()->GetColumn(in_column);
    AutoPtr<SqlData> data = m_connection.GetSqlDataFactory()->CreateNewSqlData(column->GetMetadata());
    const std::size_t width = FakeWrapped::IntegerWidthOf(*data);
    if (width)
      std::memset(data->GetBuffer(), 0xFF, width);
    // Offset 0 with a maximum of -1 asks for the whole cell.
    io_result.RetrieveData(in_column, data.Get(), 0, -1);
    if (data->IsNull())
      return "<NULL>";
    if (width) {
      std::int64_t value = 0;
      std::memcpy(&value, data->GetBuffer(), width);
      // Extends the sign by hand. Two bytes of ones read as 65535; bit 15 is set, so 65536 is
      // taken off and -1 is left. Unsigned columns skip this, and eight-byte values must, since
      // shifting by 64 bits is undefined.
      if (width < 8 && (value >> (8 * width - 1)) & 1 && !column->GetMetadata()->IsUnsigned())
        value -= std::int64_t(1) << (8 * width);
      return std::to_string(value);
    }
    return Text(*data);
  }

  // Expected type codes come from the library's own mapping, so the tests hold no code numbers.
  // What they check is which type and sign an adapter chose.
  std::uint16_t DbType(std::int16_t in_sqlType, bool in_isSigned) {
    static Quarn::Support::SqlDataTypeUtilities s_utilities;
    return s_utilities.GetDBTYPEForSQLType(in_sqlType, in_isSigned);
  }
};

TEST_F(SchemaAdapterTest, ComputedCellsOfTheMappedAdapters) {
  struct Case {
    const char* m_name;
    // Makes a new adapter per case, because an adapter takes over the result it is given.
    std::function<SchemaResultAdapter*()> m_make;
    std::size_t m_count;
    std::map<std::uint16_t, std::int16_t> m_types;
    std::map<std::uint16_t, FakeCell> m_row;
    std::uint16_t m_read;
    std::string m_expected;
  };
  auto columns = [] { return new ColumnsSchemaResultAdapter(); };
  auto procColumns = [] { return new ProcedureColumnsResultAdapter(); };
  auto foreignKeys = [] { return new ForeignKeysResultAdapter(); };
  // Column 11 carries the SQL type and column 28 the unsigned mark; the adapter needs both to work
  // out one type code.
  const std::map<std::uint16_t, std::int16_t> columnTypes = {
      {6, SQL_INTEGER}, {11, SQL_SMALLINT}, {14, SQL_INTEGER}, {15, SQL_INTEGER}, {28, SQL_SMALLINT}};
  // The same pairing as in the columns result, at other positions: the type in column 9 and the
  // unsigned mark in 16. IS_NULLABLE is a bit here instead of text.
  const std::map<std::uint16_t, std::int16_t> procTypes = {
      {7, SQL_INTEGER}, {8, SQL_BIT}, {9, SQL_SMALLINT}, {12, SQL_INTEGER}, {13, SQL_INTEGER},
      {16, SQL_SMALLINT}};
  const std::map<std::uint16_t, std::int16_t> keyTypes = {
      {12, SQL_SMALLINT}, {13, SQL_SMALLINT}, {14, SQL_SMALLINT}};
  const std::string I4 = std::to_string(DbType(SQL_INTEGER, true));
  const std::string UI4 = std::to_string(DbType(SQL_INTEGER, false));
  const std::string WSTR = std::to_string(DbType(SQL_WVARCHAR, true));
  // A type of 4, SQL_INTEGER, with 1 in column 28 gives the unsigned code; with 0 or NULL there it
  // gives the signed one. An unknown type such as 999 becomes 0, but a NULL type stays NULL. "YES"
  // is matched with its case, so "yes" reads as 0. Foreign key rules 0, 2, 3 and 4 turn into
  // words, while 1 and -1, which have none, become NULL. Procedure type 2 is delivered as 3.
  const std::vector<Case> cases = {
      {"column privileges YES", [] { return new ColumnPrivilegesResultAdapter(); }, 10, {},
       {{9, "YES"}}, 9, "1"},
      {"column privileges NO", [] { return new ColumnPrivilegesResultAdapter(); }, 10, {},
       {{9, "NO"}}, 9, "0"},
      {"column privileges yes", [] { return new ColumnPrivilegesResultAdapter(); }, 10, {},
       {{9, "yes"}}, 9, "0"},
      {"column privileges NULL", [] { return new ColumnPrivilegesResultAdapter(); }, 10, {},
       {{9, NULL_CELL}}, 9, "<NULL>"},
      {"table privileges YES", [] { return new TablePrivilegesResultAdapter(); }, 7, {},
       {{6, "YES"}}, 6, "1"},
      {"table privileges forwards the rest", [] { return new TablePrivilegesResultAdapter(); }, 7,
       {}, {{2, "orders"}}, 2, "orders"},
      {"columns, signed integer", columns, 29, columnTypes, {{11, 4}, {28, NULL_CELL}}, 11, I4},
      {"columns, unsigned 0", columns, 29, columnTypes, {{11, 4}, {28, 0}}, 11, I4},
      {"columns, unsigned integer", columns, 29, columnTypes, {{11, 4}, {28, 1}}, 11, UI4},
      {"columns, wide text", columns, 29, columnTypes, {{11, -9}, {28, NULL_CELL}}, 11, WSTR},
      {"columns, unknown type", columns, 29, columnTypes, {{11, 999}}, 11, "0"},
      {"columns, NULL type", columns, 29, columnTypes, {{11, NULL_CELL}, {28, 1}}, 11, "<NULL>"},
      {"columns, IS_NULLABLE", columns, 29, columnTypes, {{10, "YES"}}, 10, "1"},
      {"columns, precision narrowed", columns, 29, columnTypes, {{15, 38}}, 15, "38"},
      {"columns, ordinal", columns, 29, columnTypes, {{6, 70000}}, 6, "70000"},
      {"procedure columns, bit IS_NULLABLE", procColumns, 17, procTypes, {{8, 1}}, 8, "1"},
      {"procedure columns, bit IS_NULLABLE 0", procColumns, 17, procTypes, {{8, 0}}, 8, "0"},
      {"procedure columns, type", procColumns, 17, procTypes, {{9, 4}, {16, 1}}, 9, UI4},
      {"foreign keys, CASCADE", foreignKeys, 18, keyTypes, {{13, 0}}, 13, "CASCADE"},
      {"foreign keys, NO ACTION", foreignKeys, 18, keyTypes, {{14, 3}}, 14, "NO ACTION"},
      {"foreign keys, SET NULL", foreignKeys, 18, keyTypes, {{14, 2}}, 14, "SET NULL"},
      {"foreign keys, SET DEFAULT", foreignKeys, 18, keyTypes, {{13, 4}}, 13, "SET DEFAULT"},
      {"foreign keys, 1", foreignKeys, 18, keyTypes, {{13, 1}}, 13, "<NULL>"},
      {"foreign keys, negative", foreignKeys, 18, keyTypes, {{13, -1}}, 13, "<NULL>"},
      {"foreign keys, ORDINAL widened", foreignKeys, 18, keyTypes, {{12, 7}}, 12, "7"},
      {"primary keys, ORDINAL widened", [] { return new PrimaryKeysResultAdapter(); }, 8,
       {{6, SQL_SMALLINT}}, {{6, 3}}, 6, "3"},
      {"procedures, function", [] { return new ProceduresResultAdapter(); }, 8,
       {{3, SQL_SMALLINT}}, {{3, 2}}, 3, "3"},
      {"procedures, NULL", [] { return new ProceduresResultAdapter(); }, 8, {{3, SQL_SMALLINT}},
       {{3, NULL_CELL}}, 3, "<NULL>"},
  };
  for (const Case& c : cases) {
    // Holds the made adapter, and through it the wrapped result, for one pass of the loop.
    AutoPtr<SchemaResultAdapter> adapter(c.m_make());
    Wrap(*adapter, c.m_count, c.m_types, {c.m_row});
    // Rewinds the cursor before the first Move.
    adapter->SetCursorType(DSI_FORWARD_ONLY);
    ASSERT_TRUE(adapter->Move(DSI_DIR_NEXT, 1)) << c.m_name;
    EXPECT_EQ(c.m_expected, Read(*adapter, c.m_read)) << c.m_name;
    // One wrapped row must give exactly one adapted row.
    EXPECT_FALSE(adapter->Move(DSI_DIR_NEXT, 1)) << c.m_name;
  }
}

TEST_F(SchemaAdapterTest, ColumnsAndForwardedOperations) {
  ColumnsSchemaResultAdapter adapter;
  // Two empty rows are enough: cells are not read here, only counted, and the types matter for
  // columns 11 and 28.
  FakeWrapped* wrapped = Wrap(adapter, 29, {{11, SQL_SMALLINT}, {28, SQL_SMALLINT}}, {{}, {}});
  IColumns* columns = adapter.GetSelectColumns();
  EXPECT_EQ(29, columns->GetColumnCount());
  // A column the adapter does not map is passed on as the very same object, so its lifetime is
  // that of the wrapped result.
  EXPECT_EQ(wrapped->m_columns.m_columns[0], columns->GetColumn(0));
  quarn_wstring name;
  columns->GetColumn(11)->GetName(name);
  // The wrapped column 11 was made signed, so the unsigned mark below shows that the adapter puts
  // a column of its own here.
  EXPECT_EQ("DATA_TYPE", name.GetAsUTF8());
  EXPECT_EQ(SQL_SMALLINT, columns->GetColumn(11)->GetMetadata()->GetSqlType());
  EXPECT_TRUE(columns->GetColumn(11)->GetMetadata()->IsUnsigned());
  EXPECT_EQ(SQL_NO_NULLS, columns->GetColumn(11)->GetColumnMetadata()->m_nullable);

  // The type code needs the unsigned attribute; clearing keeps that mark.
  adapter.SetDataNeeded(11, true);
  EXPECT_TRUE(wrapped->m_needed[28]);
  adapter.SetDataNeeded(11, false);
  EXPECT_TRUE(wrapped->m_needed[28]);
  EXPECT_FALSE(adapter.GetDataNeeded(11));

  std::uint64_t count = 0;
  EXPECT_TRUE(adapter.GetRowCount(count));
  EXPECT_EQ(2u, count);
  adapter.CloseCursor();
  EXPECT_EQ(1, wrapped->m_closed);
  std::set<std::uint32_t> bulk;
  EXPECT_FALSE(adapter.IsBulkFetchSupported(bulk));
  // Caught by hand, since the test looks at the exception's first parameter as well as its type;
  // ADD_FAILURE covers the case where nothing is thrown.
  try {
    adapter.BulkFetch(1, {});
    ADD_FAILURE() << "BulkFetch did not throw";
  } catch (const Quarn::Support::InvalidOperationException& e) {
    EXPECT_EQ("FuncNotSupported", e.GetMessageParams().at(0).GetAsUTF8());
  }

  // A second column at one position replaces (and frees) the first.
  ColumnsMetadataAdapter own(&wrapped->m_columns);
  // This adapter works on columns that belong to the wrapped result, so the first adapter has to
  // stay alive while it is used.
  own.AddMappedColumn(3, MakeColumn({3, "A", SQL_INTEGER, false, true},
                                    *m_connection.GetSqlTypeMetadataFactory()));
  own.AddMappedColumn(3, MakeColumn({3, "B", SQL_INTEGER, false, true},
                                    *m_connection.GetSqlTypeMetadataFactory()));
  own.GetColumn(3)->GetName(name);
  EXPECT_EQ("B", name.GetAsUTF8());
  // Mapping position 3 twice replaces a column and adds none, so the count stays that of the
  // wrapped result.
  EXPECT_EQ(29, own.GetColumnCount());
}

// The type-information adapter: best matches, restrictions, cells and the cursor.
class ProviderTypesTest : public SchemaAdapterTest {
protected:
  // The cells that matter for best matches. Load puts them in columns 0, 1, 9 and 19 and leaves
  // the rest NULL.
  struct TypeRow {
    const char* m_name;
    std::int16_t m_sqlType;
    FakeCell m_unsigned;
    FakeCell m_bestMatch;
  };

  // Column 3 is binary so that the byte path and reading in pieces are covered, and column 19 is
  // the best-match bit.
  std::map<std::uint16_t, std::int16_t> TypeInfoTypes() {
    return {{1, SQL_SMALLINT}, {3, SQL_VARBINARY}, {6, SQL_SMALLINT}, {7, SQL_SMALLINT},
            {8, SQL_SMALLINT}, {9, SQL_SMALLINT},  {10, SQL_SMALLINT}, {11, SQL_SMALLINT},
            {19, SQL_BIT}};
  }

  FakeWrapped* Load(ProviderTypesResultAdapter& io_adapter, const std::vector<TypeRow>& in_rows) {
    std::vector<std::map<std::uint16_t, FakeCell>> rows;
    for (const TypeRow& row : in_rows)
      rows.push_back({{0, row.m_name}, {1, row.m_sqlType}, {9, row.m_unsigned}, {19, row.m_bestMatch}});
    return Wrap(io_adapter, 21, TypeInfoTypes(), rows);
  }

  // "name:BEST_MATCH" per row the cursor visits.
  std::vector<std::string> Visit(IResult& io_result) {
    // Setting the cursor type first restarts the walk, so the same adapter can be visited again
    // after it has reached its end.
    std::vector<std::string> out;
    io_result.SetCursorType(DSI_FORWARD_ONLY);
    while (io_result.Move(DSI_DIR_NEXT, 1))
      out.push_back(Read(io_result, 0) + ":" + Read(io_result, 19));
    return out;
  }
};

TEST_F(ProviderTypesTest, BestMatchesInEitherOrderAndTheRestrictions) {
  // The three types share one type code and each row claims to be a best match. Only varchar may
  // keep the claim, wherever it stands in the list.
  const std::vector<TypeRow> forward = {
      {"char", SQL_CHAR, NULL_CELL, 1}, {"varchar", SQL_VARCHAR, NULL_CELL, 1}, {"long", SQL_LONGVARCHAR, NULL_CELL, 1}};
  const std::vector<TypeRow> backward = {
      {"long", SQL_LONGVARCHAR, NULL_CELL, 1}, {"char", SQL_CHAR, NULL_CELL, 1}, {"varchar", SQL_VARCHAR, NULL_CELL, 1}};
  // Without a shared code the rows would not compete, and the checks below would show nothing.
  ASSERT_EQ(DbType(SQL_CHAR, true), DbType(SQL_LONGVARCHAR, true));
  for (const auto& rows : {forward, backward}) {
    // The arguments are whether to restrict by type, that type, whether to restrict by best match,
    // and the value wanted. Here neither restriction is on.
    ProviderTypesResultAdapter adapter(false, 0, false, false);
    Load(adapter, rows);
    const std::vector<std::string> visited = Visit(adapter);
    ASSERT_EQ(3u, visited.size());
    EXPECT_EQ("varchar:1", visited[0]);
    // The best match must come first; the order of the other two is left open, so they are
    // compared as a set.
    EXPECT_EQ(std::set<std::string>({"char:0", "long:0"}),
              std::set<std::string>(visited.begin() + 1, visited.end()));
  }

  // Other families: the first row of a code is its best match.
  const std::uint16_t narrow = DbType(SQL_CHAR, true);
  // float and real share a code, so float wins by coming first. int and uint have different codes
  // and do not compete. varchar beats the earlier char although its own best-match cell is NULL.
  const std::vector<TypeRow> rows = {
      {"float", SQL_FLOAT, NULL_CELL, 1},     {"real", SQL_REAL, NULL_CELL, 1},
      {"int", SQL_INTEGER, NULL_CELL, 1},     {"uint", SQL_INTEGER, 1, 1},
      {"char", SQL_CHAR, NULL_CELL, 1},       {"varchar", SQL_VARCHAR, NULL_CELL, NULL_CELL},
      {"interval", SQL_INTERVAL_YEAR, NULL_CELL, 1}, {"bigint", SQL_BIGINT, NULL_CELL, 0}};
  ASSERT_EQ(DbType(SQL_FLOAT, true), DbType(SQL_REAL, true));
  struct Case {
    bool m_hasType;
    // Looked at only when m_hasType is true, just as m_best counts only with m_hasBest.
    std::uint16_t m_type;
    bool m_hasBest;
    bool m_best;
  };
  for (const Case& c : std::vector<Case>{{false, 0, false, false}, {true, narrow, false, false},
                                          {true, narrow, true, true}, {true, narrow, true, false},
                                          {false, 0, true, true}, {true, DbType(SQL_INTEGER, false), false, false}}) {
    ProviderTypesResultAdapter adapter(c.m_hasType, c.m_type, c.m_hasBest, c.m_best);
    Load(adapter, rows);
    // The oracle: every row with its code and best-match state, filtered by hand.
    std::multiset<std::string> expected;
    // The flag is the state used for restricting, which is not always the value shown in the cell.
    const std::map<std::string, std::pair<std::uint16_t, bool>> states = {
        {"float", {DbType(SQL_FLOAT, true), true}},    {"real", {DbType(SQL_REAL, true), false}},
        {"int", {DbType(SQL_INTEGER, true), true}},    {"uint", {DbType(SQL_INTEGER, false), true}},
        {"char", {narrow, false}},                      {"varchar", {narrow, true}},
        {"interval", {DbType(SQL_INTERVAL_YEAR, true), false}},
        {"bigint", {DbType(SQL_BIGINT, true), false}}};
    for (const auto& state : states) {
      if (c.m_hasType && state.second.first != c.m_type)
        continue;
      if (c.m_hasBest && state.second.second != c.m_best)
        continue;
      // For these two the cell shows what the source gave, while the state used for restricting is
      // false. So interval reads "interval:1" and is still left out when only best matches are
      // wanted, which leaves float, int, uint and varchar.
      const bool keepsWrapped = state.first == "interval" || state.first == "bigint";
      expected.insert(state.first + ":" +
                      (keepsWrapped ? (state.first == "interval" ? "1" : "0")
                                    : (state.second.second ? "1" : "0")));
    }
    // Compared without regard to order, though a row delivered twice would still show.
    const std::vector<std::string> visited = Visit(adapter);
    EXPECT_EQ(expected, std::multiset<std::string>(visited.begin(), visited.end()))
        << c.m_hasType << c.m_type << c.m_hasBest << c.m_best;
    std::uint64_t count = 0;
    EXPECT_TRUE(adapter.GetRowCount(count));
    // The count is of the rows left after restricting, not of the eight wrapped ones.
    EXPECT_EQ(expected.size(), count);
  }
}

TEST_F(ProviderTypesTest, CellRulesPiecesAndTheCursor) {
  ProviderTypesResultAdapter adapter(false, 0, false, false);
  // The three types are chosen with different codes, so each row is the best match of its own
  // code.
  std::vector<std::map<std::uint16_t, FakeCell>> rows = {
      {{0, "a"}, {1, SQL_INTEGER}, {3, "0123456789"}, {6, 1}, {7, 2}, {8, 3}, {10, 1}, {11, 0}},
      {{0, "b"}, {1, SQL_SMALLINT}, {6, 2}, {8, 7}, {9, 1}},
      {{0, "c"}, {1, SQL_BIGINT}, {6, NULL_CELL}, {8, 0}},
  };
  FakeWrapped* wrapped = Wrap(adapter, 21, TypeInfoTypes(), rows);
  // Already closed before the first Move: the adapter reads through the wrapped result while
  // taking it and closes it at the end.
  EXPECT_EQ(1, wrapped->m_closed);
  struct Expect {
    std::string m_name;
    std::map<std::uint16_t, std::string> m_cells;
  };
  // Column 8 goes up by one, 3 to 4 and 0 to 1, and the out-of-range 7 becomes NULL. Column 6
  // keeps 1 but turns 2 into NULL, and column 7 turns 2 into 0. Row b has 1 in column 9, so its
  // type code is the unsigned one; row a has nothing there and counts as signed.
  const std::vector<Expect> expected = {
      {"a", {{1, std::to_string(DbType(SQL_INTEGER, true))}, {6, "1"}, {7, "0"}, {8, "4"},
             {9, "<NULL>"}, {10, "1"}, {11, "0"}, {19, "1"}}},
      {"b", {{1, std::to_string(DbType(SQL_SMALLINT, false))}, {6, "<NULL>"}, {8, "<NULL>"},
             {9, "1"}}},
      {"c", {{6, "<NULL>"}, {8, "1"}}},
  };
  adapter.SetCursorType(DSI_FORWARD_ONLY);
  // Keyed by name, so the test does not depend on the order in which the adapter delivers the
  // rows.
  std::map<std::string, std::map<std::uint16_t, std::string>> seen;
  while (adapter.Move(DSI_DIR_NEXT, 1)) {
    const std::string name = Read(adapter, 0);
    for (std::uint16_t column : {1, 6, 7, 8, 9, 10, 11, 19})
      seen[name][column] = Read(adapter, column);
    if (name == "a") {
      // A 10-byte cell in pieces.
      AutoPtr<SqlData> bytes = m_connection.GetSqlDataFactory()->CreateNewSqlData(
          adapter.GetSelectColumns()->GetColumn(3)->GetMetadata());
      struct Piece { std::int64_t m_offset, m_max; std::uint32_t m_length; bool m_more; };
      // Offset 4 with a maximum of 4 ends at 8 of 10 bytes, so there is more; offset 8 has only 2
      // bytes left, and 12 is past the end and gives none. A maximum of -1 delivers the whole
      // cell, length 10, even with offset 4.
      for (const Piece& p : std::vector<Piece>{{4, 4, 4, true}, {8, 4, 2, false}, {12, 4, 0, false},
                                               {4, -1, 10, false}, {0, 100, 10, false}}) {
        EXPECT_EQ(p.m_more, adapter.RetrieveData(3, bytes.Get(), p.m_offset, p.m_max)) << p.m_offset;
        EXPECT_EQ(p.m_length, bytes->GetLength()) << p.m_offset << " " << p.m_max;
      }
      // The last request delivered the whole cell, so bytes 4 to 7 of the buffer are those of the
      // full text.
      EXPECT_EQ("4567", std::string(reinterpret_cast<char*>(bytes->GetBuffer()) + 4, 4));
    }
  }
  // A row that was never delivered reads as an empty string here and fails, so missing rows do not
  // slip through.
  for (const Expect& e : expected)
    for (const auto& cell : e.m_cells)
      EXPECT_EQ(cell.second, seen[e.m_name][cell.first]) << e.m_name << " " << cell.first;

  // The cursor: nothing after CloseCursor, everything again after SetCursorType.
  adapter.CloseCursor();
  EXPECT_FALSE(adapter.Move(DSI_DIR_NEXT, 1));
  EXPECT_EQ(3u, Visit(adapter).size());
  // Closing and restarting the adapter's cursor does not close the wrapped one a second time.
  EXPECT_EQ(1, wrapped->m_closed);
}

TEST_F(ProviderTypesTest, RefusalsAndContractViolations) {
  {
    ProviderTypesResultAdapter adapter(false, 0, false, false);
    // Moving before any cursor type starts at the range start.
    Load(adapter, {{"x", SQL_INTEGER, NULL_CELL, 1}});
    EXPECT_TRUE(adapter.Move(DSI_DIR_NEXT, 1));
    EXPECT_EQ("x", Read(adapter, 0));
    // Each death check runs in a child process, so the adapter here is unharmed and can serve the
    // next one.
    EXPECT_DEATH(adapter.SetCursorType(DSICursorType(1)), "in_cursorType == DSI_FORWARD_ONLY");
    EXPECT_DEATH(adapter.Move(DSIDirection(1), 1), "DSI_DIR_NEXT == in_direction");
    EXPECT_DEATH(adapter.MarkCell(0), "Assertion Failed: false");
  }
  ProviderTypesResultAdapter shortResult(false, 0, false, false);
  // Column 19 is the highest one needed, so there must be at least 20. The error's parameters give
  // the 19 found and the 20 required.
  const DSICoreTest::ThrownError error = DSICoreTest::CatchError([&] {
    Wrap(shortResult, 19, {{1, SQL_SMALLINT}}, {{{1, SQL_INTEGER}}});
  });
  EXPECT_EQ("TypeInfoTooFewColumns", error.m_key);
  EXPECT_EQ((std::vector<std::string>{"19", "20"}), error.m_params);

  // A wrapped failure mid-read closes the wrapped cursor and passes on.
  ProviderTypesResultAdapter failing(false, 0, false, false);
  // Built by hand rather than through Wrap, because the failing row must be set before the adapter
  // takes the result and begins to read.
  auto* wrapped = new FakeWrapped(*m_connection.GetSqlTypeMetadataFactory(),
                                  Types(21, TypeInfoTypes()),
                                  {{{1, SQL_INTEGER}}, {{1, SQL_CHAR}}});
  wrapped->m_failAtRow = 1;
  EXPECT_THROW(failing.TakeResult(AutoPtr<IResult>(wrapped)), std::runtime_error);
  // Read through the borrowed pointer, so the wrapped result has to be still alive after the
  // throw.
  EXPECT_EQ(1, wrapped->m_closed);
}

// Through the engine: an OLE DB host with metadata-id on gets adapted results.
TEST_F(SchemaAdapterTest, TheEngineAdaptsForAnOleDbHost) {
  // The host kind and the metadata-id flag of the call work together: with kind 3 but no
  // metadata-id, the second call below gets no adapter.
  SetApiKind(3);
  SetDsiFiltering(false);
  Row row;
  row.m_ints[DSI_DATA_TYPE_TAG] = SQL_INTEGER;
  row.m_ints[DSI_UNSIGNED_ATTRIBUTE_TAG] = 1;
  row.m_text[DSI_TYPE_NAME_TAG] = "uint";
  // The script must be filled before Call, as the source answers from it. The same single row
  // serves the column calls and the type information calls.
  m_statement.m_script.m_rows = {row};

  AutoPtr<IResult> columns = Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A("t"), A("%")}, true);
  EXPECT_NE(nullptr, dynamic_cast<ColumnsSchemaResultAdapter*>(columns.Get()));
  // Without metadata-id the same host gets the result as it is.
  AutoPtr<IResult> plain = Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A("t"), A("%")}, false);
  EXPECT_NE(nullptr, dynamic_cast<FilteredMetadataResult*>(plain.Get()));

  // The source is asked for every type; the adapter selects by the host's own code.
  AutoPtr<IResult> types =
      Call(DSI_TYPE_INFO_METADATA, {Variant(std::uint16_t(DbType(SQL_INTEGER, false)))}, true);
  // Holds although the call named a type: the code goes to the adapter, and no restriction goes to
  // the source.
  EXPECT_EQ(DSIMetadataRestrictions{}, m_statement.m_script.m_seen);
  ASSERT_NE(nullptr, dynamic_cast<ProviderTypesResultAdapter*>(types.Get()));
  types->SetCursorType(DSI_FORWARD_ONLY);
  // The scripted row is SQL_INTEGER with the unsigned mark, so it matches the unsigned code asked
  // for and is the only row delivered.
  ASSERT_TRUE(types->Move(DSI_DIR_NEXT, 1));
  EXPECT_EQ("uint", Read(*types, 0));
  EXPECT_EQ(std::to_string(DbType(SQL_INTEGER, false)), Read(*types, 1));
  EXPECT_FALSE(types->Move(DSI_DIR_NEXT, 1));

  // No scripted row has the wide text code. The result is then an ordinary empty one, not null and
  // not an error.
  AutoPtr<IResult> none =
      Call(DSI_TYPE_INFO_METADATA, {Variant(std::uint16_t(DbType(SQL_WVARCHAR, true)))}, true);
  none->SetCursorType(DSI_FORWARD_ONLY);
  EXPECT_FALSE(none->Move(DSI_DIR_NEXT, 1));
}

}  // namespace
