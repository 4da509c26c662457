// The IRD over a small column set: each record field derived from a real column description,
// ODBC 2 and 3 type numbers, octet lengths under both wide encodings, names cut to the buffer,
// and every write refused.
#include "DescriptorTestSupport.h"

#include "DSI/DSIColumn.h"
#include "DSI/DSIConnPropertyKey.h"
#include "DSI/DSIColumnMetadata.h"
#include "DSI/DSIResultSetColumns.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "Descriptor/ImplicitAppDescriptor.h"
#include "Support/AttributeData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <unicode/ucnv.h>

#include <cstring>
#include <memory>

namespace DescriptorTest {
namespace {

using Quarn::ODBC::ImplRowDescriptor;

// A name with characters of one, two, three and four UTF-8 bytes: the last needs a surrogate
// pair in UTF-16.
const char* const NAME = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";

// Describes one test column. A zero length or precision means "keep what the type's metadata
// starts with", because MakeColumn then skips the setter; the scale is passed on even when it is
// zero.
struct ColumnSpec {
  std::int16_t m_sqlType;
  std::uint32_t m_length;
  std::int16_t m_precision;
  std::int16_t m_scale;
  const char* m_name;  // null: unnamed
  int m_searchable;
};

class ImplRowDescriptorTest : public DescriptorFixture {
protected:
  // The encoding is a parameter so that a derived fixture can repeat the checks with another wide
  // encoding. The default lets the test framework construct this class without arguments.
  explicit ImplRowDescriptorTest(Quarn::Support::EncodingType in_encoding =
                                     Quarn::Support::ENC_UTF16_LE)
      : DescriptorFixture(in_encoding),
        m_ird(nullptr, &m_messages, nullptr, &m_owner) {}

  // Columns: VARCHAR(70000), WVARCHAR(10) named NAME, DECIMAL(20,4), TIMESTAMP(3), DATE, and an
  // unnamed INTEGER nobody may search.
  void Populate() {
    // The position in this table is the record number the tests use, counted from 1: DECIMAL is
    // record 3 and the unnamed INTEGER record 6.
    const ColumnSpec specs[] = {
        {SQL_VARCHAR, 70000, 0, 0, "wide", 3},   {SQL_WVARCHAR, 10, 0, 0, NAME, 3},
        {SQL_DECIMAL, 0, 20, 4, "price", 2},     {SQL_TYPE_TIMESTAMP, 0, 3, 0, "at", 2},
        {SQL_TYPE_DATE, 0, 0, 0, "on", 2},       {SQL_INTEGER, 0, 0, 0, nullptr, 0},
    };
    for (const ColumnSpec& spec : specs)
      m_columns.AddColumn(MakeColumn(spec));
    m_ird.PopulateRecords(&m_columns);
  }

  // Builds a column from two parts, the type metadata and the column metadata. Smart pointers hold
  // both until the last line hands them to the new column, so nothing leaks if a step in between
  // throws. The raw result goes straight into AddColumn.
  Quarn::DSI::IColumn* MakeColumn(const ColumnSpec& in_spec) {
    Quarn::Support::AutoPtr<Quarn::Support::SqlTypeMetadata> metadata =
        m_connection.GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
            in_spec.m_sqlType, false, Quarn::Support::TDW_BUFFER_OWNED);
    if (0 != in_spec.m_length)
      metadata->SetLengthOrIntervalPrecision(in_spec.m_length);
    if (0 != in_spec.m_precision)
      metadata->SetPrecision(in_spec.m_precision);
    metadata->SetScale(in_spec.m_scale);
    std::unique_ptr<Quarn::DSI::DSIColumnMetadata> column(new Quarn::DSI::DSIColumnMetadata());
    column->m_columnLength = in_spec.m_length;
    // A null name sets the flag and leaves m_name untouched, so the unnamed flag and the empty
    // name stay in step.
    column->m_unnamed = (nullptr == in_spec.m_name);
    if (nullptr != in_spec.m_name)
      column->m_name = quarn_wstring(reinterpret_cast<const unsigned char*>(in_spec.m_name),
                                      static_cast<int>(std::strlen(in_spec.m_name)),
                                      Quarn::Support::ENC_UTF8);
    column->m_searchable = in_spec.m_searchable;
    column->m_nullable = SQL_NULLABLE;
    return new Quarn::DSI::DSIResultSetColumn(metadata.Detach(), column.release());
  }

