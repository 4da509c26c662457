/*
 * Posts errors and warnings to a DiagManager and reads them back through SQLGetDiagRecW and
 * SQLGetDiagFieldW, so what is checked is what an ODBC application would see. The message texts
 * come from a fake source whose entries, load counter and failure switch the tests steer, which
 * makes caching and failed lookups visible from outside. The fixture sets a process-wide character
 * encoding and starts the platform before each test, and takes the platform and any installed
 * driver manager description down afterwards. The cases cover state translation by ODBC version,
 * presentation order, buffer and length rules, text reuse per key and locale, row mapping, failed
 * posts and reading while another thread posts.
 */
#include "FakeMessageSource.h"
#include "ODBCDiagnostics/DataWarningOrError.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "ODBCDiagnostics/IParameterSetMapper.h"
#include "ODBCDiagnostics/QuarnWStringHelper.h"

#include "Support/DMCharacteristics.h"
#include "Support/Platform.h"
#include "Support/SingletonWrapperT.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

class DiagManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The encoding is static and outlives a test, so it is set on each start. Two-byte
        // characters are required here because the tests view SQLWCHAR buffers as char16_t.
        quarn_wstring::s_driverManagerEncoding = ENC_UTF16_LE;
        Platform::InitializePlatform(false);
    }

    void TearDown() override
    {
        // One test installs its own driver manager description. Dropping it here keeps its message
        // cap from reaching the tests that follow in the same process.
        SingletonWrapperT<DMCharacteristics>::DestroyInstance();
        Platform::UninitializePlatform();
    }

    // The record's SQLSTATE, text and return code through SQLGetDiagRecW.
    struct Read {
        SQLRETURN m_rc;
        std::string m_state;
        std::u16string m_text;
        SQLINTEGER m_native;
    };

    // Returns whatever the call left in zeroed buffers, so a read that finds no record gives an
    // empty state and text beside its return code. Callers that expect a failure look at m_rc
    // alone. The text buffer holds 255 characters and a terminator, which bounds the messages this
    // helper can compare.
    Read ReadRecord(DiagManager& io_diag, SQLSMALLINT in_record)
    {
        // Five state characters and a terminator. The loop below skips the zeros, so an unwritten
        // state becomes an empty string.
        SQLWCHAR state[6] = {};
        SQLWCHAR text[256] = {};
        SQLSMALLINT length = -1;
        Read read{};
        read.m_rc = io_diag.SQLGetDiagRecW(in_record, state, &read.m_native, text, 256, &length);
        for (SQLWCHAR c : state)
            if (c)
                read.m_state += static_cast<char>(c);
        read.m_text.assign(reinterpret_cast<const char16_t*>(text));
        return read;
    }

    // Tests change entries and switches after a manager was built on this source and expect the
    // manager to notice. The fixture is built anew for each test, so the load counter starts
    // afresh.
    FakeMessageSource m_source;
};

const quarn_wstring EMPTY(L"");

}

