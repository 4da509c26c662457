// The column-wise road against the in-process test server: every segment carries what the
// row-by-row road puts into the column's SqlData, NULLs included, whatever the rowset and
// however it meets the batches' ends; the cursor ends on the rowset's last row; the columns
// offered are those whose reading cannot fail for one row alone.
#include "ResultSetTestSupport.h"

#include "DSI/DSIStmtPropertyKey.h"
#include "DSI/IBulkProcessor.h"
#include "Support/AttributeData.h"
#include "Support/TypedDataWrapper/AbstractColumnSegment.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "testserver/SampleData.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <memory>
#include <set>

using namespace ResultSetTest;
using Quarn::Orvan::DRResultSet;
using Quarn::Support::AbstractColumnSegment;
using Quarn::Support::SqlData;

namespace {

// A value as comparable text: the bytes the converters read, but a decimal by its digits and
// scale, since its holder's unused words are no part of it. "NULL" for a NULL.
std::string Describe(std::int16_t in_sqlType, const void* in_value, std::int64_t in_length)
{
    if (Quarn::Support::SEGMENT_NULL_LENGTH == in_length)
        return "NULL";
    if (SQL_DECIMAL == in_sqlType)
    {
        const auto* decimal = static_cast<const Quarn::Support::TDWExactNumericType*>(in_value);
        unsigned long length = 0;
        std::unique_ptr<char[]> text(decimal->ToCharArray(length, true));
        return std::string(text.get(), length) + " scale " + std::to_string(decimal->GetScale());
    }
    return std::string(static_cast<const char*>(in_value), static_cast<std::size_t>(in_length));
}

// Keeps every value of its column it is handed, and the segment kinds.
class RecordingProcessor : public Quarn::DSI::IBulkProcessor {
public:
    RecordingProcessor(std::uint16_t in_column, std::int16_t in_sqlType)
        : m_column(in_column), m_sqlType(in_sqlType) {}

    std::uint16_t GetColumnIndex() const override { return m_column; }

    std::uint64_t Process(const AbstractColumnSegment& in_segment) override
    {
        m_kinds.insert(in_segment.m_kind);
        for (std::uint64_t i = 0; i < in_segment.m_rowCount; ++i)
        {
            const void* value = nullptr;
            std::int64_t length = 0;
            if (Quarn::Support::SEGMENT_KIND_STRIDED == in_segment.m_kind)
            {
                const auto& strided =
                    static_cast<const Quarn::Support::StridedColumnSegment&>(in_segment);
                value = static_cast<const char*>(strided.m_data) + i * strided.m_dataStride;
                length = *reinterpret_cast<const std::int64_t*>(
                    reinterpret_cast<const char*>(strided.m_lengths) + i * strided.m_lengthStride);
            }
            else
            {
                const auto& list =
                    static_cast<const Quarn::Support::ValueListColumnSegment&>(in_segment);
                value = list.m_entries[i].m_value;
                length = list.m_entries[i].m_length;
                EXPECT_NE(nullptr, value);
            }
            m_values.push_back(Describe(m_sqlType, value, length));
        }
        return in_segment.m_rowCount;
    }

    void OnRowError(std::uint64_t in_row, const Quarn::Support::ErrorException& in_error) override
    {
        m_errors.push_back(std::to_string(m_values.size() + in_row) + " " +
                           in_error.GetMessageKeyOrText().GetAsUTF8());
    }

    std::uint16_t m_column;
    std::int16_t m_sqlType;
    std::vector<std::string> m_values;
    // The row (from 0, over every segment) and the message key of each row error.
    std::vector<std::string> m_errors;
    std::set<std::uint32_t> m_kinds;
};

class BulkFetchTest : public ResultSetFixture {
protected:
    BulkFetchTest()
    {
        // Six copies of the sample rows of every type (one all NULL), and the timestamps
        // again with a zone.
        m_server.setDataScript(
            Raziv::TestServer::sampleDataScript() +
            "CREATE TABLE many (n INT NOT NULL, tiny TINYINT, small SMALLINT, int_col INT, "
            "big BIGINT, f4 FLOAT4, f8 FLOAT8, dec9 DECIMAL(9,2), dec18 DECIMAL(18,4), "
            "dec28 DECIMAL(28,6), dec38 DECIMAL(38,10), name VARCHAR(40), bin VARBINARY(16), "
            "flag BOOLEAN, d DATE, t TIME, ts TIMESTAMP, iym \"INTERVAL YEAR TO MONTH\", "
            "tz TIMESTAMPTZ);"
            "INSERT INTO many SELECT s.i * 4 + a.id, a.tiny, a.small, a.int_col, a.big, a.f4, "
            "a.f8, a.dec9, a.dec18, a.dec28, a.dec38, a.name, a.bin, a.flag, a.d, a.t, a.ts, "
            "a.iym, a.ts || ' UTC' FROM all_types a, (WITH RECURSIVE seq(i) AS (SELECT 0 UNION "
            "ALL SELECT i + 1 FROM seq WHERE i < 5) SELECT i FROM seq) s;");
    }

