// Application descriptors through the descriptor functions: field rules with exact-size output
// buffers, row positions against the compiler's own layout of a bound array, and sequences of
// binds, unbinds, counts and copies.
#include "DescriptorTestSupport.h"

#include "DSI/DSIConnPropertyKey.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "Descriptor/ExplicitAppDescriptor.h"
#include "Descriptor/ImplicitAppDescriptor.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace DescriptorTest {
namespace {

using Quarn::ODBC::AppDescriptor;
using Quarn::ODBC::ImplicitAppDescriptor;

// Integer fields travel in the pointer argument of SQLSetDescFieldW. The step through intptr_t
// keeps the sign and, with 64-bit pointers, all the bits, so -1 and (1 << 32) + 48 reach the
// descriptor unchanged.
SQLPOINTER AsPointer(std::int64_t in_value) {
  return reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(in_value));
}

// Base of the tests below, which each make their own descriptors. The fixture owns the lock the
// descriptors are constructed with, so it outlives the descriptors held as locals in a test body.
class AppDescriptorTest : public DescriptorFixture {
protected:
  // True makes a row descriptor (ARD), false a parameter descriptor (APD). The two differ in
  // record 0: the ARD has a bookmark record there, the APD refuses to read one.
  std::unique_ptr<AppDescriptor> MakeImplicit(bool in_isARD) {
    return std::unique_ptr<AppDescriptor>(new ImplicitAppDescriptor(
        nullptr, &m_messages, nullptr, in_isARD, m_statementLock, nullptr, m_connection));
  }

  Quarn::Support::CriticalSection m_statementLock;
};

// One field call: a few settings first, then the field set (when m_set) and read back into a
// buffer exactly the size of the field's kind, with guard bytes on both sides.
struct FieldCase {
  const char* m_name;
  bool m_isARD;
  // Applied in order before the call under test, and each setting must succeed. The order can
  // matter, as a concise type comes before the length or precision that depends on it.
  std::vector<std::pair<SQLSMALLINT, std::int64_t>> m_setup;  // record 1 fields
  SQLSMALLINT m_record;
  SQLSMALLINT m_field;
  // When false, m_value and the three expectations of the set are not used, and the case only
  // reads.
  bool m_set;
  std::int64_t m_value;
  SQLRETURN m_setReturn;
  const char* m_setState;  // and key, for an error
  // Looked for inside the diagnostic's text. An empty key is found in every text, so a successful
  // case checks only that the state is empty.
  const char* m_setKey;
  SQLRETURN m_getReturn;
  const char* m_getState;
  const char* m_getKey;
  // Compared only when the read is expected to succeed.
  std::int64_t m_readBack;
  // Also fixes where the rear guard begins and which integer type decodes the result, so it must
  // be 2, 4 or 8.
  int m_width;  // bytes of the field's kind, the length the read must write
};

