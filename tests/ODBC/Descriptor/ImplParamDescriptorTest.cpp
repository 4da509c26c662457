// The IPD: the field rules of its records, the count and copies, the driver's description
// through parameter sources during a populate or update pass, and what each kind of source
// refuses.
#include "DescriptorTestSupport.h"

#include "DSI/IQueryExecutor.h"
#include "Descriptor/DataParamSource.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplParamDescriptorRecord.h"
#include "Descriptor/ImplParamSource.h"
#include "Descriptor/ImplicitAppDescriptor.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <cstring>
#include <functional>
#include <memory>

namespace DescriptorTest {
namespace {

using Quarn::ODBC::ImplParamDescriptor;
using Quarn::ODBC::ImplParamDescriptorRecord;

// SQLSetDescFieldW takes integer field values through its pointer argument. Going through intptr_t
// first gives the integer the width of a pointer, so the reinterpretation is well formed and a
// negative value keeps its sign.
SQLPOINTER AsPointer(std::int64_t in_value) {
  return reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(in_value));
}

// An executor whose populate and update passes run the test's code.
class DescribingExecutor : public Quarn::DSI::IQueryExecutor {
public:
  void CancelExecute() override {}
  void ClearCancel() override {}
  // Hands the pass to the test's function, so expectations inside it run while the descriptor is
  // in its populate state. m_populate must be assigned first: calling an empty std::function
  // throws std::bad_function_call.
  void PopulateParameters(Quarn::DSI::IParameterManager* in_manager) override {
    m_populate(*in_manager);
  }
  // Same arrangement for the update pass, which receives a modifier that looks parameters up
  // instead of a manager that registers them. m_update must be set before the pass starts.
  void UpdateParameters(Quarn::DSI::IParameterModifier& in_modifier) override {
    m_update(in_modifier);
  }
  void PushParamData(std::uint64_t, Quarn::DSI::IParameterSource*) override {}
  void FinalizePushedParamData() override {}
  void Execute(Quarn::Support::IWarningListener*, Quarn::DSI::IParameterSetIter*,
               Quarn::DSI::IParameterSetIter*, Quarn::DSI::IParameterSetStatusSet*) override {}
  // An override hides any base overload of the same name, which is why the using-declaration
  // follows it.
  Quarn::DSI::IResults* GetResults() override { return nullptr; }
  using IQueryExecutor::GetResults;
  std::uint16_t GetNumParams() override { return 2; }

  std::function<void(Quarn::DSI::IParameterManager&)> m_populate;
  std::function<void(Quarn::DSI::IParameterModifier&)> m_update;
};

// The key of a refusal that reaches the driver.
template <typename Call>
std::string CallbackKey(Call in_call) {
  // The two handlers keep the exception kinds apart. An ErrorException comes back with a prefix,
  // so comparing with the bare key fails and the failure text shows which kind arrived. A call
  // that throws nothing yields an empty string, which matches none of the expected keys either.
  try {
    in_call();
  } catch (const Quarn::DSI::CallbackException& e) {
    return e.GetMessageKeyOrText().GetAsUTF8();
  } catch (const Quarn::Support::ErrorException& e) {
    return "not a callback: " + e.GetMessageKeyOrText().GetAsUTF8();
  }
  return "";
}

// Holds one IPD per test, built on the message source and owner that the base fixture supplies.
// Read, Set and ExpectSetError go through the public ODBC entry points, so they exercise the same
// checks an application would meet.
class ImplParamDescriptorTest : public DescriptorFixture {
protected:
  ImplParamDescriptorTest() : m_ipd(nullptr, &m_messages, nullptr, &m_owner) {}

