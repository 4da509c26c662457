// A statement whose engine plays back scripts, on a connection that can rewrite or refuse
// texts, with the driver registered and a recording listener on the statement.
#ifndef QUARN_TESTS_DSI_CORE_BATCHTESTSUPPORT_H
#define QUARN_TESTS_DSI_CORE_BATCHTESTSUPPORT_H

#include "ConnectionTestSupport.h"
#include "QueryFakes.h"
#include "RecordingWarningListener.h"

#include "DSI/DSIDriverSingleton.h"
#include "DSI/DSIStatement.h"

#include <gtest/gtest.h>

namespace DSICoreTest {

using Quarn::Support::AttributeData;
using Quarn::Support::AutoPtr;
using namespace Quarn::DSI;

// Prefixes "N:" to every text; or fails when asked to.
class BatchConnection : public TestConnection {
public:
  using TestConnection::TestConnection;
  // Throws before out_sql is written, so a refused text leaves no rewritten one behind. Otherwise
  // "a" becomes "N:a", a key with its own script.
  void ToNativeSQL(const quarn_wstring& in_sql, quarn_wstring& out_sql) override {
    if (m_failNative)
      throw DSIException(Quarn::Support::DIAG_GENERAL_ERROR, L"NativeFailed", {});
    out_sql = quarn_wstring(("N:" + in_sql.GetAsUTF8()).c_str());
  }
  bool m_failNative = false;
};

class BatchStatement : public DSIStatement {
public:
  BatchStatement(IConnection* in_connection, const std::map<std::string, Script>& in_scripts)
      : DSIStatement(in_connection), m_scripts(in_scripts) {}
  AutoPtr<IDataEngine> CreateDataEngine() override {
    return AutoPtr<IDataEngine>(new FakeEngine(m_scripts));
  }

private:
  std::map<std::string, Script> m_scripts;
};

inline Script RowCount(std::uint64_t in_count) {
  Script script;
  script.m_results = {{false, in_count}};
  return script;
}

// Built once, on first use. operator[] makes a default Script, so each entry sets only what
// differs from the default.
inline const std::map<std::string, Script>& Scripts() {
  static const std::map<std::string, Script> s_scripts = [] {
    std::map<std::string, Script> scripts;
    scripts["a"] = RowCount(3);
    scripts["b"] = RowCount(5);
    scripts["N:a"] = RowCount(30);
    scripts["unknown"] = RowCount(ROW_COUNT_UNKNOWN);
    scripts["param"].m_params = 1;
    scripts["rs"].m_results = {{true, 0}};
    // Emptied explicitly: "warns" leaves m_results at its default, and BatchTest.cpp expects a
    // count of 1 from it.
    scripts["none"].m_results = {};
    scripts["two"].m_results = {{false, 1}, {false, 2}};
    // Fails without posting a key, unlike "posts", so the batch has to supply
    // ExecuteBatchUnknownError itself.
    scripts["silent"].m_status = DSI_PARAMSET_ERROR;
    scripts["throws"].m_throwKey = "ServerThrew";
    scripts["posts"].m_postErrorKey = "ServerPosted";
    scripts["posts"].m_status = DSI_PARAMSET_ERROR;
    scripts["warns"].m_postWarningKey = "ServerWarned";
    // Each run of this text is expected to give four errors and four warnings, hence eight
    // warnings when a batch holds it twice.
    scripts["threads"].m_postingThreads = 4;
    scripts["threads"].m_status = DSI_PARAMSET_ERROR;
    return scripts;
  }();
  return s_scripts;
}

// One entry of a walk: a count ("3", "?" for unknown), an error list ("!Key,Key"), or "end".
inline std::vector<std::string> Walk(IBatchResult& io_result) {
  std::vector<std::string> entries;
  // Bounds the walk at 20 moves, so a result that never ends fails the test instead of hanging it.
  // The end takes one move, which leaves room for 19 entries.
  for (int guard = 0; guard < 20; ++guard) {
    const BatchEntryKind kind = io_result.MoveNext();
    if (BATCH_ENTRY_END == kind) {
      entries.push_back("end");
      // The end stays the end.
      EXPECT_EQ(BATCH_ENTRY_END, io_result.MoveNext());
      return entries;
    }
    if (BATCH_ENTRY_ROW_COUNT == kind) {
      EXPECT_TRUE(io_result.GetCurrentErrors().empty());
      std::uint64_t count = 0;
      entries.push_back(io_result.GetCurrentRowCount(count) ? std::to_string(count) : "?");
      continue;
    }
    std::string keys = "!";
    // A lone "!" has size 1, so the comma comes only from the second key on: "!A", then "!A,B".
    for (const auto& error : io_result.GetCurrentErrors())
      keys += (keys.size() > 1 ? "," : "") + error.GetMessageKeyOrText().GetAsUTF8();
    entries.push_back(keys);
  }
  ADD_FAILURE() << "the walk does not end";
  return entries;
}

class BatchTest : public testing::Test {
protected:
  // The comma expression calls UseSettings for its effect and yields true; as an initializer it
  // runs once m_directory exists and before m_driver is constructed.
  BatchTest()
      : m_ready((UseSettings(m_directory, ""), true)),
        m_environment(&m_driver),
        m_connection(&m_environment),
        m_statement(&m_connection, Scripts()) {
    DSIDriverSingleton::SetDSIDriver(&m_driver);
    m_statement.RegisterWarningListener(&m_listener);
  }
  // The body runs before the members are destroyed, so the singleton no longer points at m_driver
  // when that goes away.
  ~BatchTest() override { DSIDriverSingleton::SetDSIDriver(nullptr); }

  std::vector<std::string> Run(const std::vector<std::string>& in_texts) {
    std::vector<quarn_wstring> texts;
    for (const std::string& text : in_texts)
      texts.push_back(quarn_wstring(text.c_str()));
    AutoPtr<IBatchResult> result = m_statement.ExecuteBatch(texts);
    EXPECT_EQ(&m_listener, m_statement.GetWarningListener());
    return Walk(*result);
  }

  void StopOnError(bool in_stop) {
    m_connection.SetProperty(DSI_CONN_STOP_ON_ERROR,
                             AttributeData::MakeNewUInt32AttributeData(in_stop ? 1 : 0));
  }

  // Declaration order is construction order and must stay: settings first, then driver,
  // environment, connection and statement, each of the last three taking a pointer to the one
  // before it.
  TempDir m_directory;
  bool m_ready;
  TestDriver m_driver;
  TestEnvironment m_environment;
  BatchConnection m_connection;
  BatchStatement m_statement;
  QuarnTest::RecordingWarningListener m_listener;
};

}  // namespace DSICoreTest

#endif