// Each row gives the descriptor kind, the setup, the record and field, the set with its outcome,
// then the read with its outcome, value and width. The read after a refused set shows that the old
// value survived: array size 0 is refused and 1 is read back. Two rows show narrowing: a bind type
// of (1 << 32) + 48 reads as 48 in 4 bytes, and a length of 70000 reads back whole as the length
// but as 32767, the largest 16-bit value, as the precision.
const FieldCase FIELD_CASES[] = {
    {"new ARD count", true, {}, 0, SQL_DESC_COUNT, false, 0, SQL_SUCCESS, "", "", SQL_SUCCESS, "",
     "", 0, 2},
    {"new ARD array size", true, {}, 0, SQL_DESC_ARRAY_SIZE, false, 0, SQL_SUCCESS, "", "",
     SQL_SUCCESS, "", "", 1, 8},
    {"implicit alloc type", true, {}, 0, SQL_DESC_ALLOC_TYPE, false, 0, SQL_SUCCESS, "", "",
     SQL_SUCCESS, "", "", SQL_DESC_ALLOC_AUTO, 2},
    {"bind type keeps its low 32 bits", true, {}, 0, SQL_DESC_BIND_TYPE, true,
     (std::int64_t(1) << 32) + 48, SQL_SUCCESS, "", "", SQL_SUCCESS, "", "", 48, 4},
    {"array size 0 refused", true, {}, 0, SQL_DESC_ARRAY_SIZE, true, 0, SQL_ERROR, "HY024",
     "InvalidAttrVal", SQL_SUCCESS, "", "", 1, 8},
    {"array size 20", false, {}, 0, SQL_DESC_ARRAY_SIZE, true, 20, SQL_SUCCESS, "", "",
     SQL_SUCCESS, "", "", 20, 8},
    {"alloc type is read-only", true, {}, 0, SQL_DESC_ALLOC_TYPE, true, 2, SQL_ERROR, "HY091",
     "ReadOnlyDescField", SQL_SUCCESS, "", "", SQL_DESC_ALLOC_AUTO, 2},
    {"radix is read-only before the record is looked at", false, {}, 0, SQL_DESC_NUM_PREC_RADIX,
     true, 10, SQL_ERROR, "HY091", "ReadOnlyDescField", SQL_ERROR, "07009",
     "BookmarkColumnNotSupported", 0, 4},
    {"negative count", true, {}, 0, SQL_DESC_COUNT, true, -1, SQL_ERROR, "07009",
     "IllegalArgument", SQL_SUCCESS, "", "", 0, 2},
    {"negative record number", true, {}, -1, SQL_DESC_COUNT, true, 1, SQL_ERROR, "07009",
     "InvalidDescIndex", SQL_ERROR, "07009", "InvalidDescIndex", 0, 2},
    {"rows processed is no application field", true, {}, 0, SQL_DESC_ROWS_PROCESSED_PTR, true,
     0, SQL_ERROR, "HY091", "InvalidDescFieldIdent", SQL_ERROR, "HY091",
     "InvalidDescFieldIdent", 0, 8},
    {"ARD bookmark record is the default record", true, {}, 0, SQL_DESC_TYPE, false, 0,
     SQL_SUCCESS, "", "", SQL_SUCCESS, "", "", SQL_C_DEFAULT, 2},
    {"APD record 0 set is ignored, read refused", false, {}, 0, SQL_DESC_CONCISE_TYPE, true,
     SQL_C_CHAR, SQL_SUCCESS, "", "", SQL_ERROR, "07009", "BookmarkColumnNotSupported", 0, 2},
    {"a record beyond the count has no data", true, {}, 7, SQL_DESC_TYPE, false, 0, SQL_SUCCESS,
     "", "", SQL_NO_DATA, "", "", 0, 2},
    {"unsupported C type", true, {}, 1, SQL_DESC_CONCISE_TYPE, true, 555, SQL_ERROR, "HY021",
     "IllegalDescConciseType", SQL_SUCCESS, "", "", SQL_C_DEFAULT, 2},
    {"datetime type needs its code first", true, {}, 1, SQL_DESC_TYPE, true, SQL_DATETIME,
     SQL_ERROR, "HY021", "InvalidDatetimeCodeIdent", SQL_SUCCESS, "", "", SQL_C_DEFAULT, 2},
    {"datetime code then type gives the concise type", true,
     {{SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIME}}, 1, SQL_DESC_TYPE, true, SQL_DATETIME,
     SQL_SUCCESS, "", "", SQL_SUCCESS, "", "", SQL_DATETIME, 2},
    {"interval code 14 refused", true, {{SQL_DESC_DATETIME_INTERVAL_CODE, 14}}, 1,
     SQL_DESC_TYPE, true, SQL_INTERVAL, SQL_ERROR, "HY021", "InvalidIntervalCode", SQL_SUCCESS,
     "", "", SQL_C_DEFAULT, 2},
    {"negative octet length refused", true, {{SQL_DESC_CONCISE_TYPE, SQL_C_CHAR},
                                             {SQL_DESC_OCTET_LENGTH, 30}},
     1, SQL_DESC_OCTET_LENGTH, true, -5, SQL_ERROR, "HY090", "InvalidStrOrBuffLen", SQL_SUCCESS,
     "", "", 30, 8},
    {"a long length saturates the precision", true, {{SQL_DESC_CONCISE_TYPE, SQL_C_CHAR}}, 1,
     SQL_DESC_LENGTH, true, 70000, SQL_SUCCESS, "", "", SQL_SUCCESS, "", "", 70000, 8},
    {"precision read back saturated", true,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_CHAR}, {SQL_DESC_LENGTH, 70000}}, 1, SQL_DESC_PRECISION,
     false, 0, SQL_SUCCESS, "", "", SQL_SUCCESS, "", "", 32767, 2},
    {"length sets a character precision", true, {{SQL_DESC_CONCISE_TYPE, SQL_C_CHAR}}, 1,
     SQL_DESC_LENGTH, true, 20, SQL_SUCCESS, "", "", SQL_SUCCESS, "", "", 20, 8},
    {"numeric length reads the precision", true,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_NUMERIC}, {SQL_DESC_PRECISION, 12}}, 1, SQL_DESC_LENGTH,
     false, 0, SQL_SUCCESS, "", "", SQL_SUCCESS, "", "", 12, 8},
    {"interval precision also sets the scale", true,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_SECOND}, {SQL_DESC_PRECISION, 5}}, 1,
     SQL_DESC_SCALE, false, 0, SQL_SUCCESS, "", "", SQL_SUCCESS, "", "", 5, 2},
    {"encoding field", true, {}, 1, 16386, true, 3, SQL_SUCCESS, "", "", SQL_SUCCESS, "", "", 3,
     4},
    {"encoding out of range", true, {{16386, 4}}, 1, 16386, true, 141, SQL_ERROR, "HY024",
     "InvalidEncodingType", SQL_SUCCESS, "", "", 4, 4},
    {"unknown field", true, {}, 1, 7, true, 1, SQL_ERROR, "HY091", "InvalidDescFieldIdent",
     SQL_ERROR, "HY091", "InvalidDescFieldIdent", 0, 4},
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name on a
// failure instead of the bytes of the struct.
void PrintTo(const FieldCase& in_case, std::ostream* out_stream) {
  *out_stream << in_case.m_name;
}

