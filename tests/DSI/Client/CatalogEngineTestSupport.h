// A statement, a data engine and a scripted metadata source for the catalog road.
#ifndef QUARN_TESTS_DSI_CLIENT_CATALOGENGINETESTSUPPORT_H
#define QUARN_TESTS_DSI_CLIENT_CATALOGENGINETESTSUPPORT_H

#include "MetadataTestSupport.h"

#include "DSI/DSIDataEngine.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "DSI/DSIStatement.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace MetadataTest {

// Keeps a NULL argument apart from an empty one: nullptr gives an empty Variant, while "" gives a
// Variant holding an empty string. The catalog calls treat the two differently.
inline Quarn::Support::Variant A(const char* in_text) {
  return in_text ? Quarn::Support::Variant(U(in_text)) : Quarn::Support::Variant();
}
inline Quarn::Support::Variant S(std::int16_t in_value) { return Quarn::Support::Variant(in_value); }

// One catalog row: character cells and 16-bit cells by tag; a tag in neither is NULL.
struct Row {
  std::map<int, std::string> m_text;
  std::map<int, std::int16_t> m_ints;
};

// Where a scripted source fails, if anywhere.
enum SourceFailure { FAIL_NONE, FAIL_CUSTOM_COLUMNS, FAIL_OVERRIDDEN_COLUMNS };

// Plays back a fixed list of rows and counts how it is used. It applies no restriction itself, so
// any row missing from a result was dropped by the layer above.
class ScriptedSource : public Quarn::DSI::DSIMetadataSource {
public:
  ScriptedSource(const Quarn::DSI::DSIMetadataRestrictions& in_restrictions,
                 std::vector<Row> in_rows, SourceFailure in_failure)
      : DSIMetadataSource(in_restrictions), m_rows(std::move(in_rows)), m_failure(in_failure) {}

  void CloseCursor() override { ++m_closed; }

  // Delivers the whole cell at once, ignoring the two size arguments, and returns false to say
  // that no data remains. The read is counted even when the cell turns out to be NULL. If a tag is
  // in both maps the text wins, and a read past the last row throws from at().
  bool GetMetadata(Quarn::DSI::DSIOutputMetadataColumnTag in_tag, Quarn::Support::SqlData* io_data,
                   std::int64_t, std::int64_t) override {
    ++m_reads[in_tag];
    const Row& row = m_rows.at(m_position);
    auto text = row.m_text.find(in_tag);
    auto number = row.m_ints.find(in_tag);
    if (text != row.m_text.end())
      SetCell(*io_data, text->second.c_str());
    else if (number != row.m_ints.end())
      SetCell(*io_data, number->second, false);
    else
      io_data->SetNull(true);
    return false;
  }

  // Goes forward one row at a time whatever direction and count are asked for. m_started is needed
  // because position 0 stands both for "before the first row" and for the first row: over two rows
  // the calls return true, true, false.
  bool Move(Quarn::DSI::DSIDirection, std::int64_t) override {
    m_position = m_started ? m_position + 1 : 0;
    m_started = true;
    return m_position < m_rows.size();
  }

  std::uint64_t GetRowCount() override { return m_rows.size(); }

  // Adds no custom columns; its only effect is the scripted failure.
  void GetCustomColumns(std::vector<Quarn::DSI::DSICustomMetadataColumn*>&) override {
    if (FAIL_CUSTOM_COLUMNS == m_failure)
      throw std::runtime_error("custom columns");
  }

  void GetOverriddenColumnMetadata(Quarn::DSI::DSIOverriddenTypeMetadata&,
                                   Quarn::DSI::DSIOverriddenColumnMetadata&) const override {
    if (FAIL_OVERRIDDEN_COLUMNS == m_failure)
      throw std::runtime_error("overridden columns");
  }

  // Reads per column tag. Asking for a tag that was never read adds it with the value 0, so tests
  // can compare it directly.
  std::map<int, int> m_reads;
  int m_closed = 0;

private:
  std::vector<Row> m_rows;
  SourceFailure m_failure;
  std::size_t m_position = 0;
  bool m_started = false;
};

// What the engine's source step saw and what it should do.
struct SourceScript {
  // When false, the engine's source step returns an empty pointer instead of a source.
  bool m_hasSource = true;
  bool m_throws = false;
  SourceFailure m_failure = FAIL_NONE;
  // Copied into each new source, so one script can serve several calls.
  std::vector<Row> m_rows;
  // The restrictions of the latest call, recorded before the step can throw or return nothing.
  Quarn::DSI::DSIMetadataRestrictions m_seen;
  // The latest source, not owned here. It is null until a source is made and may be used only
  // while the result holding that source exists.
  ScriptedSource* m_made = nullptr;
};

