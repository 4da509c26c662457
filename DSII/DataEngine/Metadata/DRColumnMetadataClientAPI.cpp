/*
 * Answers the cells of SQLColumns from records that the server's column metadata call delivers.
 * The constructor hands the base class one request whose four name arguments come from the
 * restrictions. The base's Move then waits for the answer and steps over the records, and
 * GetMetadata computes one cell at a time from the current record. Nothing about a row is kept
 * between calls, so its cells may be read in any order and repeatedly, once Move has returned
 * true. Type-dependent cells start from the SQL type code that SqlType derives, then mix fixed
 * tables, the settings and the record's optional fields.
 */
#include "DataEngine/Metadata/DRColumnMetadataClientAPI.h"
#include "DRShared.h"

#include "DataEngine/DRResultSet.h"
#include "DataEngine/Metadata/DRMetadataCells.h"
#include "DSII/DRConstants.h"
#include "DSII/Settings.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "raziv/Metadata.h"

#include <algorithm>
#include <limits>
#include <map>

namespace Quarn {
namespace Orvan {

using namespace DRMetadataCells;
using Raziv::meta::ColumnMetadata;
using Support::quarn_wstring;

namespace {

const char API_CLASS[] = "DRColumnMetadataClientAPI";

// Made on first use, like every table here: loading the library allocates nothing that could
// fail it.
// Fixed BUFFER_LENGTH by SQL type; the ODBC 2 date and time codes hold the structures' sizes.
const std::map<std::int16_t, std::int32_t>& API_BUFFER_LENGTHS()
{
    static const Support::NeverDestroyed<std::map<std::int16_t, std::int32_t>> s_value(
        Support::MADE_BY, [] {
            // GetMetadata searches this table before it tests the kind of type, so an entry here
            // overrides the branches after the lookup. Character, binary and decimal codes are
            // left out because their length depends on the column.
            return std::map<std::int16_t, std::int32_t>{
                {-5, 20}, {-7, 1}, {8, 8},  {4, 4},  {110, 34}, {107, 34}, {6, 4},  {7, 4},
                {5, 2},   {-6, 1}, {92, 6}, {91, 6}, {93, 16},  {9, 6},    {10, 6}, {11, 16},
            };
        });
    return s_value.Get();
}

// The StringColumnLength value that leaves lengths to the server. Every other value, 0 included,
// replaces the server's length for character and binary columns.
const std::int32_t API_NO_STRING_LENGTH = -1;

Support::SqlDataTypeUtilities& ApiTypes()
{
    static Support::NeverDestroyed<Support::SqlDataTypeUtilities> s_types;
    return s_types.Get();
}

// Holds a 64-bit value to the 32-bit range of the cell: 3000000000 becomes 2147483647, where a
// plain cast would wrap to a negative length.
std::int32_t Int32(std::int64_t in_value)
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(in_value, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

// Being noreturn lets a case of GetMetadata end in this call without a return and without running
// into the next case.
[[noreturn]] void ThrowMissing(const char* in_text)
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_GENERAL_ERROR, DR_ERROR,
                                        quarn_wstring(L"DRMetadataAPIFailure"),
                                        {quarn_wstring(in_text)}));
}

// Both code sets are listed because SqlType gives 10 and 11 to an ODBC 2 application and 92 and 93
// to an ODBC 3 one. Dates, 9 and 91, are left out: their size comes from the record.
bool IsTimeOrTimestamp(std::int16_t in_type)
{
    return (10 == in_type) || (11 == in_type) || (92 == in_type) || (93 == in_type);
}

// The length of a character or binary column: the server's precision, else its maximum length,
// as a result column describes it.
std::int64_t ServerLength(const ColumnMetadata& in_record)
{
    // The precision wins when the record has both: precision 50 with maximum length 200 passes 50
    // to DescribedLength. The order decides COLUMN_SIZE and the lengths derived from it.
    if (in_record.hasNumericPrecision())
        return DescribedLength(in_record.getNumericPrecision());
    if (in_record.hasCharMaxLength())
        return DescribedLength(in_record.getCharMaxLength());
    return UNDECLARED_LENGTH;
}

}