// Joins the descriptor fixture to the parameter interface, so that TEST_P bodies can call both
// MakeImplicit and GetParam.
class FieldTable : public AppDescriptorTest, public testing::WithParamInterface<FieldCase> {};

TEST_P(FieldTable, SetsAndReadsBack) {
  const FieldCase& c = GetParam();
  // A new descriptor for each case, so no row of the table depends on what another has set.
  std::unique_ptr<AppDescriptor> descriptor = MakeImplicit(c.m_isARD);
  // Setup writes to record 1 whatever record the case itself addresses.
  for (const auto& step : c.m_setup)
    ASSERT_EQ(SQL_SUCCESS,
              descriptor->SQLSetDescFieldW(1, step.first, AsPointer(step.second), 0))
        << FirstDiagnostic(*descriptor).m_text;
  if (c.m_set) {
    EXPECT_EQ(c.m_setReturn,
              descriptor->SQLSetDescFieldW(c.m_record, c.m_field, AsPointer(c.m_value), 0));
    // Read before the next descriptor call, since a call drops the diagnostics of the one before
    // it.
    const Diagnostic diagnostic = FirstDiagnostic(*descriptor);
    EXPECT_EQ(c.m_setState, diagnostic.m_state);
    EXPECT_NE(std::string::npos, diagnostic.m_text.find(c.m_setKey)) << diagnostic.m_text;
  }
  const unsigned char GUARD = 0xA5;
  // 8 guard bytes, up to 8 bytes of field, and at least 8 guard bytes behind. A 2-byte field takes
  // bytes 8 and 9, and its rear guard is checked in bytes 10 to 17.
  unsigned char buffer[8 + 8 + 8];
  std::memset(buffer, GUARD, sizeof(buffer));
  // A value no field width can equal, so the check of the length proves that the read wrote it.
  SQLINTEGER length = -77;
  EXPECT_EQ(c.m_getReturn,
            descriptor->SQLGetDescFieldW(c.m_record, c.m_field, buffer + 8, c.m_width, &length));
  const Diagnostic diagnostic = FirstDiagnostic(*descriptor);
  EXPECT_EQ(c.m_getState, diagnostic.m_state);
  EXPECT_NE(std::string::npos, diagnostic.m_text.find(c.m_getKey)) << diagnostic.m_text;
  // Runs for failed reads too: an error must not write outside the field either.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(GUARD, buffer[i]);
    EXPECT_EQ(GUARD, buffer[8 + c.m_width + i]);
  }
  // After an error or SQL_NO_DATA neither the length nor the buffer's content is specified by the
  // table.
  if (SQL_SUCCESS != c.m_getReturn)
    return;
  EXPECT_EQ(c.m_width, length);
  std::int64_t value = 0;
  // Decodes with a signed type of the field's own width, so that a negative 2-byte or 4-byte value
  // keeps its sign in the 64-bit comparison. The default branch serves the 8-byte fields.
  switch (c.m_width) {
  case 2: { std::int16_t v; std::memcpy(&v, buffer + 8, 2); value = v; break; }
  case 4: { std::int32_t v; std::memcpy(&v, buffer + 8, 4); value = v; break; }
  default: std::memcpy(&value, buffer + 8, 8);
  }
  EXPECT_EQ(c.m_readBack, value);
}

// Turns each case's name into a test name, as "array size 0 refused" becomes array_size_0_refused.
// GoogleTest accepts only letters, digits and underscores here and needs unique names, so two
// cases must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Fields, FieldTable, testing::ValuesIn(FIELD_CASES),
                         [](const testing::TestParamInfo<FieldCase>& in_info) {
                           std::string name;
                           for (const char* p = in_info.param.m_name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST_F(AppDescriptorTest, AWarningOfOneCallIsGoneInTheNext) {
  std::unique_ptr<AppDescriptor> descriptor = MakeImplicit(true);
  // 555 is no C type the descriptor supports, so this call leaves a diagnostic behind for the next
  // one to clear.
  EXPECT_EQ(SQL_ERROR, descriptor->SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE, AsPointer(555), 0));
  EXPECT_EQ(SQL_SUCCESS, descriptor->SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE,
                                                      AsPointer(SQL_C_CHAR), 0));
  EXPECT_EQ("", FirstDiagnostic(*descriptor).m_state);
}

