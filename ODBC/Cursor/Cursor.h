// The base of the cursors: moves rows of the current DSI result into the application's bound
// buffers and serves SQLGetData, one column at a time or in parts.
#ifndef QUARN_ODBC_CURSOR_H
#define QUARN_ODBC_CURSOR_H

#include "Cursor/GetDataArguments.h"
#include "Cursor/ICursorOwner.h"
#include "Support/AutoPtr.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {
class SqlCData;
class SqlCDataPool;
class SqlTypeMetadata;
class TypeConversionInfo;
}
namespace DSI {
class IConnection;
class IResult;
}
namespace ODBC {

class AppDescriptor;
class AppDescriptorRecord;
class DiagManager;
class FixedWidthCellConverter;
class OutputDataMultipartConverter;
class OutputDataMultipartStrategy;

// Locks: runs under the statement lock its caller holds; the ARD's lock is that lock or, for
// an explicit ARD, taken after it.
class Cursor {
public:
    Cursor(ICursorOwner& in_statement, DSI::IResult* in_result, DiagManager* in_diagMgr,
           bool in_useVariableBookmarks, bool in_retrieveOnlyNeededColumns);

    // Closes the result; nothing leaves the destructor.
    virtual ~Cursor();

    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // The absolute number of the first row of the current rowset.
    virtual std::uint64_t GetCurrentRow() = 0;

    // 0 SQL_SUCCESS, 1 SQL_SUCCESS_WITH_INFO, -1 SQL_ERROR or 100 SQL_NO_DATA. The status array
    // and the rows-fetched slot may be null.
    std::int16_t FetchRowset(std::int16_t in_orientation, std::int64_t in_offset,
                             std::uint64_t in_rowsetSize, AppDescriptor& in_ard,
                             std::uint16_t* out_rowStatus, std::uint64_t* out_rowsFetched);

    // SQLGetData on the current row: warnings are posted, errors thrown, SQL_NO_DATA is a
    // NoDataException. The length and indicator slot serves as both and may be null.
    void GetData(const GetDataArguments& in_arguments, AppDescriptor& in_ard);
    // The same with the arguments one by one.
    void GetData(std::uint16_t in_column, std::int16_t in_cType, void* out_target,
                 std::int64_t in_bufferLength, std::int64_t* out_strLenOrInd, AppDescriptor& in_ard)
    {
        GetData(GetDataArguments{in_column, in_cType, out_target, in_bufferLength, out_strLenOrInd},
                in_ard);
    }

    bool IsOnValidRow() const;

    // Whether fetching the next rowset of in_rowsetSize rows needs nothing from the server: its
    // rows are held, or the end of the result comes first (DSI::IResult::IsMoveAtHand).
    virtual bool IsNextRowsetAtHand(std::uint64_t in_rowsetSize);

    std::uint16_t GetColumnCount() const { return m_columnCount; }

protected:
    // m_location's values.
    enum
    {
        BEFORE_FIRST_ROW = 0,
        ON_ROW = 1,
        AFTER_RESULT_SET = 2
    };

    virtual std::int16_t DoFetchRowset(std::int16_t in_orientation, std::int64_t in_offset,
                                       std::uint64_t in_rowsetSize, AppDescriptor& in_ard,
                                       std::uint16_t* out_rowStatus,
                                       std::uint64_t* out_rowsFetched) = 0;
    // SQLGetData's refusals of in_column on the cursor as it stands. Inline when nothing is
    // refused, as for nearly every call: the checks cost less than a call.
    void CheckForGetDataErrors(std::uint16_t in_column)
    {
        if (!IsGetDataAllowed(in_column))
            RefuseGetData(in_column);
    }
    // True when no refusal of SQLGetData applies to in_column; false may also mean that the
    // row's refusals are not known (RefuseGetData tells).
    bool IsGetDataAllowed(std::uint16_t in_column) const
    {
        return m_isGetDataRow &&
               (static_cast<std::uint32_t>(in_column) - 1u < std::uint32_t{m_columnCount}) &&
               (0 != m_getDataAllowed[in_column]) &&
               (!m_retrieveOnlyNeededColumns || (in_column >= m_lastGetDataColumn));
    }
    virtual void OnTruncation(std::uint64_t in_row, std::uint16_t in_column) = 0;
    virtual void FlushTruncationWarnings() = 0;

