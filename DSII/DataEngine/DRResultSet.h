// The result of one SQL statement: it submits the statement through the client adapter, takes
// the server's record batches from the connection's listener thread through a bounded queue,
// describes its columns and presents the rows one at a time, each value read straight from the
// current batch, or column-wise for a block fetch of bound columns.
#ifndef QUARN_DSII_DRRESULTSET_H
#define QUARN_DSII_DRRESULTSET_H

#include "API/OrvanReceivers.h"
#include "DataEngine/DRBatchQueue.h"
#include "DataEngine/DRQueryStmtType.h"
#include "DSI/DSIResultSetColumns.h"
#include "DSI/DSISimpleResultSet.h"
#include "Support/TypedDataWrapper/AbstractColumnSegment.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "Support/TypedDataWrapper/TDWYearMonthInterval.h"
#include "Support/quarn_wstring.h"
#include "raziv/RazivClient.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace Raziv {
class FieldMetadata;
class SlicedByteBuf;
class ValueVectorBase;
class ValueVectorVarWidth;
class PreparedStatement;
class RazivClientError;
class RecordBatch;
}

namespace Quarn {
namespace DSI {
class IStatement;
}
namespace Support {
class ILogger;
class IWarningListener;
class SqlTypeMetadata;
}

namespace Orvan {

class OrvanClient;
struct Settings;

// Type map C: the SQL type of a server-side type name, 0 for an unknown one.
std::map<std::string, std::int16_t> Get_SQL_TYPE_MAP();

class DRResultSet final : public DSI::DSISimpleResultSet, public IQueryResultReceiver {
public:
    // in_statement gives the log, the warning listener and the connection (marked dead when a
    // failure says so); in_client and in_settings are the connection's. All are borrowed and
    // must outlive the result set, as must the executor's flag. Unless in_isDirect,
    // the statement is described here: from in_preparedStatement when the server prepares,
    // else from a probe query or a fixed column list; failures of the probe leave the
    // constructor.
    DRResultSet(DSI::IStatement* in_statement, OrvanClient* in_client, const Settings* in_settings,
                const Support::quarn_wstring& in_query, bool in_isDirect,
                const std::atomic<bool>& in_isCanceled,
                Raziv::PreparedStatement* in_preparedStatement, bool in_isUsedForMetadataQuery,
                DRQueryStmtType in_stmtType);

    // Frees the batches, releases the query and wakes a listener still waiting first.
    ~DRResultSet() override;

    // Submits the statement and returns once its first rows, or its end, have arrived.
    // Throws the query's failure, or DRQueryCancel when cancelled before or meanwhile.
    void Execute();

    // Any thread, after the executor set its cancelled flag: wakes the listener and a waiting
    // fetch, and asks the server to cancel.
    void Cancel();

    // Frees the current batch and every queued entry.
    void FreeRecordBatches();

    // The next entry of the queue becomes current; false at the end of a successful query.
    // Throws the query's failure or the cancellation.
    bool GetNextRecordBatch();

    // Throws DRQueryCancel when the cancelled flag is set.
    void CheckAndThrowCancelException();

    // Columns from the prepared statement (in_fromPrepared) or the current batch. A batch
    // column of a type or mode the driver cannot read fails with DRUnsupportedColumnType.
    void InitializeColumns(bool in_fromPrepared);
    // Takes batches up to the first with rows, or the end; the first batch with columns
    // describes the result anew unless the columns already describe it.
    void UpdateColumnsMetadata();
    static std::int16_t MapStringToSQLType(const std::string& in_typeName);