// The data, length and indicator addresses of each row are those the compiler gives the
// application's own array, with and without a bind offset.
TEST_F(AppDescriptorTest, RowPositionsMatchTheApplicationsArrays) {
  // Nothing is read from or written to these arrays; only addresses are compared. With an 8-byte
  // SQLLEN and a 4-byte SQLINTEGER the members lie at 0, 8, 12 and 24, since the 11 characters end
  // at 23 and one byte of padding follows. A stride summed from the member sizes would be 31 and
  // miss the real 32.
  struct Row {
    SQLLEN m_length;
    SQLINTEGER m_number;
    char m_name[11];
    SQLLEN m_indicator;
  };
  // Six rows, because row 5 moved on by an offset of one row is rows[5].
  Row rows[6];
  SQLINTEGER numbers[6];
  SQLLEN lengths[6];
  char names[6][11];
  std::unique_ptr<AppDescriptor> descriptor = MakeImplicit(false);
  // Columns 1 and 2 are bound into the array of structs, columns 3 and 4 to separate arrays. Each
  // record is given its own row size below, so one descriptor can hold both layouts. The length of
  // 0 for SQL_C_SLONG means that column 3's stride of 4 has to come from the C type.
  descriptor->SqlBindCol(1, SQL_C_SLONG, 0, &rows[0].m_number, &rows[0].m_length,
                         &rows[0].m_indicator);
  descriptor->SqlBindCol(2, SQL_C_CHAR, sizeof(Row::m_name), rows[0].m_name, nullptr, nullptr);
  descriptor->SqlBindCol(3, SQL_C_SLONG, 0, numbers, lengths, lengths);
  descriptor->SqlBindCol(4, SQL_C_CHAR, sizeof(names[0]), names, nullptr, nullptr);
  // The references are taken after the last binding, so no later binding happens while they are in
  // use.
  Quarn::ODBC::AppDescriptorRecord& number = descriptor->FindOrCreateRecord(1);
  Quarn::ODBC::AppDescriptorRecord& name = descriptor->FindOrCreateRecord(2);
  Quarn::ODBC::AppDescriptorRecord& columnNumber = descriptor->FindOrCreateRecord(3);
  Quarn::ODBC::AppDescriptorRecord& columnName = descriptor->FindOrCreateRecord(4);
  // The first pass has no bind offset; the second moves every row-wise address by one whole Row.
  for (std::uint64_t shift = 0; shift <= 1; ++shift) {
    for (std::uint64_t row = 1; row <= 5; ++row) {
      const Row& expected = rows[row - 1 + shift];
      // Arguments are the row size, the bind offset in bytes and the row number counted from 1.
      // With a 32-byte Row, row 3 and shift 1 give 2 * 32 + 32 = 96 bytes past rows[0], which is
      // rows[3].
      number.SetOffset(sizeof(Row), static_cast<std::int64_t>(shift * sizeof(Row)), row);
      name.SetOffset(sizeof(Row), static_cast<std::int64_t>(shift * sizeof(Row)), row);
      EXPECT_EQ(&expected.m_number, number.GetCurrentData());
      EXPECT_EQ(&expected.m_length, number.GetCurrentOctetLength());
      EXPECT_EQ(&expected.m_indicator, number.GetCurrentIndicator());
      EXPECT_EQ(expected.m_name, name.GetCurrentData());
      // An indicator bound as null must stay null in every row; adding the stride or offset to it
      // would give a false address.
      EXPECT_EQ(nullptr, name.GetCurrentIndicator());

      // Column-wise, the offset shifts every array by the same bytes.
      const std::int64_t bytes = static_cast<std::int64_t>(shift * 8);
      // A row size of 0 selects column-wise binding, where each array advances by its own element
      // size. For row 2 with an 8-byte offset the data of column 3 lies 4 + 8 = 12 bytes in, its
      // lengths 8 + 8 = 16 and the names 11 + 8 = 19. The offset is counted in bytes, not
      // elements, so it need not be a multiple of the element size.
      columnNumber.SetOffset(0, bytes, row);
      columnName.SetOffset(0, bytes, row);
      EXPECT_EQ(reinterpret_cast<char*>(&numbers[row - 1]) + bytes, columnNumber.GetCurrentData());
      EXPECT_EQ(reinterpret_cast<char*>(&lengths[row - 1]) + bytes,
                reinterpret_cast<char*>(columnNumber.GetCurrentOctetLength()));
      EXPECT_EQ(names[row - 1] + bytes, columnName.GetCurrentData());
    }
  }
}

// One sequence per line: b<n> binds column n, u<n> unbinds it, c<n> sets SQL_DESC_COUNT; then
// the count, the records that hold a binding, and whether parameters 1 to 2 are complete.
struct Sequence {
  // Steps are separated by blanks, each one letter followed by a number.
  const char* m_steps;
  std::int16_t m_count;
  // Record numbers in rising order with one blank between them, the form in which the test builds
  // its own list.
  const char* m_bound;
  bool m_firstTwoComplete;
};

