// The way from a caught exception to the handle's record, through the real message files, with
// one allocation made to fail at each step in turn (every C++ and ICU allocation counts): the
// call ends with its own record or with HY001, never with a record saying the message files are
// missing or a text cut short, and nothing aborts. Afterwards the same source reads right. The
// program replaces the global allocator and ICU's memory functions.
#include "DSI/DSIMessageSource.h"
#include "MessageTestSupport.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "ODBCDiagnostics/HandleRecordTarget.h"
#include "ODBCDiagnostics/PostCurrentException.h"
#include "Support/Platform.h"

#include <gtest/gtest.h>
#include <unicode/uclean.h>

#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// Allocations that may still succeed before one fails; negative: none fails.
std::atomic<long> g_allocationsBeforeFailure(-1);
// After the failing one, every later allocation fails too (a lasting shortage).
std::atomic<bool> g_isLasting(false);
std::atomic<bool> g_hasFailed(false);

bool ShouldFail()
{
    long left = g_allocationsBeforeFailure.load();
    while ((left >= 0) && !g_allocationsBeforeFailure.compare_exchange_weak(left, left - 1))
    {
    }
    if (0 == left)
    {
        g_hasFailed = true;
        if (g_isLasting)
            g_allocationsBeforeFailure = 0;
        return true;
    }
    return false;
}

void* Allocate(const void*, size_t in_size)
{
    return ShouldFail() ? nullptr : std::malloc(in_size ? in_size : 1);
}

void* Reallocate(const void*, void* io_block, size_t in_size)
{
    return ShouldFail() ? nullptr : std::realloc(io_block, in_size);
}

void Free(const void*, void* io_block)
{
    std::free(io_block);
}

}  // namespace