DRColumnMetadataClientAPI::DRColumnMetadataClientAPI(
    const DRMetadataContext& in_context, const DSI::DSIMetadataRestrictions& in_restrictions,
    bool in_isMetadataId, bool in_isODBC3)
    : DRClientMetadataSource(in_context, in_restrictions),
      m_isODBC3(in_isODBC3)
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, "DRColumnMetadataClientAPI",
                                   "DRColumnMetadataClientAPI");
    // The source itself is the listener's context, so it must stay at the same address while the
    // request is open. The base is fully built by now, so an answer that arrives before this
    // constructor ends finds its lock and outcome fields ready.
    SendRequest([this, in_isMetadataId](Raziv::Metadata& io_metadata, void** out_handle) {
        const DSI::DSIMetadataRestrictions& restrictions = GetRestrictions();
        const std::string& escape = io_metadata.getSearchEscapeString();
        // SQLColumns' catalog is never a pattern.
        return io_metadata.getColumns(
            Pattern(restrictions, DSI::DSI_TABLE_CAT_TAG, true, escape),
            Pattern(restrictions, DSI::DSI_TABLE_SCHEM_TAG, in_isMetadataId, escape),
            Pattern(restrictions, DSI::DSI_TABLE_NAME_TAG, in_isMetadataId, escape),
            Pattern(restrictions, DSI::DSI_COLUMN_NAME_TAG, in_isMetadataId, escape),
            &MetadataCallbackListener, this, out_handle);
    });
}

DRColumnMetadataClientAPI::~DRColumnMetadataClientAPI()
{
    // The request is still open at this point unless CloseCursor ran; the base destructor, which
    // runs next, releases it.
    LogEntrance(m_log, "DRColumnMetadataClientAPI", "~DRColumnMetadataClientAPI");
}

std::int16_t DRColumnMetadataClientAPI::SqlType(const ColumnMetadata& in_record) const
{
    // The result set's map, which lives for the whole process.
    std::int16_t type = DRResultSet::MapStringToSQLType(in_record.getDataType());
    // Moves the ODBC 3 codes down to the ODBC 2 ones: 91 becomes 9, 92 becomes 10 and 93 becomes
    // 11. Code that tests the result must therefore know both sets.
    if (!m_isODBC3 && (type >= 91) && (type <= 93))
        type = static_cast<std::int16_t>(type - 82);
    return type;
}