    // True when any column's binding changed.
    bool CheckBoundColumns(AppDescriptor& in_ard);
    void CreateConverters();

    // Reads SQL_ATTR_MAX_LENGTH and SQL_ATTR_RETRIEVE_DATA, and limits every multipart
    // converter to the maximum length: when the cursor is made, and at a fetch after they
    // changed.
    void ReadFetchSettings();
    // Sets the strategy's limit to the maximum length, with its C type's terminator.
    void LimitLength(OutputDataMultipartStrategy& io_strategy);

    // Places every bound record on row 1 of the rowset: reads the ARD's bind offset and sets
    // the strides of row-wise or column-wise binding.
    void PositionBoundRecords(AppDescriptor& in_ard);

    // The row status: SQL_ROW_SUCCESS, SQL_ROW_ERROR or SQL_ROW_SUCCESS_WITH_INFO. An error
    // row reads NULL in every bound column (SetBoundRowNull).
    std::uint16_t FetchRow(std::uint64_t in_rowInRowset);

    // Row in_rowInRowset reads SQL_NULL_DATA in each bound column's indicator, or in its length
    // when only that was bound; a separate length gets 0, as for a NULL value. An application
    // that does not read the row statuses then never takes an earlier value for the row's.
    void SetBoundRowNull(std::uint64_t in_rowInRowset);

    void CheckForIllegalConversion(std::int16_t in_sqlType, std::int16_t in_cType,
                                   std::uint16_t in_column);

    // Throws the first of SQLGetData's refusals that applies to in_column.
    void RefuseGetData(std::uint16_t in_column);

    // in_cType, or for SQL_C_DEFAULT the default C type of the column (1-based).
    std::int16_t ResolveCType(std::uint16_t in_column, std::int16_t in_cType) const;

    // RecordCache::m_elementLength of column in_column (1-based) bound as in_cType.
    std::int64_t DefaultElementLength(std::uint16_t in_column, std::int16_t in_cType) const;

    struct ColumnTypeInfo {
        // Owned by the column.
        Support::SqlTypeMetadata* m_metadata;
        std::int16_t m_sqlType;
        bool m_isCharOrBinary;
    };

    // What the cursor knows of the ARD record bound to one column.
    struct RecordCache {
        RecordCache();
        ~RecordCache();
        RecordCache(RecordCache&&) noexcept;
        RecordCache& operator=(RecordCache&&) noexcept;

        // Forgets the record and deletes both converters.
        void Reset();

        // Lent by the ARD; null: the column is not bound.
        AppDescriptorRecord* m_record;

        // Owned by the record.
        Support::SqlCData* m_cData;

        std::uint64_t m_changeCount;
        bool m_isChanged;

        // Column-wise, the bytes between the elements of a column bound as SQL_C_DEFAULT: the
        // size of the C type it resolves to, when that is of fixed length; 0 otherwise (the
        // record's own).
        std::int64_t m_elementLength;

        // At most one of the two exists.
        Support::AutoPtr<OutputDataMultipartConverter> m_multipartConverter;
        Support::AutoPtr<FixedWidthCellConverter> m_fixedConverter;
    };

    // One per column, for SQLGetData.
    struct GetDataCache {
        GetDataCache();
        ~GetDataCache();
        GetDataCache(GetDataCache&&) noexcept;
        GetDataCache& operator=(GetDataCache&&) noexcept;

        // The C type of the last call.
        std::int16_t m_cType;

        // From the connection's pool; returned to it by the cursor's destructor.
        Support::AutoPtr<Support::SqlCData> m_cData;

        // The record whose type was copied for SQL_ARD_TYPE or SQL_C_DEFAULT, or null.
        AppDescriptorRecord* m_ardRecord;
        std::uint64_t m_changeCount;

        Support::AutoPtr<OutputDataMultipartConverter> m_multipartConverter;
        Support::AutoPtr<FixedWidthCellConverter> m_fixedConverter;

        // The last call when it read a whole fixed-width value, or the first piece of a
        // variable-length one, and may be repeated as it was: its target (null: none), buffer
        // length and C type as given. The view and the converter stand for a call that names
        // the same three.
        void* m_repeatTarget;
        std::int64_t m_repeatLength;
        std::int16_t m_repeatCType;
    };

    // Borrowed: the owning statement.
    ICursorOwner& m_statement;