  // Reads a numeric field of the IRD and checks its width as well: the reported length must equal
  // in_width, and the eight guard bytes on either side of the value must keep their fill.
  std::int64_t ReadNumber(SQLSMALLINT in_record, SQLSMALLINT in_field, int in_width) {
    unsigned char buffer[8 + 8 + 8];
    std::memset(buffer, 0xA5, sizeof(buffer));
    SQLINTEGER length = -1;
    EXPECT_EQ(SQL_SUCCESS,
              m_ird.SQLGetDescFieldW(in_record, in_field, buffer + 8, in_width, &length))
        << FirstDiagnostic(m_ird).m_text;
    EXPECT_EQ(in_width, length);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(0xA5, buffer[i]);
      EXPECT_EQ(0xA5, buffer[8 + in_width + i]);
    }
    // Two-byte and four-byte values are widened through signed types, so negative codes survive.
    // Any other width is taken as 8 bytes.
    std::int64_t value = 0;
    if (2 == in_width) { std::int16_t v; std::memcpy(&v, buffer + 8, 2); value = v; }
    else if (4 == in_width) { std::int32_t v; std::memcpy(&v, buffer + 8, 4); value = v; }
    else std::memcpy(&value, buffer + 8, 8);
    return value;
  }

  // Declared before m_ird, which is given its address by PopulateRecords. Members are destroyed in
  // reverse order, so the columns outlive the descriptor.
  Quarn::DSI::DSIResultSetColumns m_columns;
  ImplRowDescriptor m_ird;
};

TEST_F(ImplRowDescriptorTest, CountFollowsTheAttachedColumns) {
  SQLSMALLINT count = -1;
  // Before any columns are attached, both the count and the record fields fail with HY007, so a
  // statement without a result differs from one whose result has no columns.
  EXPECT_EQ(SQL_ERROR, m_ird.SQLGetDescFieldW(0, SQL_DESC_COUNT, &count, 2, nullptr));
  EXPECT_EQ("HY007", FirstDiagnostic(m_ird).m_state);
  EXPECT_EQ(SQL_ERROR, m_ird.SQLGetDescFieldW(1, SQL_DESC_TYPE, &count, 2, nullptr));
  EXPECT_EQ("HY007", FirstDiagnostic(m_ird).m_state);
  // The header pointers answer before any result.
  SQLULEN processed = 0;
  // This header field belongs to the application, so it can be written even though the record
  // fields of the same descriptor cannot.
  EXPECT_EQ(SQL_SUCCESS, m_ird.SQLSetDescFieldW(0, SQL_DESC_ROWS_PROCESSED_PTR, &processed, 0));
  void* pointer = nullptr;
  EXPECT_EQ(SQL_SUCCESS,
            m_ird.SQLGetDescFieldW(0, SQL_DESC_ROWS_PROCESSED_PTR, &pointer, 8, nullptr));
  EXPECT_EQ(&processed, pointer);

  Quarn::DSI::DSIResultSetColumns none;
  // An attached but empty column set gives SQL_NO_DATA instead of an error. The empty state
  // checked next also shows that the diagnostic of the earlier failures does not linger.
  m_ird.PopulateRecords(&none);
  EXPECT_EQ(SQL_NO_DATA, m_ird.SQLGetDescFieldW(0, SQL_DESC_COUNT, &count, 2, nullptr));
  EXPECT_EQ("", FirstDiagnostic(m_ird).m_state);

  // Attaching a second column set replaces the first, and the count follows it at once. Record 7
  // lies just past the six columns and gives SQL_NO_DATA.
  Populate();
  EXPECT_EQ(6, ReadNumber(0, SQL_DESC_COUNT, 2));
  EXPECT_EQ(SQL_NO_DATA, m_ird.SQLGetDescFieldW(7, SQL_DESC_TYPE, &count, 2, nullptr));
  // Detaches the columns, which brings back the error seen at the start of the test.
  m_ird.Reset();
  EXPECT_EQ(SQL_ERROR, m_ird.SQLGetDescFieldW(0, SQL_DESC_COUNT, &count, 2, nullptr));
}