bool DRColumnMetadataClientAPI::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag,
                                            Support::SqlData* io_data, std::int64_t in_offset,
                                            std::int64_t in_maxSize)
{
    // Refers into the records the request owns, so it must not outlive this call: a later
    // CloseCursor releases them.
    const ColumnMetadata& record = Current();
    const std::int16_t type = SqlType(record);
    const std::int32_t length = m_settings->m_stringColumnLength;
    const std::int32_t scale = m_settings->m_defaultDecimalScale;
    Support::SqlDataTypeUtilities& types = ApiTypes();
    // The offset and maximum size matter to text cells alone; numbers are written whole.
    const auto text = [&](const std::string& in_text) {
        return WriteText(in_text, io_data, in_offset, in_maxSize);
    };
    // COLUMN_SIZE of a character or binary column.
    const auto columnLength = [&]() -> std::int64_t {
        // The setting beats the server: with StringColumnLength 255 a column declared with 40
        // characters reports 255, and with -1 it reports what ServerLength finds.
        return (API_NO_STRING_LENGTH != length) ? length : ServerLength(record);
    };
    switch (in_columnTag)
    {
    case DSI::DSI_TABLE_CAT_TAG:
        return text(record.getCatalogName());
    case DSI::DSI_TABLE_SCHEM_TAG:
        return text(record.getSchemaName());
    case DSI::DSI_TABLE_NAME_TAG:
        return text(record.getTableName());
    case DSI::DSI_COLUMN_NAME_TAG:
        return text(record.getColumnName());
    case DSI::DSI_DATA_TYPE_TAG:
        // This cell alone insists that the server sent a type; the others go on with the code the
        // map gave.
        if (!record.hasDataType())
            ThrowMissing("ERROR Column Metadata Client API: Data type not provided by server.");
        return WriteNumber<std::int16_t>(type, io_data);
    case DSI::DSI_TYPE_NAME_TAG:
        return text(record.getDataType());
    case DSI::DSI_COLUMN_SIZE_TAG:
        if (types.IsCharacterOrBinaryType(type))
            return WriteNumber(Int32(columnLength()), io_data);
        // The sizes are display lengths with three fraction digits, matching the 3 of
        // DECIMAL_DIGITS: hh:mm:ss.fff takes 12 characters and yyyy-mm-dd hh:mm:ss.fff takes 23.
        if (IsTimeOrTimestamp(type))
            return WriteNumber<std::int32_t>(((10 == type) || (92 == type)) ? 12 : 23, io_data);
        if (0 != ApproximateBits(type))
            return WriteNumber(ApproximateBits(type), io_data);
        return WriteNumber(Int32(record.getColumnSize()), io_data);
    case DSI::DSI_BUFFER_LENGTH_TAG:
    {
        const auto fixed = API_BUFFER_LENGTHS().find(type);
        if (API_BUFFER_LENGTHS().end() != fixed)
            return WriteNumber(fixed->second, io_data);
        // Must come before the wider test below, which accepts binary types too. A binary length
        // already counts bytes, while a character length has to go through CappedOctets to become
        // bytes.
        if (types.IsBinaryType(type))
            return WriteNumber(Int32(columnLength()), io_data);
        if (types.IsCharacterOrBinaryType(type))
            return WriteNumber(
                CappedOctets(*m_statement, type, columnLength(), m_log, API_CLASS, "Buffer"),
                io_data);
        if (3 == type)
        {
            if (!record.hasColumnSize())
                ThrowMissing("ERROR Column Metadata Client API: Buffer length not provided by "
                             "server for decimal type.");
            // ODBC adds room for a sign and a decimal point: a decimal of 10 digits needs 12
            // bytes.
            return WriteNumber(Int32(record.getColumnSize() + 2), io_data);
        }
        // A type that no branch above covers raises an error rather than reporting an invented
        // length.
        ThrowMissing("ERROR Column Metadata Client API: Buffer length not provided by server.");
    }
    case DSI::DSI_DECIMAL_DIGITS_TAG:
        if (types.IsIntegerType(type))
            return WriteNumber<std::int16_t>(0, io_data);
        if (3 == type)
        {
            // Without a scale from the server, DefaultDecimalScale applies but is held to the
            // precision, as a scale above it would make no sense. With a default of 10, precision
            // 4 gives 4 and precision 38 gives 10; with no precision either, the default stands
            // alone.
            std::int32_t digits = scale;
            if (record.hasNumericScale())
                digits = record.getNumericScale();
            else if (record.hasNumericPrecision())
                digits = std::min(scale, record.getNumericPrecision());
            return WriteNumber(static_cast<std::int16_t>(digits), io_data);
        }
        if (types.IsIntervalType(type))
            return WriteNumber(static_cast<std::int16_t>(record.hasIntervalPrecision()
                                                             ? record.getIntervalPrecision()
                                                             : 0),
                               io_data);
        if (IsTimeOrTimestamp(type))
            return WriteNumber<std::int16_t>(3, io_data);
        // A date has decimal digits only when the record carries a numeric precision; otherwise it
        // gets null like the remaining types.
        if (((9 == type) || (91 == type)) && record.hasNumericPrecision())
            return WriteNumber(static_cast<std::int16_t>(record.getNumericPrecision()), io_data);
        return WriteNull(io_data);
    case DSI::DSI_NUM_PREC_RADIX_TAG:
        // The server counts integer precisions in bits; COLUMN_SIZE gives their digits.
        if (0 != NumPrecRadix(type))
            return WriteNumber(NumPrecRadix(type), io_data);
        // Reached for types without a fixed radix: the server's own value is passed on, or null
        // when it sent none.
        return record.hasNumericRadix() ? WriteNumber(record.getNumericRadix(), io_data)
                                        : WriteNull(io_data);
    case DSI::DSI_NULLABLE_TAG:
        // ODBC's three answers: 1 for nullable, 0 for not nullable, 2 when the server did not say.
        return WriteNumber<std::int16_t>(record.hasNullable() ? (record.isNullable() ? 1 : 0) : 2,
                                         io_data);
    case DSI::DSI_REMARKS_TAG:
        return WriteNull(io_data);
    case DSI::DSI_COLUMN_DEF_TAG:
        return record.hasDefaultValue() ? text(record.getDefaultValue()) : WriteNull(io_data);
    case DSI::DSI_SQL_DATA_TYPE_TAG:
        // ODBC splits a date, time or interval type into a verbose type here and a subcode in
        // SQL_DATETIME_SUB; a timestamp, 93, is the pair 9 and 3. Both cells must start from the
        // same concise type.
        return WriteNumber(types.GetVerboseTypeFromConciseType(type), io_data);
    case DSI::DSI_SQL_DATETIME_SUB_TAG:
        if (types.IsDatetimeType(type) || types.IsIntervalType(type))
            return WriteNumber(types.GetIntervalCodeFromConciseType(type), io_data);
        return WriteNull(io_data);
    case DSI::DSI_CHAR_OCTET_LENGTH_TAG:
        if (!types.IsCharacterOrBinaryType(type))
            return WriteNull(io_data);
        if (types.IsBinaryType(type))
        {
            // Binary lengths are tried in order: the setting, the server's octet length, then the
            // precision or maximum length.
            if (API_NO_STRING_LENGTH != length)
                return WriteNumber(length, io_data);
            if (record.hasCharOctetLength())
                return WriteNumber(Int32(DescribedLength(record.getCharOctetLength())), io_data);
            return WriteNumber(Int32(ServerLength(record)), io_data);
        }
        // From COLUMN_SIZE rather than the server's octet length, which counts the server's
        // own storage, not the bytes a value takes in the application's buffer.
        return WriteNumber(
            CappedOctets(*m_statement, type, columnLength(), m_log, API_CLASS, "Octet"), io_data);
    case DSI::DSI_ORDINAL_POSITION_TAG:
        if (!record.hasOrdinalPosition())
            ThrowMissing(
                "ERROR Column Metadata Client API: Oridinal position not provided by server.");
        return WriteNumber(Int32(record.getOrdinalPosition()), io_data);
    case DSI::DSI_IS_NULLABLE_TAG:
        return text(record.isNullable() ? "YES" : "NO");
    case DSI::DSI_USER_DATA_TYPE_TAG:
        return WriteNumber<std::int16_t>(0, io_data);
    case DSI::DSI_INTERVAL_PRECISION_TAG:
        return record.hasIntervalPrecision()
                   ? WriteNumber(static_cast<std::int16_t>(record.getIntervalPrecision()), io_data)
                   : WriteNull(io_data);
    case DSI::DSI_NUMERIC_PRECISION_TAG:
        return record.hasNumericPrecision() ? WriteNumber(record.getNumericPrecision(), io_data)
                                            : WriteNull(io_data);
    case DSI::DSI_NUMERIC_SCALE_TAG:
        return record.hasNumericScale()
                   ? WriteNumber(static_cast<std::int16_t>(record.getNumericScale()), io_data)
                   : WriteNull(io_data);
    case DSI::DSI_CHARACTER_MAXIMUM_LENGTH_TAG:
        // Unlike the precision and scale cells above, a missing value raises an error instead of
        // giving null, so this cell suits only columns that have a maximum length.
        if (!record.hasCharMaxLength())
            ThrowMissing(
                "ERROR Column Metadata Client API: char max length not provided by server.");
        return WriteNumber(Int32(record.getCharMaxLength()), io_data);
    default:
        // A tag without a case is an error, not a null cell, so a newly supported column needs its
        // own case.
        ThrowBadColumn(in_columnTag);
    }
}

}
}