// Unbinding the highest record lowers the count to the highest binding left: "b1 b2 b5 u5" goes
// from 5 to 2, and "b1 b3 u3 b2" ends at 2. Unbinding a lower one leaves the count alone, as in
// "b1 b2 u1". An explicit count may exceed the bindings, as 10 does after "b1 c10", while a lower
// one drops the records above it. In the last row u10 names a record that was never bound, and the
// count still falls from 10 to 2.
const Sequence SEQUENCES[] = {
    {"b1 b2 b5 u5", 2, "1 2", true},
    // A record bound below the count keeps the count at or above it.
    {"b1 b2 b5 u5 b4", 4, "1 2 4", true},
    {"b1 b3 u3 b2", 2, "1 2", true},
    {"b1 b2 u1", 2, "2", false},
    {"b1 b2 u2 u1", 0, "", false},
    {"b1 b2 b3 c1", 1, "1", false},
    {"b1 c10", 10, "1", false},
    {"b1 c10 b2 u10", 2, "1 2", true},
};

// Prints the steps on a failure, which identifies the row.
void PrintTo(const Sequence& in_sequence, std::ostream* out_stream) {
  *out_stream << in_sequence.m_steps;
}

class SequenceTable : public AppDescriptorTest, public testing::WithParamInterface<Sequence> {};

TEST_P(SequenceTable, KeepsTheCountAboveEveryBinding) {
  const Sequence& s = GetParam();
  std::unique_ptr<AppDescriptor> descriptor = MakeImplicit(false);
  // One variable can serve every binding because the test never transfers data.
  SQLINTEGER buffer = 0;
  std::istringstream steps(s.m_steps);
  std::string step;
  while (steps >> step) {
    const std::uint16_t n = static_cast<std::uint16_t>(std::stoi(step.substr(1)));
    // A step that starts with neither b nor u is taken as a count.
    if ('b' == step[0])
      descriptor->SqlBindCol(n, SQL_C_SLONG, 4, &buffer, nullptr, nullptr);
    else if ('u' == step[0])
      descriptor->DropRecord(n);
    else
      ASSERT_EQ(SQL_SUCCESS, descriptor->SQLSetDescFieldW(0, SQL_DESC_COUNT, AsPointer(n), 0));
  }
  // Starts at -1, which no row expects, so a read that writes nothing cannot pass.
  SQLSMALLINT count = -1;
  ASSERT_EQ(SQL_SUCCESS, descriptor->SQLGetDescFieldW(0, SQL_DESC_COUNT, &count, 2, nullptr));
  EXPECT_EQ(s.m_count, count);
  std::string bound;
  // Goes past 10, the highest number in the table, to catch a record left above the count.
  for (std::uint16_t n = 1; n <= 12; ++n) {
    if (descriptor->DynamicHasRecord(n))
      bound += (bound.empty() ? "" : " ") + std::to_string(n);
  }
  EXPECT_EQ(s.m_bound, bound);
  // The number of contiguous bindings and the sequential check below must agree. After "b1 b2 u1"
  // the gap at parameter 1 makes both fail, although the count is still 2.
  EXPECT_EQ(s.m_firstTwoComplete, descriptor->GetNumContiguousBoundRecords() >= 2);
  bool complete = true;
  // The check has no return value: it reports a missing parameter by throwing.
  try {
    descriptor->CheckSequentialRecords(2);
  } catch (const Quarn::Support::ErrorException& e) {
    complete = false;
    EXPECT_EQ(Quarn::Support::DIAG_WRONG_COUNT_FIELD, e.GetStateKey());
  }
  EXPECT_EQ(s.m_firstTwoComplete, complete);
}

// Without a name generator the tests are named by their index, so a row added in the middle
// renames those after it.
INSTANTIATE_TEST_SUITE_P(Bindings, SequenceTable, testing::ValuesIn(SEQUENCES));

