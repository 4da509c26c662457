#include "Cursor/Cursor.h"

#include "DSI/IColumn.h"
#include "DSI/IColumns.h"
#include "DSI/IConnection.h"
#include "DSI/IResult.h"
#include "DSI/ODBCSemantics.h"
#include "DataProcessing/ApplicationSlot.h"
#include "DataProcessing/FixedWidthCellConverter.h"
#include "DataProcessing/OutputDataConverter.h"
#include "DataProcessing/OutputDataMultipartStrategy.h"
#include "ODBCDiagnostics/PostWatch.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "ODBCDiagnostics/DataWarningOrError.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "DSI/DSIStmtPropertyKey.h"
#include "DSI/IStatement.h"
#include "Support/AttributeData.h"
#include "Support/CriticalSection.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

namespace {

// The C types a character or binary column delivers in parts.
bool IsMultipartCType(std::int16_t in_cType)
{
    return (SQL_C_CHAR == in_cType) || (SQL_C_WCHAR == in_cType) || (SQL_C_BINARY == in_cType) ||
           (SQL_C_DEFAULT == in_cType);
}

Support::ErrorException ColumnError(Support::DiagState in_state, const char* in_key,
                                    std::int64_t in_row, std::int32_t in_column)
{
    return Support::ErrorException(in_state, Support::ODBC_ERROR, Support::quarn_wstring(in_key),
                                   in_row, in_column);
}

}

Cursor::RecordCache::RecordCache()
    : m_record(nullptr),
      m_cData(nullptr),
      m_changeCount(0),
      m_isChanged(false),
      m_elementLength(0)
{
}
Cursor::RecordCache::~RecordCache() {}
Cursor::RecordCache::RecordCache(RecordCache&&) noexcept = default;
Cursor::RecordCache& Cursor::RecordCache::operator=(RecordCache&&) noexcept = default;

void Cursor::RecordCache::Reset()
{
    m_record = nullptr;
    m_cData = nullptr;
    m_changeCount = 0;
    m_elementLength = 0;
    m_multipartConverter = nullptr;
    m_fixedConverter = nullptr;
}

Cursor::GetDataCache::GetDataCache()
    : m_cType(0),
      m_ardRecord(nullptr),
      m_changeCount(0),
      m_repeatTarget(nullptr),
      m_repeatLength(0),
      m_repeatCType(0)
{
}
Cursor::GetDataCache::~GetDataCache() {}
Cursor::GetDataCache::GetDataCache(GetDataCache&&) noexcept = default;
Cursor::GetDataCache& Cursor::GetDataCache::operator=(GetDataCache&&) noexcept = default;

Cursor::Cursor(ICursorOwner& in_statement, DSI::IResult* in_result, DiagManager* in_diagMgr,
               bool in_useVariableBookmarks, bool in_retrieveOnlyNeededColumns)
    : m_statement(in_statement),
      m_result(in_result),
      m_diagMgr(in_diagMgr),
      m_columnCount(0),
      m_highestBoundRecord(0),
      m_location(BEFORE_FIRST_ROW),
      m_useVariableBookmarks(in_useVariableBookmarks),
      m_retrieveOnlyNeededColumns(in_retrieveOnlyNeededColumns),
      m_maxLength(0),
      m_retrieveData(true),
      m_fetchSettingsVersion(in_statement.GetFetchSettingsVersion()),
      m_fetchSettingsSeen(0),
      m_typeConversionInfo(nullptr),
      m_connection(&in_statement.GetDSIConnection()),
      m_cDataPool(nullptr),
      m_ardIdentity{0, 0},
      m_lastGetDataColumn(0),
      m_getDataReturnedData(true),
      m_getDataInProgress(false),
      m_bindType(0),
      m_bindOffset(0),
      m_rowsetSize(1),
      m_isAfterRowsets(false),
      m_isGetDataRow(false),
      m_dsiStatement(in_statement.GetDSIStatement()),
      m_semantics(&in_statement.GetODBCSemantics()),
      m_runsGetDataPreHook((nullptr != m_dsiStatement) && m_semantics->HasSqlGetDataPreHook())
{
    if ((nullptr == in_result) || (nullptr == in_diagMgr))
        QUARN_THROW(ODBCInternalException(Support::quarn_wstring("GenErr")));
    m_typeConversionInfo = m_connection->GetTypeConversionInfo();
    m_cDataPool = m_connection->GetSqlCDataPool();
    ReadFetchSettings();

    DSI::IColumns* columns = m_result->GetSelectColumns();
    m_columnCount = (nullptr == columns) ? 0 : columns->GetColumnCount();
    if (0 == m_columnCount)
    {
        Support::ILogger* log = m_statement.GetLog();
        if (nullptr != log)
        {
            log->LogWarning("Quarn::ODBC", "Cursor", "Cursor",
                            "Treating the result set as a row count because no columns have "
                            "been returned.");
        }
    }
    m_columnTypes.resize(m_columnCount);
    m_dataNeeded.assign(m_columnCount, -1);
    m_getDataCaches.resize(m_columnCount);
    m_recordCaches.resize(static_cast<std::size_t>(m_columnCount) + 1);
    for (std::uint16_t i = 0; i < m_columnCount; ++i)
    {
        Support::SqlTypeMetadata* metadata = columns->GetColumn(i)->GetMetadata();
        ColumnTypeInfo& info = m_columnTypes[i];
        info.m_metadata = metadata;
        info.m_sqlType = metadata->GetSqlType();
        info.m_isCharOrBinary = metadata->IsBinaryType() || metadata->IsCharacterType() ||
                                metadata->IsWideCharacterType();
    }
}