    static std::int16_t SqlType(DRResultSet& in_resultSet, std::uint16_t in_column)
    {
        return in_resultSet.GetSelectColumns()->GetColumn(in_column)->GetMetadata()->GetSqlType();
    }

    // Every value of every column, row by row, as the row-by-row road reads it.
    std::vector<std::vector<std::string>> RowByRow(const std::string& in_sql)
    {
        auto resultSet = Make(in_sql);
        resultSet->Execute();
        const std::uint16_t count = resultSet->GetSelectColumns()->GetColumnCount();
        std::vector<AutoPtr<SqlData>> data;
        for (std::uint16_t c = 0; c < count; ++c)
            data.push_back(DataFor(*resultSet, c));
        std::vector<std::vector<std::string>> columns(count);
        while (Next(*resultSet))
        {
            for (std::uint16_t c = 0; c < count; ++c)
            {
                resultSet->RetrieveData(c, data[c].Get(), 0, -1);
                columns[c].push_back(Read(*resultSet, c, *data[c]));
            }
        }
        return columns;
    }

    std::string Read(DRResultSet& in_resultSet, std::uint16_t in_column, SqlData& in_data)
    {
        return Describe(SqlType(in_resultSet, in_column), in_data.GetBuffer(),
                        in_data.IsNull() ? Quarn::Support::SEGMENT_NULL_LENGTH
                                         : static_cast<std::int64_t>(in_data.GetLength()));
    }
};

const char QUERY[] = "SELECT tiny, small, int_col, big, f4, f8, dec9, dec18, dec28, dec38, name, "
                     "bin, flag, d, t, ts, iym, tz FROM many ORDER BY n";
const std::uint16_t NAME_COLUMN = 10;
const std::uint16_t BIG_COLUMN = 3;

TEST_F(BulkFetchTest, SegmentsCarryTheRowByRowValuesAcrossBatchEnds)
{
    for (const std::size_t batchRows : {1u, 3u, 10u})
    {
        m_server.setBatchRows(batchRows);
        const auto expected = RowByRow(QUERY);
        ASSERT_EQ(18u, expected.size());
        const std::size_t rows = expected[0].size();
        ASSERT_EQ(24u, rows);
        for (const std::uint64_t rowset : {1u, 2u, 7u, 1000u})
        {
            SCOPED_TRACE("batch " + std::to_string(batchRows) + " rowset " + std::to_string(rowset));
            auto resultSet = Make(QUERY);
            resultSet->Execute();
            std::set<std::uint32_t> columns;
            std::vector<std::unique_ptr<RecordingProcessor>> owned;
            std::vector<Quarn::DSI::IBulkProcessor*> processors;
            for (std::uint16_t c = 0; c < expected.size(); ++c)
            {
                columns.insert(c);
                owned.emplace_back(new RecordingProcessor(c, SqlType(*resultSet, c)));
                processors.push_back(owned.back().get());
            }
            ASSERT_TRUE(resultSet->IsBulkFetchSupported(columns));
            // The cursor's loop: a rowset asks again until it is full or the rows end.
            std::uint64_t total = 0;
            for (;;)
            {
                std::uint64_t inRowset = 0;
                while (inRowset < rowset)
                {
                    const std::uint64_t fetched = resultSet->BulkFetch(rowset - inRowset, processors);
                    ASSERT_LE(fetched, rowset - inRowset);
                    if (0 == fetched)
                        break;
                    inRowset += fetched;
                }
                total += inRowset;
                if (inRowset < rowset)
                    break;
            }
            EXPECT_EQ(rows, total);
            for (std::uint16_t c = 0; c < expected.size(); ++c)
                EXPECT_EQ(expected[c], owned[c]->m_values) << "column " << c;
            EXPECT_EQ(std::set<std::uint32_t>{Quarn::Support::SEGMENT_KIND_VALUE_LIST},
                      owned[NAME_COLUMN]->m_kinds);
            EXPECT_EQ(std::set<std::uint32_t>{Quarn::Support::SEGMENT_KIND_STRIDED},
                      owned[BIG_COLUMN]->m_kinds);
        }
        m_client.reset();
    }
}

TEST_F(BulkFetchTest, TheCursorEndsOnTheRowsetsLastRowForTheRowByRowRoad)
{
    m_server.setBatchRows(6);
    const auto expected = RowByRow("SELECT n, label FROM numbers ORDER BY n");
    auto resultSet = Make("SELECT n, label FROM numbers ORDER BY n");
    resultSet->Execute();
    RecordingProcessor n(0, SQL_INTEGER);
    RecordingProcessor label(1, SQL_VARCHAR);
    AutoPtr<SqlData> nData = DataFor(*resultSet, 0);
    AutoPtr<SqlData> labelData = DataFor(*resultSet, 1);
    // Rows 1-3, then row 4 by the row road, then rows 5-6 (the batch's end), then row 7.
    EXPECT_EQ(3u, resultSet->BulkFetch(3, {&n, &label}));
    for (std::uint16_t c : {0, 1})
    {
        SqlData& data = (0 == c) ? *nData : *labelData;
        resultSet->RetrieveData(c, &data, 0, -1);
        EXPECT_EQ(expected[c][2], Read(*resultSet, c, data)) << "after the rowset, column " << c;
    }
    ASSERT_TRUE(Next(*resultSet));
    resultSet->RetrieveData(1, labelData.Get(), 0, -1);
    EXPECT_EQ(expected[1][3], Read(*resultSet, 1, *labelData));
    EXPECT_EQ(2u, resultSet->BulkFetch(5, {&n, &label}));
    resultSet->RetrieveData(1, labelData.Get(), 0, -1);
    EXPECT_EQ(expected[1][5], Read(*resultSet, 1, *labelData));
    ASSERT_TRUE(Next(*resultSet));
    resultSet->RetrieveData(0, nData.Get(), 0, -1);
    EXPECT_EQ(expected[0][6], Read(*resultSet, 0, *nData));
    EXPECT_EQ((std::vector<std::string>{expected[0][0], expected[0][1], expected[0][2],
                                        expected[0][4], expected[0][5]}),
              n.m_values);
    // A closed cursor drops its arrays; the next execution starts over with new ones.
    resultSet->CloseCursor();
    resultSet->Execute();
    RecordingProcessor again(1, SQL_VARCHAR);
    EXPECT_EQ(3u, resultSet->BulkFetch(3, {&again}));
    EXPECT_EQ((std::vector<std::string>{expected[1][0], expected[1][1], expected[1][2]}),
              again.m_values);
}

// Empty batches are stepped over; a batch that does not come within the statement's time-out
// fails the fetch that waits for it, and every one after it, as on the row road.
TEST_F(BulkFetchTest, EmptyBatchesAndTheTimeOutAreTheRowRoads)
{
    namespace ts = Raziv::TestServer;
    m_server.setQueryScript("gaps", ts::QueryScript()
                                        .batches("SELECT n FROM numbers WHERE n <= 2")
                                        .emptyBatch(0)
                                        .emptyBatch(0)
                                        .batches("SELECT n FROM numbers WHERE n = 3")
                                        .completed());
    m_server.setQueryScript("stalls later", ts::QueryScript()
                                                .batches("SELECT n FROM numbers WHERE n <= 3")
                                                .delay(std::chrono::seconds(30))
                                                .completed());
    auto gaps = Make("gaps");
    gaps->Execute();
    RecordingProcessor n(0, SQL_INTEGER);
    EXPECT_EQ(2u, gaps->BulkFetch(7, {&n}));
    EXPECT_EQ(1u, gaps->BulkFetch(5, {&n}));
    EXPECT_EQ(0u, gaps->BulkFetch(4, {&n}));
    EXPECT_EQ(3u, n.m_values.size());

    m_statement->SetProperty(Quarn::DSI::DSI_STMT_QUERY_TIMEOUT,
                             Quarn::Support::AttributeData::MakeNewUIntNativeAttributeData(1));
    auto stalls = Make("stalls later");
    stalls->Execute();
    RecordingProcessor late(0, SQL_INTEGER);
    EXPECT_EQ(3u, stalls->BulkFetch(7, {&late}));
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const Quarn::Support::ErrorException error =
            Failure([&] { stalls->BulkFetch(4, {&late}); });
        EXPECT_EQ("DRQueryTimeout", Key(error));
        EXPECT_EQ(Quarn::Support::DIAG_TIMEOUT_EXPIRED, error.GetStateKey());
    }
    EXPECT_EQ(3u, late.m_values.size());
    stalls->CloseCursor();
}