// One expected field value. m_width is the size in bytes that ReadNumber must find, so the table
// checks the type of each field along with its value.
struct IrdField {
  SQLSMALLINT m_record;
  SQLSMALLINT m_field;
  std::int64_t m_value;
  int m_width;
};

TEST_F(ImplRowDescriptorTest, DerivesEachFieldFromItsColumn) {
  Populate();
  // The octet lengths follow from characters times the widest character: 70000 × 4 = 280000 for
  // the narrow column, and 10 × 4 = 40 for the wide one, where a surrogate pair is two units of
  // two bytes.
  const IrdField fields[] = {
      // A long column's size saturates the 16-bit precision; its octet length, four UTF-8
      // bytes a character, does not.
      {1, SQL_DESC_PRECISION, 32767, 2},
      {1, SQL_DESC_OCTET_LENGTH, 280000, 8},
      {1, SQL_DESC_LENGTH, 70000, 8},
      {1, SQL_COLUMN_PRECISION, 70000, 4},
      {1, SQL_DESC_UNSIGNED, 1, 2},
      {1, SQL_DESC_CONCISE_TYPE, SQL_VARCHAR, 2},
      // A character outside the BMP takes a surrogate pair.
      {2, SQL_DESC_OCTET_LENGTH, 40, 8},
      {2, SQL_COLUMN_LENGTH, 40, 8},
      {2, SQL_DESC_UNNAMED, SQL_NAMED, 2},
      {3, SQL_DESC_LENGTH, 20, 8},
      {3, SQL_DESC_PRECISION, 20, 2},
      {3, SQL_DESC_SCALE, 4, 2},
      {3, SQL_DESC_NUM_PREC_RADIX, 10, 4},
      {3, SQL_DESC_SEARCHABLE, SQL_PRED_BASIC, 2},
      {4, SQL_DESC_SCALE, 3, 2},
      {4, SQL_DESC_TYPE, SQL_DATETIME, 2},
      {4, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIMESTAMP, 2},
      {5, SQL_DESC_CONCISE_TYPE, SQL_TYPE_DATE, 2},
      {5, SQL_DESC_TYPE, SQL_DATETIME, 2},
      {6, SQL_DESC_UNNAMED, SQL_UNNAMED, 2},
      {6, SQL_DESC_SEARCHABLE, SQL_PRED_NONE, 2},
      {6, SQL_DESC_NULLABLE, SQL_NULLABLE, 2},
      {6, SQL_DESC_AUTO_UNIQUE_VALUE, 0, 4},
      {6, SQL_DESC_OCTET_LENGTH, 4, 8},
  };
  for (const IrdField& f : fields)
    EXPECT_EQ(f.m_value, ReadNumber(f.m_record, f.m_field, f.m_width))
        << "record " << f.m_record << " field " << f.m_field;
  // Filled with ones so that the terminator is seen to be written. An unnamed column succeeds with
  // length 0 and an empty string instead of leaving the buffer alone.
  unsigned char name[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  SQLINTEGER length = -1;
  EXPECT_EQ(SQL_SUCCESS, m_ird.SQLGetDescFieldW(6, SQL_DESC_NAME, name, 8, &length));
  EXPECT_EQ(0, length);
  EXPECT_EQ(0, name[0]);

  // An ODBC 2 application knows the datetime types by their old numbers.
  m_owner.m_odbcVersion = SQL_OV_ODBC2;
  // The version is consulted on reading, so the attached columns need no refresh. SQL_DATE and
  // SQL_DATETIME are both 9, which is why the timestamp column is the one that tells the old
  // concise code from the verbose type.
  EXPECT_EQ(SQL_DATE, ReadNumber(5, SQL_DESC_CONCISE_TYPE, 2));
  EXPECT_EQ(SQL_TIMESTAMP, ReadNumber(4, SQL_DESC_CONCISE_TYPE, 2));
  EXPECT_EQ(SQL_DATETIME, ReadNumber(5, SQL_DESC_TYPE, 2));
}

// A narrow column's values reach SQL_C_CHAR in the application's encoding, a wide column's
// SQL_C_WCHAR in the driver manager's; binary lengths are bytes already.
TEST_F(ImplRowDescriptorTest, OctetLengthFollowsTheDefaultCTypesEncoding) {
  // Four columns of length 10; their order here is the order of the numbers in m_octets below.
  for (std::int16_t type : {SQL_CHAR, SQL_LONGVARCHAR, SQL_WCHAR, SQL_VARBINARY})
    m_columns.AddColumn(MakeColumn(ColumnSpec{type, 10, 0, 0, "c", 3}));
  m_ird.PopulateRecords(&m_columns);
  struct Case {
    Quarn::Support::EncodingType m_appEncoding;
    std::int64_t m_octets[4];
  };
  // Bytes per character times 10. UTF-8 takes up to 4, Latin-1 takes 1 and ISO-2022-JP-1 is
  // counted as 6 because of its escape sequences. The wide column stays at 40 and the binary one
  // at 10 in all three rows, as neither depends on the application's encoding.
  const Case cases[] = {
      {Quarn::Support::ENC_UTF8, {40, 40, 40, 10}},
      {Quarn::Support::ENC_LATIN1, {10, 10, 40, 10}},
      {Quarn::Support::ENC_ISO_2022_JP_1, {60, 60, 40, 10}},
  };
  for (const Case& c : cases) {
    // The property changes after PopulateRecords, so the octet length must be worked out when it
    // is read. A value stored at populate time would keep the first encoding's answer.
    m_connection.SetProperty(Quarn::DSI::DSI_CONN_APP_CHAR_ENCODING,
                             Quarn::Support::AttributeData::MakeNewInt16AttributeData(
                                 static_cast<std::int16_t>(c.m_appEncoding)));
    for (SQLSMALLINT record = 1; record <= 4; ++record)
      EXPECT_EQ(c.m_octets[record - 1], ReadNumber(record, SQL_DESC_OCTET_LENGTH, 8))
          << "encoding " << c.m_appEncoding << " record " << record;
  }
}

TEST_F(ImplRowDescriptorTest, RefusesEveryWriteAndTheBookmarkRecord) {
  Populate();
  SQLSMALLINT value = 0;
  EXPECT_EQ(SQL_ERROR, m_ird.SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE,
                                              reinterpret_cast<SQLPOINTER>(SQL_CHAR), 0));
  EXPECT_EQ("HY016", FirstDiagnostic(m_ird).m_state);
  EXPECT_EQ(SQL_ERROR, m_ird.SQLSetDescRec(1, SQL_CHAR, 0, 10, 0, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ("HY016", FirstDiagnostic(m_ird).m_state);
  Quarn::Support::CriticalSection lock;
  Quarn::ODBC::ImplicitAppDescriptor ard(nullptr, &m_messages, nullptr, true, lock, nullptr,
                                         m_connection);
  // A copy into the IRD is a write like the others and gets the same state, HY016, as setting a
  // field or a whole record.
  EXPECT_EQ(SQL_ERROR, m_ird.SQLCopyDesc(&ard));
  EXPECT_EQ("HY016", FirstDiagnostic(m_ird).m_state);
  EXPECT_EQ(SQL_ERROR, m_ird.SQLGetDescFieldW(0, SQL_DESC_BIND_TYPE, &value, 4, nullptr));
  EXPECT_EQ("HY091", FirstDiagnostic(m_ird).m_state);

  // The state for record 0 depends on the owner: 07009 while bookmarks are off, HY000 once they
  // are on. SQLGetDescRecW below still answers 07009 with bookmarks on, so the two calls have to
  // be checked separately.
  EXPECT_EQ(SQL_ERROR, m_ird.SQLGetDescFieldW(0, SQL_DESC_TYPE, &value, 2, nullptr));
  EXPECT_EQ("07009", FirstDiagnostic(m_ird).m_state);
  m_owner.m_usesBookmarks = true;
  EXPECT_EQ(SQL_ERROR, m_ird.SQLGetDescFieldW(0, SQL_DESC_TYPE, &value, 2, nullptr));
  EXPECT_EQ("HY000", FirstDiagnostic(m_ird).m_state);
  EXPECT_EQ(SQL_ERROR, m_ird.SQLGetDescRecW(0, nullptr, 0, nullptr, &value, nullptr, nullptr,
                                            nullptr, nullptr, nullptr));
  EXPECT_EQ("07009", FirstDiagnostic(m_ird).m_state);
}

TEST_F(ImplRowDescriptorTest, AColumnAttributeOutsideItsRangeIsAnError) {
  // ODBC's searchable values run from SQL_PRED_NONE, 0, to SQL_SEARCHABLE, 3, so 4 is the first
  // value above the range.
  ColumnSpec spec{SQL_INTEGER, 0, 0, 0, "n", 4};
  m_columns.AddColumn(MakeColumn(spec));
  m_ird.PopulateRecords(&m_columns);
  SQLSMALLINT value = 0;
  // The bad attribute is reported when the field is read; attaching the column raised nothing. The
  // text must carry the field's name and the offending value, so that the column can be traced.
  EXPECT_EQ(SQL_ERROR, m_ird.SQLGetDescFieldW(1, SQL_DESC_SEARCHABLE, &value, 2, nullptr));
  const Diagnostic diagnostic = FirstDiagnostic(m_ird);
  EXPECT_EQ("HY000", diagnostic.m_state);
  EXPECT_NE(std::string::npos,
            diagnostic.m_text.find("DescFieldValueNotSupported|SQL_DESC_SEARCHABLE|4"))
      << diagnostic.m_text;
}

TEST_F(ImplRowDescriptorTest, CopiesIntoAnApplicationDescriptor) {
  // Types whose numbers are also C types.
  for (std::int16_t type : {SQL_CHAR, SQL_INTEGER})
    m_columns.AddColumn(MakeColumn(ColumnSpec{type, 10, 0, 0, "c", 3}));
  m_ird.PopulateRecords(&m_columns);
  Quarn::Support::CriticalSection lock;
  Quarn::ODBC::ImplicitAppDescriptor ard(nullptr, &m_messages, nullptr, true, lock, nullptr,
                                         m_connection);
  // Given a value of its own before the copy, so that keeping it can be told from resetting it to
  // a default.
  ASSERT_EQ(SQL_SUCCESS, ard.SQLSetDescFieldW(0, SQL_DESC_ARRAY_SIZE,
                                              reinterpret_cast<SQLPOINTER>(4), 0));
  // The IRD has no array size, bind type or buffers: the copy keeps the target's.
  EXPECT_EQ(SQL_SUCCESS, ard.SQLCopyDesc(&m_ird)) << FirstDiagnostic(ard).m_text;
  EXPECT_EQ(2, ard.GetCount());
  EXPECT_EQ(4u, ard.GetArraySize());
  SQLSMALLINT type = 0;
  ASSERT_EQ(SQL_SUCCESS, ard.SQLGetDescFieldW(2, SQL_DESC_CONCISE_TYPE, &type, 2, nullptr));
  // SQL_INTEGER and SQL_C_LONG share one number, which is what lets this column type be taken over
  // as a C type.
  EXPECT_EQ(SQL_C_LONG, type);
  SQLLEN length = 0;
  ASSERT_EQ(SQL_SUCCESS, ard.SQLGetDescFieldW(1, SQL_DESC_OCTET_LENGTH, &length, 8, nullptr));
  // The octet length comes across as the IRD derives it: 10 characters at up to four bytes each.
  EXPECT_EQ(40, length);

  // A column type that is no C type cannot describe an application buffer.
  Quarn::DSI::DSIResultSetColumns wide;
  // SQL_WVARCHAR has no C type of the same number, unlike SQL_WCHAR, so the target refuses it with
  // HY021.
  wide.AddColumn(MakeColumn(ColumnSpec{SQL_WVARCHAR, 10, 0, 0, "w", 3}));
  m_ird.PopulateRecords(&wide);
  EXPECT_EQ(SQL_ERROR, ard.SQLCopyDesc(&m_ird));
  EXPECT_EQ("HY021", FirstDiagnostic(ard).m_state);
}

// The bytes ICU gives for the leading code points of NAME in the encoding.
std::string Encode(const std::string& in_utf8, const char* in_encoding) {
  // 256 bytes are ample, since the whole name has five characters and no encoding used here needs
  // more than four bytes for one of them. The callers name the byte order explicitly, so ICU
  // writes no byte order mark and the length is that of the text alone.
  char out[256];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_convert(in_encoding, "UTF-8", out, sizeof(out), in_utf8.data(),
                                      static_cast<int32_t>(in_utf8.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status));
  return std::string(out, static_cast<std::size_t>(length));
}

// Prefixes of NAME ending on a character boundary.
std::vector<std::string> Prefixes() {
  // The results run from the empty string to the whole name, in growing length;
  // CheckNameCutAtEveryLength relies on that order. The 11 bytes of NAME give six entries, of 0,
  // 1, 3, 6, 10 and 11 bytes.
  const std::string name(NAME);
  std::vector<std::string> prefixes{""};
  for (std::size_t i = 1; i <= name.size(); ++i) {
    // A UTF-8 continuation byte has 10 as its top bits. If the byte at i is one, cutting there
    // would split a character, so that position is skipped. The end of the string is a boundary in
    // any case.
    if ((i == name.size()) || (0x80 != (static_cast<unsigned char>(name[i]) & 0xC0)))
      prefixes.push_back(name.substr(0, i));
  }
  return prefixes;
}

// Reads the name of record 2 with every buffer length from 0 to two units beyond the whole text,
// including lengths that are no multiple of the unit. Expected results come from ICU,
// independently of the descriptor's own conversion. The caller must have populated the descriptor
// so that record 2 is named NAME.
void CheckNameCutAtEveryLength(ImplRowDescriptor& io_ird, const char* in_encoding,
                               std::size_t in_unit) {
  const std::string whole = Encode(NAME, in_encoding);
  for (std::size_t bufferLength = 0; bufferLength <= whole.size() + 2 * in_unit;
       ++bufferLength) {
    // The longest prefix whose bytes leave room for a terminator.
    std::string expected;
    // Prefixes come shortest first, so the last one that fits is the longest. With UTF-16 and 10
    // bytes, the first three characters take 6 + 2 = 8 and fit, while adding the surrogate pair
    // needs 12. A cut by units alone would use the free two bytes for half of the pair.
    for (const std::string& prefix : Prefixes()) {
      const std::string bytes = Encode(prefix, in_encoding);
      if (bytes.size() + in_unit <= bufferLength)
        expected = bytes;
    }
    // The 8 extra bytes lie beyond the length passed to the call and catch an overrun. They also
    // keep the vector from being empty when the length is 0.
    std::vector<unsigned char> buffer(bufferLength + 8, 0xA5);
    SQLINTEGER length = -1;
    const SQLRETURN rc = io_ird.SQLGetDescFieldW(2, SQL_DESC_NAME, buffer.data(),
                                                 static_cast<SQLINTEGER>(bufferLength), &length);
    // The length reported is that of the whole name without its terminator, even when the text is
    // cut, so an application can size a second call from it.
    EXPECT_EQ(static_cast<SQLINTEGER>(whole.size()), length) << bufferLength;
    // Room for the terminator counts: the name's 12 bytes in UTF-16 fit from a buffer of 14 on,
    // and its 20 bytes in UTF-32 from 24 on.
    const bool fits = whole.size() + in_unit <= bufferLength;
    EXPECT_EQ(fits ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO, rc) << bufferLength;
    if (!fits) {
      EXPECT_EQ("01004", FirstDiagnostic(io_ird).m_state);
    }
    // Below one unit not even a terminator fits, so there is no text to compare. Such calls are
    // still checked for the return code, the length and the guard bytes.
    if (bufferLength >= in_unit) {
      EXPECT_EQ(expected, std::string(buffer.begin(), buffer.begin() + expected.size()))
          << bufferLength;
      // The terminator is a full unit, two or four zero bytes, directly after the last whole
      // character kept.
      for (std::size_t i = 0; i < in_unit; ++i)
        EXPECT_EQ(0, buffer[expected.size() + i]) << bufferLength;
    }
    for (std::size_t i = bufferLength; i < buffer.size(); ++i)
      EXPECT_EQ(0xA5, buffer[i]) << bufferLength;
  }
}

TEST_F(ImplRowDescriptorTest, CutsANameOnlyBetweenCharactersUnderUtf16) {
  Populate();
  CheckNameCutAtEveryLength(m_ird, "UTF-16LE", 2);
  SQLSMALLINT nameLength = -1;
  SQLSMALLINT type = 0;
  SQLLEN octets = 0;
  unsigned char name[64];
  // The buffer length is in characters here, so 64 bytes are passed as 32. The name length comes
  // back in the same measure, while the octet length remains in bytes.
  EXPECT_EQ(SQL_SUCCESS, m_ird.SQLGetDescRecW(2, reinterpret_cast<SQLWCHAR*>(name), 32,
                                              &nameLength, &type, nullptr, &octets, nullptr,
                                              nullptr, nullptr));
  // Characters: the surrogate pair counts two UTF-16 units.
  EXPECT_EQ(6, nameLength);
  EXPECT_EQ(SQL_WVARCHAR, type);
  EXPECT_EQ(40, octets);
}

// Runs on the same columns and helpers, but with a driver manager encoding of four bytes per unit.
class ImplRowDescriptorUtf32Test : public ImplRowDescriptorTest {
protected:
  ImplRowDescriptorUtf32Test() : ImplRowDescriptorTest(Quarn::Support::ENC_UTF32_LE) {}
};

TEST_F(ImplRowDescriptorUtf32Test, CountsFourBytesPerWideCharacter) {
  Populate();
  // Still 40, as under UTF-16: 10 characters take four bytes each, now as single units instead of
  // surrogate pairs. The narrow column below keeps its value because the wide encoding plays no
  // part in it.
  EXPECT_EQ(40, ReadNumber(2, SQL_DESC_OCTET_LENGTH, 8));
  EXPECT_EQ(280000, ReadNumber(1, SQL_DESC_OCTET_LENGTH, 8));
  CheckNameCutAtEveryLength(m_ird, "UTF-32LE", 4);
}

}  // namespace
}  // namespace DescriptorTest