    // IResult
    bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::int64_t in_offset,
                      std::int64_t in_maxSize) override;
    // Lends a number, a date or a character or binary value read by its address; a date the
    // driver cannot hold fails as RetrieveData's read does.
    bool PeekCell(std::uint16_t in_column, DSI::CellValue& out_cell) override;
    bool HasRowCount() override { return false; }
    std::uint64_t GetRowsBufferedAhead() const override;
    // Under the statement lock, as the moves.
    bool IsMoveAtHand(std::uint64_t in_rows) override;
    std::uint64_t GetRowCount() override { return UINT64_MAX; }
    DSI::IColumns* GetSelectColumns() override { return &m_columns; }
    // True when every column of io_columns can be handed over column-wise with the values the
    // row-by-row road reads (io_columns is left as it is). Types whose reading may fail for
    // one row, and the legacy retrieval, stay on the row-by-row road.
    bool IsBulkFetchSupported(std::set<std::uint32_t>& io_columns) override;

    // IQueryResultReceiver (listener thread)
    bool IsCanceled() override;
    bool IsCursorClosed() override;
    // Never throws: a batch that cannot be held ends the fetch with a shortage of memory.
    bool Update(void* in_handle, Raziv::RecordBatch* in_batch,
                Raziv::RazivClientError* in_error) override;
    Support::ILogger* GetLog() override { return m_log; }

protected:
    void DoCloseCursor() override;
    bool MoveToNextRow() override;
    // Moves as MoveToNextRow does, then hands every processor the rows from there to the end
    // of the rowset or of the current batch, whichever comes first, and stays on the last of
    // them; a value that cannot be read is its row's error (IBulkProcessor::OnRowError). The
    // caller asks again for the rest of a rowset that crosses into the next batch, so a
    // failure to get that batch comes after the rows already handed over are counted.
    std::uint64_t DoBulkFetch(std::uint64_t in_rowsetSize,
                              const std::vector<DSI::IBulkProcessor*>& in_processors) override;

private:
    DRResultSet(const DRResultSet&) = delete;
    DRResultSet& operator=(const DRResultSet&) = delete;

    [[noreturn]] void ThrowCanceled();
    void Describe();
    void RunProbe(const std::string& in_sql);
    void AddFixedColumns();
    void AddFixedColumn(const char* in_name, std::int16_t in_sqlType, int in_minorType,
                        bool in_isNullable);
    void AddColumn(const Raziv::FieldMetadata& in_field, std::uint16_t in_index,
                   bool in_fromPrepared);
    // Drops every column and its retrieval state, before the result is described anew.
    void RemoveColumns();
    // The execution's first batch with columns: describes the result anew unless the columns
    // describe it already; closes the cursor when it cannot be read.
    void DescribeFirstBatch();
    // Whether the columns name, in order, the current batch's fields with the types they read
    // as.
    bool DescribesCurrentBatch();
    [[noreturn]] void ThrowUnsupportedColumn(std::size_t in_index,
                                             const Raziv::FieldMetadata& in_field);
    void GrowRetrievalState(std::size_t in_count);
    void SetUpRetrieval(Support::SqlTypeMetadata& io_type, std::uint16_t in_index,
                        std::uint32_t in_columnLength);
    // Matches a current batch with rows to the columns, when columns exist (ResolveBatchColumns).
    void CheckBatchSchema();
    void PostWarning(const char* in_key, const Support::quarn_wstring& in_parameter);
    void Submit(const Support::quarn_wstring& in_query);
    // Closes the query, if one is open, and answers whether one was.
    void* TakeQueryHandle();
    void Shutdown();
    void ThrowEndStatus();
    // In a child forked after the connect: the query's failure as a lost connection (08S01).
    void ThrowIfInForkedChild();
    // The next entry of the queue, waiting no longer than the statement's query time-out;
    // when that passes, cancels the query on the server and throws HYT00. Under the
    // connection's QueryTimeout alone the wait ends a moment after that time-out, should the
    // client's own deadline not have ended it first.
    Raziv::RecordBatch* DequeueWithinStatementTimeout();
    // SQL_ATTR_QUERY_TIMEOUT in seconds when set and shorter than the connection's
    // QueryTimeout, which the client enforces itself; 0 otherwise.
    std::uint64_t StatementTimeLimit() const;
    // HYT00 for the statement's time-out of m_timedOutAfter seconds.
    [[noreturn]] void ThrowTimedOut() const;
    void FreeBatch(Raziv::RecordBatch*& io_batch);
    // A batch that could not be held: the fetch ends with HY001 and the query is let go.
    void EndShortOfMemory() noexcept;
    // Resumes the connection's reading when this result set's full queue held it and no longer
    // does.
    void ResumeDeliveryIfFreed();