// Each post against the record read back: state by version, explicit states kept, text and
// native code from the source, row and column, and the order of presentation.
TEST_F(DiagManagerTest, PostsReadBackInPresentationOrder) {
    struct Case {
        const char* m_name;
        std::uint32_t m_version;
        // Receives a newly built manager whose version is already set. The posts run in the order
        // written, which matters where the case checks ordering.
        std::function<void(DiagManager&)> m_post;
        std::vector<std::string> m_states;  // in reading order
    };
    const Case cases[] = {
        {"error by condition, 3.x", SQL_OV_ODBC3,
         [](DiagManager& d) { d.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Plain", -1, -1); },
         {"HY000"}},
        {"error by condition, 2.x", SQL_OV_ODBC2,
         [](DiagManager& d) { d.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Plain", -1, -1); },
         {"S1000"}},
        {"missing table, 2.x", SQL_OV_ODBC2,
         [](DiagManager& d) {
             d.PostError(DIAG_TABLE_OR_VIEW_NOT_FOUND, ODBC_ERROR, L"Plain", -1, -1);
         },
         {"S0002"}},
        {"explicit state kept, 2.x", SQL_OV_ODBC2,
         [](DiagManager& d) { d.PostError(SQLState("HY001"), ODBC_ERROR, L"Plain", -1, -1); },
         {"HY001"}},
        {"preformatted warning by condition, 2.x", SQL_OV_ODBC2,
         [](DiagManager& d) { d.PostPreformattedWarning(DIAG_CURSOR_OP_CONFLICT, 7, L"x", -1, -1); },
         {"01000"}},
        {"truncation keeps 01004 in 2.x", SQL_OV_ODBC2,
         [](DiagManager& d) {
             d.PostWarning(DIAG_STR_RIGHT_TRUNC_WARNING, ODBC_ERROR, L"StrRightTruncWarn",
                           std::vector<quarn_wstring>{}, -1, -1);
         },
         {"01004"}},
        {"warning of a row after an error of that row", SQL_OV_ODBC3,
         [](DiagManager& d) {
             // Both records name row 1, column 1, and the warning is posted first. The error still
             // reads first, so severity outranks posting order within a row.
             d.PostWarning(DIAG_STR_RIGHT_TRUNC_WARNING, ODBC_ERROR, L"Plain", 1, 1);
             d.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Plain", 1, 1);
         },
         {"HY000", "01004"}},
        {"no row before row 1", SQL_OV_ODBC3,
         [](DiagManager& d) {
             // The row is compared before the severity: the warning without a row (-1) reads ahead
             // of the error of row 1, although it was posted later and is less severe.
             d.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Plain", 1, -1);
             d.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, L"Plain", -1, -1);
         },
         {"01000", "HY000"}},
        {"transaction errors, errors, no data, warnings", SQL_OV_ODBC3,
         [](DiagManager& d) {
             // The posting order is deliberately far from the reading order. The serialization
             // failure, posted fifth, reads first, ahead of the rollback posted fourth; the
             // changed option value (01S02) reads ahead of the no-data record, and the general
             // warning, posted first, reads last.
             d.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, L"Plain", -1, -1);
             d.PostPreformattedError(SQLState("02000"), 0, L"none", -1, -1);
             d.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Plain", -1, -1);
             d.PostError(DIAG_TRANS_ROLLED_BACK, ODBC_ERROR, L"Plain", -1, -1);
             d.PostError(DIAG_SERIALIZATION_FAILURE, ODBC_ERROR, L"Plain", -1, -1);
             d.PostWarning(DIAG_OPT_VAL_CHANGED, ODBC_ERROR, L"Plain", -1, -1);
         },
         {"40001", "25S03", "HY000", "01S02", "02000", "01000"}},
        {"equal rank keeps posting order", SQL_OV_ODBC3,
         [](DiagManager& d) {
             // Three errors without a row tie on every ordering criterion, so the order must be
             // stable: they read back as posted.
             d.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Plain", -1, -1);
             d.PostError(DIAG_MEM_ALLOC_ERR, ODBC_ERROR, L"Plain", -1, -1);
             d.PostError(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"Plain", -1, -1);
         },
         {"HY000", "HY001", "HY010"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // A manager for each case, so neither records nor the ODBC version carry over to the next
        // one.
        DiagManager diag(m_source, EMPTY, EMPTY);
        diag.SetODBCVersion(c.m_version);
        c.m_post(diag);
        for (std::size_t i = 0; i < c.m_states.size(); ++i)
            EXPECT_EQ(c.m_states[i], ReadRecord(diag, SQLSMALLINT(i + 1)).m_state) << i;
        // Reading one past the last expected record proves that nothing extra was posted: with
        // three states, record 4 must give SQL_NO_DATA.
        EXPECT_EQ(SQL_NO_DATA, ReadRecord(diag, SQLSMALLINT(c.m_states.size() + 1)).m_rc);
    }
}

TEST_F(DiagManagerTest, RecordFieldsAndHeader) {
    DiagManager diag(m_source, EMPTY, EMPTY);
    // The two parameters fill the placeholders of the fake source's entry, giving "First a, second
    // b."; the native code 1301 comes from that entry too. The last two arguments are row 4 and
    // column 2.
    diag.PostError(DIAG_COMM_LINK_FAILURE, ODBC_ERROR, L"TwoParams",
                   std::vector<quarn_wstring>{L"a", L"b"}, 4, 2);
    const Read read = ReadRecord(diag, 1);
    EXPECT_EQ(SQL_SUCCESS, read.m_rc);
    EXPECT_EQ(u"First a, second b.", read.m_text);
    EXPECT_EQ(1301, read.m_native);

    SQLINTEGER number = -1;
    EXPECT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &number, 0, nullptr));
    EXPECT_EQ(1, number);
    // The row number is written as an SQLLEN and the column number as an SQLINTEGER. The call sees
    // only an untyped pointer, so a variable of the wrong width would be overrun or partly filled.
    SQLLEN row = 0;
    EXPECT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
    EXPECT_EQ(4, row);
    SQLINTEGER column = 0;
    EXPECT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr));
    EXPECT_EQ(2, column);

    const struct {
        SQLSMALLINT m_field;
        std::u16string m_text;
    } strings[] = {{SQL_DIAG_SQLSTATE, u"08S01"},
                   {SQL_DIAG_CLASS_ORIGIN, u"ISO 9075"},
                   {SQL_DIAG_SUBCLASS_ORIGIN, u"ODBC 3.0"},
                   {SQL_DIAG_SERVER_NAME, u""},
                   {SQL_DIAG_CONNECTION_NAME, u""},
                   {SQL_DIAG_MESSAGE_TEXT, u"First a, second b."}};
    for (const auto& s : strings)
    {
        // The question mark makes the empty fields meaningful: the comparison with an empty string
        // holds only if the call really wrote a terminator.
        char16_t buffer[64] = {u'?'};
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQL_SUCCESS,
                  diag.SQLGetDiagFieldW(1, s.m_field, buffer, sizeof(buffer), &length));
        EXPECT_EQ(s.m_text, std::u16string(buffer)) << s.m_field;
        // SQLGetDiagFieldW counts in bytes and leaves out the terminator, so the five characters
        // of 08S01 give a length of 10.
        EXPECT_EQ(SQLSMALLINT(2 * s.m_text.size()), length) << s.m_field;
    }

    // Reads that fail post nothing.
    EXPECT_EQ(SQL_ERROR, diag.SQLGetDiagFieldW(1, SQL_DIAG_RETURNCODE, &number, 0, nullptr));
    EXPECT_EQ(SQL_ERROR, diag.SQLGetDiagFieldW(1, 999, &number, 0, nullptr));
    // A record field asked of record 0 is an error, whereas the next line asks for a record past
    // the single one held, which is SQL_NO_DATA. Callers rely on that difference to end their
    // reading loop.
    EXPECT_EQ(SQL_ERROR, diag.SQLGetDiagFieldW(0, SQL_DIAG_NATIVE, &number, 0, nullptr));
    EXPECT_EQ(SQL_NO_DATA, diag.SQLGetDiagFieldW(2, SQL_DIAG_NATIVE, &number, 0, nullptr));
    EXPECT_EQ(SQL_ERROR, ReadRecord(diag, 0).m_rc);
    EXPECT_EQ(SQL_ERROR, ReadRecord(diag, -1).m_rc);
    char16_t buffer[8];
    EXPECT_EQ(SQL_ERROR, diag.SQLGetDiagFieldW(1, SQL_DIAG_SQLSTATE, buffer, -2, nullptr));
    // The variable also served as output of the failing reads, so the count is fetched again
    // instead of being trusted from before.
    EXPECT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &number, 0, nullptr));
    EXPECT_EQ(1, number);

    // Header fields whatever the record number; a fresh header is the unknown statement.
    SQLLEN count = -7;
    // The starting value -7 shows that the zero was written by the call and not left over.
    EXPECT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(-5, SQL_DIAG_ROW_COUNT, &count, 0, nullptr));
    EXPECT_EQ(0, count);
    SQLINTEGER code = -7;
    EXPECT_EQ(SQL_SUCCESS,
              diag.SQLGetDiagFieldW(9, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr));
    EXPECT_EQ(0, code);
}

