/*
 * Writes integers, approximate and exact numbers as narrow or wide text. NumberText offers a
 * sizing method and a writing method for each kind of number: the first gives the bytes to
 * reserve, the second fills the buffer. The writers take the capacity in io_length and replace it
 * with a length, and they report problems through the listener. Both methods of a pair must be
 * called with the same width and encoding, or the size will not match the text.
 */
#include "Support/TypedDataWrapper/SqlToSqlConversion/TextTargetSqlToSqlConverters.h"

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/ApproxNumTypesConversion.h"
#include "Support/TypedDataWrapper/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToCConversion/IntegerSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/NumberSqlToSqlConverters.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlRegistration.h"

#include <climits>
#include <cstring>

namespace Quarn {
namespace Support {

namespace {
std::int64_t UnitOf(bool in_isWide, EncodingType in_encoding)
{
    // Narrow text counts one byte per character whatever the encoding says.
    return in_isWide ? EncodingInfo::GetNumBytesInCodeUnit(in_encoding) : 1;
}

int ClampCapacity(std::int64_t in_capacity)
{
    // The string converter takes an int, so a larger 64-bit capacity is lowered to INT_MAX instead
    // of wrapping, and a negative one becomes 0.
    return static_cast<int>(std::clamp<std::int64_t>(in_capacity, 0, INT_MAX));
}

/// The first outcome posted is kept, with a cut decimal's string truncation reported as the
/// fractional truncation that it is for a number.
class ExactTextListener : public IConversionListener {
public:
    // Holds a reference to the outer listener, which must outlive this object; WriteExact keeps it
    // on the stack for one call.
    ExactTextListener(IConversionListener& in_target, bool in_isNegative)
        : m_target(in_target),
          m_isNegative(in_isNegative)
    {
    }
    void Post(const ConversionResult& in_result) override
    {
        // The sign decides the direction reported: cutting 1.25 to 1.2 moves down, cutting -1.25
        // to -1.2 moves up. Other outcomes pass through unchanged.
        if (CONV_STRING_TRUNCATION == in_result.conversionState)
            m_target.Post(
                *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationOfSign(m_isNegative)));
        else
            m_target.Post(in_result);
    }

private:
    IConversionListener& m_target;
    bool m_isNegative;
};
}

std::int64_t NumberText::IntegerNeed(bool in_isWide, EncodingType in_encoding)
{
    // Both extremes take 20 characters: -9223372036854775808 with its sign and
    // 18446744073709551615 without one.
    return 20 * UnitOf(in_isWide, in_encoding);
}

// The value comes in two forms because unsigned numbers above 9223372036854775807 do not fit
// in_value; in_isUnsigned says which one to read.
void NumberText::WriteInteger(std::int64_t in_value, bool in_isUnsigned, std::uint64_t in_bits,
                              void* in_target, std::int64_t& io_length, bool in_isWide,
                              EncodingType in_encoding, IConversionListener& in_listener)
{
    char text[21];
    const std::size_t length =
        in_isUnsigned ? IntegerRange::Format(in_bits, text) : IntegerRange::Format(in_value, text);
    const std::int64_t capacity = io_length;
    // The needed length is reported even when the text is refused. For 12345 in two-byte units
    // that is 10, so a capacity of 8 is refused and io_length still returns 10.
    io_length = static_cast<std::int64_t>(length) * UnitOf(in_isWide, in_encoding);
    // A number cut short is another number: the text is whole or refused.
    const bool fits =
        (io_length <= capacity) && (nullptr != in_target) &&
        (!in_isWide || Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
                           text, static_cast<int>(length), in_target, ClampCapacity(capacity),
                           in_encoding, false));
    // For wide text the converter has already filled the target while fits was computed, and the
    // capacity and null tests come before it so that it runs only with enough room. Narrow text is
    // copied below.
    if (!fits)
    {
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
        return;
    }
    if (!in_isWide)
        std::memcpy(in_target, text, length);
}

// The length depends on in_digits, so WriteApprox must get the same value for this measurement to
// hold.
std::int64_t NumberText::ApproxNeed(double in_value, unsigned short in_digits, bool in_isWide,
                                    EncodingType in_encoding)
{
    // Without a target the routines only measure.
    std::int64_t length = 0;
    // Anything posted while measuring is dropped; the write reports its own outcomes.
    SingleRowConversionListener unused;
    if (in_isWide)
        ApproxNumTypesConversion::ConvertNumberToWChar(in_value, in_digits, nullptr, length,
                                                       in_encoding, unused, false);
    else
        ApproxNumTypesConversion::ConvertNumberToChar(in_value, in_digits, nullptr, length, unused,
                                                      false);
    return length;
}

void NumberText::WriteApprox(double in_value, unsigned short in_digits, void* in_target,
                             std::int64_t& io_length, bool in_isWide, EncodingType in_encoding,
                             IConversionListener& in_listener)
{
    // The narrow routine gives the whole text's length, the wide one the bytes written; the
    // target keeps what was written either way.
    if (in_isWide)
        ApproxNumTypesConversion::ConvertNumberToWChar(in_value, in_digits, in_target, io_length,
                                                       in_encoding, in_listener, false);
    else
        ApproxNumTypesConversion::ConvertNumberToChar(in_value, in_digits, in_target, io_length,
                                                      in_listener, false);
}

std::int64_t NumberText::ExactNeed(const TDWExactNumericType& in_value, bool in_isWide,
                                   EncodingType in_encoding)
{
    // Sign, point and leading zero beside the digits, and the zeros of a negative scale.
    const std::int64_t characters = 3 + static_cast<std::int64_t>(in_value.GetPrecision()) +
                                    std::abs(static_cast<std::int64_t>(in_value.GetScale()));
    // An upper bound rather than the exact length: 123.45 has precision 5 and scale 2, giving 3 +
    // 5 + 2 = 10 characters for a text of 6. The scale also covers zeros after the point: 0.00001
    // takes 7 characters and gets 3 + 1 + 5 = 9.
    return characters * UnitOf(in_isWide, in_encoding);
}

void NumberText::WriteExact(const TDWExactNumericType& in_value, void* in_target,
                            std::int64_t& io_length, bool in_isWide, EncodingType in_encoding,
                            IConversionListener& in_listener)
{
    // Wraps the caller's listener because the routines below report lost decimals as a string
    // truncation, while the source is a number.
    ExactTextListener listener(in_listener, !in_value.IsPositive());
    if (in_isWide)
        NumericTypesConversion::ConvertExactNumericToWChar(&in_value, 0, in_target, io_length,
                                                           in_encoding, listener, false);
    else
        NumericTypesConversion::ConvertExactNumericToChar(
            &in_value, 0, static_cast<char*>(in_target), io_length, listener, false);
}

// The source selects the value type and the target only the width of the text.
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::NUMBER_TO_TEXT, S, T> {
    using Type = NumberToTextCvt<SqlValue<S>, IsWideCharSqlType(T)>;
};

void RegisterTextTargetSqlToSqlConverters(SqlToSqlBuilderTable& io_table)
{
    RegisterSqlToSqlFamily<SqlToSqlFamily::NUMBER_TO_TEXT>(io_table);
}

}
}