    // Index: column number - 1.
    std::vector<ColumnTypeInfo> m_columnTypes;

    // Lent by the query manager; never null.
    DSI::IResult* m_result;

    // Borrowed: the statement's diagnostics area.
    DiagManager* m_diagMgr;

    std::uint16_t m_columnCount;
    std::uint16_t m_highestBoundRecord;

    // Entry n belongs to column n; entry 0 is never used.
    std::vector<RecordCache> m_recordCaches;

    // Entry n - 1 belongs to column n.
    std::vector<GetDataCache> m_getDataCaches;

    int m_location;

    bool m_useVariableBookmarks;
    bool m_retrieveOnlyNeededColumns;

    // SQL_ATTR_MAX_LENGTH (0: no limit) and SQL_ATTR_RETRIEVE_DATA as the last fetch read them,
    // and the owner's count of their changes then (see ICursorOwner::GetFetchSettingsVersion).
    std::uint64_t m_maxLength;
    bool m_retrieveData;
    const std::uint64_t* m_fetchSettingsVersion;
    std::uint64_t m_fetchSettingsSeen;

    // Lent by the connection.
    Support::TypeConversionInfo* m_typeConversionInfo;
    DSI::IConnection* m_connection;
    Support::SqlCDataPool* m_cDataPool;

    // The ARD identity the last CheckBoundColumns saw.
    std::uint64_t m_ardIdentity[2];

    // Whether in_ard is the one the last CheckBoundColumns saw.
    bool IsLastSeenArd(const AppDescriptor& in_ard) const;

    std::uint16_t m_lastGetDataColumn;
    bool m_getDataReturnedData;
    bool m_getDataInProgress;

    // Per column number 0 .. m_columnCount: 1 where SQLGetData may read the column.
    std::vector<std::uint8_t> m_getDataAllowed;

    // Per column index: what the result was last told it needs (-1: nothing yet), so that a
    // fetch tells it only changes.
    std::vector<std::int8_t> m_dataNeeded;

    // The ARD's bind type (0: column-wise) and bind offset for the current rowset.
    std::uint64_t m_bindType;
    std::int64_t m_bindOffset;

    // The rowset size of the last fetch (1 before the first), and whether that fetch found no
    // more rows.
    std::uint64_t m_rowsetSize;
    bool m_isAfterRowsets;
    // True when the cursor is on a row of a one-row rowset, with m_getDataAllowed holding every
    // column: the refusals of SQLGetData that hold for every column of the row do not apply.
    // Cleared by every fetch, set by the row's first SQLGetData.
    bool m_isGetDataRow;

private:
    // Tells the result whether column in_index (0-based) is needed, unless it knows already.
    void SetDataNeeded(std::uint16_t in_index, bool in_needed);

    // The owner's, fixed for the cursor's life: looked up once rather than per SQLGetData.
    DSI::IStatement* m_dsiStatement;
    DSI::ODBCSemantics* m_semantics;
    // Whether SQLGetData runs the semantics' hook: there is a statement, and the semantics'
    // hook is not the one that does nothing. Asked once, not by a look-up a call.
    bool m_runsGetDataPreHook;

    // SQLGetData's whole road: every refusal, the target's description resolved and its
    // converter chosen. GetData takes it for any call that does not repeat the column's last.
    void GetDataResolving(std::uint16_t in_column, std::int16_t in_cType, void* out_target,
                          std::int64_t in_bufferLength, std::int64_t* out_strLenOrInd,
                          AppDescriptor& in_ard);

    // Resolves the buffer description of a SQLGetData call into the column's cache; true when
    // the description changed since the last call.
    bool PrepareGetDataTarget(GetDataCache& io_cache, std::uint16_t in_column,
                              std::int16_t& io_cType, void* out_target,
                              std::int64_t in_bufferLength, AppDescriptor& in_ard);

    // Aims a multipart converter at the cache's view, choosing its strategy for in_cType.
    void AimMultipartConverter(OutputDataMultipartConverter& io_converter,
                               Support::SqlCData* in_target, std::int16_t in_cType);

    // Reads the next piece of column in_column through its multipart converter, posting the
    // truncation warning when bytes remain.
    void ConvertPiece(OutputDataMultipartConverter& io_converter, std::uint16_t in_column,
                      std::int64_t* out_strLenOrInd);
};

}
}

#endif
