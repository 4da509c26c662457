/*
 * Creates and resets SqlTypeMetadata objects for ODBC type codes. A new object is first asked of a
 * custom hook; when that gives none, SetupStandardMetadata fills one from the matching row of a
 * static table. A reset runs the same setup and then puts back some of the old values, depending
 * on the type. What the sign of an integer type decides is kept in SetStandardTypeSign, which the
 * setup and later sign changes share. The custom hooks in this class decline every request, which
 * leaves the standard path in charge.
 */
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include "Support/AsciiWString.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/TypeNameConstants.h"
#include "Support/quarn_wstring.h"
#include "TypedDataWrapper/TypeFlags.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace Quarn {
namespace Support {

namespace {

using namespace TypeFlags;

// A size the sign of an integer type decides, or an octet length the setup leaves alone.
const std::int64_t BY_SIGN = -1;
// Both markers are -1 but belong to different fields: BY_SIGN to column size, display size and
// precision, NOT_SET to the octet length.
const std::int64_t NOT_SET = -1;

// U_YES and U_NO fix the sign in the row itself, while U_ARGUMENT marks the integer rows, where
// the caller's choice counts. The setup picks the integer path by F_INTEGER and not by this value,
// so a new integer row needs that flag.
enum UnsignedDefault
{
    U_YES,
    U_NO,
    U_ARGUMENT
};

// The standard description of one SQL type. For the integer types the fields marked BY_SIGN
// (and the TDWType and local name) come from SetStandardTypeSign.
// A text of a row, made when the row is first used.
typedef const quarn_wstring& (*RowText)();

// Integer rows have a null m_localTypeName, so it may be called only outside the F_INTEGER branch;
// their m_tdwType and m_unsigned are not read at all. The sizes are signed 64-bit values so that
// they can hold the -1 markers, and are cast only once the marker has been ruled out.
struct StandardRow {
    std::int16_t m_sqlType;
    TDWType m_tdwType;
    RowText m_typeName;
    RowText m_localTypeName;
    RowText m_createParams;
    RowText m_literalPrefix;
    RowText m_literalSuffix;
    UnsignedDefault m_unsigned;
    std::int64_t m_columnSize;
    std::int64_t m_displaySize;
    std::int64_t m_octetLength;
    std::uint64_t m_length;
    std::int64_t m_precision;
    std::int32_t m_radix;
    bool m_isWide;
    bool m_callerOwnsBuffer;
    unsigned m_flags;
};

// NONE is still a function to call and not a null pointer, because the setup calls the name,
// parameter and literal functions of a row without testing them.
const RowText NONE = &EMPTY_WSTR;
const RowText QUOTE = &SINGLE_QUOTE_WSTR;
const RowText HEX = &BINARY_LITERAL_PREFIX_WSTR;

// Interval rows differ only in their code, names and fractional precision.
#define INTERVAL_ROW(code, word, precision)                                                        \
    {                                                                                              \
        code, TDW_SQL_##word, &TN_##word, &LTN_##word, &CP_PRECISION, NONE, NONE, U_YES, 0, 0, 34, \
            2, precision, 0, false, false, F_INTERVAL                                              \
    }

// Each code may appear once, since FindRow takes the first match. SQL_DATE, SQL_TIME and
// SQL_TIMESTAMP have rows beside their SQL_TYPE_ counterparts, with the same TDWType but separate
// name constants. Zero column and display sizes in the text, binary, exact numeric and interval
// rows are not final values: GetColumnSize and GetDisplaySize work those out from length or
// precision. Interval rows start with leading precision 2, and with fractional precision 6 only
// where there are seconds.
const StandardRow STANDARD_ROWS[] = {
    {SQL_GUID, TDW_SQL_GUID, &TN_GUID, &LTN_GUID, NONE, NONE, NONE, U_YES, 36, 36, 16, 36, 16, 0,
     false, false, F_NONE},
    {SQL_WLONGVARCHAR, TDW_SQL_WLONGVARCHAR, &TN_WLONGVARCHAR, &LTN_WLONGVARCHAR, &CP_LENGTH, QUOTE,
     QUOTE, U_YES, 0, 0, NOT_SET, 0, 0, 0, true, true, F_LOB | F_WIDE},
    {SQL_WVARCHAR, TDW_SQL_WVARCHAR, &TN_WVARCHAR, &LTN_WVARCHAR, &CP_LENGTH, QUOTE, QUOTE, U_YES,
     0, 0, NOT_SET, 0, 0, 0, true, true, F_WIDE},
    {SQL_WCHAR, TDW_SQL_WCHAR, &TN_WCHAR, &LTN_WCHAR, &CP_MAX_LENGTH, QUOTE, QUOTE, U_YES, 0, 0,
     NOT_SET, 0, 0, 0, true, true, F_WIDE},
    {SQL_BIT, TDW_SQL_BIT, &TN_BIT, &LTN_BIT, NONE, NONE, NONE, U_YES, 1, 1, 1, 1, 1, 0, false,
     false, F_NONE},
    {SQL_TINYINT, TDW_SQL_STINYINT, &TN_TINYINT, nullptr, NONE, NONE, NONE, U_ARGUMENT, 3, BY_SIGN,
     1, 3, 3, 10, false, false, F_INTEGER},
    {SQL_BIGINT, TDW_SQL_SBIGINT, &TN_BIGINT, nullptr, NONE, NONE, NONE, U_ARGUMENT, BY_SIGN, 20,
     20, 19, BY_SIGN, 10, false, false, F_INTEGER},
    {SQL_LONGVARBINARY, TDW_SQL_LONGVARBINARY, &TN_LONGVARBINARY, &LTN_LONGVARBINARY, &CP_LENGTH,
     HEX, NONE, U_YES, 0, 0, NOT_SET, 1, 1, 0, false, true, F_LOB | F_BINARY},
    {SQL_VARBINARY, TDW_SQL_VARBINARY, &TN_VARBINARY, &LTN_VARBINARY, &CP_LENGTH, HEX, NONE, U_YES,
     0, 0, NOT_SET, 1, 1, 0, false, true, F_BINARY},
    {SQL_BINARY, TDW_SQL_BINARY, &TN_BINARY, &LTN_BINARY, &CP_LENGTH, HEX, NONE, U_YES, 0, 0,
     NOT_SET, 1, 1, 0, false, true, F_BINARY},
    {SQL_LONGVARCHAR, TDW_SQL_LONGVARCHAR, &TN_LONGVARCHAR, &LTN_LONGVARCHAR, &CP_LENGTH, QUOTE,
     QUOTE, U_YES, 0, 0, NOT_SET, 1, 1, 0, false, true, F_LOB | F_CHARACTER},
    // Code 0 sets up as "no type"; a reset to it is refused afterwards.
    {0, TDW_SQL_NOTYPE, NONE, NONE, NONE, NONE, NONE, U_YES, 0, 0, NOT_SET, 1, 1, 0, false, false,
     F_NONE},
    {SQL_CHAR, TDW_SQL_CHAR, &TN_CHAR, &LTN_CHAR, &CP_LENGTH, QUOTE, QUOTE, U_YES, 0, 0, NOT_SET, 1,
     1, 0, false, true, F_CHARACTER},
    // The octet lengths of the exact numerics come from SetPrecision.
    {SQL_NUMERIC, TDW_SQL_NUMERIC, &TN_NUMERIC, &LTN_NUMERIC, &CP_PREC_SCALE, NONE, NONE, U_NO, 0,
     0, NOT_SET, 38, 38, 10, false, false, F_EXACT},
    {SQL_DECIMAL, TDW_SQL_DECIMAL, &TN_DECIMAL, &LTN_DECIMAL, &CP_PREC_SCALE, NONE, NONE, U_NO, 0,
     0, NOT_SET, 38, 38, 10, false, false, F_EXACT},
    {SQL_INTEGER, TDW_SQL_SINTEGER, &TN_INTEGER, nullptr, NONE, NONE, NONE, U_ARGUMENT, 10, BY_SIGN,
     4, 10, 10, 10, false, false, F_INTEGER},
    {SQL_SMALLINT, TDW_SQL_SSMALLINT, &TN_SMALLINT, nullptr, NONE, NONE, NONE, U_ARGUMENT, 5,
     BY_SIGN, 2, 5, 5, 10, false, false, F_INTEGER},
    {SQL_FLOAT, TDW_SQL_FLOAT, &TN_FLOAT, &LTN_FLOAT, NONE, NONE, NONE, U_NO, 15, 24, 8, 24, 53, 2,
     false, false, F_APPROXIMATE},
    {SQL_REAL, TDW_SQL_REAL, &TN_REAL, &LTN_REAL, NONE, NONE, NONE, U_NO, 7, 18, 4, 14, 24, 2,
     false, false, F_APPROXIMATE},
    {SQL_DOUBLE, TDW_SQL_DOUBLE, &TN_DOUBLE, &LTN_DOUBLE, NONE, NONE, NONE, U_NO, 15, 24, 8, 24, 53,
     2, false, false, F_APPROXIMATE},
    {SQL_DATE, TDW_SQL_TYPE_DATE, &TN_DATE, &LTN_DATE, NONE, QUOTE, QUOTE, U_YES, 10, 11, 6, 10, 0,
     0, false, false, F_DATETIME},
    {SQL_TIME, TDW_SQL_TYPE_TIME, &TN_TIME, &LTN_TIME, NONE, QUOTE, QUOTE, U_YES, 8, 8, 6, 8, 0, 0,
     false, false, F_DATETIME | F_TIME},
    {SQL_TIMESTAMP, TDW_SQL_TYPE_TIMESTAMP, &TN_TIMESTAMP, &LTN_TIMESTAMP, NONE, QUOTE, QUOTE,
     U_YES, 26, 27, 16, 26, 6, 0, false, false, F_DATETIME | F_TIME},
    {SQL_VARCHAR, TDW_SQL_VARCHAR, &TN_VARCHAR, &LTN_VARCHAR, &CP_LENGTH, QUOTE, QUOTE, U_YES, 0, 0,
     NOT_SET, 1, 1, 0, false, true, F_CHARACTER},
    {SQL_TYPE_DATE, TDW_SQL_TYPE_DATE, &TN_TYPE_DATE, &LTN_TYPE_DATE, NONE, QUOTE, QUOTE, U_YES, 10,
     11, 6, 10, 0, 0, false, false, F_DATETIME},
    {SQL_TYPE_TIME, TDW_SQL_TYPE_TIME, &TN_TYPE_TIME, &LTN_TYPE_TIME, NONE, QUOTE, QUOTE, U_YES, 8,
     8, 6, 8, 0, 0, false, false, F_DATETIME | F_TIME},
    {SQL_TYPE_TIMESTAMP, TDW_SQL_TYPE_TIMESTAMP, &TN_TYPE_TIMESTAMP, &LTN_TYPE_TIMESTAMP, NONE,
     QUOTE, QUOTE, U_YES, 26, 27, 16, 26, 6, 0, false, false, F_DATETIME | F_TIME},
    INTERVAL_ROW(SQL_INTERVAL_YEAR, INTERVAL_YEAR, 0),
    INTERVAL_ROW(SQL_INTERVAL_MONTH, INTERVAL_MONTH, 0),
    INTERVAL_ROW(SQL_INTERVAL_DAY, INTERVAL_DAY, 0),
    INTERVAL_ROW(SQL_INTERVAL_HOUR, INTERVAL_HOUR, 0),
    INTERVAL_ROW(SQL_INTERVAL_MINUTE, INTERVAL_MINUTE, 0),
    INTERVAL_ROW(SQL_INTERVAL_SECOND, INTERVAL_SECOND, 6),
    INTERVAL_ROW(SQL_INTERVAL_YEAR_TO_MONTH, INTERVAL_YEAR_TO_MONTH, 0),
    INTERVAL_ROW(SQL_INTERVAL_DAY_TO_HOUR, INTERVAL_DAY_TO_HOUR, 0),
    INTERVAL_ROW(SQL_INTERVAL_DAY_TO_MINUTE, INTERVAL_DAY_TO_MINUTE, 0),
    INTERVAL_ROW(SQL_INTERVAL_DAY_TO_SECOND, INTERVAL_DAY_TO_SECOND, 6),
    INTERVAL_ROW(SQL_INTERVAL_HOUR_TO_MINUTE, INTERVAL_HOUR_TO_MINUTE, 0),
    INTERVAL_ROW(SQL_INTERVAL_HOUR_TO_SECOND, INTERVAL_HOUR_TO_SECOND, 6),
    INTERVAL_ROW(SQL_INTERVAL_MINUTE_TO_SECOND, INTERVAL_MINUTE_TO_SECOND, 6),
};

#undef INTERVAL_ROW

// Returns null for a code without a row, which SetupStandardMetadata turns into an exception.
const StandardRow* FindRow(std::int16_t in_sqlType)
{
    for (const StandardRow& row : STANDARD_ROWS)
    {
        if (row.m_sqlType == in_sqlType)
            return &row;
    }
    return nullptr;
}

[[noreturn]] void ThrowInvalidSqlType(SqlDataTypeUtilities& in_utilities, std::int16_t in_sqlType)
{
    QUARN_THROW(SupportException(
        SupportError(SI_ERR_INVALID_SQL_TYPE),
        TAV_LOCALIZABLE_STRING_VEC2(in_utilities.GetStringForSqlType(in_sqlType),
                                    NumberConverter::ConvertInt16ToWString(in_sqlType))));
}

// The type names of the constants carry "SQL_"; descriptions show the bare word.
void StripSqlPrefix(SqlTypeMetadata& io_metadata)
{
    const quarn_wstring prefix(MakeAsciiWString("SQL_"));
    // A name without the prefix stays as it is; SQL_ABC would become ABC.
    if (io_metadata.GetTypeName().StartsWith(prefix))
        io_metadata.SetTypeName(io_metadata.GetTypeName().Substr(prefix.GetLength()));
}

}

// The null utilities pointer makes GetUtilities fall back to the singleton.
SqlTypeMetadataFactory::SqlTypeMetadataFactory()
    : m_sqlDataTypeUtilities(nullptr),
      m_charEncoding(quarn_wstring::s_databaseCharEncoding),
      m_wcharEncoding(quarn_wstring::s_databaseWCharEncoding)
{
}

// An empty pointer means that the type is not a custom one and sends CreateNewSqlTypeMetadata on
// to the standard setup.
AutoPtr<SqlTypeMetadata> SqlTypeMetadataFactory::CreateNewCustomSqlTypeMetadata(std::int16_t, bool,
                                                                                TDWBufferOwnership)
{
    return AutoPtr<SqlTypeMetadata>();
}

// False tells SetTypeDefaults that nothing was done. After true the standard defaults are skipped,
// so the hook must have reset the object by itself.
bool SqlTypeMetadataFactory::SetCustomTypeDefaults(std::int16_t, SqlTypeMetadata&)
{
    return false;
}

// After true SetStandardTypeSign is skipped, so the hook must also have changed the stored sign,
// or IsUnsigned keeps giving the old answer. The setup of an integer type does not ask this hook;
// it goes straight to SetStandardTypeSign.
bool SqlTypeMetadataFactory::SetCustomTypeSign(SqlTypeMetadata&, bool)
{
    return false;
}

// Used for resets, where no caller states a sign: TINYINT becomes unsigned, while INTEGER,
// SMALLINT and BIGINT become signed. For the other types the answer has no effect, as their row
// decides.
bool SqlTypeMetadataFactory::GetStandardSignednessDefaults(std::int16_t in_sqlType)
{
    return SQL_TINYINT == in_sqlType;
}

AutoPtr<SqlTypeMetadata>
SqlTypeMetadataFactory::CreateNewSqlTypeMetadata(std::int16_t in_sqlType, bool in_isUnsigned,
                                                 TDWBufferOwnership in_ownership)
{
    // The hook is asked before the table, so it can take over codes the table knows as well. Its
    // object is returned as it is, without the standard setup.
    AutoPtr<SqlTypeMetadata> metadata(
        CreateNewCustomSqlTypeMetadata(in_sqlType, in_isUnsigned, in_ownership));
    if (metadata.IsNull())
    {
        // The pointer owns the object before the setup runs, so that an exception for an unknown
        // code does not leak it.
        metadata.Attach(new SqlTypeMetadata(this));
        SetupStandardMetadata(*metadata, in_sqlType, in_isUnsigned, in_ownership);
    }
    return metadata;
}

// Fills a new or reused object from its row, in an order that matters. The type code comes before
// the sign, because SetStandardTypeSign switches on it; the TDWType and the flags come before the
// precision, because SetPrecision chooses its checks by them.
void SqlTypeMetadataFactory::SetupStandardMetadata(SqlTypeMetadata& io_metadata,
                                                   std::int16_t in_sqlType, bool in_isUnsigned,
                                                   TDWBufferOwnership in_ownership)
{
    io_metadata.SetSqlType(in_sqlType);
    io_metadata.SetVerboseType(in_sqlType);
    io_metadata.SetUserDataType(0);
    io_metadata.ClearTypeFlags();
    // Starting as unsigned, SetTypeSign below finds nothing to do for a U_YES row and makes a real
    // change for a U_NO row such as SQL_DOUBLE. For an integer row the value is replaced by
    // in_isUnsigned.
    io_metadata.m_isUnsigned = true;

    SqlDataTypeUtilities& utilities = GetUtilities();
    io_metadata.SetIntervalCode(utilities.GetIntervalCodeFromConciseType(in_sqlType));

    const StandardRow* row = FindRow(in_sqlType);
    // The type code and flags are already overwritten at this point, so an object being reset does
    // not keep its old description when this throws.
    if (!row)
        ThrowInvalidSqlType(utilities, in_sqlType);

    // Integer rows call SetStandardTypeSign directly. SetTypeSign returns early when the sign
    // already matches, and with the flag preset to true an unsigned INTEGER would then get no
    // TDWType, display size or local name.
    if (0 != (row->m_flags & F_INTEGER))
    {
        // The sign decides the TDWType, local name and some sizes; the rest follows.
        SetStandardTypeSign(io_metadata, in_isUnsigned);
    }
    else
    {
        io_metadata.SetTDWType(row->m_tdwType);
        io_metadata.SetLocalTypeName(row->m_localTypeName());
        SetTypeSign(io_metadata, U_YES == row->m_unsigned);
    }
    // SQL_DESC_TYPE: SQL_DATETIME for the date and time types and SQL_INTERVAL for the
    // intervals, as ODBC defines it; the code itself for the others.
    io_metadata.SetVerboseType(utilities.GetVerboseTypeFromConciseType(in_sqlType));

    io_metadata.SetTypeName(row->m_typeName());
    io_metadata.SetCreateParams(row->m_createParams());
    io_metadata.SetLiteralPrefix(row->m_literalPrefix());
    io_metadata.SetLiteralSuffix(row->m_literalSuffix());
    // Only BIGINT has the marker here; SetStandardTypeSign has already stored 19 or 20 as both its
    // column size and its precision.
    if (BY_SIGN != row->m_columnSize)
        io_metadata.SetColumnSize(static_cast<std::uint32_t>(row->m_columnSize));
    // Skipped for TINYINT, SMALLINT and INTEGER, whose display size grows by one place when they
    // are signed.
    if (BY_SIGN != row->m_displaySize)
        io_metadata.SetDisplaySize(static_cast<std::uint32_t>(row->m_displaySize));
    // For NUMERIC and DECIMAL the SetPrecision call below supplies the octet length instead: 38 +
    // 2 = 40.
    if (NOT_SET != row->m_octetLength)
        io_metadata.SetOctetLength(static_cast<std::uint64_t>(row->m_octetLength));
    io_metadata.SetEncoding(row->m_isWide ? m_wcharEncoding : m_charEncoding);
    // The requested ownership counts only for text and binary rows; other rows get
    // TDW_BUFFER_OWNED whatever was asked.
    io_metadata.SetBufferOwnership(row->m_callerOwnsBuffer ? in_ownership : TDW_BUFFER_OWNED);
    io_metadata.SetNumPrecRadix(row->m_radix);
    io_metadata.SetIsFixedPrecScale(false);
    // The exact-numeric flag goes before the precision, whose setter then sizes the value.
    TypeFlags::Apply(io_metadata, row->m_flags & ~F_INTERVAL);
    io_metadata.SetLengthOrIntervalPrecision(row->m_length);
    if (BY_SIGN != row->m_precision)
        io_metadata.SetPrecision(static_cast<std::int16_t>(row->m_precision));
    io_metadata.SetScale(0);
    // The flag was held back from Apply above. False is written as well, so an object that was an
    // interval before loses it.
    io_metadata.SetIsIntervalType(0 != (row->m_flags & F_INTERVAL));

    StripSqlPrefix(io_metadata);
}

void SqlTypeMetadataFactory::SetTypeDefaults(std::int16_t in_sqlType, SqlTypeMetadata& io_metadata)
{
    if (!SetCustomTypeDefaults(in_sqlType, io_metadata))
        SetStandardTypeDefaults(in_sqlType, io_metadata);
}

// Resets the object to the defaults of a type but lets some earlier values survive. With length
// 20, precision 12 and scale 3 before, SQL_INTEGER keeps all three; SQL_VARCHAR keeps scale 3 and
// takes length 1 and precision 1; SQL_NUMERIC takes 38, 38 and 0.
void SqlTypeMetadataFactory::SetStandardTypeDefaults(std::int16_t in_sqlType,
                                                     SqlTypeMetadata& io_metadata)
{
    // These must be read before the setup, which overwrites all three.
    const std::uint64_t length = io_metadata.GetLengthOrIntervalPrecision();
    const std::int16_t scale = io_metadata.GetScale();
    const std::int16_t precision = io_metadata.GetPrecision();

    // The current ownership is passed back in, so a text or binary type keeps it.
    SetupStandardMetadata(io_metadata, in_sqlType, GetStandardSignednessDefaults(in_sqlType),
                          io_metadata.GetBufferOwnership());

    switch (in_sqlType)
    {
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_LONGVARCHAR:
    case SQL_INTEGER:
    case SQL_SMALLINT:
        io_metadata.SetLengthOrIntervalPrecision(length);
        io_metadata.SetPrecision(precision);
        io_metadata.SetScale(scale);
        break;
    case SQL_GUID:
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
    case SQL_CHAR:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_VARCHAR:
        io_metadata.SetScale(scale);
        break;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        // The precision is not put back: a timestamp returns to 6 and a time to 0, both with scale
        // 0.
        io_metadata.SetLengthOrIntervalPrecision(length);
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        break;
    default:
        // The ODBC interval codes are consecutive, so one range test covers all 13. Their length
        // is not restored and starts again at leading precision 2.
        if ((SQL_INTERVAL_YEAR <= in_sqlType) && (SQL_INTERVAL_MINUTE_TO_SECOND >= in_sqlType))
        {
            io_metadata.SetScale(scale);
            break;
        }
        ThrowInvalidSqlType(GetUtilities(), in_sqlType);
    }
}

void SqlTypeMetadataFactory::SetTypeSign(SqlTypeMetadata& io_metadata, bool in_isUnsigned)
{
    // Asking for the sign the object already has changes nothing, and the custom hook is not
    // called.
    if (io_metadata.IsUnsigned() == in_isUnsigned)
        return;
    if (!SetCustomTypeSign(io_metadata, in_isUnsigned))
        SetStandardTypeSign(io_metadata, in_isUnsigned);
}

// Needs the SQL type code to be set already, since the switch goes by it. Outside the four integer
// types only the flag changes.
void SqlTypeMetadataFactory::SetStandardTypeSign(SqlTypeMetadata& io_metadata, bool in_isUnsigned)
{
    io_metadata.m_isUnsigned = in_isUnsigned;
    switch (io_metadata.GetSqlType())
    {
    case SQL_INTEGER:
        io_metadata.SetTDWType(in_isUnsigned ? TDW_SQL_UINTEGER : TDW_SQL_SINTEGER);
        // 4294967295 takes 10 places, -2147483648 takes 11.
        io_metadata.SetDisplaySize(in_isUnsigned ? 10 : 11);
        io_metadata.SetLocalTypeName(in_isUnsigned ? LTN_UINTEGER() : LTN_SINTEGER());
        break;
    case SQL_SMALLINT:
        io_metadata.SetTDWType(in_isUnsigned ? TDW_SQL_USMALLINT : TDW_SQL_SSMALLINT);
        // 65535 takes 5 places, -32768 takes 6.
        io_metadata.SetDisplaySize(in_isUnsigned ? 5 : 6);
        io_metadata.SetLocalTypeName(in_isUnsigned ? LTN_USMALLINT() : LTN_SSMALLINT());
        break;
    case SQL_TINYINT:
        io_metadata.SetTDWType(in_isUnsigned ? TDW_SQL_UTINYINT : TDW_SQL_STINYINT);
        // 255 takes 3 places, -128 takes 4.
        io_metadata.SetDisplaySize(in_isUnsigned ? 3 : 4);
        io_metadata.SetLocalTypeName(in_isUnsigned ? LTN_UTINYINT() : LTN_STINYINT());
        break;
    case SQL_BIGINT:
        io_metadata.SetTDWType(in_isUnsigned ? TDW_SQL_UBIGINT : TDW_SQL_SBIGINT);
        // 18446744073709551615 has 20 digits, 9223372036854775807 has 19. The display size does
        // not depend on the sign, because -9223372036854775808 takes 20 places too, so the table
        // row holds it.
        io_metadata.SetColumnSize(in_isUnsigned ? 20 : 19);
        io_metadata.SetPrecision(in_isUnsigned ? 20 : 19);
        io_metadata.SetLocalTypeName(in_isUnsigned ? LTN_UBIGINT() : LTN_SBIGINT());
        break;
    default:
        break;
    }
}

// Utilities held by the factory win over the singleton. Without them the singleton must exist
// before the first standard setup, which calls this for each type; a missing instance is reported
// as a failed assertion.
SqlDataTypeUtilities& SqlTypeMetadataFactory::GetUtilities() const
{
    if (m_sqlDataTypeUtilities)
        return *m_sqlDataTypeUtilities;
    if (!SingletonWrapperT<SqlDataTypeUtilities>::HasInstance())
    {
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Assertion Failed: %s",
                           "sqlDataUtilities");
    }
    return *SingletonWrapperT<SqlDataTypeUtilities>::GetInstance();
}

}
}
