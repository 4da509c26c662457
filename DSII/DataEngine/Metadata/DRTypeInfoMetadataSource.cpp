/*
 * Builds the result rows of ODBC's type listing in memory and hands them out cell by cell. The
 * constructor checks the requested type and copies the matching entries of a static table into
 * m_typeInfos; after that the rows stay as they are. Move steps m_current through them, and
 * GetMetadata turns the fields of the current row into cells, working out some columns from the
 * type code alone. m_hasStarted and m_current together tell whether there is a current row, so
 * Move has to return true before GetMetadata has anything to give.
 */
#include "DataEngine/Metadata/DRTypeInfoMetadataSource.h"

#include "DataEngine/Metadata/DRMetadataCells.h"
#include "DSII/DRConstants.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/ILogger.h"
#include "Support/NeverDestroyed.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "DSI/DSITypeUtilities.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"

#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace Quarn {
namespace Orvan {

using DSI::DSIOutputMetadataColumnTag;
using Support::quarn_wstring;

namespace {

const char TYPE_INFO_CLASS[] = "DRTypeInfoMetadataSource";

// The listed types in the order SQLGetTypeInfo returns them. Date and time rows carry their
// ODBC 3 codes; a null pointer is a NULL cell; the literal prefix is also the suffix.
struct TypeRow {
    const char* m_name;
    std::int16_t m_dataType;
    std::int32_t m_columnSize;
    const char* m_literal;
    const char* m_createParams;
    // 3 on the rows with a quote as literal, 2 on the others; it goes to the SEARCHABLE cell
    // unchanged.
    std::int16_t m_searchable;
    std::int16_t m_maximumScale;
};

// The largest value a signed 32-bit column size can hold, so the field cannot take a greater one.
const std::int32_t LONGEST = 2147483647;
const char QUOTE[] = "'";
const char MAX_LENGTH[] = "max length";
const char LENGTH[] = "length";

// Several rows may share one code, and a request picks rows by code, not by name: 12 gives the
// seven rows from CHARACTER VARYING to ARRAY, and 93 gives TIMESTAMP and both WITH TIME ZONE rows.
const TypeRow TYPE_ROWS[] = {
    {"CHARACTER VARYING", 12, LONGEST, QUOTE, MAX_LENGTH, 3, 0},
    {"VARCHAR", 12, LONGEST, QUOTE, MAX_LENGTH, 3, 0},
    {"MAP", 12, LONGEST, QUOTE, MAX_LENGTH, 3, 0},
    {"ANY", 12, LONGEST, QUOTE, MAX_LENGTH, 3, 0},
    {"NULL", 12, LONGEST, QUOTE, MAX_LENGTH, 3, 0},
    {"UNION", 12, LONGEST, QUOTE, MAX_LENGTH, 3, 0},
    {"ARRAY", 12, LONGEST, QUOTE, MAX_LENGTH, 3, 0},
    {"BIT", -7, 1, nullptr, nullptr, 2, 0},
    {"BOOLEAN", -7, 1, nullptr, nullptr, 2, 0},
    {"SMALLINT", 5, 5, nullptr, nullptr, 2, 0},
    {"INTEGER", 4, 10, nullptr, nullptr, 2, 0},
    {"BIGINT", -5, 19, nullptr, nullptr, 2, 0},
    {"REAL", 7, 24, nullptr, nullptr, 2, 0},
    {"FLOAT", 7, 24, nullptr, nullptr, 2, 0},
    {"DOUBLE", 8, 53, nullptr, nullptr, 2, 0},
    {"DECIMAL", 3, 38, nullptr, nullptr, 2, 0},
    {"CHAR", 1, LONGEST, QUOTE, LENGTH, 3, 0},
    {"CHARACTER", 1, LONGEST, QUOTE, LENGTH, 3, 0},
    {"WVARCHAR", -9, LONGEST, QUOTE, MAX_LENGTH, 3, 0},
    {"NATIONAL CHARACTER VARYING", -9, LONGEST, QUOTE, MAX_LENGTH, 3, 0},
    {"WCHAR", -8, LONGEST, QUOTE, MAX_LENGTH, 3, 0},
    {"NATIONAL CHARACTER", -8, LONGEST, QUOTE, MAX_LENGTH, 3, 0},
    {"BINARY VARYING", -3, LONGEST, nullptr, MAX_LENGTH, 2, 0},
    {"VARBINARY", -3, LONGEST, nullptr, MAX_LENGTH, 2, 0},
    {"BINARY", -2, LONGEST, nullptr, LENGTH, 2, 0},
    {"DATE", 91, 10, nullptr, nullptr, 2, 0},
    {"TIME", 92, 12, nullptr, nullptr, 2, 3},
    {"TIMESTAMP", 93, 23, nullptr, nullptr, 2, 3},
    {"TIME WITH TIME ZONE", 93, 23, nullptr, nullptr, 2, 3},
    {"TIMESTAMP WITH TIME ZONE", 93, 23, nullptr, nullptr, 2, 3},
    {"TINYINT", -6, 3, nullptr, nullptr, 2, 0},
    {"INTERVAL DAY TO SECOND", 110, 18, nullptr, nullptr, 2, 0},
    {"INTERVAL", 110, 18, nullptr, nullptr, 2, 0},
    {"INTERVAL YEAR TO MONTH", 107, 5, nullptr, nullptr, 2, 0},
};

// ODBC 2 numbers its date, time and timestamp types 9 to 11 instead of 91 to 93.
const std::int16_t ODBC2_DATETIME_SHIFT = 82;

// Keeps "no text" apart from an empty text: a null pointer must not reach the constructor that
// takes characters, and the default string is what later becomes a NULL cell.
quarn_wstring TextOrNull(const char* in_text)
{
    return (nullptr == in_text) ? quarn_wstring() : quarn_wstring(in_text);
}

// Takes both numberings, because a row's code may already have been shifted to ODBC 2 when
// GetMetadata asks.
bool IsDatetimeCode(std::int16_t in_type)
{
    return ((9 <= in_type) && (in_type <= 11)) || ((91 <= in_type) && (in_type <= 93));
}

// The ODBC interval codes run from 101 to 113 without a gap; the table uses 107 and 110 of them.
// They are the same for both ODBC versions here, so no shift applies.
bool IsIntervalCode(std::int16_t in_type)
{
    return (101 <= in_type) && (in_type <= 113);
}

// Copies exactly sizeof(T) bytes, so the argument's type decides the width of the cell. Callers
// must pass the width the column has, which is why computed values are cast to 16 bits first. The
// NULL mark is cleared explicitly, as the same cell object may have held NULL for an earlier row.
template <typename T>
void WriteValue(Support::SqlData* io_data, T in_value)
{
    io_data->SetNull(false);
    std::memcpy(io_data->GetBuffer(), &in_value, sizeof(in_value));
}

// A 16-bit cell that is NULL unless in_isPresent.
void WriteSmallInt(Support::SqlData* io_data, bool in_isPresent, std::int16_t in_value)
{
    if (in_isPresent)
        WriteValue(io_data, in_value);
    else
        io_data->SetNull(true);
}

// One instance, made on first use and shared by the type check and by the cell output.
Support::SqlDataTypeUtilities& TypeUtilities()
{
    static Support::NeverDestroyed<Support::SqlDataTypeUtilities> s_utilities;
    return s_utilities.Get();
}

// The row's DATA_TYPE as the application's ODBC version numbers it.
std::int16_t ListedCode(const TypeRow& in_row, bool in_isODBC3)
{
    // 91, 92 and 93 become 9, 10 and 11 for an ODBC 2 application; codes outside the date and time
    // range stay as the table has them.
    if (!in_isODBC3 && IsDatetimeCode(in_row.m_dataType))
        return static_cast<std::int16_t>(in_row.m_dataType - ODBC2_DATETIME_SHIFT);
    return in_row.m_dataType;
}

// All types (0), an ODBC SQL type or a type the list holds; any other number is no data type
// the application can ask about.
bool IsKnownType(std::int32_t in_type, bool in_isODBC3)
{
    // 0 is no row's code, so the search below could not accept it.
    if ((SQL_ALL_TYPES == in_type) || (SQL_BIT == in_type))
        return true;
    // Has to come before the narrowing cast: 65548 would otherwise be cut to 12 and pass as a
    // VARCHAR request.
    if ((in_type < std::numeric_limits<std::int16_t>::min()) ||
        (std::numeric_limits<std::int16_t>::max() < in_type))
        return false;
    const std::int16_t type = static_cast<std::int16_t>(in_type);
    // A type accepted here need not have a row; the request then succeeds with an empty result
    // instead of an error.
    if (TypeUtilities().IsSupportedType(type))
        return true;
    // Compares the codes as this application sees them, so 9 finds DATE under ODBC 2.
    for (const TypeRow& row : TYPE_ROWS)
        if (ListedCode(row, in_isODBC3) == type)
            return true;
    return false;
}

}

DRTypeInfoMetadataSource::DRTypeInfoMetadataSource(
    const DSI::DSIMetadataRestrictions& in_restrictions, Support::ILogger* in_log, bool in_isODBC3,
    const Settings&)
    : DSIMetadataSource(in_restrictions),
      m_log(in_log),
      m_hasStarted(false)
{
    QUARN_TRACE(4, "Entering function");
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, TYPE_INFO_CLASS, "DRTypeInfoMetadataSource");
    InitializeData(in_isODBC3);
    // Taken only once the list is complete, since push_back may move the elements and leave an
    // earlier iterator invalid.
    m_current = m_typeInfos.begin();
}