    // How a value of one column is read, chosen when the batch becomes current.
    enum CellRoad : std::uint8_t
    {
        // A number whose holder is the batch's own bytes (BatchColumn::m_width of them).
        ROAD_NUMBER,
        ROAD_DATE,
        // A character or binary value by its address inside the batch.
        ROAD_BY_ADDRESS,
        // A value of another type than the column's, converted to it (ConvertValue).
        ROAD_CONVERT,
        // A number, date, time or timestamp read into a character column as its text
        // (FormatValue), held in the column's buffer.
        ROAD_TEXT,
        // The readers of the other types, then the character and binary road.
        ROAD_ANY
    };
    // How PeekCell lends a cell of one column (BatchColumn::PeekOf).
    enum PeekRoad : std::uint8_t
    {
        // Nothing is lent: no vector, or a road whose values are not the batch's own bytes.
        PEEK_NONE,
        // A number or a value by address of a vector without NULL flags, read at once.
        PEEK_NUMBER,
        PEEK_BY_ADDRESS,
        // A vector with NULL flags, or dates: PeekCellApart.
        PEEK_APART
    };
    // Where a character or binary vector keeps its value list.
    enum ValuesAt : std::uint8_t
    {
        VALUES_NONE,
        VALUES_ITSELF,
        VALUES_NULLABLE_TEXT,
        VALUES_NULLABLE_BINARY
    };
    // How a vector of one dynamic type holds its values and bytes, found by casts once.
    struct VectorAccess {
        const std::type_info* m_type;
        ValuesAt m_values;
        // The bytes of its values come after its null flags.
        bool m_isNullable;
    };
    static VectorAccess AccessOf(const Raziv::ValueVectorBase& in_vector);
    // The vector's value list and value bytes as in_access reaches them; in_vector is of
    // in_access's type.
    static const Raziv::ValueVectorVarWidth* ValuesBy(const VectorAccess& in_access,
                                                      const Raziv::ValueVectorBase& in_vector);
    static const Raziv::SlicedByteBuf* BytesBy(const VectorAccess& in_access,
                                               const Raziv::ValueVectorBase& in_vector);
    // What a read of one column needs from the current batch, looked up when the batch
    // becomes current rather than for every value.
    struct BatchColumn {
        // Null when the column reads as NULL throughout the batch: no vector, missing from
        // the batch or of a changed type.
        const Raziv::ValueVectorBase* m_vector;
        // The row's values, after the null flags of a nullable vector.
        const Raziv::SlicedByteBuf* m_bytes;
        // The values by address of a character or binary vector; null for other vectors.
        const Raziv::ValueVectorVarWidth* m_values;
        std::int16_t m_sqlType;
        CellRoad m_road;
        // The vector's canHoldNulls: a column with none reads no flag.
        bool m_canHoldNulls;
        // The bytes of a value of a number type (ResultSetDetail::NumberWidth); 0 otherwise.
        std::uint32_t m_width;
        // The batch's own minor type of the column, which decides the value's layout.
        int m_sourceType;
        // The column's index, for the messages of a conversion.
        std::uint16_t m_index;
        // PeekOf() of the fields above, set whenever one of them changes.
        PeekRoad m_peek = PEEK_NONE;