Cursor::~Cursor()
{
    try
    {
        m_result->CloseCursor();
    }
    catch (Support::ErrorException& e)
    {
        try
        {
            if (e.HasCustomState())
                m_diagMgr->PostWarning(e, e.GetCustomState());
            else
                m_diagMgr->PostWarning(e, e.GetStateKey());
        }
        catch (...)
        {
        }
    }
    catch (...)
    {
        try
        {
            const std::string message =
                Support::ErrorException::GetCurrentExceptionMessage().GetAsUTF8();
            Support::ILogger* log = m_statement.GetLog();
            if (nullptr != log)
                log->LogError("Quarn::ODBC", "Cursor", "~Cursor", "%s", message.c_str());
            QUARN_TRACE(1, "Closing the result failed: %s", message.c_str());
            m_diagMgr->PostError(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                                 Support::quarn_wstring("GenErr"), -1, -1);
        }
        catch (...)
        {
        }
    }
    for (GetDataCache& cache : m_getDataCaches)
    {
        // Converters first: they point at the view.
        cache.m_multipartConverter = nullptr;
        cache.m_fixedConverter = nullptr;
        if (!cache.m_cData.IsNull())
            m_cDataPool->Release(cache.m_cData);
    }
}

std::int16_t Cursor::FetchRowset(std::int16_t in_orientation, std::int64_t in_offset,
                                 std::uint64_t in_rowsetSize, AppDescriptor& in_ard,
                                 std::uint16_t* out_rowStatus, std::uint64_t* out_rowsFetched)
{
    // One comparison a fetch while nothing changed.
    if ((nullptr != m_fetchSettingsVersion) && (*m_fetchSettingsVersion != m_fetchSettingsSeen))
        ReadFetchSettings();
    // Also a fetch that fails leaves a block cursor: SQLGetData stays refused.
    m_rowsetSize = in_rowsetSize;
    m_isAfterRowsets = false;
    m_isGetDataRow = false;
    const std::int16_t result = DoFetchRowset(in_orientation, in_offset, in_rowsetSize, in_ard,
                                              out_rowStatus, out_rowsFetched);
    m_isAfterRowsets = (SQL_NO_DATA == result);
    m_getDataInProgress = false;
    m_lastGetDataColumn = 0;
    if (1 != in_rowsetSize)
        m_getDataAllowed.clear();
    return result;
}

void Cursor::ReadFetchSettings()
{
    if (nullptr != m_fetchSettingsVersion)
        m_fetchSettingsSeen = *m_fetchSettingsVersion;
    if (nullptr == m_dsiStatement)
        return;
    const Support::AttributeData* maxLength = m_dsiStatement->GetProperty(DSI::DSI_STMT_MAX_LENGTH);
    const Support::AttributeData* retrieveData =
        m_dsiStatement->GetProperty(DSI::DSI_STMT_RETRIEVE_DATA);
    m_maxLength = (nullptr == maxLength) ? 0 : maxLength->GetUIntNativeValue();
    m_retrieveData =
        (nullptr == retrieveData) || (SQL_RD_OFF != retrieveData->GetUIntNativeValue());
    for (RecordCache& cache : m_recordCaches)
    {
        if (!cache.m_multipartConverter.IsNull() &&
            (nullptr != cache.m_multipartConverter->GetStrategy()))
            LimitLength(*cache.m_multipartConverter->GetStrategy());
    }
    for (GetDataCache& cache : m_getDataCaches)
    {
        if (!cache.m_multipartConverter.IsNull() &&
            (nullptr != cache.m_multipartConverter->GetStrategy()))
            LimitLength(*cache.m_multipartConverter->GetStrategy());
    }
}

