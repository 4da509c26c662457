// The policy hooks the ODBC layer consults, so that a driver can adjust behaviour the common
// layers would otherwise fix. The ODBC driver object asks the DSI driver for one at start-up.
#ifndef QUARN_DSI_ODBCSEMANTICS_H
#define QUARN_DSI_ODBCSEMANTICS_H

#include "Support/ConnectionSetting.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {
class SqlCData;
class SqlCTypeMetadata;
class SqlTypeMetadata;
}

namespace DSI {

class IConnection;
class IQueryExecutor;
class IStatement;
enum DSIMetadataTableID : std::int32_t;

// The direction of a parameter, numbered as ODBC's SQL_PARAM_* constants.
enum DSIParameterType : std::int32_t
{
    DSI_PARAM_INPUT = 1,
    DSI_PARAM_INPUT_OUTPUT = 2,
    DSI_PARAM_OUTPUT = 4,
    DSI_PARAM_RETURN_VALUE = 5
};

class ODBCSemantics {
public:
    // How the application connects.
    enum ConnectionMethod : std::int32_t
    {
        CONNECTION_METHOD_BROWSE_CONNECT = 0,
        CONNECTION_METHOD_CONNECT = 1,
        CONNECTION_METHOD_DRIVER_CONNECT = 2
    };

    virtual ~ODBCSemantics() {}

    virtual void NotifyConnectionMethod(IConnection&, ConnectionMethod) const {}

    virtual void OnSqlDescribeParamReturnsZeroSize(IStatement&) const {}

    // The most rows a statement may return; 0: no limit.
    virtual std::uint64_t GetRowLimit(IStatement&) const { return 0; }

    // Replaces io_value, the stored value of a sensitive key, by the value to use.
    virtual void GetSensitiveKeyValue(IConnection&, const Support::quarn_wstring&,
                                      Support::quarn_wstring&,
                                      const Support::DSIConnSettingRequestMap&)
    {
    }

    // Only a class that sets a row limit may be asked; the base stops the process.
    virtual void OnRowLimitReached(IStatement& in_statement) const;

    // True when the hook set the statuses itself.
    virtual bool HandleParameterSetStatuses(IQueryExecutor&, std::uint16_t*, std::uint16_t*,
                                            std::uint64_t)
    {
        return false;
    }

    virtual void SqlBindParameterPostHook(IStatement&, std::uint16_t in_paramNumber,
                                          DSIParameterType in_paramType, std::int16_t in_cType,
                                          std::int16_t in_sqlType, std::uint64_t in_columnSize,
                                          std::int16_t in_decimalDigits, bool in_isNullValue,
                                          std::int64_t in_bufferLength,
                                          Support::SqlTypeMetadata& io_sqlMetadata,
                                          Support::SqlCTypeMetadata& io_cMetadata)
    {
        (void)in_paramNumber, (void)in_paramType, (void)in_cType, (void)in_sqlType;
        (void)in_columnSize, (void)in_decimalDigits, (void)in_isNullValue, (void)in_bufferLength;
        (void)io_sqlMetadata, (void)io_cMetadata;
    }

    // The comparison of keys in connection-settings maps: locale-independent folding.
    virtual Support::quarn_wstring::CaseInsensitiveBehaviour
    GetCaseInsensitiveBehaviourForConnSettings(IConnection&);

    // May adjust any argument of a parameter binding before the ODBC layer checks it.
    virtual void SqlBindParameterPreHook(IStatement&, std::uint16_t& io_paramNumber,
                                         std::int16_t& io_inputOutputType, std::int16_t& io_cType,
                                         std::int16_t& io_sqlType, std::uint64_t& io_columnSize,
                                         std::int16_t& io_decimalDigits, void*& io_value,
                                         std::int64_t& io_bufferLength,
                                         std::int64_t*& io_lengthOrIndicator)
    {
        (void)io_paramNumber, (void)io_inputOutputType, (void)io_cType, (void)io_sqlType;
        (void)io_columnSize, (void)io_decimalDigits, (void)io_value, (void)io_bufferLength;
        (void)io_lengthOrIndicator;
    }

    virtual void SqlGetDataPreHook(IStatement&, std::uint16_t, const Support::SqlTypeMetadata&,
                                   Support::SqlCData&)
    {
    }
    // Whether SqlGetDataPreHook acts: semantics that override it answer true, so that a caller
    // that asks once need not call the one above, which does nothing, for every value.
    virtual bool HasSqlGetDataPreHook() const { return false; }

    // False: without transactions, transaction requests fail.
    virtual bool AllowFakeTransactions(IConnection&);

    // The catalog used when a catalog function gets a null catalog name: the statement's
    // connection's current catalog, whatever the table.
    virtual Support::quarn_wstring GetFilterForNullCatalog(DSIMetadataTableID in_tableId,
                                                           IStatement& in_statement);

    virtual bool EnableAutoIPDByDefault(IConnection&) { return true; }

    // May adjust what SQLDescribeParam reports.
    virtual void SQLDescribeParamPostHook(IStatement&, std::uint16_t in_paramNumber,
                                          std::int16_t* io_dataType, std::uint64_t* io_paramSize,
                                          std::int16_t* io_decimalDigits, std::int16_t* io_nullable,
                                          const Support::SqlTypeMetadata& in_metadata)
    {
        (void)in_paramNumber, (void)io_dataType, (void)io_paramSize, (void)io_decimalDigits;
        (void)io_nullable, (void)in_metadata;
    }

    // True: fetch orientations other than next are refused on forward-only cursors.
    virtual bool StrictFowardOnlyCursorOrientation(IConnection&) { return true; }
};

}
}

#endif