  // Reads a numeric field through SQLGetDescFieldW and also proves its width. in_width is the size
  // the field must have: the reported length has to equal it, and the bytes around the value must
  // stay untouched.
  std::int64_t Read(SQLSMALLINT in_record, SQLSMALLINT in_field, int in_width) {
    // Eight guard bytes, up to eight bytes of value, eight guard bytes. The value starts at offset
    // 8, so a two-byte field occupies bytes 8 and 9 and its rear guard is bytes 10 to 17.
    unsigned char buffer[8 + 8 + 8];
    std::memset(buffer, 0xA5, sizeof(buffer));
    SQLINTEGER length = -1;
    EXPECT_EQ(SQL_SUCCESS, m_ipd.SQLGetDescFieldW(in_record, in_field, buffer + 8, in_width,
                                                  &length))
        << FirstDiagnostic(m_ipd).m_text;
    EXPECT_EQ(in_width, length);
    // A field written wider than in_width shows up here as a damaged rear guard, even if the
    // reported length is right.
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(0xA5, buffer[i]);
      EXPECT_EQ(0xA5, buffer[8 + in_width + i]);
    }
    // Widths 2 and 4 go through a signed type of that size, so negative values such as ODBC type
    // codes are sign-extended. Any other width is read as 8 bytes.
    std::int64_t value = 0;
    if (2 == in_width) { std::int16_t v; std::memcpy(&v, buffer + 8, 2); value = v; }
    else if (4 == in_width) { std::int32_t v; std::memcpy(&v, buffer + 8, 4); value = v; }
    else std::memcpy(&value, buffer + 8, 8);
    return value;
  }

  // ASSERT_EQ in a helper returns from the helper, not from the calling test. After a failed Set
  // the test goes on, so later failures may be consequences of the first.
  void Set(SQLSMALLINT in_record, SQLSMALLINT in_field, std::int64_t in_value) {
    ASSERT_EQ(SQL_SUCCESS, m_ipd.SQLSetDescFieldW(in_record, in_field, AsPointer(in_value), 0))
        << FirstDiagnostic(m_ipd).m_text;
  }

  // The SQLSTATE must match exactly, while the key need only occur somewhere in the text, since a
  // message may carry parameters around it. Several refusals share a state, so the key is what
  // tells them apart.
  void ExpectSetError(SQLSMALLINT in_record, SQLSMALLINT in_field, std::int64_t in_value,
                      const char* in_state, const char* in_key) {
    EXPECT_EQ(SQL_ERROR, m_ipd.SQLSetDescFieldW(in_record, in_field, AsPointer(in_value), 0));
    const Diagnostic diagnostic = FirstDiagnostic(m_ipd);
    EXPECT_EQ(in_state, diagnostic.m_state) << in_key;
    EXPECT_NE(std::string::npos, diagnostic.m_text.find(in_key)) << diagnostic.m_text;
  }

  ImplParamDescriptor m_ipd;
};