        bool IsNull(std::size_t in_row) const { return m_canHoldNulls && m_vector->isNull(in_row); }
        PeekRoad PeekOf() const
        {
            if (nullptr == m_vector)
                return PEEK_NONE;
            if (m_canHoldNulls || (ROAD_DATE == m_road))
                return PEEK_APART;
            return PresentPeekOf(m_road);
        }
        // How a cell of in_road that is not NULL is lent, but for a date's.
        static PeekRoad PresentPeekOf(CellRoad in_road)
        {
            if (ROAD_NUMBER == in_road)
                return PEEK_NUMBER;
            return (ROAD_BY_ADDRESS == in_road) ? PEEK_BY_ADDRESS : PEEK_NONE;
        }
    };
    // The current batch's column in_column (0-based), null when it reads as NULL; looks the
    // columns up first when the batch is new to them.
    const BatchColumn* FindBatchColumn(std::uint16_t in_column)
    {
        if (nullptr == m_currentBatch)
            return nullptr;
        if (m_resolvedBatch != m_currentBatch)
            ResolveBatchColumns();
        if (in_column >= m_batchColumns.size())
            return nullptr;
        const BatchColumn& column = m_batchColumns[in_column];
        return (nullptr == column.m_vector) ? nullptr : &column;
    }
    // PeekCell's roads: a batch the columns are not looked up in yet (or none, or a column
    // beyond them); a column with NULL flags or of dates; a cell that is not NULL of another
    // column.
    bool PeekCellOfNewBatch(std::uint16_t in_column, DSI::CellValue& out_cell);
    bool PeekCellApart(const BatchColumn& in_column, DSI::CellValue& out_cell);
    // in_road's read of a cell that is not NULL; false, having read nothing, for PEEK_NONE
    // and PEEK_APART.
    bool PeekPresentCell(PeekRoad in_road, const BatchColumn& in_column, DSI::CellValue& out_cell);
    // The cell of a column of numbers, or of values by address, that is not NULL.
    void PeekNumber(const BatchColumn& in_column, DSI::CellValue& out_cell);
    void PeekByAddress(const BatchColumn& in_column, DSI::CellValue& out_cell);
    // Looks the columns up in the current batch by name, unless done for it already. A column
    // the batch lacks reads NULL, with a warning; a field no column names, a type or mode
    // the driver cannot read and a type the column's cannot take fail.
    void ResolveBatchColumns();
    // Takes the last resolution over for a current batch that shares every description with the
    // batch it was made for (the same columns as the batch before): the fields and roads are
    // those, only the vectors are the batch's own. False when it cannot (ResolveBatchColumns
    // resolves it then).
    bool TakeOverResolution();
    // Forgets the last resolution: the columns changed, or a new result begins.
    void ForgetResolution();