void Cursor::LimitLength(OutputDataMultipartStrategy& io_strategy)
{
    if (0 == m_maxLength)
    {
        io_strategy.SetLengthLimit(0, 0, Support::ENC_UTF8);
        return;
    }
    const std::int16_t cType = io_strategy.GetCType();
    const Support::EncodingType encoding =
        OutputDataMultipartStrategy::GetTargetEncoding(cType, *m_connection);
    const std::int64_t terminator =
        (SQL_C_BINARY == cType) ? 0 : Support::EncodingInfo::GetNumBytesInCodeUnit(encoding);
    io_strategy.SetLengthLimit(m_maxLength, terminator, encoding);
}

bool Cursor::IsOnValidRow() const
{
    return ON_ROW == m_location;
}

bool Cursor::IsNextRowsetAtHand(std::uint64_t in_rowsetSize)
{
    return (AFTER_RESULT_SET == m_location) || m_result->IsMoveAtHand(in_rowsetSize);
}

void Cursor::CheckForIllegalConversion(std::int16_t in_sqlType, std::int16_t in_cType,
                                       std::uint16_t in_column)
{
    if (!m_typeConversionInfo->CanConvertSqlToC(in_sqlType, in_cType))
        QUARN_THROW(ColumnError(Support::DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION,
                                "DataConvNotSupported", 0, in_column));
}

std::int16_t Cursor::ResolveCType(std::uint16_t in_column, std::int16_t in_cType) const
{
    if (SQL_C_DEFAULT != in_cType)
        return in_cType;
    const Support::TDWType defaultType = m_typeConversionInfo->GetCDefaultType(
        m_columnTypes[in_column - 1].m_metadata->GetTDWType());
    return Support::TypeConversionInfo::GetSqlTypeForTDWType(defaultType);
}

std::int64_t Cursor::DefaultElementLength(std::uint16_t in_column, std::int16_t in_cType) const
{
    if (SQL_C_DEFAULT != in_cType)
        return 0;
    // ODBC ignores the buffer length of fixed-length data: the type's size sets the elements
    // apart.
    Support::AutoPtr<Support::SqlCData> resolved =
        m_cDataPool->Get(ResolveCType(in_column, in_cType));
    const Support::SqlCTypeMetadata& metadata = *resolved->GetMetadata();
    const std::int64_t length =
        metadata.IsFixedLength() ? static_cast<std::int64_t>(metadata.GetFixedOctetLength()) : 0;
    m_cDataPool->Release(resolved);
    return length;
}

bool Cursor::IsLastSeenArd(const AppDescriptor& in_ard) const
{
    return (in_ard.GetIdentity(0) == m_ardIdentity[0]) &&
           (in_ard.GetIdentity(1) == m_ardIdentity[1]);
}