TEST_F(AppDescriptorTest, CopiesTakeTheSourcesCountHeaderAndBindings) {
  SQLINTEGER data[3] = {};
  SQLLEN lengths[3] = {};
  SQLUSMALLINT statuses[3] = {};
  SQLLEN offset = 0;
  std::unique_ptr<AppDescriptor> source = MakeImplicit(true);
  // Records 1 and 3 are bound with a gap at 2, and the count is then raised to 5. A copy that
  // derived the count from its highest binding would arrive at 3.
  source->SqlBindCol(1, SQL_C_SLONG, 4, &data[0], &lengths[0], &lengths[0]);
  source->SqlBindCol(3, SQL_C_CHAR, 30, &data[2], &lengths[2], nullptr);
  ASSERT_EQ(SQL_SUCCESS, source->SQLSetDescFieldW(0, SQL_DESC_COUNT, AsPointer(5), 0));
  ASSERT_EQ(SQL_SUCCESS, source->SQLSetDescFieldW(0, SQL_DESC_ARRAY_SIZE, AsPointer(3), 0));
  ASSERT_EQ(SQL_SUCCESS, source->SQLSetDescFieldW(0, SQL_DESC_ARRAY_STATUS_PTR, statuses, 0));
  ASSERT_EQ(SQL_SUCCESS, source->SQLSetDescFieldW(0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0));
  ASSERT_EQ(SQL_SUCCESS, source->SQLSetDescFieldW(0, SQL_DESC_BIND_TYPE, AsPointer(64), 0));

  // The source is an implicit ARD; the targets are an explicit descriptor and an APD, so the copy
  // crosses both kinds.
  Quarn::ODBC::ExplicitAppDescriptor explicitTarget(nullptr, &m_messages, nullptr, nullptr,
                                                    m_connection);
  std::unique_ptr<AppDescriptor> apd = MakeImplicit(false);
  // The cast gives both list elements the same pointer type, without which the list's type could
  // not be deduced.
  for (AppDescriptor* target : {static_cast<AppDescriptor*>(&explicitTarget), apd.get()}) {
    // Bindings the copy replaces.
    target->SqlBindCol(2, SQL_C_DOUBLE, 8, &data[1], nullptr, nullptr);
    // Record 2 falls into the source's gap and record 7 lies above its count of 5; the copy must
    // remove both.
    target->SqlBindCol(7, SQL_C_DOUBLE, 8, &data[1], nullptr, nullptr);
    ASSERT_EQ(SQL_SUCCESS, target->SQLCopyDesc(source.get()));
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQL_SUCCESS, target->SQLGetDescFieldW(0, SQL_DESC_COUNT, &count, 2, nullptr));
    EXPECT_EQ(5, count);
    EXPECT_EQ(3u, target->GetArraySize());
    EXPECT_EQ(64u, target->GetBindType());
    // The copy takes the application's pointers themselves, so source and target share the offset
    // and status variables afterwards.
    EXPECT_EQ(&offset, target->GetBindOffsetPtr());
    EXPECT_EQ(statuses, target->GetArrayStatusPtr());
    EXPECT_TRUE(target->DynamicHasRecord(1));
    EXPECT_FALSE(target->DynamicHasRecord(2));
    EXPECT_TRUE(target->DynamicHasRecord(3));
    EXPECT_FALSE(target->DynamicHasRecord(7));
    SQLPOINTER pointer = nullptr;
    ASSERT_EQ(SQL_SUCCESS, target->SQLGetDescFieldW(3, SQL_DESC_DATA_PTR, &pointer, 8, nullptr));
    EXPECT_EQ(&data[2], pointer);
    ASSERT_EQ(SQL_SUCCESS,
              target->SQLGetDescFieldW(3, SQL_DESC_OCTET_LENGTH_PTR, &pointer, 8, nullptr));
    EXPECT_EQ(&lengths[2], pointer);
    SQLLEN octetLength = 0;
    // The buffer length 30 given to SqlBindCol for record 3 is read back as the octet length.
    ASSERT_EQ(SQL_SUCCESS,
              target->SQLGetDescFieldW(3, SQL_DESC_OCTET_LENGTH, &octetLength, 8, nullptr));
    EXPECT_EQ(30, octetLength);
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQL_SUCCESS, target->SQLGetDescFieldW(1, SQL_DESC_CONCISE_TYPE, &type, 2, nullptr));
    EXPECT_EQ(SQL_C_SLONG, type);
    // Records the source never had lie beyond the target's records.
    EXPECT_EQ(SQL_NO_DATA, target->SQLGetDescFieldW(5, SQL_DESC_TYPE, &type, 2, nullptr));
  }
  // The APD has no bookmark record to copy into; a copy onto itself changes nothing.
  EXPECT_EQ(SQL_SUCCESS, source->SQLCopyDesc(source.get()));
  // A copy that cleared its target before reading the source would lose this record when both are
  // the same descriptor.
  EXPECT_TRUE(source->DynamicHasRecord(3));
  EXPECT_EQ(5, source->GetCount());
}