    // m_resolvedBatch, with m_peekableColumns to match m_batchColumns as it now stands.
    void SetResolvedBatch(const Raziv::RecordBatch* in_batch)
    {
        m_resolvedBatch = in_batch;
        m_peekableColumns = (nullptr == in_batch) ? 0 : m_batchColumns.size();
    }
    // Reads row in_row of a column of another type than its own as the column's type
    // (ResultSetDetail::CanConvertValue); 22003 when the value does not fit.
    void ConvertValue(const BatchColumn& in_batchColumn, std::uint64_t in_row,
                      unsigned char* out_value) const;
    void ConvertNumber(const BatchColumn& in_batchColumn, std::uint64_t in_row,
                       unsigned char* out_value) const;
    // Row in_row of a column of another type than its own character column, as the text the
    // driver gives for a value of that type fetched as SQL_C_CHAR; the same error where it
    // gives none (22008).
    void FormatValue(const BatchColumn& in_batchColumn, std::uint64_t in_row,
                     std::string& out_text) const;
    // The text of row in_row of a character column without the blanks around it.
    std::string ReadNumberText(const BatchColumn& in_batchColumn, std::uint64_t in_row) const;
    // The text of row in_row of a character column, read as a number: 22018 when it is none,
    // 22003 when it lies beyond every value held.
    Support::TDWExactNumericType ParseNumber(const BatchColumn& in_batchColumn,
                                             std::uint64_t in_row) const;
    // The same text as the nearest value of the column's REAL or DOUBLE, in one rounding.
    void ConvertTextToApprox(const BatchColumn& in_batchColumn, std::uint64_t in_row,
                             unsigned char* out_value) const;
    // A whole number into the column's integer type; 22003 when it does not fit.
    void WriteInteger(const BatchColumn& in_batchColumn, bool in_isNegative,
                      std::uint64_t in_magnitude, unsigned char* out_value) const;
    [[noreturn]] void ThrowConvertedOutOfRange(const BatchColumn& in_batchColumn,
                                               const std::string& in_value) const;
    [[noreturn]] void ThrowNotANumber(const BatchColumn& in_batchColumn,
                                      const std::string& in_text) const;
    [[noreturn]] void ThrowValueHasNoText(const BatchColumn& in_batchColumn,
                                          std::int16_t in_sqlType) const;
    [[noreturn]] void ThrowColumnTypeChanged(std::size_t in_index,
                                             const Raziv::FieldMetadata& in_field,
                                             const Support::SqlTypeMetadata& in_type);
    CellRoad ChooseRoad(std::uint16_t in_index, const BatchColumn& in_batchColumn) const;
    // The value from in_offset, at most in_maxSize bytes (-1: all), attached to io_data; true
    // when bytes remain after them.
    static bool AttachPiece(const unsigned char* in_bytes, std::uint32_t in_length,
                            Support::SqlData* io_data, std::int64_t in_offset,
                            std::int64_t in_maxSize);

    bool IsBulkColumn(std::uint32_t in_column);

    // One column's segment of a bulk fetch and the arrays it points into when the batch's own
    // bytes cannot serve: sized by the largest rowset asked for and reused by every call.
    struct BulkColumn {
        Support::StridedColumnSegment m_strided;
        Support::ValueListColumnSegment m_valueList;
        std::vector<std::int64_t> m_lengths;
        std::vector<Support::ColumnSegmentEntry> m_entries;
        // The values as the column's SqlData holds them: numbers and bits (8-byte words keep
        // any number aligned), or the holders of one type.
        std::vector<std::uint64_t> m_numbers;
        std::vector<Support::TDWExactNumericType> m_decimals;
        std::vector<Support::TDWDate> m_dates;
        std::vector<Support::TDWTime> m_times;
        std::vector<Support::TDWTimestamp> m_timestamps;
        std::vector<Support::TDWYearMonthInterval> m_yearMonths;
        // Copies of character and binary values of a vector without its own value addresses.
        std::string m_copies;
    };
    // The segment of in_count rows of the processor's column from the current record on. A row
    // whose value cannot be read is told to the processor as that row's error and stands in
    // the segment as NULL.
    const Support::AbstractColumnSegment& MakeBulkSegment(DSI::IBulkProcessor& io_processor,
                                                          std::uint64_t in_count);
    void FillBulkValues(std::uint16_t in_column, const BatchColumn& in_batchColumn,
                        std::uint64_t in_count, DSI::IBulkProcessor& io_processor,
                        BulkColumn& io_bulk);

    void FillBulkEntries(const BatchColumn& in_batchColumn, std::uint64_t in_count,
                         DSI::IBulkProcessor& io_processor, BulkColumn& io_bulk);

    bool RetrieveCharacterOrBinary(std::uint16_t in_column, const BatchColumn& in_batchColumn,
                                   Support::SqlData* io_data, std::int64_t in_offset,
                                   std::int64_t in_maxSize);
    // Copies the row's whole value of a vector without value addresses into the column's
    // buffer, once per row; returns its length.
    std::uint32_t BufferValue(std::uint16_t in_column, const Raziv::ValueVectorBase& in_vector,
                              std::size_t in_row);
    bool IsLegacyRetrieval() const;

    std::vector<BulkColumn> m_bulkColumns;

