/*
 * Checks how an exception in flight becomes diagnostic records and a return code, or passes on to
 * the caller. The first test runs a table of cases: each throws, lets PostCurrentException sort
 * the exception inside the handler, and reads the posted records back through ReadRecords.
 * RefusingSource supplies the message texts and can fail one key, which drives the fallback and
 * shortage cases. The second test posts to DiagManager directly and covers the record made in
 * advance for a memory shortage. The fixture sets up the platform before each test and takes it
 * down afterwards.
 */
#include "FakeMessageSource.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "ODBCDiagnostics/HandleRecordTarget.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/PostCurrentException.h"

#include "Support/DMCharacteristics.h"
#include "Support/Platform.h"
#include "Support/SingletonWrapperT.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

// Fails every load of one key, as a message file that lacks it or runs out of memory would.
class RefusingSource : public FakeMessageSource {
public:
    using FakeMessageSource::LoadMessage;

    // Only the refused key is intercepted; other keys get their text and native code from the base
    // class. A failure leaves both output arguments as the caller passed them.
    void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                     std::int32_t in_componentId, const std::vector<quarn_wstring>& in_parameters,
                     quarn_wstring& out_message, std::int32_t& out_nativeErrorCode) override
    {
        // The shortage test has to come first, because both conditions match the same key. In the
        // other order the runtime_error would be thrown every time and m_isShortOfMemory would
        // have no effect.
        if ((ToStd(in_key) == m_refusedKey) && m_isShortOfMemory)
            throw std::bad_alloc();
        if (ToStd(in_key) == m_refusedKey)
            throw std::runtime_error("source refused");
        FakeMessageSource::LoadMessage(in_locale, in_key, in_componentId, in_parameters,
                                       out_message, out_nativeErrorCode);
    }

    std::wstring m_refusedKey;
    // The refusal is a shortage of memory.
    bool m_isShortOfMemory = false;
};

class PostCurrentExceptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ReadRecords views the returned SQLWCHAR text as char16_t, which relies on this UTF-16
        // encoding.
        quarn_wstring::s_driverManagerEncoding = ENC_UTF16_LE;
        Platform::InitializePlatform(false);
    }

    void TearDown() override
    {
        // The singleton outlives a test unless it is destroyed here, so this keeps driver manager
        // settings from leaking into the next test. It goes while the platform is still up.
        SingletonWrapperT<DMCharacteristics>::DestroyInstance();
        Platform::UninitializePlatform();
    }
};

using Record = std::pair<std::string, std::u16string>;  // SQLSTATE, text

// Reads the records in rank order. ODBC numbers them from 1, and the loop ends only on
// SQL_NO_DATA, so an empty manager gives an empty vector.
std::vector<Record> ReadRecords(DiagManager& io_diag)
{
    std::vector<Record> records;
    for (SQLSMALLINT number = 1;; ++number)
    {
        // Five characters of SQLSTATE and the terminator.
        SQLWCHAR state[6] = {};
        SQLWCHAR text[256] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (SQL_NO_DATA == io_diag.SQLGetDiagRecW(number, state, &native, text, 256, &length))
            return records;
        std::string sqlState;
        // Skipping zeros keeps the terminator out of the string, so "HY010" compares with a length
        // of five. The narrowing cast loses nothing because a SQLSTATE is plain ASCII.
        for (SQLWCHAR c : state)
            if (c)
                sqlState += static_cast<char>(c);
        records.emplace_back(sqlState, reinterpret_cast<const char16_t*>(text));
    }
}

// Sets all four options, so a case built with it does not depend on the defaults of
// ExceptionReportOptions. Only the case options named plain use those defaults.
ExceptionReportOptions Options(NoDataReport in_noData, ErrorExceptionReport in_errors,
                               ReportedExceptions in_reported, GeneralErrorFallback in_fallback)
{
    ExceptionReportOptions options;
    options.m_noData = in_noData;
    options.m_errors = in_errors;
    options.m_reported = in_reported;
    options.m_fallback = in_fallback;
    return options;
}

}