DRTypeInfoMetadataSource::~DRTypeInfoMetadataSource() = default;

// Fills m_typeInfos once, from the constructor. An unknown type throws before the first row is
// added, so no object with a partial list comes into being.
void DRTypeInfoMetadataSource::InitializeData(bool in_isODBC3)
{
    // Stays 0, meaning all types, when there is no restriction on the data type.
    std::int32_t requested = 0;
    const DSI::DSIMetadataRestrictions& restrictions = GetRestrictions();
    const auto dataType = restrictions.find(DSI::DSI_DATA_TYPE_TAG);
    if (restrictions.end() != dataType)
        requested =
            Support::NumberConverter::ConvertStringToInt32(dataType->second.GetAsUTF8(), true);
    if (!IsKnownType(requested, in_isODBC3))
        QUARN_THROW(Support::ErrorException(
            Support::DIAG_INVALID_SQL_DATA_TYPE, DR_ERROR, quarn_wstring(L"DRTypeInfoUnknownType"),
            {Support::NumberConverter::ConvertInt32ToWString(requested)}));

    for (const TypeRow& row : TYPE_ROWS)
    {
        const std::int16_t type = ListedCode(row, in_isODBC3);
        // Request and row are compared in the application's own numbering: 11 under ODBC 2 gives
        // the same three rows as 93 under ODBC 3.
        if ((0 != requested) && (requested != type))
            continue;
        SQLTypeInfo info;
        info.m_typeName = quarn_wstring(row.m_name);
        info.m_dataType = type;
        info.m_columnSize = row.m_columnSize;
        info.m_literalPrefix = TextOrNull(row.m_literal);
        info.m_literalSuffix = TextOrNull(row.m_literal);
        info.m_createParams = TextOrNull(row.m_createParams);
        info.m_nullable = 1;
        info.m_caseSensitive = 0;
        info.m_searchable = row.m_searchable;
        // Stored for every row, but GetMetadata shows it for numeric types only.
        info.m_unsignedAttribute = 0;
        info.m_fixedPrecScale = 0;
        // -1 in this field and in the interval precision makes GetMetadata give NULL for both
        // columns on every row.
        info.m_autoUniqueValue = -1;
        info.m_minimumScale = 0;
        info.m_maximumScale = row.m_maximumScale;
        info.m_intervalPrecision = -1;
        m_typeInfos.push_back(info);
    }
}