    // Retrieval buffers of binary and character columns, each holding one whole value.
    std::vector<std::string> m_columnBuffers;
    std::vector<bool> m_hasColumnBuffer;
    std::vector<std::uint32_t> m_bufferedLengths;
    std::vector<std::uint64_t> m_bufferedRows;

    Support::ILogger* m_log;
    DSI::IStatement* m_statement;
    const Settings* m_settings;
    OrvanClient* m_client;
    DRBatchQueue m_batchQueue;
    Raziv::PreparedStatement* m_preparedStatement;
    std::vector<std::int16_t> m_sqlTypes;
    // The columns' names in UTF-8, as the batches name their fields.
    std::vector<std::string> m_columnNames;
    std::vector<int> m_dataModes;
    std::vector<std::uint8_t> m_isNullable;
    DSI::DSIResultSetColumns m_columns;
    Support::quarn_wstring m_query;
    std::uint64_t m_rowKey;
    // Guards m_queryHandle: a cancel may come from any thread.
    std::mutex m_handleLock;
    void* m_queryHandle;
    std::uint64_t m_currentRecord;
    std::uint64_t m_recordCount;
    bool m_hasStartedBatchFetch;
    Raziv::RecordBatch* m_currentBatch;
    // m_batchColumns describes this batch, or nothing when null: every free of a batch resets
    // it, as a new batch may take the freed one's address, and so does every column added
    // while a batch is current (the first batch describes them).
    // Set only through SetResolvedBatch.
    const Raziv::RecordBatch* m_resolvedBatch = nullptr;
    std::vector<BatchColumn> m_batchColumns;
    // m_batchColumns' size while m_resolvedBatch is set, else 0: the columns PeekCell reads
    // without a look-up while m_resolvedBatch is the current batch.
    std::size_t m_peekableColumns = 0;
    // What the last resolution was made from and found, for TakeOverResolution: the
    // descriptions (held, so that no other description can take one's address), the number of
    // fields, each column's field (UNNAMED_COLUMN_FIELD when missing) and the names of the missing columns.
    // Empty descriptions when there is none to take over.
    std::vector<std::shared_ptr<Raziv::FieldMetadata>> m_resolvedDefs;
    std::size_t m_resolvedFieldCount = 0;
    std::vector<std::size_t> m_resolvedFields;
    // Per column, how its vector's values and bytes were reached, so that a vector of the same
    // type in a later batch is read without the casts that found it.
    std::vector<VectorAccess> m_resolvedAccess;
    std::string m_resolvedMissing;
    // The outcome the listener last reported; its error text is copied, since the client
    // frees the error with the query.
    std::mutex m_statusLock;
    std::string m_clientErrorText;
    bool m_hasClientError = false;
    Raziv::status_t m_status;
    // Listener calls under way, which destruction waits out.
    std::mutex m_updateLock;
    std::condition_variable m_updateDone;
    int m_activeUpdates;
    // Atomic rather than locked: the fetch reads the cancelled flag for every row.
    const std::atomic<bool>& m_isCanceled;
    DRQueryStmtType m_stmtType;
    bool m_isPrepareCapable;
    // The columns came from the prepared statement and still stand as it described them.
    bool m_isDescribedByPrepare = false;
    // From the execution's start until its first batch with columns was matched to them:
    // that batch may still describe the result anew, so it is not checked against them.
    bool m_isAwaitingFirstBatch = false;
    // The current batch cannot be read (ResolveBatchColumns failed on it): until the cursor
    // is closed or the statement executed again, every move fails with its error.
    bool m_isBatchUnreadable = false;
    std::atomic<bool> m_isCursorClosed;
    bool m_isUsedForMetadataQuery;
    // The statement's time-out, in seconds, that cut this execution's rows short; 0 while none
    // did. A fetch after it fails again rather than report the end of the rows.
    std::uint64_t m_timedOutAfter = 0;
};
}
}

#endif