TEST_F(ImplParamDescriptorTest, RecordFieldsFollowEachOther) {
  // The refused value comes first on a fresh descriptor, and the valid one after it must still be
  // accepted.
  ExpectSetError(1, SQL_DESC_PARAMETER_TYPE, 8, "HY105", "InvalidParameterType");
  Set(1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT_OUTPUT);
  EXPECT_EQ(SQL_PARAM_INPUT_OUTPUT, Read(1, SQL_DESC_PARAMETER_TYPE, 2));

  // A new concise type discards the precision set before it.
  Set(1, SQL_DESC_CONCISE_TYPE, SQL_DECIMAL);
  // The default is read back instead of being written as a number here, so the comparison after
  // the second type change holds whatever default the type metadata chooses.
  const std::int64_t defaultPrecision = Read(1, SQL_DESC_PRECISION, 2);
  Set(1, SQL_DESC_PRECISION, 7);
  Set(1, SQL_DESC_CONCISE_TYPE, SQL_DECIMAL);
  EXPECT_EQ(defaultPrecision, Read(1, SQL_DESC_PRECISION, 2));
  Set(1, SQL_DESC_PRECISION, 10);
  Set(1, SQL_DESC_SCALE, 2);
  EXPECT_EQ(10, Read(1, SQL_DESC_PRECISION, 2));
  EXPECT_EQ(2, Read(1, SQL_DESC_SCALE, 2));
  // A length beyond 16 bits saturates the precision instead of wrapping to a small one.
  Set(1, SQL_DESC_LENGTH, 65538);
  // 65538 is 65536 + 2, so a plain cast to 16 bits would report a precision of 2. The field gives
  // the largest SQLSMALLINT instead.
  EXPECT_EQ(32767, Read(1, SQL_DESC_PRECISION, 2));

  Set(2, SQL_DESC_CONCISE_TYPE, SQL_DOUBLE);
  const std::int64_t doublePrecision = Read(2, SQL_DESC_PRECISION, 2);
  // Setting the precision of a SQL_DOUBLE succeeds, as Set asserts, but has no effect: the type's
  // own precision is still read back.
  Set(2, SQL_DESC_PRECISION, 3);
  EXPECT_EQ(doublePrecision, Read(2, SQL_DESC_PRECISION, 2));

  Set(3, SQL_DESC_CONCISE_TYPE, SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(SQL_TYPE_TIMESTAMP, Read(3, SQL_DESC_CONCISE_TYPE, 2));
  EXPECT_EQ(SQL_DATETIME, Read(3, SQL_DESC_TYPE, 2));
  // The record is not described again after the version changes. The type number is chosen when
  // the field is read, from the owner's ODBC version at that moment, so the same record answers
  // first with the ODBC 3 code and then with the ODBC 2 one.
  m_owner.m_odbcVersion = SQL_OV_ODBC2;
  EXPECT_EQ(SQL_TIMESTAMP, Read(3, SQL_DESC_CONCISE_TYPE, 2));
}

TEST_F(ImplParamDescriptorTest, NamesAndTheUnnamedFlag) {
  // Raising the count makes slot 1 readable without describing it, so the flag starts from its
  // default.
  Set(0, SQL_DESC_COUNT, 1);
  EXPECT_EQ(SQL_UNNAMED, Read(1, SQL_DESC_UNNAMED, 2));
  // An application cannot claim that a parameter is named. The flag turns to SQL_NAMED when a name
  // is stored, as the next steps show; SQL_UNNAMED is the value that may be set directly.
  ExpectSetError(1, SQL_DESC_UNNAMED, SQL_NAMED, "HY092", "DescUnnamedNotAllowed");
  // The name "p1" as UTF-16 little-endian bytes with a two-byte terminator. SQL_NTS makes the
  // descriptor find the end itself, so the terminator is required.
  const unsigned char name[] = {'p', 0, '1', 0, 0, 0};
  ASSERT_EQ(SQL_SUCCESS,
            m_ipd.SQLSetDescFieldW(1, SQL_DESC_NAME, const_cast<unsigned char*>(name), SQL_NTS));
  EXPECT_EQ(SQL_NAMED, Read(1, SQL_DESC_UNNAMED, 2));
  unsigned char out[16] = {};
  SQLSMALLINT length = 0;
  // SQLGetDescRecW counts characters, not bytes: the 16-byte buffer is passed as 8, and the
  // returned length of "p1" is 2. SQLGetDescFieldW counts the same kind of name in bytes.
  ASSERT_EQ(SQL_SUCCESS, m_ipd.SQLGetDescRecW(1, reinterpret_cast<SQLWCHAR*>(out), 8, &length,
                                              nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr));
  EXPECT_EQ(2, length);
  EXPECT_EQ(0, std::memcmp(name, out, sizeof(name)));
  Set(1, SQL_DESC_UNNAMED, SQL_UNNAMED);
  EXPECT_EQ(SQL_UNNAMED, Read(1, SQL_DESC_UNNAMED, 2));
}

TEST_F(ImplParamDescriptorTest, RefusalsOfTheDescriptor) {
  // Fields that exist but may not be written and fields that do not belong to this descriptor
  // share the state HY091. The key column separates the two cases.
  const struct {
    SQLSMALLINT m_record;
    SQLSMALLINT m_field;
    const char* m_state;
    const char* m_key;
  } refusals[] = {
      {1, SQL_DESC_NULLABLE, "HY091", "ReadOnlyDescField"},
      {1, SQL_DESC_UNSIGNED, "HY091", "ReadOnlyDescField"},
      {1, SQL_DESC_TYPE_NAME, "HY091", "ReadOnlyDescField"},
      {0, SQL_DESC_ALLOC_TYPE, "HY091", "ReadOnlyDescField"},
      {0, SQL_DESC_CONCISE_TYPE, "07009", "BookmarkColumnNotSupported"},
      {1, SQL_DESC_INDICATOR_PTR, "HY091", "InvalidDescFieldIdent"},
      {0, SQL_DESC_ARRAY_SIZE, "HY091", "InvalidDescFieldIdent"},
      {1, SQL_DESC_CONCISE_TYPE, "HY021", "IllegalDescConciseType"},
  };
  // 555 is no SQL type, which the last row needs. The row for record 0 carries it too, yet must be
  // refused for its record number, so the record is judged before the value.
  for (const auto& r : refusals)
    ExpectSetError(r.m_record, r.m_field, (SQL_DESC_CONCISE_TYPE == r.m_field) ? 555 : 1,
                   r.m_state, r.m_key);

  // An empty slot inside the count reads as the default record; beyond it there is none.
  Set(0, SQL_DESC_COUNT, 5);
  EXPECT_EQ(5, Read(0, SQL_DESC_COUNT, 2));
  EXPECT_EQ(SQL_PARAM_INPUT, Read(4, SQL_DESC_PARAMETER_TYPE, 2));
  EXPECT_EQ(SQL_NULLABLE, Read(4, SQL_DESC_NULLABLE, 2));
  EXPECT_EQ(SQL_C_DEFAULT, Read(4, SQL_DESC_TYPE, 2));
  // Checked after the reads of slot 4 on purpose: answering with defaults must not create a record
  // there.
  EXPECT_FALSE(m_ipd.DynamicHasRecord(4));
  SQLSMALLINT value = 0;
  // With a count of 5, index 6 is an error with a diagnostic, not SQL_NO_DATA as the row
  // descriptor answers beyond its last column.
  EXPECT_EQ(SQL_ERROR, m_ipd.SQLGetDescFieldW(6, SQL_DESC_TYPE, &value, 2, nullptr));
  EXPECT_EQ("07009", FirstDiagnostic(m_ipd).m_state);
  EXPECT_NE(std::string::npos, FirstDiagnostic(m_ipd).m_text.find("InvalidDescIndex"));
}

TEST_F(ImplParamDescriptorTest, CountDropAndSequence) {
  Set(1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
  Set(3, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
  // Records 1 and 3 exist and 2 does not. The gap makes the check for the first three fail,
  // although the count already reaches 3.
  EXPECT_THROW(m_ipd.CheckSequentialRecords(3), Quarn::Support::ErrorException);
  m_ipd.DropRecord(3);
  // Dropping the top record moves the count down to the highest record left. Slot 2 was never
  // described, so the count falls from 3 to 1, not to 2.
  EXPECT_EQ(1, Read(0, SQL_DESC_COUNT, 2));
  // Described below the count after the top one went: the count covers it again.
  Set(2, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
  EXPECT_EQ(2, Read(0, SQL_DESC_COUNT, 2));
  EXPECT_NO_THROW(m_ipd.CheckSequentialRecords(2));
  // Lowering the count discards the records above it, so zero empties the descriptor.
  Set(0, SQL_DESC_COUNT, 0);
  EXPECT_FALSE(m_ipd.DynamicHasRecord(1));
}

TEST_F(ImplParamDescriptorTest, CopiesFromAnotherIpdAndAnApplicationDescriptor) {
  // A second owner on the same connection, so the copy runs between descriptors that belong to
  // different owners.
  FakeOwner otherOwner(m_connection);
  ImplParamDescriptor source(nullptr, &m_messages, nullptr, &otherOwner);
  ASSERT_EQ(SQL_SUCCESS, source.SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE,
                                                 AsPointer(SQL_WVARCHAR), 0));
  ASSERT_EQ(SQL_SUCCESS, source.SQLSetDescFieldW(1, SQL_DESC_LENGTH, AsPointer(40), 0));
  ASSERT_EQ(SQL_SUCCESS, source.SQLSetDescFieldW(1, SQL_DESC_PARAMETER_TYPE,
                                                 AsPointer(SQL_PARAM_OUTPUT), 0));
  // A name with a character outside the BMP.
  const unsigned char name[] = {'x', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0};
  // Six bytes: one unit for 'x' and two for the surrogate pair. With an explicit length the
  // terminator in the array is not part of the name.
  ASSERT_EQ(SQL_SUCCESS,
            source.SQLSetDescFieldW(1, SQL_DESC_NAME, const_cast<unsigned char*>(name), 6));
  ASSERT_EQ(SQL_SUCCESS, source.SQLSetDescFieldW(3, SQL_DESC_CONCISE_TYPE,
                                                 AsPointer(SQL_INTEGER), 0));
  // The source now has records 1 and 3, a gap at 2 and an empty slot 4 inside the count. The copy
  // has to reproduce all of this, not just the records.
  ASSERT_EQ(SQL_SUCCESS, source.SQLSetDescFieldW(0, SQL_DESC_COUNT, AsPointer(4), 0));
  // The target holds a record where the source has a gap. A copy that merely overwrote matching
  // records would leave this one behind, which the check on record 2 below would catch.
  Set(2, SQL_DESC_CONCISE_TYPE, SQL_DOUBLE);

  ASSERT_EQ(SQL_SUCCESS, m_ipd.SQLCopyDesc(&source)) << FirstDiagnostic(m_ipd).m_text;
  EXPECT_EQ(SQL_WVARCHAR, Read(1, SQL_DESC_CONCISE_TYPE, 2));
  EXPECT_EQ(40, Read(1, SQL_DESC_LENGTH, 8));
  EXPECT_EQ(SQL_PARAM_OUTPUT, Read(1, SQL_DESC_PARAMETER_TYPE, 2));
  unsigned char out[16] = {};
  SQLINTEGER length = 0;
  ASSERT_EQ(SQL_SUCCESS, m_ipd.SQLGetDescFieldW(1, SQL_DESC_NAME, out, sizeof(out), &length));
  EXPECT_EQ(6, length);
  // Compares 8 bytes, so the two-byte terminator after the 6 bytes of name is checked as well.
  EXPECT_EQ(0, std::memcmp(name, out, 8));
  EXPECT_FALSE(m_ipd.DynamicHasRecord(2));
  EXPECT_TRUE(m_ipd.DynamicHasRecord(3));
  EXPECT_EQ(4, Read(0, SQL_DESC_COUNT, 2));
  // Slot 4 was never copied: the descriptor still answers for the slots it has.
  EXPECT_THROW(m_ipd.CheckSequentialRecords(4), Quarn::Support::ErrorException);
  EXPECT_EQ(SQL_C_DEFAULT, Read(2, SQL_DESC_TYPE, 2));

  // Declared before the descriptor built on it, because locals are destroyed in reverse order.
  Quarn::Support::CriticalSection lock;
  Quarn::ODBC::ImplicitAppDescriptor apd(nullptr, &m_messages, nullptr, false, lock, nullptr,
                                         m_connection);
  SQLINTEGER data = 0;
  apd.SqlBindCol(1, SQL_C_LONG, 4, &data, nullptr, nullptr);
  ASSERT_EQ(SQL_SUCCESS, m_ipd.SQLCopyDesc(&apd)) << FirstDiagnostic(m_ipd).m_text;
  // SQL_C_LONG and SQL_INTEGER are the same number, so the bound C type is read back from the IPD
  // as a SQL type. The count of 1 shows that the earlier four slots are gone.
  EXPECT_EQ(SQL_INTEGER, Read(1, SQL_DESC_CONCISE_TYPE, 2));
  EXPECT_EQ(1, Read(0, SQL_DESC_COUNT, 2));
}

TEST_F(ImplParamDescriptorTest, TheDriverDescribesParametersOnlyWhilePopulating) {
  DescribingExecutor executor;
  executor.m_populate = [](Quarn::DSI::IParameterManager& in_manager) {
    Quarn::DSI::IParameterSource* first = in_manager.RegisterParameter(1);
    first->SetSQLType(SQL_INTEGER);
    Quarn::DSI::IParameterSource* second = in_manager.RegisterParameter(2);
    second->SetSQLType(SQL_WVARCHAR);
    second->SetEncoding(Quarn::Support::ENC_UTF16_LE);
    second->SetLength(10);
    second->SetParameterType(Quarn::DSI::DSI_PARAM_RETURN_VALUE);
    // An out-of-range nullability is accepted and later read as SQL_NULLABLE_UNKNOWN, unlike the
    // out-of-range parameter type below, which is refused. CallbackKey catches the refusals inside
    // the lambda, so the pass itself completes.
    second->SetNullable(static_cast<Quarn::DSI::DSINullable>(7));
    EXPECT_EQ("InvalidParameterType", CallbackKey([&] {
                second->SetParameterType(static_cast<Quarn::DSI::DSIParameterType>(3));
              }));
    EXPECT_EQ("InvalidParamRegistIndex", CallbackKey([&] { in_manager.RegisterParameter(0); }));
  };
  m_ipd.PopulateParameters(&executor);
  EXPECT_EQ(10, Read(2, SQL_DESC_LENGTH, 8));
  // 10 characters at two bytes each in UTF-16. The driver's return value is reported as
  // SQL_PARAM_OUTPUT.
  EXPECT_EQ(20, Read(2, SQL_DESC_OCTET_LENGTH, 8));
  EXPECT_EQ(SQL_PARAM_OUTPUT, Read(2, SQL_DESC_PARAMETER_TYPE, 2));
  EXPECT_EQ(SQL_NULLABLE_UNKNOWN, Read(2, SQL_DESC_NULLABLE, 2));
  // The pass has ended, so the same registration that worked inside it is now refused.
  EXPECT_EQ("ParamRegistNotPermit", CallbackKey([&] { m_ipd.RegisterParameter(1); }));

  // An update adjusts only what exists.
  executor.m_update = [](Quarn::DSI::IParameterModifier& in_modifier) {
    // An unknown index gives a null pointer instead of creating a record, so a driver must test
    // the result. The last line of the test confirms that nothing was created.
    EXPECT_EQ(nullptr, in_modifier.GetParameter(5));
    Quarn::DSI::IParameterSource* first = in_modifier.GetParameter(1);
    ASSERT_NE(nullptr, first);
    first->SetSQLType(SQL_BIGINT);
  };
  m_ipd.UpdateParameters(&executor);
  EXPECT_EQ(SQL_BIGINT, Read(1, SQL_DESC_CONCISE_TYPE, 2));
  EXPECT_FALSE(m_ipd.DynamicHasRecord(5));
}

TEST_F(ImplParamDescriptorTest, SourceLengthsNeverWrap) {
  // The reference and the Set calls reach the same record 1, and the source reads through that
  // record too, so later changes to the metadata show in it without rebuilding it.
  ImplParamDescriptorRecord& record = m_ipd.FindOrCreateRecord(1);
  Set(1, SQL_DESC_CONCISE_TYPE, SQL_WCHAR);
  Set(1, SQL_DESC_LENGTH, 5);
  // The encoding's unit size does not change what the driver is told.
  record.GetMetadata()->SetEncoding(Quarn::Support::ENC_UTF32_LE);
  Quarn::ODBC::AutoPopulateParamSource source(&record);
  // 5 characters at two bytes each. With the four-byte unit of the encoding just set it would be
  // 20.
  EXPECT_EQ(10u, source.GetOctetLength());
  // Written straight into the metadata. The low 32 bits of 2^32 are zero, so a truncating getter
  // would report an empty parameter; all three getters must throw instead. The interval precision
  // is affected because it shares this value with the length.
  record.GetMetadata()->SetLengthOrIntervalPrecision(std::uint64_t(1) << 32);
  EXPECT_THROW(source.GetLength(), Quarn::Support::ErrorException);
  EXPECT_THROW(source.GetOctetLength(), Quarn::Support::ErrorException);
  EXPECT_THROW(source.GetIntervalPrecision(), Quarn::Support::ErrorException);
}

// kind × operation → the key the driver receives.
TEST_F(ImplParamDescriptorTest, EachSourceKindRefusesWhatItCannotDo) {
  ImplParamDescriptorRecord& record = m_ipd.FindOrCreateRecord(1);
  Set(1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
  Quarn::ODBC::AutoPopulateParamSource populate(&record);
  // The two flags give the direction: true, false builds a source that can be read but not
  // written, and false, true the reverse. Being pushed or defaulted is set afterwards and adds its
  // own refusals.
  Quarn::ODBC::ExecuteParamSource input(&record, true, false);
  Quarn::ODBC::ExecuteParamSource output(&record, false, true);
  Quarn::ODBC::ExecuteParamSource pushed(&record, true, false);
  pushed.SetPushed(true);
  Quarn::ODBC::ExecuteParamSource defaulted(&record, true, false);
  defaulted.SetInputDefaultValue(true);
  Quarn::ODBC::PushParamSource push(&record);
  Quarn::ODBC::PushParamSource pushDefault(&record);
  pushDefault.SetInputDefaultValue(true);
  std::uint32_t length = 0;
  // The calls are stored and run later in the loop. They capture the sources and length by
  // reference, which holds because everything lives in this scope.
  const struct {
    const char* m_operation;
    std::function<void()> m_call;
    const char* m_key;
  } cases[] = {
      {"populate input", [&] { populate.GetInputData(length); }, "CannotQueryParmSrcDuringPopulate"},
      {"populate null", [&] { populate.IsNull(); }, "CannotQueryParmSrcDuringPopulate"},
      {"populate output", [&] { populate.GetSqlDataForOutput(); }, "CannotQueryParmSrcDuringPopulate"},
      {"populate pushed", [&] { populate.IsPushedValue(); }, "PushValueStatusUnknown"},
      {"execute set", [&] { input.SetLength(3); }, "CannotSetParmSrcAttrDuringPushData"},
      {"execute custom", [&] { input.SetCustomField(1, {}); }, "CannotSetParmSrcAttrDuringExecution"},
      {"output read", [&] { output.GetInputData(length); }, "CannotReadFromOutputParam"},
      {"output sql read", [&] { output.GetInputSqlData(); }, "CannotReadFromOutputParam"},
      {"input write", [&] { input.GetSqlDataForOutput(); }, "WriteToInputParam"},
      {"default write", [&] { defaulted.GetSqlDataForOutput(); }, "WriteToDefaultParam"},
      {"pushed read", [&] { pushed.GetInputData(length); }, "CannotReadFromPushedParam"},
      {"push default read", [&] { pushDefault.GetInputData(length); }, "CannotReadFromDefaultParam"},
      {"push pushed", [&] { push.IsPushedValue(); }, "PushValueStatusUnknown"},
      {"push output", [&] { push.GetSqlDataForOutput(); }, "CannotSetParmSrcAttrDuringPushData"},
      {"push set", [&] { push.SetSQLType(SQL_CHAR); }, "CannotSetParmSrcAttrDuringPushData"},
      {"push custom", [&] { push.SetCustomField(1, {}); }, "CannotSetParmSrcAttrDuringExecution"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.m_key, CallbackKey(c.m_call)) << c.m_operation;

  // A NULL input answers no data and leaves the caller's length alone.
  length = 77;
  // Nothing has supplied a value for this source, so it counts as NULL. The caller must therefore
  // look at the pointer or IsNull, since length still holds whatever it held before.
  EXPECT_EQ(nullptr, input.GetInputData(length));
  EXPECT_EQ(77u, length);
  EXPECT_TRUE(input.IsNull());
  EXPECT_EQ(output.GetSqlData(), output.GetSqlDataForOutput());
  // The flag follows from the GetSqlDataForOutput call in the comparison just above; no case in
  // the table makes that call on this source.
  EXPECT_TRUE(output.WasSqlDataForOutputRequested());
}

TEST_F(ImplParamDescriptorTest, BothSidesOfAnInputOutputParameterSeeARebinding) {
  ImplParamDescriptorRecord& record = m_ipd.FindOrCreateRecord(1);
  Set(1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER);
  Set(1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT_OUTPUT);
  {
    // Both sources are built before either is asked, as for one execution of an input/output
    // parameter. Asking the input side first must not use up the answer for the output side.
    Quarn::ODBC::ExecuteParamSource input(&record, true, false);
    Quarn::ODBC::ExecuteParamSource output(&record, false, true);
    EXPECT_TRUE(input.HasBindingChanged());
    EXPECT_TRUE(output.HasBindingChanged());
  }
  // The block has destroyed the first pair. With no rebinding since, a new pair on the same record
  // must report no change, or a driver would treat every execution as rebound.
  Quarn::ODBC::ExecuteParamSource input(&record, true, false);
  Quarn::ODBC::ExecuteParamSource output(&record, false, true);
  EXPECT_FALSE(input.HasBindingChanged());
  EXPECT_FALSE(output.HasBindingChanged());
}

}  // namespace
}  // namespace DescriptorTest
