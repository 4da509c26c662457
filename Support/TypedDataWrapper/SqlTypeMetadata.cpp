/*
 * Holds the description of one SQL type and derives the column and display sizes from it. The size
 * getters use the given length for text and binary types and the precision for exact numerics;
 * dates, times and intervals share GetTemporalLength, and what remains falls back to the stored
 * sizes. The checking setters apply the limits of the kind the object has at that moment, so the
 * order in which type, flags and precision are set matters. A change of sign goes through the
 * factory pointer kept from construction.
 */
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <sql.h>
#include <sqlext.h>

#include <limits>
#include <string>
#include <typeinfo>

namespace Quarn {
namespace Support {

namespace {

// The largest leading and fractional precision of intervals and fractional seconds.
const std::int16_t MAX_FIELD_PRECISION = 9;

// The limit in the message is the literal text "9", separate from MAX_FIELD_PRECISION; the two
// have to change together.
[[noreturn]] void ThrowPrecisionExceeded(const quarn_wstring& in_value)
{
    QUARN_THROW(BadPrecisionException(SupportError(SI_ERR_PREC_EXCEEDED),
                                      TAV_LOCALIZABLE_STRING_VEC2(in_value, quarn_wstring("9"))));
}

[[noreturn]] void ThrowPrecisionLessThanZero()
{
    QUARN_THROW(BadPrecisionException(SupportError(SI_ERR_PREC_LESS_THAN_ZERO)));
}

}

SqlTypeMetadata::SqlTypeMetadata(SqlTypeMetadataFactory* in_metadataFactory)
    : m_metadataFactory(in_metadataFactory),
      m_columnSize(0),
      m_displaySize(0),
      m_dataSourceType(0),
      m_sqlType(0),
      m_userDataType(0),
      m_verboseType(0),
      m_dataTypeVersion(1),
      m_intervalCode(0),
      m_lengthOrIntervalPrecision(0),
      m_scale(0),
      m_precision(0),
      m_bufferOwnership(TDW_BUFFER_OWNED),
      m_isFixedPrecScale(false),
      m_isUnsigned(false)
{
}

// Looks only at exact numerics and refuses only negative values; the scale is not compared with
// the precision. SetScale stores whatever it gets, so a negative scale is first noticed here.
void SqlTypeMetadata::CheckValidity() const
{
    if (!IsExactNumericType())
        return;
    if (m_precision < 0)
        ThrowPrecisionLessThanZero();
    if (m_scale < 0)
        QUARN_THROW(BadScaleException(SupportError(SI_ERR_SCALE_LESS_THAN_ZERO)));
}

std::uint32_t SqlTypeMetadata::GetColumnSize(std::uint32_t in_length) const
{
    if (IsBinaryType() || IsCharacterType() || IsWideCharacterType())
        return in_length;
    // The length passed in plays no part for numbers: a NUMERIC(10, 2) has column size 10, without
    // sign or point.
    if (IsExactNumericType())
        return static_cast<std::uint32_t>(m_precision);
    std::uint32_t length = 0;
    // A date gets false here and so reports the stored column size, which the standard setup fills
    // with 10.
    if (GetTemporalLength(false, length))
        return length;
    return m_columnSize;
}

// Text and binary lengths come back in full 64 bits. For every other type the length must fit 32
// bits, or the call throws before the narrowing cast could cut it.
std::uint64_t SqlTypeMetadata::GetColumnSize(std::uint64_t in_length) const
{
    if (IsBinaryType() || IsCharacterType() || IsWideCharacterType())
        return in_length;
    if (in_length > std::numeric_limits<std::uint32_t>::max())
    {
        Impl::ThrowNumberCastException(__func__, __LINE__, std::to_string(in_length).c_str(),
                                       typeid(std::uint64_t).name(), typeid(std::uint32_t).name(),
                                       __FILE__, "due to being outside the bound of the new type.");
    }
    return GetColumnSize(static_cast<std::uint32_t>(in_length));
}

std::uint32_t SqlTypeMetadata::GetDisplaySize(std::uint32_t in_length) const
{
    if (IsCharacterType() || IsWideCharacterType())
        return in_length;
    // Each byte is shown as two hexadecimal digits, so 8 bytes take 16 places.
    if (IsBinaryType())
        return 2 * in_length;
    if (IsExactNumericType())
    {
        // The digits, a sign and a decimal point; a kept leading zero before the point takes
        // one more place when every digit is a fraction digit.
        const bool leadingZero =
            (m_precision == m_scale) && ConversionUtilities::s_keepNumstringLeadingZero;
        // NUMERIC(5, 2) gives 5 + 2 = 7, as in -123.45; NUMERIC(2, 2) with the zero kept gives 2 +
        // 3 = 5, as in -0.12.
        return static_cast<std::uint32_t>(m_precision + (leadingZero ? 3 : 2));
    }
    std::uint32_t length = 0;
    if (GetTemporalLength(true, length))
        return length;
    return m_displaySize;
}

// Works out the text length of a date, time, timestamp or interval from its precision. On false
// out_length was not written, and the caller takes its stored size.
bool SqlTypeMetadata::GetTemporalLength(bool in_forDisplay, std::uint32_t& out_length) const
{
    const std::uint32_t precision = static_cast<std::uint32_t>(m_precision);
    // A date's or timestamp's text shows a year before 1 with its sign (-0001-01-01): displayed,
    // it takes one place more than ODBC's column size, so that a buffer sized by it holds
    // every text.
    const std::uint32_t yearSign = in_forDisplay ? 1 : 0;
    if (TDW_SQL_TYPE_DATE == GetTDWType())
    {
        if (!in_forDisplay)
            return false;
        out_length = 10 + yearSign;
        return true;
    }
    if (TDW_SQL_TYPE_TIME == GetTDWType())
    {
        // The form hh:mm:ss has 8 characters; a fraction adds the point and its digits, so
        // precision 3 gives 9 + 3 = 12.
        out_length = (0 == m_precision) ? 8 : 9 + precision;
        return true;
    }
    if (TDW_SQL_TYPE_TIMESTAMP == GetTDWType())
    {
        // Precision 6 gives 20 + 6 = 26 as column size and 27 for display.
        out_length = ((0 == m_precision) ? 19 : 20 + precision) + yearSign;
        return true;
    }
    if (!IsIntervalType())
        return false;
    // A displayed interval shows its sign, and its seconds their point even without digits.
    const std::uint32_t sign = in_forDisplay ? 1 : 0;
    // Day to second with leading precision 2 and precision 6 gives 2 + 9 + 7 = 18 as column size,
    // and 19 for display because of the sign.
    const std::uint32_t fraction = ((0 == m_precision) && !in_forDisplay) ? 0 : precision + 1;
    const std::uint32_t leading = GetLeadingPrecision() + sign;
    switch (m_sqlType)
    {
    case SQL_INTERVAL_YEAR:
    case SQL_INTERVAL_MONTH:
    case SQL_INTERVAL_DAY:
    case SQL_INTERVAL_HOUR:
    case SQL_INTERVAL_MINUTE:
        out_length = leading;
        return true;
    case SQL_INTERVAL_SECOND:
        out_length = leading + fraction;
        return true;
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_HOUR_TO_MINUTE:
        out_length = leading + 3;
        return true;
    case SQL_INTERVAL_DAY_TO_MINUTE:
        out_length = leading + 6;
        return true;
    case SQL_INTERVAL_DAY_TO_SECOND:
        out_length = leading + 9 + fraction;
        return true;
    case SQL_INTERVAL_HOUR_TO_SECOND:
        out_length = leading + 6 + fraction;
        return true;
    case SQL_INTERVAL_MINUTE_TO_SECOND:
        out_length = leading + 3 + fraction;
        return true;
    default:
        return false;
    }
}

void SqlTypeMetadata::SetScale(std::int16_t in_scale)
{
    m_scale = in_scale;
}

// Intervals, times and timestamps accept 0 to 9, exact numerics anything from 0 up, and other
// types any value. The checks come before the store, so a refused value leaves the old precision
// in place.
void SqlTypeMetadata::SetPrecision(std::int16_t in_precision)
{
    if (IsIntervalType())
    {
        if (in_precision > MAX_FIELD_PRECISION)
            ThrowPrecisionExceeded(NumberConverter::ConvertInt16ToWString(in_precision));
        if (in_precision < 0)
            ThrowPrecisionLessThanZero();
    }
    else if (IsExactNumericType())
    {
        if (in_precision < 0)
            ThrowPrecisionLessThanZero();
        // As text, a value takes its digits, a sign and a decimal point.
        SetOctetLength(static_cast<std::uint64_t>(in_precision) + 2);
    }
    else if ((TDW_SQL_TYPE_TIME == GetTDWType()) || (TDW_SQL_TYPE_TIMESTAMP == GetTDWType()))
    {
        if (in_precision < 0)
            ThrowPrecisionLessThanZero();
        if (in_precision > MAX_FIELD_PRECISION)
            ThrowPrecisionExceeded(NumberConverter::ConvertInt16ToWString(in_precision));
    }
    m_precision = in_precision;
}

AutoPtr<SqlTypeMetadata> SqlTypeMetadata::Clone() const
{
    return AutoPtr<SqlTypeMetadata>(new SqlTypeMetadata(*this));
}

// For an interval the value is the leading precision and may not exceed 9; for other types it is a
// length without a limit here.
void SqlTypeMetadata::SetLengthOrIntervalPrecision(std::uint64_t in_value)
{
    if (IsIntervalType() && (in_value > static_cast<std::uint64_t>(MAX_FIELD_PRECISION)))
        ThrowPrecisionExceeded(NumberConverter::ConvertUInt64ToWString(in_value));
    m_lengthOrIntervalPrecision = in_value;
}

// The sign is more than a flag: for integer types the TDWType, local name and sizes follow it, so
// the factory makes the change. An object without a factory cannot take this call.
void SqlTypeMetadata::SetIsUnsigned(bool in_isUnsigned)
{
    QUARN_ASSERT(m_metadataFactory);
    m_metadataFactory->SetTypeSign(*this, in_isUnsigned);
}

}
}