TEST_F(AppDescriptorTest, SetRecordAppliesTheFieldsInOrder) {
  std::unique_ptr<AppDescriptor> descriptor = MakeImplicit(true);
  // Only the address is used, so the struct needs no value.
  SQL_TIME_STRUCT time;
  SQLLEN indicator = 0;
  // The type is SQL_DATETIME, which is accepted only once its code is known, so the call has to
  // apply SQL_CODE_TIME first. The two together give the concise type SQL_C_TYPE_TIME checked
  // below.
  ASSERT_EQ(SQL_SUCCESS, descriptor->SQLSetDescRec(2, SQL_DATETIME, SQL_CODE_TIME, 6, 0, 0,
                                                   &time, &indicator, &indicator));
  SQLSMALLINT type = 0, subType = 0, precision = -1, scale = -1;
  SQLLEN length = 0;
  // Null is passed for the name and the nullability, which this test does not ask for.
  ASSERT_EQ(SQL_SUCCESS, descriptor->SQLGetDescRecW(2, nullptr, 0, nullptr, &type, &subType,
                                                    &length, &precision, &scale, nullptr));
  EXPECT_EQ(SQL_DATETIME, type);
  EXPECT_EQ(SQL_CODE_TIME, subType);
  EXPECT_EQ(6, length);
  SQLSMALLINT concise = 0;
  ASSERT_EQ(SQL_SUCCESS,
            descriptor->SQLGetDescFieldW(2, SQL_DESC_CONCISE_TYPE, &concise, 2, nullptr));
  EXPECT_EQ(SQL_C_TYPE_TIME, concise);

  // Subcode 4 belongs to no datetime type, so the call fails on the pair.
  EXPECT_EQ(SQL_ERROR, descriptor->SQLSetDescRec(3, SQL_DATETIME, 4, 6, 0, 0, &time, nullptr,
                                                 nullptr));
  EXPECT_EQ("HY021", FirstDiagnostic(*descriptor).m_state);
  EXPECT_NE(std::string::npos,
            FirstDiagnostic(*descriptor).m_text.find("InvalidDatetimeSubcodeIdent"));
  // A negative length is refused before the buffer is bound.
  EXPECT_EQ(SQL_ERROR, descriptor->SQLSetDescRec(4, SQL_C_CHAR, 0, -10, 0, 0, &time, nullptr,
                                                 nullptr));
  EXPECT_EQ("HY090", FirstDiagnostic(*descriptor).m_state);
  // Starts as a real address, so reading nullptr proves that the field was written. SQL_SUCCESS
  // rather than SQL_NO_DATA also shows that the refused call left record 4 in place, without a
  // buffer.
  SQLPOINTER data = &time;
  ASSERT_EQ(SQL_SUCCESS, descriptor->SQLGetDescFieldW(4, SQL_DESC_DATA_PTR, &data, 8, nullptr));
  EXPECT_EQ(nullptr, data);
}

TEST_F(AppDescriptorTest, ABindingChangeMovesTheRecordsCounterOnly) {
  std::unique_ptr<AppDescriptor> descriptor = MakeImplicit(true);
  SQLINTEGER buffer = 0;
  SQLLEN length = 0;
  descriptor->SqlBindCol(1, SQL_C_SLONG, 4, &buffer, &length, &length);
  // The baseline for the comparisons below. Only equality and growth are checked, not the size of
  // a step.
  const std::uint64_t bound = descriptor->GetChangeCounter(1);
  EXPECT_LT(0u, bound);
  // The same type again unbinds the buffer but changes nothing the cursor converts by.
  ASSERT_EQ(SQL_SUCCESS,
            descriptor->SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE, AsPointer(SQL_C_SLONG), 0));
  EXPECT_EQ(bound, descriptor->GetChangeCounter(1));
  // Setting the concise type drops the data pointer even when the type is the same, so the
  // unchanged counter must not be read as "still bound".
  EXPECT_FALSE(descriptor->FindOrCreateRecord(1).IsBound());
  // Clearing the indicator pointer does not move the counter either.
  ASSERT_EQ(SQL_SUCCESS, descriptor->SQLSetDescFieldW(1, SQL_DESC_INDICATOR_PTR, nullptr, 0));
  EXPECT_EQ(bound, descriptor->GetChangeCounter(1));
  ASSERT_EQ(SQL_SUCCESS,
            descriptor->SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE, AsPointer(SQL_C_DOUBLE), 0));
  // SQL_C_DOUBLE replaces SQL_C_SLONG, a real change of type, so this time the counter must grow.
  EXPECT_LT(bound, descriptor->GetChangeCounter(1));
  std::unique_ptr<AppDescriptor> other = MakeImplicit(true);
  // The two identity values are compared as a pair: two live descriptors may agree in one of them
  // but not in both.
  EXPECT_NE(std::make_pair(descriptor->GetIdentity(0), descriptor->GetIdentity(1)),
            std::make_pair(other->GetIdentity(0), other->GetIdentity(1)));
}

// Unbinding the bookmark column of an empty ARD keeps its bookmark record's slot.
TEST_F(AppDescriptorTest, UnbindingTheBookmarkKeepsItsSlot) {
  std::unique_ptr<AppDescriptor> ard = MakeImplicit(true);
  SQLINTEGER bookmark = 0;
  // Column 0 is the bookmark column. Its binding does not add to the count, which is 0 at the end.
  ard->SqlBindCol(0, SQL_C_SLONG, 4, &bookmark, nullptr, nullptr);
  ard->DropRecord(0);
  SQLSMALLINT type = 0;
  // SQL_SUCCESS shows that the record is still there, and SQL_C_DEFAULT that it reads like that of
  // a new ARD.
  EXPECT_EQ(SQL_SUCCESS, ard->SQLGetDescFieldW(0, SQL_DESC_TYPE, &type, 2, nullptr));
  EXPECT_EQ(SQL_C_DEFAULT, type);
  EXPECT_EQ(0, ard->GetCount());
}