// Buffers for SQLGetDiagRecW's message, in characters of either SQLWCHAR width.
class DiagBufferTest : public DiagManagerTest,
                       public ::testing::WithParamInterface<EncodingType> {
protected:
    // Replaces the base set-up entirely, so it has to start the platform itself; the inherited
    // TearDown still takes it down. The encoding comes from the test parameter instead of being
    // fixed at UTF-16.
    void SetUp() override
    {
        quarn_wstring::s_driverManagerEncoding = GetParam();
        Platform::InitializePlatform(false);
    }
};

TEST_P(DiagBufferTest, MessageBuffersOfEveryLength) {
    const std::size_t unit = (ENC_UTF32_LE == GetParam()) ? 4 : 2;
    // The case table below is built around exactly 40 characters, hence the assertion. They are
    // all ASCII, so each one is a single unit in both widths.
    const std::u32string text = U"Forty characters of message text, exact.";
    ASSERT_EQ(40u, text.size());
    m_source.SetEntry(L"Forty", std::wstring(text.begin(), text.end()), 1302);
    DiagManager diag(m_source, EMPTY, EMPTY);
    diag.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Forty", -1, -1);

    // Sizes count characters including the terminator. With 40 characters of text, 41 is the first
    // size that succeeds; 40 leaves room for 39 and reports truncation. A null buffer only asks
    // for the length and succeeds, while a real buffer of size 0 reports truncation and stays
    // unwritten.
    const struct {
        SQLSMALLINT m_chars;
        bool m_nullBuffer;
        SQLRETURN m_rc;
        std::size_t m_written;  // characters before the terminator
    } cases[] = {{10, true, SQL_SUCCESS, 0},          {0, false, SQL_SUCCESS_WITH_INFO, 0},
                 {1, false, SQL_SUCCESS_WITH_INFO, 0}, {10, false, SQL_SUCCESS_WITH_INFO, 9},
                 {40, false, SQL_SUCCESS_WITH_INFO, 39}, {41, false, SQL_SUCCESS, 40},
                 {-1, false, SQL_ERROR, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_chars);
        // Room for the largest case plus a guard the read must leave alone.
        std::vector<unsigned char> buffer(64 * unit, 0xAB);
        SQLSMALLINT length = -1;
        const SQLRETURN rc = diag.SQLGetDiagRecW(
            1, nullptr, nullptr,
            c.m_nullBuffer ? nullptr : reinterpret_cast<SQLWCHAR*>(buffer.data()), c.m_chars,
            &length);
        EXPECT_EQ(c.m_rc, rc);
        if (SQL_ERROR == rc)
            continue;
        // The length is that of the whole text even when it was cut, so an application can
        // allocate 41 characters and read again.
        EXPECT_EQ(40, length);
        if (c.m_nullBuffer || (0 == c.m_chars))
        {
            EXPECT_EQ(0xAB, buffer[0]);
            continue;
        }
        for (std::size_t i = 0; i < c.m_written; ++i)
        {
            // Zeroed first, because only 2 bytes are copied in the UTF-16 run. On a little-endian
            // host these are the low bytes, so the value compares directly with the code point.
            std::uint32_t ch = 0;
            std::memcpy(&ch, &buffer[i * unit], unit);
            EXPECT_EQ(std::uint32_t(text[i]), ch) << i;
        }
        // Each byte of the terminator must be zero, not just the first. For size 10 with 4-byte
        // characters these are bytes 36 to 39, and the guard checked next is byte 40.
        for (std::size_t b = 0; b < unit; ++b)
            EXPECT_EQ(0, buffer[c.m_written * unit + b]);
        EXPECT_EQ(0xAB, buffer[std::size_t(c.m_chars) * unit]);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, DiagBufferTest, ::testing::Values(ENC_UTF16_LE, ENC_UTF32_LE));

TEST_F(DiagManagerTest, UnixODBCSeesAtMost512Characters) {
    // Chosen to exceed the 512 cap while still fitting the 1000-character buffer, so the cap alone
    // can shorten the text.
    m_source.SetEntry(L"Long", std::wstring(700, L'x'), 1303);
    DiagManager diag(m_source, EMPTY, EMPTY);
    diag.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Long", -1, -1);

    // Handed over as a raw pointer and not deleted here; TearDown removes the instance. The cap
    // depends on the driver manager name set on it.
    DMCharacteristics* dm = new DMCharacteristics();
    dm->m_dmName = UNIXODBC_NAME;
    SingletonWrapperT<DMCharacteristics>::SetInstance(dm);

    std::vector<SQLWCHAR> buffer(1000, 0x7777);
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS,
              diag.SQLGetDiagRecW(1, nullptr, nullptr, buffer.data(), 1000, &length));
    // The capped read reports success and length 512, not 700. The terminator sits at index 511,
    // so 511 characters of text are written, and index 512 keeps its fill value.
    EXPECT_EQ(512, length);
    EXPECT_EQ(0, buffer[511]);
    EXPECT_EQ(0x7777, buffer[512]);

    // Below the cap the application's own buffer rules, with the full length.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              diag.SQLGetDiagRecW(1, nullptr, nullptr, buffer.data(), 100, &length));
    EXPECT_EQ(700, length);

    // Lengths in bytes are not capped.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              diag.SQLGetDiagFieldW(1, SQL_DIAG_MESSAGE_TEXT, buffer.data(), 1000, &length));
    // Here 1000 is a size in bytes, too small for 700 two-byte characters, and the length returned
    // is the full 1400 bytes.
    EXPECT_EQ(1400, length);
}

