// The base of the cursors: moves rows of the current DSI result into the application's bound
// buffers and serves SQLGetData, one column at a time or in parts.
#ifndef QUARN_ODBC_CURSOR_H
#define QUARN_ODBC_CURSOR_H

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

// Locks: runs under the statement lock its caller holds; the ARD's lock is that lock or, for
// an explicit ARD, taken after it.
class Cursor {
public:
    Cursor(ICursorOwner& in_statement, DSI::IResult* in_result, DiagManager* in_diagMgr,
           bool in_useVariableBookmarks, bool in_retrieveOnlyNeededColumns);

    virtual ~Cursor();

    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // The absolute number of the first row of the current rowset.
    virtual std::uint64_t GetCurrentRow() = 0;

    // 0 SQL_SUCCESS, 1 SQL_SUCCESS_WITH_INFO, -1 SQL_ERROR or 100 SQL_NO_DATA.
    std::int16_t FetchRowset(std::int16_t in_orientation, std::int64_t in_offset,
                             std::uint64_t in_rowsetSize, AppDescriptor& in_ard,
                             std::uint16_t* out_rowStatus, std::uint64_t* out_rowsFetched);

    void GetData(std::uint16_t in_column, std::int16_t in_cType, void* out_target,
                 std::int64_t in_bufferLength, std::int64_t* out_strLenOrInd,
                 AppDescriptor& in_ard);

    bool IsOnValidRow() const;

protected:
    virtual std::int16_t DoFetchRowset(std::int16_t in_orientation, std::int64_t in_offset,
                                       std::uint64_t in_rowsetSize, AppDescriptor& in_ard,
                                       std::uint16_t* out_rowStatus,
                                       std::uint64_t* out_rowsFetched) = 0;
    virtual void CheckForGetDataErrors(std::uint16_t in_column);
    virtual void OnTruncation(std::uint64_t in_row, std::uint16_t in_column) = 0;
    virtual void FlushTruncationWarnings() = 0;

    // True when any column's binding changed.
    bool CheckBoundColumns(AppDescriptor& in_ard);
    void CreateConverters();

    // The row status: SQL_ROW_SUCCESS, SQL_ROW_ERROR or SQL_ROW_SUCCESS_WITH_INFO.
    std::uint16_t FetchRow(std::uint64_t in_rowInRowset);

    void CheckForIllegalConversion(std::int16_t in_sqlType, std::int16_t in_cType,
                                   std::uint16_t in_column);

    struct ColumnTypeInfo {
        // Owned by the column.
        const Support::SqlTypeMetadata* m_metadata;
        std::int16_t m_sqlType;
        bool m_isCharOrBinary;
    };

    // What the cursor knows of the ARD record bound to one column.
    struct RecordCache {
        // Lent by the ARD; null: the column is not bound.
        AppDescriptorRecord* m_record;

        // Owned by the record.
        Support::SqlCData* m_cData;

        std::uint64_t m_changeCount;
        bool m_isChanged;

        // At most one of the two exists.
        Support::AutoPtr<OutputDataMultipartConverter> m_multipartConverter;
        Support::AutoPtr<FixedWidthCellConverter> m_fixedConverter;
    };

    // One per column, for SQLGetData.
    struct GetDataCache;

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

    // 0 before the first row, 1 on a row, 2 after the result set.
    int m_location;

    bool m_useVariableBookmarks;
    bool m_retrieveOnlyNeededColumns;

    // Lent by the connection.
    Support::TypeConversionInfo* m_typeConversionInfo;
    DSI::IConnection* m_connection;
    Support::SqlCDataPool* m_cDataPool;

    // The ARD identity the last CheckBoundColumns saw.
    std::uint64_t m_ardIdentity[2];

    std::uint16_t m_lastGetDataColumn;
    bool m_getDataReturnedData;
    bool m_getDataInProgress;

    // Per column number 0 .. m_columnCount: 1 where SQLGetData may read the column.
    std::vector<std::uint8_t> m_getDataAllowed;
};

}
}

#endif