// Clears only the flag. The rows are kept for another pass, and m_current may stay where it is,
// because GetMetadata tests the flag first and the next Move sets the position anew.
void DRTypeInfoMetadataSource::CloseCursor()
{
    QUARN_TRACE(4, "Entering function");
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, TYPE_INFO_CLASS, "CloseCursor");
    m_hasStarted = false;
}

// The first call after construction or CloseCursor lands on the first row without stepping over
// it. With two rows the results are true, true, false, and false from then on; with no rows the
// first call already gives false.
bool DRTypeInfoMetadataSource::Move(DSI::DSIDirection, std::int64_t)
{
    if (!m_hasStarted)
    {
        m_current = m_typeInfos.begin();
        m_hasStarted = true;
    }
    else if (m_typeInfos.end() != m_current)
    {
        // Reached only short of the end, as stepping an iterator beyond end() is undefined.
        ++m_current;
    }
    return m_typeInfos.end() != m_current;
}

// Only the text columns use in_offset and in_maxSize and can report that more remains; fixed-size
// cells are written whole and return false.
bool DRTypeInfoMetadataSource::GetMetadata(DSIOutputMetadataColumnTag in_columnTag,
                                           Support::SqlData* io_data, std::int64_t in_offset,
                                           std::int64_t in_maxSize)
{
    // Covers the time before the first Move, after CloseCursor and past the last row; m_current
    // must not be dereferenced in the last case.
    if (!m_hasStarted || (m_typeInfos.end() == m_current))
    {
        // No current row: nothing to hand out.
        io_data->SetNull(true);
        return false;
    }
    const SQLTypeInfo& row = *m_current;
    const std::int16_t type = row.m_dataType;
    Support::SqlDataTypeUtilities& types = TypeUtilities();
    const bool isNumeric = types.IsNumericType(type);

    switch (in_columnTag)
    {
    case DSI::DSI_TYPE_NAME_TAG:
        return DSI::DSITypeUtilities::OutputWVarCharStringData(row.m_typeName, io_data, in_offset,
                                                               in_maxSize);
    case DSI::DSI_LITERAL_PREFIX_TAG:
        return DSI::DSITypeUtilities::OutputWVarCharStringData(row.m_literalPrefix, io_data,
                                                               in_offset, in_maxSize);
    case DSI::DSI_LITERAL_SUFFIX_TAG:
        return DSI::DSITypeUtilities::OutputWVarCharStringData(row.m_literalSuffix, io_data,
                                                               in_offset, in_maxSize);
    case DSI::DSI_CREATE_PARAMS_TAG:
        return DSI::DSITypeUtilities::OutputWVarCharStringData(row.m_createParams, io_data,
                                                               in_offset, in_maxSize);
    case DSI::DSI_LOCAL_TYPE_NAME_TAG:
    {
        // "SQL_TYPE_DATE" is listed as "TYPE_DATE". Read in parts like the other texts.
        const quarn_wstring name = types.GetStringForSqlType(type);
        // The prefix is dropped before the part is cut, so in_offset counts within the shortened
        // name and successive reads fit together.
        return DSI::DSITypeUtilities::OutputWVarCharStringData(name.Substr(4), io_data, in_offset,
                                                               in_maxSize);
    }
    case DSI::DSI_DATA_TYPE_TAG:
        WriteValue(io_data, type);
        return false;
    case DSI::DSI_COLUMN_SIZE_TAG:
        // A 32-bit cell, unlike the neighbouring 16-bit ones; the width follows from the field's
        // type.
        WriteValue(io_data, row.m_columnSize);
        return false;
    case DSI::DSI_NULLABLE_TAG:
        WriteValue(io_data, row.m_nullable);
        return false;
    case DSI::DSI_CASE_SENSITIVE_TAG:
        WriteValue(io_data, row.m_caseSensitive);
        return false;
    case DSI::DSI_SEARCHABLE_TAG:
        WriteValue(io_data, row.m_searchable);
        return false;
    case DSI::DSI_FIXED_PREC_SCALE_TAG:
        WriteValue(io_data, row.m_fixedPrecScale);
        return false;
    case DSI::DSI_UNSIGNED_ATTRIBUTE_TAG:
        // A character or date row holds 0 here too, yet gives NULL, because signedness says
        // nothing about such types.
        WriteSmallInt(io_data, isNumeric && (-1 != row.m_unsignedAttribute),
                      row.m_unsignedAttribute);
        return false;
    case DSI::DSI_AUTO_UNIQUE_VALUE_TAG:
        WriteSmallInt(io_data, isNumeric && (-1 != row.m_autoUniqueValue), row.m_autoUniqueValue);
        return false;
    case DSI::DSI_MINIMUM_SCALE_TAG:
    case DSI::DSI_MAXIMUM_SCALE_TAG:
    {
        // Types outside these groups give NULL even though their rows hold a scale of 0.
        const bool hasScale = types.IsExactNumericType(type) ||
                              types.IsApproximateNumericType(type) || types.IsTimeType(type);
        WriteSmallInt(io_data, hasScale,
                      (DSI::DSI_MINIMUM_SCALE_TAG == in_columnTag) ? row.m_minimumScale
                                                                   : row.m_maximumScale);
        return false;
    }
    case DSI::DSI_SQL_DATA_TYPE_TAG:
        // Groups the detailed codes under one general code: DATE gives 9 whether it is listed as
        // 91 or 9, INTERVAL DAY TO SECOND (110) gives 10, and VARCHAR stays 12. The cast restores
        // 16 bits after the conditional has widened the value to int.
        WriteValue(io_data, static_cast<std::int16_t>(IsDatetimeCode(type)   ? 9
                                                      : IsIntervalCode(type) ? 10
                                                                             : type));
        return false;
    case DSI::DSI_SQL_DATETIME_SUB_TAG:
    {
        // 0 stands for "no subcode" and ends as NULL; no date, time or interval code yields it.
        std::int16_t subcode = 0;
        // Both numberings meet in the same subcodes: 91 - 90 and 9 - 8 give 1 for DATE, 93 - 90
        // and 11 - 8 give 3 for TIMESTAMP. Intervals drop 100, so 107 gives 7 and 110 gives 10.
        if (IsDatetimeCode(type))
            subcode = static_cast<std::int16_t>(type - ((type < 90) ? 8 : 90));
        else if (IsIntervalCode(type))
            subcode = static_cast<std::int16_t>(type - 100);
        WriteSmallInt(io_data, 0 != subcode, subcode);
        return false;
    }
    case DSI::DSI_NUM_PREC_RADIX_TAG:
    {
        // This cell is 32 bits wide, so WriteSmallInt does not fit; a radix of 0 means the type
        // has none.
        const std::int32_t radix = DRMetadataCells::NumPrecRadix(type);
        if (0 != radix)
            WriteValue(io_data, radix);
        else
            io_data->SetNull(true);
        return false;
    }
    case DSI::DSI_INTERVAL_PRECISION_TAG:
        WriteSmallInt(io_data, -1 != row.m_intervalPrecision, row.m_intervalPrecision);
        return false;
    case DSI::DSI_USER_DATA_TYPE_TAG:
        // Without the cast the literal would be an int and four bytes would be copied.
        WriteValue(io_data, static_cast<std::int16_t>(0));
        return false;
    default:
        QUARN_THROW(DSI::BadColumnException(
            Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "InvalidColumnNum", 1)
                .AddParameter(Support::NumberConverter::ConvertInt32ToWString(in_columnTag))
                .Build()));
    }
}

}
}