TEST_F(DiagManagerTest, LongTextLengthSaturatesAt16Bits) {
    // More than the signed 16-bit length output can hold. A plain conversion of 40000 would come
    // out as -25536, which an application could take for a special value, so 32767 is expected.
    m_source.SetEntry(L"Huge", std::wstring(40000, L'y'), 1304);
    DiagManager diag(m_source, EMPTY, EMPTY);
    diag.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Huge", -1, -1);
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS, diag.SQLGetDiagRecW(1, nullptr, nullptr, nullptr, 0, &length));
    EXPECT_EQ(32767, length);
}

TEST_F(DiagManagerTest, TruncationTextIsLoadedOncePerLocale) {
    DiagManager diag(m_source, EMPTY, EMPTY);
    // Out of row and column order on purpose, so the reads further down show sorting and not
    // merely the posting order.
    const DiagManager::CellCoordinate cells[] = {{2, 1}, {1, 3}, {1, 2}};
    diag.PostTruncationWarnings(cells, 3);
    EXPECT_EQ(1, m_source.m_loads);
    diag.PostTruncationWarnings(cells, 1);
    // This key shares the truncation text already loaded, so the post adds a record but no load,
    // and the parameter has no effect on the text.
    diag.PostWarning(DIAG_STR_RIGHT_TRUNC_WARNING, ODBC_ERROR, L"StrRightTruncWarn",
                     std::vector<quarn_wstring>{L"ignored"}, 5, 5);
    EXPECT_EQ(1, m_source.m_loads);

    // Rows first; the text is the shared one.
    const std::int64_t rows[] = {1, 1, 2, 2, 5};
    for (SQLSMALLINT i = 1; i <= 5; ++i)
    {
        SQLLEN row = 0;
        ASSERT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(i, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
        EXPECT_EQ(rows[i - 1], row);
        const Read read = ReadRecord(diag, i);
        EXPECT_EQ("01004", read.m_state);
        EXPECT_EQ(u"String data, right truncated.", read.m_text);
        EXPECT_EQ(1201, read.m_native);
    }

    // A new locale loads again; the string helper's warning, posted without parameters, loads
    // its text once for both.
    diag.SetLocale("de-DE");
    diag.PostTruncationWarnings(cells, 1);
    EXPECT_EQ(2, m_source.m_loads);
    EXPECT_EQ("de-DE", m_source.m_lastLocale);
    // Room for one character and the terminator, so "abc" is cut to "a" and each call posts a
    // truncation warning.
    char16_t small[2];
    QuarnWStringHelper::ExtractWStringForODBCReturnValue(quarn_wstring(L"abc"), true, small,
                                                         std::int16_t(2), nullptr, &diag);
    QuarnWStringHelper::ExtractWStringForODBCReturnValue(quarn_wstring(L"abc"), true, small,
                                                         std::int16_t(2), nullptr, &diag);
    EXPECT_EQ(3, m_source.m_loads);
    EXPECT_EQ(u"a", std::u16string(small));
}

// A truncation whose text cannot be looked up stays 01004, with the reason as its text; the
// next truncation looks again and gets the real text once the source answers.
TEST_F(DiagManagerTest, FailedTruncationLookupKeepsTheStateAndIsRetried) {
    // The native code -1 marks a text that could not be looked up: it is shown in the record but
    // not kept for later posts.
    m_source.SetEntry(L"StrRightTruncWarn", L"Could not open error message files", -1);
    DiagManager diag(m_source, EMPTY, EMPTY);
    const DiagManager::CellCoordinate cell{1, 1};
    diag.PostTruncationWarnings(&cell, 1);
    SQLLEN count = 0;
    ASSERT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &count, 0, nullptr));
    EXPECT_EQ(1, count);
    Read read = ReadRecord(diag, 1);
    EXPECT_EQ("01004", read.m_state);
    EXPECT_EQ(u"Could not open error message files", read.m_text);

    m_source.SetEntry(L"StrRightTruncWarn", L"String data, right truncated.", 1201);
    diag.Clear();
    diag.PostTruncationWarnings(&cell, 1);
    read = ReadRecord(diag, 1);
    EXPECT_EQ("01004", read.m_state);
    EXPECT_EQ(u"String data, right truncated.", read.m_text);
    EXPECT_EQ(1201, read.m_native);
}