// A value that cannot be read is told to the processor as its row's error and stands in the
// segment as NULL; the rows after it, and the next call, go on from the row after the segment.
TEST_F(BulkFetchTest, AValueThatCannotBeReadIsItsRowsErrorAndTheRowsAfterItGoOn)
{
    namespace ts = Raziv::TestServer;
    m_server.setDataScript("CREATE TABLE w (id INT, i INT, b BIGINT);"
                           "INSERT INTO w VALUES (1, 1, 1), (2, 2, 2), (3, 3, 3), "
                           "(4, 4, 4000000000), (5, 5, 5), (6, 6, 6);");
    m_server.setQueryScript("widens", ts::QueryScript()
                                          .batches("SELECT i AS v FROM w WHERE id <= 2")
                                          .batches("SELECT b AS v FROM w WHERE id > 2 ORDER BY id")
                                          .completed());
    auto resultSet = Make("widens");
    resultSet->Execute();
    RecordingProcessor v(0, SQL_INTEGER);
    EXPECT_EQ(2u, resultSet->BulkFetch(4, {&v}));
    EXPECT_EQ(2u, resultSet->BulkFetch(2, {&v}));
    EXPECT_EQ(2u, resultSet->BulkFetch(4, {&v}));
    EXPECT_EQ(0u, resultSet->BulkFetch(4, {&v}));
    ASSERT_EQ(6u, v.m_values.size());
    EXPECT_EQ("NULL", v.m_values[3]);
    EXPECT_EQ(std::vector<std::string>{"3 DRConvertedValueOutOfRange"}, v.m_errors);
    for (std::size_t row : {0u, 1u, 2u, 4u, 5u})
    {
        std::int32_t value = 0;
        ASSERT_EQ(sizeof(value), v.m_values[row].size());
        std::memcpy(&value, v.m_values[row].data(), sizeof(value));
        EXPECT_EQ(static_cast<std::int32_t>(row + 1), value);
    }
}