// Each kind of exception under each option and each way of the target: the return code, the
// records posted, and what passes on to the caller.
TEST_F(PostCurrentExceptionTest, SortsEachKindUnderEachOption) {
    // The exceptions are wrapped in functions because each must be thrown anew inside the try
    // block of its own case. L"Plain" is a message key, which the source turns into "A plain
    // message."
    const std::function<void()> error = [] {
        throw ErrorException(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"Plain");
    };
    const std::function<void()> noData = [] { throw NoDataException(L"Plain"); };
    const std::function<void()> badAlloc = [] { throw std::bad_alloc(); };
    const std::function<void()> standard = [] { throw std::runtime_error("disk on fire"); };
    const std::function<void()> unknown = [] { throw 42; };

    // Default options: the table expects every kind to be reported and no-data to be posted as an
    // error.
    const ExceptionReportOptions plain;
    const ExceptionReportOptions noDataCounts = Options(
        NO_DATA_AS_NO_DATA, ERROR_AS_THROWN, REPORT_ALL_EXCEPTIONS, NO_GENERAL_FALLBACK);
    const ExceptionReportOptions wrapped = Options(NO_DATA_AS_ERROR, ERROR_WRAPPED_AS_GENERAL,
                                                   REPORT_ALL_EXCEPTIONS, NO_GENERAL_FALLBACK);
    const ExceptionReportOptions onlyErrors = Options(
        NO_DATA_AS_ERROR, ERROR_AS_THROWN, REPORT_ONLY_ERROR_EXCEPTIONS, NO_GENERAL_FALLBACK);
    const ExceptionReportOptions fallback = Options(
        NO_DATA_AS_ERROR, ERROR_AS_THROWN, REPORT_ALL_EXCEPTIONS, FALL_BACK_TO_PLAIN_GENERAL);

    // The same key gives different records by route. An ErrorException keeps its own state, HY010,
    // when posted as thrown, but under ERROR_WRAPPED_AS_GENERAL it becomes HY000 with its text
    // placed after "General error: ".
    const Record plainRecord{"HY010", u"A plain message."};
    const Record noDataRecord{"HY000", u"A plain message."};
    const Record wrappedRecord{"HY000", u"General error: A plain message."};
    const Record memoryRecord{"HY001", u"Memory allocation error."};
    const Record standardRecord{"HY000", u"General error: disk on fire"};
    const Record unknownRecord{"HY000", u"General error: Unknown exception."};
    const Record fallbackRecord{"HY000", u"General error."};
    // Made in advance, for a record that cannot be made.
    const Record shortageRecord{"HY001", u"[Quarn][ODBC] (1205) Memory allocation error."};

    // The trailing members have defaults, so a row spells out only what it changes. m_rc is
    // compared only when m_passedOn is empty, since a function left by an exception returns no
    // code.
    struct Case {
        const char* m_name;
        std::function<void()> m_throw;
        ExceptionReportOptions m_options;
        std::vector<Record> m_records;
        SQLRETURN m_rc;
        // The text of what leaves the function; empty when it returns.
        std::string m_passedOn;
        std::wstring m_refusedKey = L"";
        RecordPosting m_posting = POST_RECORD;
        ReportFailure m_failure = DROP_REPORT_FAILURE;
        bool m_isShortOfMemory = false;
    };
    // The last rows separate two failures of the message source. A plain refusal drops the record,
    // uses the fallback or passes on, as the options say. A shortage posts shortageRecord instead,
    // even with PASS_ON_REPORT_FAILURE or a fallback chosen, and posts nothing when the target
    // only logs.
    const Case cases[] = {
        {"error as thrown", error, plain, {plainRecord}, SQL_ERROR, ""},
        {"no-data as an error", noData, plain, {noDataRecord}, SQL_ERROR, ""},
        {"exhausted allocation", badAlloc, plain, {memoryRecord}, SQL_ERROR, ""},
        {"standard exception", standard, plain, {standardRecord}, SQL_ERROR, ""},
        {"unknown exception", unknown, plain, {unknownRecord}, SQL_ERROR, ""},

        {"no-data counted", noData, noDataCounts, {}, SQL_NO_DATA, ""},
        {"error with no-data counted", error, noDataCounts, {plainRecord}, SQL_ERROR, ""},
        {"allocation with no-data counted", badAlloc, noDataCounts, {memoryRecord}, SQL_ERROR,
         ""},

        {"error wrapped", error, wrapped, {wrappedRecord}, SQL_ERROR, ""},
        {"no-data wrapped", noData, wrapped, {wrappedRecord}, SQL_ERROR, ""},
        {"allocation not wrapped", badAlloc, wrapped, {memoryRecord}, SQL_ERROR, ""},
        {"standard not wrapped twice", standard, wrapped, {standardRecord}, SQL_ERROR, ""},

        {"error when only errors", error, onlyErrors, {plainRecord}, SQL_ERROR, ""},
        {"no-data when only errors", noData, onlyErrors, {noDataRecord}, SQL_ERROR, ""},
        {"allocation passes on", badAlloc, onlyErrors, {}, SQL_ERROR, "std::bad_alloc"},
        {"standard passes on", standard, onlyErrors, {}, SQL_ERROR, "disk on fire"},
        {"unknown passes on", unknown, onlyErrors, {}, SQL_ERROR, "Unknown exception."},

        {"general error refused, no fallback", standard, plain, {}, SQL_ERROR, "", L"GenErr1"},
        {"general error refused, fallback", standard, fallback, {fallbackRecord}, SQL_ERROR, "",
         L"GenErr1"},
        {"unknown refused, fallback", unknown, fallback, {fallbackRecord}, SQL_ERROR, "",
         L"GenErr1"},
        {"error refused, no fallback for it", error, fallback, {}, SQL_ERROR, "", L"Plain"},
        {"allocation refused, no fallback for it", badAlloc, fallback, {}, SQL_ERROR, "",
         L"MemAllocErr"},
        {"fallback when nothing refused", standard, fallback, {standardRecord}, SQL_ERROR, ""},

        {"logged only", error, plain, {}, SQL_ERROR, "", L"", LOG_RECORD_ONLY},
        {"general logged only", standard, plain, {}, SQL_ERROR, "", L"", LOG_RECORD_ONLY},
        {"refusal passes on", standard, plain, {}, SQL_ERROR, "source refused", L"GenErr1",
         POST_RECORD, PASS_ON_REPORT_FAILURE},
        {"refused error passes on", error, plain, {}, SQL_ERROR, "source refused", L"Plain",
         POST_RECORD, PASS_ON_REPORT_FAILURE},

        {"error text short of memory", error, plain, {shortageRecord}, SQL_ERROR, "", L"Plain",
         POST_RECORD, DROP_REPORT_FAILURE, true},
        {"error text short of memory, failure passed on", error, plain, {shortageRecord},
         SQL_ERROR, "", L"Plain", POST_RECORD, PASS_ON_REPORT_FAILURE, true},
        {"wrapped text short of memory", standard, fallback, {shortageRecord}, SQL_ERROR, "",
         L"GenErr1", POST_RECORD, DROP_REPORT_FAILURE, true},
        {"allocation text short of memory", badAlloc, plain, {shortageRecord}, SQL_ERROR, "",
         L"MemAllocErr", POST_RECORD, DROP_REPORT_FAILURE, true},
        {"short of memory, logged only", error, plain, {}, SQL_ERROR, "", L"Plain",
         LOG_RECORD_ONLY, DROP_REPORT_FAILURE, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        RefusingSource source;
        // This text has no "[Quarn][ODBC] (1205)" prefix, unlike shortageRecord, so the record
        // read back shows whether its text was loaded from the source or made in advance.
        source.SetEntry(L"MemAllocErr", L"Memory allocation error.", 1602);
        source.SetEntry(L"GenErr", L"General error.", 2001);
        source.m_refusedKey = c.m_refusedKey;
        source.m_isShortOfMemory = c.m_isShortOfMemory;
        DiagManager diag(source, quarn_wstring(L""), quarn_wstring(L""));
        HandleRecordTarget target(diag, nullptr, "Test", "Sort", c.m_posting, c.m_failure);

        SQLRETURN rc = SQL_ERROR;
        std::string passedOn;
        try
        {
            // PostCurrentException works on the exception being handled, so it must be called
            // inside this inner handler. Whatever it lets through reaches the outer handler.
            try
            {
                c.m_throw();
            }
            catch (...)
            {
                rc = PostCurrentException(target, c.m_options);
            }
        }
        catch (...)
        {
            // This also reads the exception in flight and must stay inside the handler. For the
            // thrown 42, which has no message of its own, it gives "Unknown exception."
            passedOn = ErrorException::GetCurrentExceptionMessage().GetAsUTF8();
        }
        EXPECT_EQ(c.m_passedOn, passedOn);
        if (c.m_passedOn.empty())
        {
            EXPECT_EQ(c.m_rc, rc);
        }
        EXPECT_EQ(c.m_records, ReadRecords(diag));
    }
}

// The record made in advance for a shortage: the version's state, ahead of what the call
// posted before, one however often posted, and gone with the next call's clearing.
TEST_F(PostCurrentExceptionTest, ShortageRecordNeedsNothingMade) {
    // The same shortage reads as S1001 for an ODBC 2 application and as HY001 for an ODBC 3 one.
    for (const bool isODBC2 : {false, true})
    {
        SCOPED_TRACE(isODBC2 ? "ODBC 2" : "ODBC 3");
        FakeMessageSource source;
        DiagManager diag(source, quarn_wstring(L""), quarn_wstring(L""));
        diag.SetODBCVersion(isODBC2 ? SQL_OV_ODBC2 : SQL_OV_ODBC3);
        // The warning goes in before the shortage but is expected after it, which shows that the
        // records are ranked and not kept in posting order.
        diag.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, quarn_wstring(L"Plain"), -1, -1);
        diag.PostShortage();
        // The second posting must add nothing: the count below is 2, one shortage and one warning.
        diag.PostShortage();
        EXPECT_TRUE(diag.HasErrorBeenPosted());
        const std::u16string text = u"[Quarn][ODBC] (1205) Memory allocation error.";
        const std::vector<Record> expected{{isODBC2 ? "S1001" : "HY001", text},
                                           {"01000", u"A plain message."}};
        EXPECT_EQ(expected, ReadRecords(diag));

        // Record number 0 addresses the header, where the record count is kept; the fields of a
        // single record start at 1.
        SQLINTEGER count = 0;
        EXPECT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &count, 0, nullptr));
        EXPECT_EQ(2, count);
        SQLINTEGER native = 0;
        EXPECT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(1, SQL_DIAG_NATIVE, &native, 0, nullptr));
        EXPECT_EQ(1205, native);
        SQLWCHAR field[64] = {};
        SQLSMALLINT length = 0;
        // SQLGetDiagFieldW takes the buffer length in bytes, hence sizeof, while SQLGetDiagRecW in
        // ReadRecords takes it in characters.
        EXPECT_EQ(SQL_SUCCESS, diag.SQLGetDiagFieldW(1, SQL_DIAG_MESSAGE_TEXT, field,
                                                     sizeof(field), &length));
        EXPECT_EQ(text, std::u16string(reinterpret_cast<const char16_t*>(field)));
        // Asked with the 3.x state in both rounds, so it must also match when the record itself
        // reads S1001.
        EXPECT_TRUE(diag.HasRecordWithODBC3xState(SQLState("HY001")));

        // The shortage record is made once but must not stay posted: clearing removes it along
        // with the warning and resets the error flag.
        diag.Clear();
        EXPECT_TRUE(ReadRecords(diag).empty());
        EXPECT_FALSE(diag.HasErrorBeenPosted());
    }
}