bool Cursor::CheckBoundColumns(AppDescriptor& in_ard)
{
    // Nothing was bound at the last pass and the same ARD holds no record: a full pass would
    // change nothing (the road of an application that reads every cell with SQLGetData).
    if ((0 == m_highestBoundRecord) &&
        (m_getDataAllowed.size() == static_cast<std::size_t>(m_columnCount) + 1) &&
        (in_ard.GetRecordSlotCount() <= 1) && IsLastSeenArd(in_ard))
        return false;
    bool changed = false;
    if (!IsLastSeenArd(in_ard))
    {
        for (RecordCache& cache : m_recordCaches)
        {
            if (nullptr != cache.m_record)
            {
                cache.m_isChanged = true;
                changed = true;
            }
            cache.Reset();
        }
    }
    m_highestBoundRecord = 0;
    for (std::uint16_t n = 1; n <= m_columnCount; ++n)
    {
        RecordCache& cache = m_recordCaches[n];
        AppDescriptorRecord* record =
            in_ard.DynamicHasRecord(n) ? &in_ard.FindOrCreateRecord(n) : nullptr;
        if ((nullptr != record) && record->IsBound())
        {
            const std::uint64_t counter = in_ard.GetChangeCounter(n);
            if ((cache.m_record != record) || (cache.m_changeCount != counter))
            {
                CheckForIllegalConversion(m_columnTypes[n - 1].m_sqlType, record->GetConciseType(),
                                          n);
                cache.m_record = record;
                cache.m_cData = &record->GetSqlCData();
                cache.m_changeCount = counter;
                cache.m_elementLength = DefaultElementLength(n, record->GetConciseType());
                cache.m_isChanged = true;
                changed = true;
            }
            m_highestBoundRecord = n;
        }
        else if (nullptr != cache.m_record)
        {
            cache.Reset();
            cache.m_isChanged = true;
            changed = true;
        }
        if (!m_retrieveOnlyNeededColumns)
            SetDataNeeded(static_cast<std::uint16_t>(n - 1), true);
    }

    const std::size_t oldSize = m_getDataAllowed.size();
    const std::size_t newSize = static_cast<std::size_t>(m_columnCount) + 1;
    if (!m_retrieveOnlyNeededColumns)
    {
        m_getDataAllowed.resize(newSize, 1);
        if (!m_useVariableBookmarks)
            m_getDataAllowed[0] = 0;
    }
    else
    {
        m_getDataAllowed.resize(newSize, 0);
        if (m_useVariableBookmarks && (0 == m_highestBoundRecord) && (oldSize < newSize))
            m_getDataAllowed[0] = 1;
        for (std::size_t n = static_cast<std::size_t>(m_highestBoundRecord) + 1; n < newSize; ++n)
            m_getDataAllowed[n] = 1;
        for (std::uint16_t n = 1; n <= m_columnCount; ++n)
        {
            const bool needed =
                (0 != m_getDataAllowed[n]) || (nullptr != m_recordCaches[n].m_record);
            SetDataNeeded(static_cast<std::uint16_t>(n - 1), needed);
        }
    }
    m_ardIdentity[0] = in_ard.GetIdentity(0);
    m_ardIdentity[1] = in_ard.GetIdentity(1);
    return changed;
}

void Cursor::SetDataNeeded(std::uint16_t in_index, bool in_needed)
{
    const std::int8_t value = in_needed ? 1 : 0;
    if (m_dataNeeded[in_index] == value)
        return;
    m_result->SetDataNeeded(in_index, in_needed);
    m_dataNeeded[in_index] = value;
}

void Cursor::CreateConverters()
{
    for (std::uint16_t n = 1; n <= m_columnCount; ++n)
    {
        RecordCache& cache = m_recordCaches[n];
        if (nullptr == cache.m_cData)
        {
            cache.m_multipartConverter = nullptr;
            cache.m_fixedConverter = nullptr;
            cache.m_isChanged = false;
            continue;
        }
        const std::int16_t cType = cache.m_cData->GetMetadata()->GetSqlCType();
        if (m_columnTypes[n - 1].m_isCharOrBinary && IsMultipartCType(cType))
        {
            if (cache.m_multipartConverter.IsNull())
            {
                cache.m_multipartConverter =
                    OutputDataMultipartConverter::MakeNewResultSetMultipartConverter(
                        *m_connection, m_diagMgr, n, m_result, true);
                cache.m_fixedConverter = nullptr;
            }
            else if (!cache.m_isChanged)
            {
                continue;
            }
            AimMultipartConverter(*cache.m_multipartConverter, cache.m_cData,
                                  ResolveCType(n, cType));
        }
        else
        {
            const bool made = cache.m_fixedConverter.IsNull();
            if (made)
            {
                cache.m_fixedConverter.Attach(
                    new FixedWidthCellConverter(*m_connection, m_result, m_diagMgr, n));
                cache.m_multipartConverter = nullptr;
            }
            else if (!cache.m_isChanged)
            {
                continue;
            }
            cache.m_fixedConverter->UpdateTargetData(cache.m_cData, true);
        }
        cache.m_isChanged = false;
    }
}

void Cursor::AimMultipartConverter(OutputDataMultipartConverter& io_converter,
                                   Support::SqlCData* in_target, std::int16_t in_cType)
{
    OutputDataMultipartStrategy* strategy = io_converter.GetStrategy();
    if ((nullptr == strategy) || (strategy->GetCType() != in_cType))
    {
        io_converter.InitializeStrategy(in_cType);
        strategy = io_converter.GetStrategy();
        LimitLength(*strategy);
    }
    strategy->SetTarget(in_target);
}

