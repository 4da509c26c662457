/*
 * Parses character data into numbers, GUIDs, bits, dates and times, and copies or transcodes text
 * into other text. SourceText gives the parsers a narrow view of the source, and ParseTextInto
 * picks the parser at compile time from the target's value type. A listener local to each parse
 * collects what the parser posts, and its result is what the caller receives, except that exact
 * numerics finish in ConvertNumeric. Text to text is chosen at run time instead, since it depends
 * on the encodings in the metadata.
 */
#include "Support/TypedDataWrapper/SqlToSqlConversion/TextSourceSqlToSqlConverters.h"

#include "Support/EncodingInfo.h"
#include "Support/TypedDataWrapper/SingleRowConversionListener.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/NumberSqlToSqlConverters.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlRegistration.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/VariableTarget.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/StringTypesConversion.h"

#include <cctype>
#include <cstdint>
#include <exception>

namespace Quarn {
namespace Support {

namespace {
/// The fixed-width type of the same size and sign, for which the integer parser is built.
template <typename T>
using ParsedInteger = std::conditional_t<
    std::is_signed<T>::value,
    std::conditional_t<
        1 == sizeof(T), std::int8_t,
        std::conditional_t<2 == sizeof(T), std::int16_t,
                           std::conditional_t<4 == sizeof(T), std::int32_t, std::int64_t>>>,
    std::conditional_t<
        1 == sizeof(T), std::uint8_t,
        std::conditional_t<2 == sizeof(T), std::uint16_t,
                           std::conditional_t<4 == sizeof(T), std::uint32_t, std::uint64_t>>>>;

/// Decimal digits from the first to the last character of a number's text, signs and point
/// skipped, up to its exponent; never past the text's end.
short CountTextDigits(const char* in_first, const char* in_last, const char* in_end)
{
    // The text "-12.50e3" counts 4: the sign and the point are skipped and the exponent letter
    // ends the loop. in_last is inclusive and in_end exclusive, hence the two different
    // comparisons; a null in_first gives 0.
    short count = 0;
    for (const char* c = in_first; (nullptr != c) && (c <= in_last) && (c < in_end); ++c)
    {
        if (('+' == *c) || ('-' == *c) || ('.' == *c))
            continue;
        // The cast is needed because std::isdigit is undefined for negative values, which bytes
        // above 127 become where char is signed.
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            break;
        ++count;
    }
    return count;
}
}

// Narrow text is viewed in place, so the source buffer must outlive this object and stay unchanged
// while it is in use.
SourceText::SourceText(SqlData& in_source, bool in_isWide)
    : m_data(reinterpret_cast<const char*>(in_source.GetBuffer())),
      m_length(in_source.GetLength()),
      m_isValid(true)
{
    if (!in_isWide)
        return;
    StringTypesConversion::NarrowText narrow;
    // A failed narrowing is only recorded in m_isValid and does not throw here, so that flag has
    // to be consulted before the text is parsed.
    m_isValid = narrow.Narrow(in_source.GetBuffer(), in_source.GetLength(),
                              in_source.GetMetadata()->GetEncoding());
    // The local narrow ends with the constructor, so its text is copied into a member before
    // m_data points at it. A memberwise copy of this object would still point into the first one's
    // string.
    m_narrowed.assign(narrow.Data(), narrow.Length());
    m_data = m_narrowed.data();
    m_length = m_narrowed.size();
}

// Writes the target directly and returns null when the parser posted nothing. Each branch is
// compiled only for its own value type, so a new target type needs a branch here unless it is an
// integer, which the last one handles.
template <typename T>
AutoPtr<ConversionResult> ParseTextInto(const SourceText& in_text, SqlData& io_target)
{
    SingleRowConversionListener listener;
    const std::int64_t length = static_cast<std::int64_t>(in_text.Length());
    if constexpr (std::is_same<T, TDWExactNumericType>::value)
    {
        // Parsed into a local first, so text that is no number leaves the target alone.
        // ConvertNumeric then copies and fits it: 12.345 into a target of scale 2 reports a
        // fractional truncation.
        TDWExactNumericType number;
        const char* first = nullptr;
        const char* last = nullptr;
        if (!StringTypesConversion::DoConvertCharToSqlExactNumeric(in_text.Data(), length, number,
                                                                   listener, &first, &last))
            return listener.TakeResult();
        return TAVExactNumToTAVExactNumCvt::ConvertNumeric(
            number, CountTextDigits(first, last, in_text.Data() + length),
            SqlValueRef<TDWExactNumericType>(io_target), *io_target.GetMetadata());
    }
    else if constexpr (std::is_same<T, TDWGuid>::value)
    {
        std::int64_t written = 0;
        StringTypesConversion::ConvertCharToSqlGuid(
            in_text.Data(), length, &SqlValueRef<TDWGuid>(io_target), written, listener);
    }
    else if constexpr (std::is_floating_point<T>::value)
    {
        // The parser writes to a raw buffer, so it is given the size in bytes and, through the
        // last argument, whether that buffer holds a double or a float.
        std::int64_t written = sizeof(T);
        StringTypesConversion::ConvertCharToApproxNum(in_text.Data(), length, io_target.GetBuffer(),
                                                      written, listener,
                                                      std::is_same<T, double>::value);
    }
    else if constexpr (std::is_same<T, TDWDate>::value || std::is_same<T, TDWTime>::value ||
                       std::is_same<T, TDWTimestamp>::value)
    {
        // Blanks around an escape are blanks around the value too; the date/time parsers
        // want the escape's brace first.
        const char* text = in_text.Data();
        std::size_t size = in_text.Length();
        StringTypesConversion::TrimSpaces(text, size);
        // The target's precision goes to the time and timestamp parsers; a date has no fraction
        // and does without it.
        const std::int16_t precision = io_target.GetMetadata()->GetPrecision();
        if constexpr (std::is_same<T, TDWDate>::value)
        {
            TDWDate& date = SqlValueRef<TDWDate>(io_target);
            StringTypesConversion::StringToDate(text, size, false, date.m_year, date.m_month,
                                                date.m_day, listener);
        }
        else if constexpr (std::is_same<T, TDWTime>::value)
        {
            TDWTime& time = SqlValueRef<TDWTime>(io_target);
            StringTypesConversion::StringToTime(text, size, false, precision, time.m_hour,
                                                time.m_minute, time.m_second, time.m_fraction,
                                                listener);
        }
        else
        {
            StringTypesConversion::StringToTimestamp(
                text, size, false, precision, &SqlValueRef<TDWTimestamp>(io_target), listener);
        }
    }
    else if constexpr (std::is_same<T, BitTag>::value)
    {
        unsigned char bit = 0;
        StringTypesConversion::ConvertCharToBit(in_text.Data(), length, bit, listener);
        // The outcome is taken before the write because it decides whether there is one. A cut
        // fraction still yields a usable bit; after any other outcome the target keeps its earlier
        // content.
        AutoPtr<ConversionResult> result = listener.TakeResult();
        if (result.IsNull() || (CONV_FRACTIONAL_TRUNCATION == result->conversionState))
            WriteSqlValue(io_target, bit);
        return result;
    }
    else
    {
        // Types of equal size can still be distinct in C++, such as long and long long, so the
        // parser works on the fixed-width twin and the cast back loses nothing. The value starts
        // at 0 and is written whatever the outcome.
        ParsedInteger<T> value = 0;
        StringTypesConversion::StringToInteger(in_text.Data(), length, false, value, listener);
        WriteSqlValue(io_target, static_cast<T>(value));
    }
    return listener.TakeResult();
}

AutoPtr<ConversionResult> TranscodeTextCvt::Convert(SqlData& in_source, SqlData& io_target)
{
    const EncodingType from = in_source.GetMetadata()->GetEncoding();
    const EncodingType to = io_target.GetMetadata()->GetEncoding();
    // Sized for the worst case, in which each source unit is a code point of its own. Ten bytes of
    // two-byte units are 5 units; if the target takes up to 4 one-byte units per code point, the
    // need is 20 bytes.
    const std::int64_t units = in_source.GetLength() / EncodingInfo::GetNumBytesInCodeUnit(from);
    const std::int64_t need = units * EncodingInfo::GetMaxCodeUnitsInCodePoint(to) *
                              EncodingInfo::GetNumBytesInCodeUnit(to);
    return ConvertIntoVariableTarget(
        in_source, io_target, need,
        [&](void* in_target, std::int64_t& io_length, std::int64_t&,
            IConversionListener& in_listener) {
            // Here io_length ends as the bytes actually written, unlike in IdentVarLenCvt, which
            // reports the full source length. The count is reset in the handler because the helper
            // may have set it before throwing.
            std::int64_t written = 0;
            try
            {
                StringTypesConversion::ConvertCharHelper(
                    in_source.GetBuffer(), in_source.GetLength(), from, in_target, io_length, to,
                    &written, nullptr, false, false, m_converter, in_listener);
            }
            catch (const std::exception&)
            {
                // Text that is not valid in its own encoding is no value to cast.
                written = 0;
                in_listener.Post(*ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            }
            io_length = written;
        });
}

// Compares encodings and not SQL types, so a narrow and a wide column that share an encoding get a
// plain byte copy. The caller owns the converter returned.
AutoPtr<ISqlToSqlConverter> SqlToSqlIdentCharCvtBuilder(const SqlTypeMetadata& in_source,
                                                        const SqlTypeMetadata& in_target)
{
    if (in_source.GetEncoding() == in_target.GetEncoding())
        return AutoPtr<ISqlToSqlConverter>(new IdentVarLenCvt());
    return AutoPtr<ISqlToSqlConverter>(new TranscodeTextCvt());
}

// The wide flag is a template argument, so IsWideCharSqlType must stay usable in constant
// expressions. CHAR_TO_BIT is written out separately because its class takes the source's value
// type instead of the target's value type and that flag.
#define QUARN_TEXT_FAMILY(FAMILY)                                                                  \
    template <TDWType S, TDWType T>                                                                \
    struct SqlToSqlClassOf<SqlToSqlFamily::FAMILY, S, T> {                                         \
        using Type = TextToValueCvt<SqlValue<T>, IsWideCharSqlType(S)>;                            \
    };
QUARN_TEXT_FAMILY(CHAR_TO_INTEGER)
QUARN_TEXT_FAMILY(CHAR_TO_APPROX)
QUARN_TEXT_FAMILY(CHAR_TO_EXACT)
QUARN_TEXT_FAMILY(CHAR_TO_GUID)
QUARN_TEXT_FAMILY(CHAR_TO_DATE)
QUARN_TEXT_FAMILY(CHAR_TO_TIME)
QUARN_TEXT_FAMILY(CHAR_TO_TIMESTAMP)
#undef QUARN_TEXT_FAMILY

template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::CHAR_TO_BIT, S, T> {
    using Type = CharToBitCvt<SqlValue<S>>;
};

void RegisterTextSourceSqlToSqlConverters(SqlToSqlBuilderTable& io_table)
{
    RegisterSqlToSqlFamily<SqlToSqlFamily::CHAR_TO_INTEGER>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::CHAR_TO_APPROX>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::CHAR_TO_EXACT>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::CHAR_TO_GUID>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::CHAR_TO_BIT>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::CHAR_TO_DATE>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::CHAR_TO_TIME>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::CHAR_TO_TIMESTAMP>(io_table);
    // Fills the square of character types with a builder function, as the encodings are known only
    // from the metadata. Both loops rely on the enumerators from TDW_SQL_CHAR to
    // TDW_SQL_WLONGVARCHAR being consecutive and all character types; another type placed between
    // them would get this builder too.
    for (int source = TDW_SQL_CHAR; source <= TDW_SQL_WLONGVARCHAR; ++source)
    {
        for (int target = TDW_SQL_CHAR; target <= TDW_SQL_WLONGVARCHAR; ++target)
            io_table[source][target] = &SqlToSqlIdentCharCvtBuilder;
    }
}

}
}