// A warning without parameters loads its text once per key and locale, whether posted one by
// one or as a run of cells; a text that could not be looked up is looked up again; and the
// records are those of posts one by one, through more keys than the area keeps.
TEST_F(DiagManagerTest, KeyedWarningTextIsLoadedOncePerKeyAndLocale) {
    m_source.SetEntry(L"Other", L"Another message.", 1310);
    DiagManager diag(m_source, EMPTY, EMPTY);
    diag.PostWarning(DIAG_FRACTIONAL_TRUNC, ODBC_ERROR, L"Plain", 1, 4);
    diag.PostWarning(DIAG_FRACTIONAL_TRUNC, ODBC_ERROR, L"Plain", 2, 4);
    const DiagManager::CellCoordinate cells[] = {{3, 4}, {4, 4}};
    diag.PostConversionWarnings(DIAG_FRACTIONAL_TRUNC, ODBC_ERROR, L"Plain", cells, 2);
    EXPECT_EQ(1, m_source.m_loads);
    // A second key brings the second load. The first key is then posted again without another one,
    // so more than the latest text is remembered.
    diag.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, L"Other", 5, 1);
    diag.PostConversionWarnings(DIAG_FRACTIONAL_TRUNC, ODBC_ERROR, L"Plain", cells, 1);
    EXPECT_EQ(2, m_source.m_loads);
    // The first cell was posted twice, so row 3 appears twice. Its later copy still reads ahead of
    // row 4, since the row decides before the posting order.
    const struct {
        std::int64_t m_row;
        std::int32_t m_column;
        const char* m_state;
        const char16_t* m_text;
        SQLINTEGER m_native;
    } expected[] = {{1, 4, "01S07", u"A plain message.", 1300},
                    {2, 4, "01S07", u"A plain message.", 1300},
                    {3, 4, "01S07", u"A plain message.", 1300},
                    {3, 4, "01S07", u"A plain message.", 1300},
                    {4, 4, "01S07", u"A plain message.", 1300},
                    {5, 1, "01000", u"Another message.", 1310}};
    SQLLEN count = 0;
    ASSERT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &count, 0, nullptr));
    ASSERT_EQ(6, count);
    for (SQLSMALLINT i = 1; i <= 6; ++i)
    {
        SCOPED_TRACE(i);
        SQLLEN row = 0;
        SQLINTEGER column = 0;
        ASSERT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(i, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
        ASSERT_EQ(SQL_SUCCESS,
                  diag.SQLGetDiagFieldW(i, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr));
        const Read read = ReadRecord(diag, i);
        EXPECT_EQ(expected[i - 1].m_row, row);
        EXPECT_EQ(expected[i - 1].m_column, column);
        EXPECT_EQ(expected[i - 1].m_state, read.m_state);
        EXPECT_EQ(expected[i - 1].m_text, read.m_text);
        EXPECT_EQ(expected[i - 1].m_native, read.m_native);
    }

    // A new locale loads again.
    diag.SetLocale("de-DE");
    diag.PostWarning(DIAG_FRACTIONAL_TRUNC, ODBC_ERROR, L"Plain", 6, 4);
    EXPECT_EQ(3, m_source.m_loads);
    EXPECT_EQ("de-DE", m_source.m_lastLocale);

    // A key the source does not know warns with the reason, each time looked up again.
    diag.Clear();
    diag.PostConversionWarnings(DIAG_FRACTIONAL_TRUNC, ODBC_ERROR, L"Unknown", cells, 2);
    diag.PostWarning(DIAG_FRACTIONAL_TRUNC, ODBC_ERROR, L"Unknown", 5, 4);
    // Two more loads after the three so far: one lookup serves both cells of the run, and the
    // single post looks again because the failure was not kept.
    EXPECT_EQ(5, m_source.m_loads);
    for (SQLSMALLINT i = 1; i <= 3; ++i)
    {
        const Read read = ReadRecord(diag, i);
        EXPECT_EQ(u"Missing Unknown", read.m_text);
        EXPECT_EQ(-1, read.m_native);
    }

    // More keys than the area keeps while records are held: every record keeps its own text.
    diag.Clear();
    for (int key = 0; key < 40; ++key)
        m_source.SetEntry(L"Key" + std::to_wstring(key), L"Text " + std::to_wstring(key),
                          2000 + key);
    // The rows run from 1 to 80 in posting order, so record i belongs to key (i - 1) % 40. Record
    // 43, for instance, is key 2 of the second round and must read "Text 2" with native code 2002.
    for (int round = 0; round < 2; ++round)
        for (int key = 0; key < 40; ++key)
            diag.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR,
                             quarn_wstring((L"Key" + std::to_wstring(key)).c_str()),
                             1 + round * 40 + key, 1);
    for (SQLSMALLINT i = 1; i <= 80; ++i)
    {
        const std::string text = "Text " + std::to_string((i - 1) % 40);
        const Read read = ReadRecord(diag, i);
        EXPECT_EQ(std::u16string(text.begin(), text.end()), read.m_text);
        EXPECT_EQ(2000 + (i - 1) % 40, read.m_native);
    }
}