// Inlined into its two callers, SQLGetData's roads.
[[gnu::always_inline]] inline void Cursor::ConvertPiece(OutputDataMultipartConverter& io_converter,
                                                        std::uint16_t in_column,
                                                        std::int64_t* out_strLenOrInd)
{
    OutputDataMultipartStrategy& strategy = *io_converter.GetStrategy();
    io_converter.SetRow(1);
    const bool calculate = strategy.GetCalculateTotalLength();
    strategy.SetCalculateTotalLength(false);
    bool truncated = false;
    try
    {
        truncated = strategy.ConvertWithinLimit(out_strLenOrInd, out_strLenOrInd);
    }
    catch (...)
    {
        strategy.SetCalculateTotalLength(calculate);
        QUARN_RETHROW();
    }
    strategy.SetCalculateTotalLength(calculate);
    if (truncated)
    {
        const DiagManager::CellCoordinate cell = {1, in_column};
        m_diagMgr->PostTruncationWarnings(&cell, 1);
    }
}

void Cursor::PositionBoundRecords(AppDescriptor& in_ard)
{
    const std::int64_t* offsetPtr = static_cast<const std::int64_t*>(in_ard.GetBindOffsetPtr());
    m_bindOffset = (nullptr == offsetPtr) ? 0 : LoadSlot(offsetPtr);
    in_ard.SetBindOffset(m_bindOffset);
    m_bindType = in_ard.GetBindType();
    for (std::uint16_t n = 1; n <= m_highestBoundRecord; ++n)
    {
        if (nullptr != m_recordCaches[n].m_record)
            m_recordCaches[n].m_record->SetOffset(m_bindType, m_bindOffset, 1,
                                                  m_recordCaches[n].m_elementLength);
    }
}

std::uint16_t Cursor::FetchRow(std::uint64_t in_rowInRowset)
{
    if (0 == m_highestBoundRecord)
        return SQL_ROW_SUCCESS;
    const std::int64_t row = static_cast<std::int64_t>(in_rowInRowset);
    std::uint16_t status = SQL_ROW_SUCCESS;
    // A cell truncated or otherwise warned about.
    bool truncated = false;
    // A warning a converter posted itself (a character replaced) is the row's too.
    const PostWatch posts(*m_diagMgr);
    for (std::uint16_t n = 1; n <= m_highestBoundRecord; ++n)
    {
        RecordCache& cache = m_recordCaches[n];
        if (nullptr == cache.m_record)
            continue;
        cache.m_record->SetOffset(m_bindType, m_bindOffset, in_rowInRowset, cache.m_elementLength);
        std::int64_t* length = cache.m_record->GetCurrentOctetLength();
        std::int64_t* indicator = cache.m_record->GetCurrentIndicator();
        try
        {
            if (!cache.m_fixedConverter.IsNull())
            {
                // A posted warning (say a rounded fraction) makes the row's status say so.
                if (cache.m_fixedConverter->ConvertFixedWidthType(length, indicator, row))
                    truncated = true;
            }
            else if (!cache.m_multipartConverter.IsNull())
            {
                OutputDataMultipartConverter& converter = *cache.m_multipartConverter;
                converter.Restart();
                converter.SetRow(in_rowInRowset);
                if (converter.GetStrategy()->ConvertWithinLimit(length, indicator))
                {
                    truncated = true;
                    OnTruncation(in_rowInRowset, n);
                }
            }
        }
        catch (DataWarningOrError& e)
        {
            e.SetColumnNumber(n, true);
            e.SetRowNumber(row, true);
            m_diagMgr->PostDataWarningOrError(e);
            status = ((SQL_ROW_ERROR == status) || e.IsError()) ? SQL_ROW_ERROR
                                                                : SQL_ROW_SUCCESS_WITH_INFO;
        }
        catch (...)
        {
            Support::ErrorException e =
                Support::ErrorException::GetCurrentExceptionAsErrorException(Support::ODBC_ERROR);
            e.SetColumnNumber(n, true);
            e.SetRowNumber(row, true);
            m_diagMgr->PostError(e);
            status = SQL_ROW_ERROR;
        }
    }
    if ((SQL_ROW_SUCCESS == status) && (truncated || posts.HasWarningBeenPosted()))
        status = SQL_ROW_SUCCESS_WITH_INFO;
    if (SQL_ROW_ERROR == status)
        SetBoundRowNull(in_rowInRowset);
    return status;
}

void Cursor::SetBoundRowNull(std::uint64_t in_rowInRowset)
{
    for (std::uint16_t n = 1; n <= m_highestBoundRecord; ++n)
    {
        RecordCache& cache = m_recordCaches[n];
        if (nullptr == cache.m_record)
            continue;
        cache.m_record->SetOffset(m_bindType, m_bindOffset, in_rowInRowset, cache.m_elementLength);
        StoreErrorRowNull(cache.m_record->GetCurrentOctetLength(),
                          cache.m_record->GetCurrentIndicator());
    }
}