// A parameter bound as SQL_C_DEFAULT takes the encoding of its SQL type's default C type.
// Under a locale whose set the encoding table lacks, the encoding read from the field is taken
// back; a number the process never gave is still refused.
TEST_F(AppDescriptorTest, TheEncodingOfALocalesSetOutsideTheTableIsTakenBack) {
#ifdef QUARN_NARROW_LOCPATH
  ::setenv("LOCPATH", QUARN_NARROW_LOCPATH, 1);
#endif
  // When the locale is not installed setlocale returns null and changes nothing, so the test can
  // stop here without restoring anything.
  if (nullptr == std::setlocale(LC_CTYPE, "zh_CN.GB18030"))
    GTEST_SKIP() << "no zh_CN.GB18030 locale";
  // Has to be asked while the GB18030 locale is active. The locale belongs to the whole process,
  // so it is set back to "C" at once, before any check can end the test.
  const Quarn::Support::EncodingType gb18030 = Quarn::Support::ICUUtils::GetDefaultAnsiEncoding();
  std::setlocale(LC_CTYPE, "C");
  // The number must stay known after its locale is no longer the current one.
  ASSERT_TRUE(Quarn::Support::ICUUtils::IsLocaleEncoding(gb18030)) << gb18030;

  std::unique_ptr<AppDescriptor> descriptor = MakeImplicit(true);
  // 16386 is the encoding field also used in FIELD_CASES, where 141 is refused as out of range. A
  // number obtained from the locale is accepted.
  ASSERT_EQ(SQL_SUCCESS, descriptor->SQLSetDescFieldW(1, 16386, AsPointer(gb18030), 0))
      << FirstDiagnostic(*descriptor).m_text;
  std::int32_t readBack = -1;
  SQLINTEGER length = 0;
  ASSERT_EQ(SQL_SUCCESS, descriptor->SQLGetDescFieldW(1, 16386, &readBack, sizeof(readBack),
                                                      &length));
  EXPECT_EQ(static_cast<std::int32_t>(gb18030), readBack);

  // The neighbouring number was never handed out, so it fails with the same state as an encoding
  // out of range.
  EXPECT_EQ(SQL_ERROR, descriptor->SQLSetDescFieldW(1, 16386, AsPointer(gb18030 + 1), 0));
  EXPECT_EQ("HY024", FirstDiagnostic(*descriptor).m_state);
}

TEST_F(AppDescriptorTest, ADefaultParameterTakesItsTypesEncoding) {
  std::unique_ptr<AppDescriptor> apd = MakeImplicit(false);
  Quarn::ODBC::AppDescriptorRecord& record = apd->FindOrCreateRecord(1);
  // Resets the encoding before each override, so the value returned comes from this call and not
  // from the SQL type tried before it.
  const auto encodingAfter = [&](std::int16_t in_sqlType) {
    record.GetSqlCData().GetMetadata()->SetEncoding(Quarn::Support::ENC_INVALID);
    record.OverrideEncodingIfNeeded(
        *m_connection.GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
            in_sqlType, false, Quarn::Support::TDW_BUFFER_OWNED));
    return record.GetSqlCData().GetMetadata()->GetEncoding();
  };
  // A wide type takes the driver manager's encoding, a narrow one the connection's application
  // encoding. SQL_INTEGER has no character data, and the reset value stays.
  EXPECT_EQ(quarn_wstring::s_driverManagerEncoding, encodingAfter(SQL_WVARCHAR));
  const Quarn::Support::AttributeData* appEncoding =
      m_connection.GetProperty(Quarn::DSI::DSI_CONN_APP_CHAR_ENCODING);
  ASSERT_NE(nullptr, appEncoding);
  EXPECT_EQ(appEncoding->GetInt16Value(), encodingAfter(SQL_VARCHAR));
  EXPECT_EQ(Quarn::Support::ENC_INVALID, encodingAfter(SQL_INTEGER));
  // With an explicit C type the record no longer follows the SQL type, so even SQL_WVARCHAR leaves
  // the encoding at ENC_INVALID.
  ASSERT_EQ(SQL_SUCCESS,
            apd->SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE, AsPointer(SQL_C_CHAR), 0));
  EXPECT_EQ(Quarn::Support::ENC_INVALID, encodingAfter(SQL_WVARCHAR));
}

}  // namespace
}  // namespace DescriptorTest