TEST_F(DiagManagerTest, ClearKeepsAnUntouchedHeaderAndMapperMapsRows) {
    // Adds 100 so that a mapped row cannot be confused with an unmapped one.
    struct Mapper : IParameterSetMapper {
        std::int64_t MapDSIIParameterSetToApplicationParameterSet(std::int64_t in_row) const override
        {
            return in_row + 100;
        }
    } mapper;
    DiagManager diag(m_source, EMPTY, EMPTY);
    diag.OnNoResult();
    diag.Clear();
    // The manager is given the address of a local object, which is declared before the manager and
    // therefore outlives it.
    diag.RegisterParameterSetMapper(&mapper);
    diag.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Plain", 3, -1);
    const DiagManager::CellCoordinate cell{3, 1};
    diag.PostTruncationWarnings(&cell, 1);
    // The mapper is gone before any record is read, yet the truncation record still shows row 103.
    // The mapping is thus applied when posting, not when reading.
    diag.UnregisterParameterSetMapper(&mapper);

    SQLLEN row = 0;
    EXPECT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
    EXPECT_EQ(3, row);  // the cursor's row, unmapped
    EXPECT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(2, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
    EXPECT_EQ(103, row);

    diag.Clear();
    SQLINTEGER number = -1;
    diag.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &number, 0, nullptr);
    EXPECT_EQ(0, number);
    EXPECT_FALSE(diag.HasErrorBeenPosted());
}