void Cursor::RefuseGetData(std::uint16_t in_column)
{
    // A block cursor serves no SQLGetData, whatever the rows its last rowset held (the last
    // rowset of a result may hold one); a column that does not exist is 07009 below, and past
    // the last rowset there is no row (24000).
    const bool isColumn = (0 != in_column) && (in_column <= m_columnCount);
    if (isColumn && (m_rowsetSize >= 2))
    {
        if (m_isAfterRowsets)
            QUARN_THROW(
                ColumnError(Support::DIAG_INVALID_CURSOR_STATE, "InvalidCursorPos", -1, -1));
        QUARN_THROW(
            ColumnError(Support::DIAG_INVALID_CURSOR_POS, "InvalidCursorPos", 0, in_column));
    }
    if (in_column > m_columnCount)
        QUARN_THROW(ColumnError(Support::DIAG_INVALID_DSCPTR_INDEX, "InvalidColNumInResultSet", 0,
                                in_column));
    if (0 == in_column)
    {
        if (m_useVariableBookmarks)
            QUARN_THROW(
                ODBCInternalException(Support::quarn_wstring("BookmarkColumnNotSupported")));
        QUARN_THROW(
            ColumnError(Support::DIAG_INVALID_DSCPTR_INDEX, "BookmarkColumnNotSupported", -1, -1));
    }
    if ((in_column >= m_getDataAllowed.size()) || (0 == m_getDataAllowed[in_column]))
        QUARN_THROW(ColumnError(Support::DIAG_INVALID_DSCPTR_INDEX, "InvalidColNumInResultSet", 0,
                                in_column));
    if (m_retrieveOnlyNeededColumns && (in_column < m_lastGetDataColumn))
    {
        m_getDataReturnedData = false;
        QUARN_THROW(ColumnError(Support::DIAG_INVALID_DSCPTR_INDEX,
                                "NotAllowedToGetSpecifiedColumn", 0, in_column));
    }
    if (ON_ROW != m_location)
        QUARN_THROW(ColumnError(Support::DIAG_INVALID_CURSOR_STATE, "InvalidCursorPos", -1, -1));
}

// Inlined into its one caller, SQLGetData's road.
[[gnu::always_inline]] inline bool
Cursor::PrepareGetDataTarget(GetDataCache& io_cache, std::uint16_t in_column,
                             std::int16_t& io_cType, void* out_target, std::int64_t in_bufferLength,
                             AppDescriptor& in_ard)
{
    bool changed = false;
    if ((SQL_ARD_TYPE == io_cType) || (SQL_C_DEFAULT == io_cType))
    {
        Support::CriticalSectionGuard guard(in_ard.GetCriticalSection());
        AppDescriptorRecord* record =
            in_ard.DynamicHasRecord(in_column) ? &in_ard.FindOrCreateRecord(in_column) : nullptr;
        if (SQL_ARD_TYPE == io_cType)
        {
            if (nullptr == record)
                QUARN_THROW(
                    ColumnError(Support::DIAG_INVALID_DSCPTR_INDEX, "InvalidDescIndex", -1, -1));
            io_cType = record->GetConciseType();
        }
        if (io_cache.m_cData.IsNull())
        {
            io_cache.m_cData = m_cDataPool->Get(io_cType);
            changed = true;
        }
        else if (io_cache.m_cData->GetMetadata()->GetSqlCType() != io_cType)
        {
            io_cache.m_cData->SetSqlCType(io_cType);
            changed = true;
        }
        if (nullptr != record)
        {
            const std::uint64_t counter = in_ard.GetChangeCounter(in_column);
            if (changed || (io_cache.m_ardRecord != record) || !IsLastSeenArd(in_ard) ||
                (io_cache.m_changeCount != counter))
            {
                io_cache.m_ardRecord = record;
                io_cache.m_changeCount = counter;
                const Support::SqlCTypeMetadata* source = record->GetSqlCData().GetMetadata();
                Support::SqlCTypeMetadata* target = io_cache.m_cData->GetMetadata();
                target->SetLengthOrIntervalPrecision(source->GetLengthOrIntervalPrecision());
                target->SetPrecision(source->GetPrecision());
                target->SetScale(source->GetScale());
                changed = true;
            }
        }
    }
    else
    {
        if (io_cache.m_cData.IsNull())
        {
            io_cache.m_cData = m_cDataPool->Get(io_cType);
            changed = true;
        }
        else if ((io_cache.m_cType != io_cType) || (nullptr != io_cache.m_ardRecord) ||
                 (io_cache.m_cData->GetMetadata()->GetSqlCType() != io_cType))
        {
            io_cache.m_ardRecord = nullptr;
            io_cache.m_changeCount = 0;
            io_cache.m_cData->SetSqlCType(io_cType);
            changed = true;
        }
        if (SQL_C_CHAR == io_cType)
            io_cache.m_cData->GetMetadata()->SetLengthOrIntervalPrecision(
                static_cast<std::uint64_t>(in_bufferLength));
    }
    io_cache.m_cType = io_cType;
    Support::SqlCData& view = *io_cache.m_cData;
    view.SetData(static_cast<unsigned char*>(out_target));
    view.SetOffset(0);
    view.SetNull(false);
    view.GetMetadata()->SetOctetLength(static_cast<std::uint64_t>(in_bufferLength));
    return changed;
}