void* operator new(std::size_t in_size)
{
    if (!ShouldFail())
    {
        if (void* memory = std::malloc(in_size ? in_size : 1))
            return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* in_memory) noexcept
{
    std::free(in_memory);
}

void operator delete(void* in_memory, std::size_t) noexcept
{
    std::free(in_memory);
}

using namespace Quarn::DSI;
using namespace Quarn::ODBC;
using namespace Quarn::Support;
using namespace MessageTest;

namespace {

// The in_count-th allocation from now fails (and every later one when lasting) while it lives.
class ShortageAt {
public:
    ShortageAt(long in_count, bool in_isLasting)
    {
        g_hasFailed = false;
        g_isLasting = in_isLasting;
        g_allocationsBeforeFailure = in_count;
    }
    ~ShortageAt() { g_allocationsBeforeFailure = -1; }

    bool HasFailed() const { return g_hasFailed; }
};

using Record = std::pair<std::string, std::string>;  // SQLSTATE, text

std::vector<Record> ReadRecords(DiagManager& io_diag)
{
    std::vector<Record> records;
    for (SQLSMALLINT number = 1;; ++number)
    {
        SQLWCHAR state[6] = {};
        SQLWCHAR text[256] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (SQL_NO_DATA == io_diag.SQLGetDiagRecW(number, state, &native, text, 256, &length))
            return records;
        Record record;
        for (SQLWCHAR c : state)
            if (c)
                record.first += static_cast<char>(c);
        for (SQLSMALLINT i = 0; (i < length) && (i < 255); ++i)
            record.second += static_cast<char>(text[i]);
        records.push_back(record);
    }
}

class DiagnosticsShortageTest : public testing::Test {
protected:
    DiagnosticsShortageTest() : m_driver(m_dir.Path())
    {
        quarn_wstring::s_driverManagerEncoding = ENC_UTF16_LE;
        Platform::InitializePlatform(false);
        UseSettingsFile(m_dir, "");
        m_dir.Write("en-US/ODBCMessages.xml",
                    "<Messages><Package ID=\"1\" DefaultComponent=\"ODBC\">" +
                        Error("MemAllocErr", 1205, "Memory allocation error.") +
                        "</Package><Package ID=\"3\" DefaultComponent=\"Support\">" +
                        Error("Before", 31, "an earlier message") +
                        "<Error Key=\"Refused\" NativeErrorCode=\"32\" Params=\"1\">the value "
                        "%1% is refused</Error></Package></Messages>");
        UErrorCode status = U_ZERO_ERROR;
        u_setMemoryFunctions(nullptr, &Allocate, &Reallocate, &Free, &status);
    }

    ~DiagnosticsShortageTest() override { Platform::UninitializePlatform(); }

    TempDir m_dir;
    FakeDriver m_driver;
};

}  // namespace

TEST_F(DiagnosticsShortageTest, EachFailedAllocationEndsTheCallWithItsRecordOrHY001)
{
    const Record own{"42000", "[Quarn][Support] (32) the value x is refused"};
    const Record shortage{"HY001", "[Quarn][ODBC] (1205) Memory allocation error."};
    const ErrorException error(DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, SUPPORT_ERROR, L"Refused",
                               std::vector<quarn_wstring>{quarn_wstring(L"x")});
    for (const bool isLasting : {false, true})
    {
        long failures = 0;
        for (long count = 0; count < 100000; ++count)
        {
            SCOPED_TRACE(std::string(isLasting ? "lasting" : "one") + " failure at allocation " +
                         std::to_string(count));
            // A fresh source opens and reads the file under the shortage.
            DSIMessageSource source(true);
            DiagManager diag(source, quarn_wstring(L""), quarn_wstring(L""));
            HandleRecordTarget target(diag, nullptr, "Test", "Sweep");
            SQLRETURN rc = SQL_SUCCESS;
            bool hasFailed = false;
            {
                ShortageAt failure(count, isLasting);
                try
                {
                    throw error;
                }
                catch (...)
                {
                    rc = PostCurrentException(target, ExceptionReportOptions());
                }
                hasFailed = failure.HasFailed();
            }
            EXPECT_EQ(SQL_ERROR, rc);
            const std::vector<Record> records = ReadRecords(diag);
            if (!hasFailed)
            {
                EXPECT_EQ(std::vector<Record>{own}, records);
                break;
            }
            ++failures;
            if ((std::vector<Record>{own} != records) && (std::vector<Record>{shortage} != records))
                ADD_FAILURE() << "records: " << ::testing::PrintToString(records);

            // The shortage spoiled nothing the source keeps.
            quarn_wstring text;
            std::int32_t code = 0;
            source.LoadMessage("en-US", quarn_wstring(L"Refused"), SUPPORT_ERROR,
                               std::vector<quarn_wstring>{quarn_wstring(L"y")}, text, code);
            EXPECT_EQ("[Quarn][Support] (32) the value y is refused", text.GetAsUTF8());
            EXPECT_EQ(32, code);
            if (HasFailure())
                return;
        }
        // Every step of the way was made to fail before the sweep ended.
        EXPECT_LT(100, failures);
    }
}

// A bound rowset's truncation warnings fill the area from records an earlier call left idle;
// when the area has no room for one more, the idle record stays the pool's, whole: the rows'
// warnings and the error after them read right, and nothing is freed twice.
TEST_F(DiagnosticsShortageTest, IdleRecordsOutliveAShortageOfTheArea)
{
    const ErrorException error(DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, SUPPORT_ERROR, L"Refused",
                               std::vector<quarn_wstring>{quarn_wstring(L"x")});
    const Record own{"42000", "[Quarn][Support] (32) the value x is refused"};
    DSIMessageSource source(true);
    std::vector<DiagManager::CellCoordinate> cells;
    for (std::int64_t row = 1; row <= 40; ++row)
        cells.push_back({row, 1});
    long failures = 0;
    for (long count = 0; count < 1000; ++count)
    {
        SCOPED_TRACE("failure at allocation " + std::to_string(count));
        DiagManager diag(source, quarn_wstring(L""), quarn_wstring(L""));
        // The rows' warnings once, cleared: every record is idle now.
        diag.PostTruncationWarnings(cells.data(), cells.size());
        diag.Clear();
        bool hasFailed = false;
        {
            ShortageAt failure(count, false);
            try
            {
                diag.PostTruncationWarnings(cells.data(), cells.size());
            }
            catch (const std::bad_alloc&)
            {
            }
            hasFailed = failure.HasFailed();
        }
        diag.Clear();
        diag.PostTruncationWarnings(cells.data(), cells.size());
        HandleRecordTarget target(diag, nullptr, "Test", "Sweep");
        try
        {
            throw error;
        }
        catch (...)
        {
            EXPECT_EQ(SQL_ERROR, PostCurrentException(target, ExceptionReportOptions()));
        }
        const std::vector<Record> records = ReadRecords(diag);
        ASSERT_EQ(cells.size() + 1, records.size());
        EXPECT_EQ(1, std::count(records.begin(), records.end(), own));
        EXPECT_EQ(static_cast<long>(cells.size()),
                  std::count_if(records.begin(), records.end(),
                                [](const Record& in_record) { return "01004" == in_record.first; }));
        if (!hasFailed)
            break;
        ++failures;
    }
    EXPECT_LT(0, failures);
}

// A message source that goes while memory is short leaves the settings' listeners without
// allocating: nothing leaves its destructor, and the settings no longer reach it.
TEST_F(DiagnosticsShortageTest, MessageSourceGoesWithoutMemory)
{
    for (const bool isLasting : {false, true})
    {
        auto source = std::make_unique<DSIMessageSource>(true);
        {
            ShortageAt failure(0, isLasting);
            source.reset();
        }
        // A setting changed afterwards reaches no freed listener.
        DSIMessageSource other(true);
        quarn_wstring text;
        std::int32_t code = 0;
        other.LoadMessage("en-US", quarn_wstring(L"Refused"), SUPPORT_ERROR,
                          std::vector<quarn_wstring>{quarn_wstring(L"z")}, text, code);
        EXPECT_EQ("[Quarn][Support] (32) the value z is refused", text.GetAsUTF8());
    }
}