TEST_F(DiagManagerTest, FailedPostLeavesTheAreaAsItWas) {
    DiagManager diag(m_source, EMPTY, EMPTY);
    diag.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Plain", -1, -1);
    // Makes the source fail, and the exception must leave PostWarning. Afterwards neither the
    // record count nor the warning flag may show a trace of the attempt.
    m_source.m_fail = true;
    EXPECT_THROW(diag.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, L"Plain", -1, -1),
                 ErrorException);
    m_source.m_fail = false;
    SQLINTEGER number = -1;
    diag.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &number, 0, nullptr);
    EXPECT_EQ(1, number);
    EXPECT_FALSE(diag.HasWarningBeenPosted());

    // Data warnings and errors by their flag.
    DataWarningOrError warning(false, DIAG_FRACTIONAL_TRUNC, L"Plain", 1, 1);
    DataWarningOrError error(true, DIAG_NUMERIC_VAL_OUT_OF_RANGE, L"Plain", 1, 1);
    diag.PostDataWarningOrError(warning);
    diag.PostDataWarningOrError(error);
    // Record 1 is the earlier general error, which has no row. Both data records belong to row 1,
    // so the error reads before the warning that was posted ahead of it.
    EXPECT_EQ("22003", ReadRecord(diag, 2).m_state);
    EXPECT_EQ("01S07", ReadRecord(diag, 3).m_state);
}