void Cursor::GetData(const GetDataArguments& in_arguments, AppDescriptor& in_ard)
{
    const std::uint16_t column = in_arguments.m_columnNumber;
    const std::int16_t cType = in_arguments.m_targetType;
    void* const target = in_arguments.m_targetValue;
    const std::int64_t bufferLength = in_arguments.m_bufferLength;
    std::int64_t* const strLenOrInd = in_arguments.m_strLenOrInd;
    // Most calls read a cell of a later row as the column's last call did: that call's view
    // and converter stand, and only the value is read. Kept apart from the whole road so that
    // its frame stays small; a column read already on this row goes the whole road, which
    // refuses it, and so does every call a refusal applies to (a repeated target is never null
    // and its length never negative).
    // Learnt at the row's first call, not by the fetch: an application that fetches without
    // reading pays nothing for it.
    if (!m_isGetDataRow)
        m_isGetDataRow = (m_rowsetSize < 2) && (ON_ROW == m_location) &&
                         (m_getDataAllowed.size() == static_cast<std::size_t>(m_columnCount) + 1);
    if (IsGetDataAllowed(column))
    {
        GetDataCache& cache = m_getDataCaches[column - 1];
        if ((target == cache.m_repeatTarget) && (bufferLength == cache.m_repeatLength) &&
            (cType == cache.m_repeatCType) &&
            !(m_getDataInProgress && (m_lastGetDataColumn == column)))
        {
            Support::SqlCData& view = *cache.m_cData;
            view.SetNull(false);
            if (m_runsGetDataPreHook)
                m_semantics->SqlGetDataPreHook(*m_dsiStatement, column,
                                               *m_columnTypes[column - 1].m_metadata, view);
            if (cType == view.GetMetadata()->GetSqlCType())
            {
                // A conversion that fails leaves nothing to repeat.
                cache.m_repeatTarget = nullptr;
                if (cache.m_fixedConverter.IsNull())
                {
                    // A value of a later row starts at its first byte; one that is lent and
                    // fits is its only part, in one step.
                    OutputDataMultipartConverter& converter = *cache.m_multipartConverter;
                    if (converter.GetStrategy()->RestartWithWholeLentCell(strLenOrInd, strLenOrInd))
                    {
                        converter.SetRow(1);
                    }
                    else
                    {
                        converter.Restart();
                        ConvertPiece(converter, column, strLenOrInd);
                    }
                }
                else
                {
                    cache.m_fixedConverter->ConvertCell(strLenOrInd);
                }
                cache.m_repeatTarget = target;
                m_lastGetDataColumn = column;
                m_getDataReturnedData = true;
                m_getDataInProgress = true;
                return;
            }
        }
    }
    GetDataResolving(column, cType, target, bufferLength, strLenOrInd, in_ard);
}