// Replaces the step that creates the metadata source with one driven by the script; building the
// result around that source is left to the base class.
class TestEngine : public Quarn::DSI::DSIDataEngine {
public:
  TestEngine(Quarn::DSI::IStatement* in_statement, SourceScript& io_script)
      : DSIDataEngine(in_statement), m_script(io_script) {}

  using DSIDataEngine::MakeNewMetadataTable;
  Quarn::Support::AutoPtr<Quarn::DSI::DSIMetadataSource> MakeNewMetadataTable(
      Quarn::DSI::DSIMetadataTableID, Quarn::DSI::DSIMetadataRestrictions& io_restrictions,
      const quarn_wstring&, const quarn_wstring&, bool) override {
    m_script.m_seen = io_restrictions;
    if (m_script.m_throws)
      throw std::runtime_error("source constructor");
    if (!m_script.m_hasSource)
      return Quarn::Support::AutoPtr<Quarn::DSI::DSIMetadataSource>();
    m_script.m_made = new ScriptedSource(io_restrictions, m_script.m_rows, m_script.m_failure);
    return Quarn::Support::AutoPtr<Quarn::DSI::DSIMetadataSource>(m_script.m_made);
  }

private:
  // Held by reference: the script belongs to the statement, so what was recorded can still be read
  // after the engine is gone.
  SourceScript& m_script;
};

class TestStatement : public Quarn::DSI::DSIStatement {
public:
  explicit TestStatement(Quarn::DSI::IConnection* in_connection) : DSIStatement(in_connection) {}
  Quarn::Support::AutoPtr<Quarn::DSI::IDataEngine> CreateDataEngine() override {
    // Each engine created by this statement shares the statement's one script.
    return Quarn::Support::AutoPtr<Quarn::DSI::IDataEngine>(new TestEngine(this, m_script));
  }
  SourceScript m_script;
};

class EngineFixture : public CatalogFixture {
protected:
  // m_connection belongs to a base class and is therefore built before the statement that points
  // to it.
  EngineFixture() : m_statement(&m_connection) {}

  // Chooses who filters: true sets the driver property to 1 and the DSI layer drops the rows,
  // false sets it to 0 and every row passes. Set it before Call, where the engine is created.
  void SetDsiFiltering(bool in_isOn) {
    m_driver.SetProperty(Quarn::DSI::DSI_DRIVER_LITERAL_RESTRICTIONS_ONLY,
                         Quarn::Support::AttributeData::MakeNewUInt32AttributeData(in_isOn ? 1 : 0));
  }

  // A new engine, so that it reads the environment as it is now.
  Quarn::Support::AutoPtr<Quarn::DSI::IResult> Call(Quarn::DSI::DSIMetadataTableID in_table,
                                                     const std::vector<Quarn::Support::Variant>& in_args,
                                                     bool in_isMetadataId = false) {
    // The engine lives only until the end of this function, while the returned result goes on
    // being used.
    Quarn::Support::AutoPtr<Quarn::DSI::IDataEngine> engine = m_statement.CreateDataEngine();
    return engine->MakeNewMetadataResult(in_table, in_args, U("\\"), U("\""), in_isMetadataId);
  }

  // A value of the SQL type from the connection's factories.
  struct Value {
    // Declared before m_data so that it is destroyed after it, because the data is created from
    // this type.
    Quarn::Support::AutoPtr<Quarn::Support::SqlTypeMetadata> m_type;
    Quarn::Support::AutoPtr<Quarn::Support::SqlData> m_data;
  };
  Value MakeValue(std::int16_t in_sqlType) {
    Value value;
    value.m_type = m_connection.GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
        in_sqlType, false, Quarn::Support::TDW_BUFFER_OWNED);
    value.m_data = m_connection.GetSqlDataFactory()->CreateNewSqlData(value.m_type.Get());
    return value;
  }

  // The text of a character cell, "<NULL>" for NULL.
  static std::string Text(Quarn::Support::SqlData& in_data) {
    if (in_data.IsNull())
      return "<NULL>";
    return quarn_wstring(in_data.GetBuffer(), static_cast<int>(in_data.GetLength()),
                         in_data.GetMetadata()->GetEncoding())
        .GetAsUTF8();
  }

  // One column of every row, as text.
  std::vector<std::string> Column(Quarn::DSI::IResult& io_result, std::uint16_t in_column) {
    // One cell serves all rows; Text copies its content out before the next read overwrites it.
    Value value = MakeValue(-9);
    std::vector<std::string> out;
    // The cursor type is set before the first move. Since the cursor only goes forward, a result
    // can be read through this function once.
    io_result.SetCursorType(Quarn::DSI::DSI_FORWARD_ONLY);
    while (io_result.Move(Quarn::DSI::DSI_DIR_NEXT, 1)) {
      io_result.RetrieveData(in_column, value.m_data.Get(), 0, -1);
      out.push_back(Text(*value.m_data));
    }
    return out;
  }

  TestStatement m_statement;
};

}  // namespace MetadataTest

#endif