TEST_F(DiagManagerTest, VersionsAndRecordLookup) {
    DiagManager diag(m_source, EMPTY, EMPTY);
    // A manager whose version was never set already counts as 3.80.
    EXPECT_TRUE(diag.IsAtLeastODBCVersion(SQL_OV_ODBC3_80));
    // SQL_OV_ODBC3_80 is 380, so 4 lies numerically between two valid versions. It must still be
    // refused, which a mere range check would not do.
    EXPECT_THROW(diag.SetODBCVersion(4), ErrorException);
    diag.SetODBCVersion(SQL_OV_ODBC2);
    EXPECT_FALSE(diag.IsAtLeastODBCVersion(SQL_OV_ODBC3));
    EXPECT_TRUE(diag.IsAtLeastODBCVersion(SQL_OV_ODBC2));
    diag.PostError(DIAG_MEM_ALLOC_ERR, ODBC_ERROR, L"Plain", -1, -1);
    // The lookup goes by the 3.x state even though the manager is set to 2.x, so callers need not
    // translate the state first.
    EXPECT_TRUE(diag.HasRecordWithODBC3xState(SQLState("HY001")));
    EXPECT_FALSE(diag.HasRecordWithODBC3xState(SQLState("HY000")));
}

// The diagnostic exports read while a pool worker posts: the area's lock serialises them.
TEST_F(DiagManagerTest, PostingWhileAnotherThreadReads) {
    DiagManager diag(m_source, EMPTY, EMPTY);
    std::atomic<bool> done{false};
    // The thread captures the manager and the flag by reference, so both must stay alive until the
    // join at the end.
    std::thread poster([&] {
        for (int i = 0; i < 300; ++i)
        {
            diag.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, L"Plain", i % 7, -1);
            const DiagManager::CellCoordinate cell{i % 5, 1};
            diag.PostTruncationWarnings(&cell, 1);
            // Clearing at each fiftieth pass keeps the list to about 100 records and makes records
            // vanish under the reader. It comes after the posts of that pass.
            if (0 == i % 50)
                diag.Clear();
        }
        done = true;
    });
    while (!done)
    {
        SQLINTEGER number = 0;
        diag.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &number, 0, nullptr);
        if (0 < number)
        {
            // A Clear may come between the two reads; never an error.
            const Read read = ReadRecord(diag, SQLSMALLINT(1 + number / 2));
            EXPECT_NE(SQL_ERROR, read.m_rc);
        }
    }
    // Needed before the manager leaves scope; destroying a thread that is still joinable would
    // also end the program.
    poster.join();
}