[[gnu::noinline]] void Cursor::GetDataResolving(std::uint16_t in_column, std::int16_t in_cType,
                                                void* out_target, std::int64_t in_bufferLength,
                                                std::int64_t* out_strLenOrInd,
                                                AppDescriptor& in_ard)
{
    // Refused before anything is written.
    if (in_bufferLength < 0)
        QUARN_THROW(
            ColumnError(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH, "InvalidStrOrBuffLen", -1, -1));
    if (nullptr == out_target)
        QUARN_THROW(ColumnError(Support::DIAG_INVALID_NULL_PTR, "InvalidArgumentValue", -1, -1));

    CheckForGetDataErrors(in_column);
    GetDataCache& cache = m_getDataCaches[in_column - 1];
    const ColumnTypeInfo& column = m_columnTypes[in_column - 1];
    cache.m_repeatTarget = nullptr;

    std::int16_t cType = in_cType;
    const bool changed =
        PrepareGetDataTarget(cache, in_column, cType, out_target, in_bufferLength, in_ard);
    Support::SqlCData* view = cache.m_cData.Get();

    if (m_runsGetDataPreHook)
    {
        m_semantics->SqlGetDataPreHook(*m_dsiStatement, in_column, *column.m_metadata, *view);
        cType = view->GetMetadata()->GetSqlCType();
    }
    const std::int16_t resolved = ResolveCType(in_column, cType);
    const bool multipart = column.m_isCharOrBinary && IsMultipartCType(cType);

    // A zero-length read of a variable-length buffer measures the value and consumes nothing.
    const bool isProbe =
        (0 == in_bufferLength) && cache.m_multipartConverter.IsNull() && IsMultipartCType(resolved);
    if (isProbe)
    {
        CheckForIllegalConversion(column.m_sqlType, cType, in_column);
        StoreSlot(out_strLenOrInd, NO_TOTAL_LENGTH);
    }

    const bool continued = m_getDataInProgress && (m_lastGetDataColumn == in_column);
    if (continued)
    {
        OutputDataMultipartConverter* converter = cache.m_multipartConverter.Get();
        if ((nullptr == converter) || !converter->GetStrategy()->HasMoreData())
        {
            if (m_getDataReturnedData)
                QUARN_THROW(NoDataException(Support::quarn_wstring("NoMoreDataToFetch")));
            QUARN_THROW(ColumnError(Support::DIAG_INVALID_DSCPTR_INDEX,
                                    "NotAllowedToGetSpecifiedColumn", 0, in_column));
        }
        if (resolved != converter->GetStrategy()->GetCType())
            QUARN_THROW(ColumnError(Support::DIAG_GENERAL_ERROR,
                                    "ChangeTypesInMultipartSQLGetDataNotSupported", 0, in_column));
        converter->GetStrategy()->SetTarget(view);
    }
    else if (multipart)
    {
        if (cache.m_multipartConverter.IsNull())
        {
            cache.m_fixedConverter = nullptr;
            CheckForIllegalConversion(column.m_sqlType, cType, in_column);
            cache.m_multipartConverter =
                OutputDataMultipartConverter::MakeNewResultSetMultipartConverter(
                    *m_connection, m_diagMgr, in_column, m_result, false);
        }
        else
        {
            cache.m_multipartConverter->Restart();
        }
        AimMultipartConverter(*cache.m_multipartConverter, view, resolved);
    }
    else
    {
        if (cache.m_fixedConverter.IsNull())
        {
            cache.m_multipartConverter = nullptr;
            CheckForIllegalConversion(column.m_sqlType, cType, in_column);
            cache.m_fixedConverter.Attach(
                new FixedWidthCellConverter(*m_connection, m_result, m_diagMgr, in_column));
            cache.m_fixedConverter->UpdateTargetData(view, true);
        }
        else
        {
            // Also re-made when only the buffer length changed.
            cache.m_fixedConverter->UpdateTargetData(view, changed);
        }
        cache.m_fixedConverter->ConvertFixedWidthType(out_strLenOrInd, out_strLenOrInd, 1);
        // A type given as such, which the hook left as it was, and not a probe: the next
        // call that names the same target may repeat this one.
        if (!isProbe && (SQL_ARD_TYPE != in_cType) && (SQL_C_DEFAULT != in_cType) &&
            (in_cType == cType))
        {
            cache.m_repeatTarget = out_target;
            cache.m_repeatLength = in_bufferLength;
            cache.m_repeatCType = in_cType;
        }
    }

    if (!cache.m_multipartConverter.IsNull() && cache.m_fixedConverter.IsNull())
        ConvertPiece(*cache.m_multipartConverter, in_column, out_strLenOrInd);

    if (isProbe)
    {
        cache.m_multipartConverter = nullptr;
        return;
    }
    // A first piece named by a type given as such, which the hook left as it was: the next
    // row's first call that names the same target may repeat this one.
    if (multipart && !continued && (0 != in_bufferLength) && (SQL_C_DEFAULT != in_cType) &&
        (SQL_ARD_TYPE != in_cType) && (in_cType == cType))
    {
        cache.m_repeatTarget = out_target;
        cache.m_repeatLength = in_bufferLength;
        cache.m_repeatCType = in_cType;
    }
    m_lastGetDataColumn = in_column;
    m_getDataReturnedData = true;
    m_getDataInProgress = true;
}

}
}
