// Comparison, addition and rescaling of exact numeric values.
#include "Support/TypedDataWrapper/TDWExactNumericType.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace Quarn {
namespace Support {

namespace {

[[noreturn]] void ThrowArithmetic(const char* in_operation)
{
    QUARN_THROW(SupportException(SupportError(SI_ERR_TDW_NUMERIC_ARITHMETIC),
                                 TAV_LOCALIZABLE_STRING_VEC1(in_operation)));
}

[[noreturn]] void ThrowAdjustRange(const TDWExactNumericType& in_value)
{
    unsigned long length = 0;
    // The unique_ptr frees the array when the throw unwinds; the message gets its own std::string
    // copy.
    const std::unique_ptr<char[]> text(in_value.ToCharArray(length, true));
    QUARN_THROW(
        SupportException(SupportError(SI_ERR_TDW_NUMERIC_RANGE),
                         TAV_LOCALIZABLE_STRING_VEC2(std::string(text.get(), length), "Adjust")));
}

}

int TDWExactNumericType::Compare(const TDWExactNumericType& in_other) const
{
    // Zeros are settled before signs because a zero can carry either sign: DoAdd leaves -1 on 5 +
    // -5.
    const bool leftZero = IsZero();
    const bool rightZero = in_other.IsZero();
    if (leftZero && rightZero)
        return 0;
    if (leftZero)
        return (in_other.m_sign < 0) ? 1 : -1;
    if (rightZero)
        return (m_sign < 0) ? -1 : 1;
    if (m_sign != in_other.m_sign)
        return (m_sign < 0) ? -1 : 1;

    if (m_exponent != in_other.m_exponent)
    {
        // Align the operand with the larger exponent; if it cannot be, it is the larger one.
        const bool leftIsHigher = m_exponent > in_other.m_exponent;
        // For 1.5 against 2, that is 15e-1 against 2e0, the 2 becomes 20 and 15 against 20 gives
        // -1.
        LargeInteger scaled = leftIsHigher ? m_magnitude : in_other.m_magnitude;
        const int32_t difference = std::abs(m_exponent - in_other.m_exponent);
        if (scaled.ScaleByPow10(difference, nullptr))
            return leftIsHigher ? m_sign : -m_sign;
        const int order =
            leftIsHigher ? scaled.Compare(in_other.m_magnitude) : m_magnitude.Compare(scaled);
        return order * m_sign;
    }
    return m_magnitude.Compare(in_other.m_magnitude) * m_sign;
}

bool TDWExactNumericType::operator==(int in_value) const
{
    return 0 == Compare(TDWExactNumericType(in_value));
}

bool TDWExactNumericType::operator>=(int in_value) const
{
    return Compare(TDWExactNumericType(in_value)) >= 0;
}

bool TDWExactNumericType::operator<(int in_value) const
{
    return Compare(TDWExactNumericType(in_value)) < 0;
}

TDWExactNumericType TDWExactNumericType::operator+(const TDWExactNumericType& in_other) const
{
    TDWExactNumericType result;
    result.m_exponent = std::min(m_exponent, in_other.m_exponent);
    LargeInteger left = m_magnitude;
    LargeInteger right = in_other.m_magnitude;
    LargeInteger& higher = (m_exponent > in_other.m_exponent) ? left : right;
    const int32_t difference = std::abs(m_exponent - in_other.m_exponent);
    // A zero needs no aligning, however far its exponent lies.
    if ((0 != difference) && (0 != higher.GetWordCount()))
    {
        // Must come before the scaling, whose own failure result is not read: 2e0 + 15e-1 needs
        // one more digit for the 2, giving 20 + 15 = 35e-1.
        if (higher.DigitCount() + difference > MAX_DIGITS)
            ThrowArithmetic("+");
        higher.ScaleByPow10(difference, nullptr);
    }
    DoAdd(result, left, m_sign, right, in_other.m_sign);
    return result;
}

// Expects magnitudes that already share an exponent and leaves out_result.m_exponent to the
// caller. With unlike signs the smaller magnitude is taken from the larger, whose sign wins: 5 and
// -8 give 3 with sign -1.
void TDWExactNumericType::DoAdd(TDWExactNumericType& out_result, const LargeInteger& in_left,
                                int8_t in_leftSign, const LargeInteger& in_right,
                                int8_t in_rightSign)
{
    out_result.m_invalid = false;
    if (in_leftSign == in_rightSign)
    {
        out_result.m_magnitude = in_left + in_right;
        out_result.m_sign = in_leftSign;
        return;
    }
    const int order = in_left.Compare(in_right);
    if (0 == order)
    {
        out_result.m_magnitude.Clear();
        out_result.m_sign = in_rightSign;
    }
    else if (order > 0)
    {
        out_result.m_magnitude = in_left - in_right;
        out_result.m_sign = in_leftSign;
    }
    else
    {
        out_result.m_magnitude = in_right - in_left;
        out_result.m_sign = in_rightSign;
    }
}

// Returns whether nonzero digits were dropped. 1.257 at scale 2 is 1257e-3 with shift -1, so it
// becomes 125e-2 and returns true. On overflow the value keeps its old magnitude and exponent.
bool TDWExactNumericType::SetScale(short in_scale, bool& out_overflow)
{
    const int32_t shift = m_exponent + in_scale;
    LargeInteger scaled = m_magnitude;
    LargeInteger remainder;
    // The value changes only once the rescale is known to succeed.
    if (scaled.ScaleByPow10(shift, &remainder))
    {
        out_overflow = true;
        return 0 != remainder.GetWordCount();
    }
    if ((shift < 0) && (in_scale < 0))
    {
        // Whole digits in the dropped part are lost integer digits.
        LargeInteger lost = remainder;
        // Strips the fraction digits from the remainder. At scale -2, 1200.5 leaves 5, which is
        // only fraction and becomes 0, so 12e2 is stored; 12345 leaves 45, which is an overflow.
        if ((m_exponent < 0) && (0 != lost.GetWordCount()))
            lost.ScaleByPow10(m_exponent, nullptr);
        if (0 != lost.GetWordCount())
        {
            out_overflow = true;
            return true;
        }
    }
    m_magnitude = scaled;
    m_exponent = -in_scale;
    out_overflow = false;
    return 0 != remainder.GetWordCount();
}

bool TDWExactNumericType::SetScale(short in_scale)
{
    bool overflow = false;
    const bool truncated = SetScale(in_scale, overflow);
    if (overflow)
        ThrowArithmetic("SetScale");
    return truncated;
}

// A scale above the precision is refused before anything changes. The digit count is checked after
// rescaling, so that throw leaves the value at the new scale: 123.45 at scale 1 becomes 1234e-1,
// which passes precision 4 but not 3.
TDWExactNumericType& TDWExactNumericType::Adjust(unsigned short in_precision, short in_scale,
                                                 bool* out_truncated)
{
    if (static_cast<int32_t>(in_precision) - in_scale < 0)
        ThrowAdjustRange(*this);
    const bool truncated = SetScale(in_scale);
    if (nullptr != out_truncated)
        *out_truncated = truncated;
    if (m_magnitude.DigitCount() > in_precision)
        ThrowAdjustRange(*this);
    return *this;
}

// Unlike SetScale, does not treat dropped integer digits as overflow, so 12345 may be rounded at
// scale -2.
TDWExactNumericType& TDWExactNumericType::Round(short in_scale)
{
    LargeInteger scaled = m_magnitude;
    if (scaled.ScaleByPow10AndRound(m_exponent + in_scale))
        ThrowArithmetic("Round");
    m_magnitude = scaled;
    m_exponent = -in_scale;
    return *this;
}

short TDWExactNumericType::GetPrecision() const
{
    const int32_t digits = m_magnitude.DigitCount();
    // 5e3 needs 1 + 3 = 4 digits, 5e-3 needs 3 for its places after the point, and 12345e-2 needs
    // 5.
    const int32_t precision =
        (m_exponent >= 0) ? digits + m_exponent : std::max(digits, -m_exponent);
    // A large exponent needs more digits than a short counts; wrapping to a negative count
    // would let such a value pass any precision check.
    return static_cast<short>(std::min<int32_t>(precision, std::numeric_limits<short>::max()));
}

bool TDWExactNumericType::HasFraction() const
{
    if (m_exponent >= 0)
        return false;
    LargeInteger integer = m_magnitude;
    LargeInteger remainder;
    // Only the remainder matters: 200e-2 leaves none and is whole, while 150e-2 leaves 50.
    integer.ScaleByPow10(m_exponent, &remainder);
    return 0 != remainder.GetWordCount();
}

}
}