TEST_F(BulkFetchTest, OnlyColumnsThatCannotFailForOneRowAreOffered)
{
    m_server.setDataScript("CREATE TABLE i(ds \"INTERVAL DAY TO SECOND\", v VARCHAR(9), n INT);"
                           "INSERT INTO i VALUES ('P1D', 'x', 1);");
    auto resultSet = Make("SELECT ds, v, n FROM i");
    resultSet->Execute();
    const struct {
        std::set<std::uint32_t> m_columns;
        bool m_isSupported;
    } cases[] = {
        {{1, 2}, true},
        {{0, 2}, false}, // a day-second interval fails for one row past its leading precision
        {{2, 3}, false}, // no such column
        {{}, false},
    };
    for (const auto& c : cases)
    {
        std::set<std::uint32_t> columns = c.m_columns;
        EXPECT_EQ(c.m_isSupported, resultSet->IsBulkFetchSupported(columns));
        EXPECT_EQ(c.m_columns, columns);
    }
    // The legacy retrieval sizes character values otherwise: they keep the row road. The
    // result set goes before the client it was made with.
    resultSet.reset();
    m_client.reset();
    m_settings.m_useLegacyBinaryAndCharacterRetrievalBehavior = true;
    auto legacy = Make("SELECT ds, v, n FROM i");
    legacy->Execute();
    std::set<std::uint32_t> text{1};
    std::set<std::uint32_t> number{2};
    EXPECT_FALSE(legacy->IsBulkFetchSupported(text));
    EXPECT_TRUE(legacy->IsBulkFetchSupported(number));
}

TEST_F(BulkFetchTest, ACancelStopsABulkFetchAsItStopsAMove)
{
    auto resultSet = Make("SELECT n FROM numbers ORDER BY n");
    resultSet->Execute();
    RecordingProcessor n(0, SQL_INTEGER);
    EXPECT_EQ(7u, resultSet->BulkFetch(7, {&n}));
    SetCanceled(true);
    const Quarn::Support::ErrorException error = Failure([&] { resultSet->BulkFetch(7, {&n}); });
    EXPECT_EQ("DRQueryCancel", Key(error));
    EXPECT_EQ(7u, n.m_values.size());
}

TEST_F(BulkFetchTest, ALentCellIsTheValueTheRowByRowRoadReads)
{
    m_server.setBatchRows(5);
    const auto expected = RowByRow(QUERY);
    auto resultSet = Make(QUERY);
    resultSet->Execute();
    std::set<std::uint16_t> lent;
    for (std::size_t row = 0; Next(*resultSet); ++row)
    {
        for (std::uint16_t c = 0; c < expected.size(); ++c)
        {
            Quarn::DSI::CellValue cell;
            if (!resultSet->PeekCell(c, cell))
                continue;
            EXPECT_NE("NULL", expected[c][row]) << "row " << row << ", column " << c;
            lent.insert(c);
            EXPECT_EQ(expected[c][row], Describe(SqlType(*resultSet, c), cell.m_bytes,
                                                 static_cast<std::int64_t>(cell.m_length)))
                << "row " << row << ", column " << c;
        }
    }
    // The numbers, the date and the values by address.
    EXPECT_EQ((std::set<std::uint16_t>{0, 1, 2, 3, 4, 5, 10, 11, 13}), lent);
    // After the last row the batches are gone, and so are the columns found in them: nothing
    // is lent.
    for (std::uint16_t c = 0; c < expected.size(); ++c)
    {
        Quarn::DSI::CellValue cell;
        EXPECT_FALSE(resultSet->PeekCell(c, cell)) << "column " << c;
    }
}

}
