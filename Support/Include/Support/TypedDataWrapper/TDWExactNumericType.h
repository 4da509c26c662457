// The value of a SQL NUMERIC or DECIMAL: sign * magnitude * 10^exponent, exact, with up to 134
// significant digits. A plain record copied by value; the SQL data buffers and the converters
// hold it by value, so its layout is fixed (68 bytes, padding zeroed).
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWEXACTNUMERICTYPE_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWEXACTNUMERICTYPE_H

#include "Support/TypedDataWrapper/LargeInteger.h"

#include <cstdint>
#include <string>

struct tagSQL_NUMERIC_STRUCT;

namespace Quarn {
namespace Support {

class TDWExactNumericType {
public:
    /// The most significant digits a value holds.
    static constexpr int32_t MAX_DIGITS = 134;

    /// Zero, exponent 0, positive.
    TDWExactNumericType();

    TDWExactNumericType(signed char in_value);
    TDWExactNumericType(short in_value);
    TDWExactNumericType(int in_value);
    TDWExactNumericType(long long in_value);
    TDWExactNumericType(unsigned char in_value);
    TDWExactNumericType(unsigned short in_value);
    TDWExactNumericType(unsigned int in_value);
    TDWExactNumericType(unsigned long long in_value);

    /// Value and scale: the value times 10^-in_scale.
    TDWExactNumericType(signed char in_value, int in_scale);
    TDWExactNumericType(short in_value, int in_scale);

    /// Magnitude, scale and sign (negative when in_sign < 0).
    TDWExactNumericType(unsigned char in_value, int in_scale, short in_sign);
    TDWExactNumericType(unsigned short in_value, int in_scale, short in_sign);
    TDWExactNumericType(unsigned int in_value, int in_scale, short in_sign);
    TDWExactNumericType(unsigned long long in_value, int in_scale, short in_sign);

    TDWExactNumericType(float in_value);
    TDWExactNumericType(double in_value);

    /// The 16 value bytes and the sign of the structure at in_scale; its own precision and
    /// scale are ignored. Throws on a bad value.
    TDWExactNumericType(const tagSQL_NUMERIC_STRUCT& in_value, short in_scale);

    /// Parses the text; without in_throwOnError a failure only marks the value invalid.
    TDWExactNumericType(const char* in_text, unsigned long in_length, bool in_throwOnError);

    /// Copies the value; the copy is valid whatever the source was.
    TDWExactNumericType(const TDWExactNumericType& in_other);

    /// Copies the value and the invalid flag.
    TDWExactNumericType& operator=(const TDWExactNumericType& in_other);

    TDWExactNumericType& operator=(signed char in_value);
    TDWExactNumericType& operator=(short in_value);
    TDWExactNumericType& operator=(int in_value);
    TDWExactNumericType& operator=(long long in_value);
    TDWExactNumericType& operator=(unsigned char in_value);
    TDWExactNumericType& operator=(unsigned short in_value);
    TDWExactNumericType& operator=(unsigned int in_value);
    TDWExactNumericType& operator=(unsigned long long in_value);
    TDWExactNumericType& operator=(float in_value);
    TDWExactNumericType& operator=(double in_value);

    // Loading.

    /// Parses decimal text: [+|-]digits[.digits][(e|E)[+|-]digits], nothing trimmed. Throws
    /// SupportException (TDWNumericStringError, or TDWNumericOutOfRangeError for more than 134
    /// significant digits) or InvalidArgumentException for a non-digit inside the digits.
    void FromString(const char* in_text, unsigned long in_length);

    /// FromString; without in_throwOnError a failure only sets the invalid flag.
    void Set(const char* in_text, unsigned long in_length, bool in_throwOnError);
    void Set(const std::string& in_text, bool in_throwOnError);

    /// A little-endian magnitude of at most 55 bytes, its sign and scale.
    void Set(const unsigned char* in_bytes, short in_length, bool in_isPositive, short in_scale,
             bool in_throwOnError);

    /// The exact binary value, rounded half up to 9 significant digits.
    void FromSingle(float in_value);

    /// The exact binary value, rounded half up to 17 significant digits.
    void FromDouble(double in_value);

    // Queries.

    bool IsZero() const { return 0 == m_magnitude.GetWordCount(); }
    bool IsPositive() const { return (1 == m_sign) || IsZero(); }
    bool IsValid() const { return !m_invalid; }

    /// The negated exponent.
    short GetScale() const { return static_cast<short>(-m_exponent); }

    /// The digits the value needs with its exponent: 0.005 needs 3, 12e2 needs 4; at most
    /// 32767 (99e32767 needs more).
    short GetPrecision() const;

    /// True when a digit right of the point is not zero.
    bool HasFraction() const;

    /// The plain text (a point, no exponent) in a new array released with delete[];
    /// out_length excludes the NUL. With in_leadingZero 0.5 is "0.5", else ".5".
    char* ToCharArray(unsigned long& out_length, bool in_leadingZero) const;

    /// Throws SupportException (InvalidNumeric) when the image at in_data of in_length bytes
    /// is not a sound holder. in_unused is not read.
    static void Validate(const void* in_unused, const void* in_data, unsigned int in_length);

    // Arithmetic and rescaling.

    /// -1, 0 or 1; equal numbers compare equal whatever their scales.
    int Compare(const TDWExactNumericType& in_other) const;
    bool operator==(int in_value) const;
    bool operator>=(int in_value) const;
    bool operator<(int in_value) const;

    /// The exact sum; throws TDWNumericArithmeticError when it needs more than 134 digits.
    TDWExactNumericType operator+(const TDWExactNumericType& in_other) const;

    /// out_result = the signed sum of two magnitudes aligned to out_result's exponent.
    static void DoAdd(TDWExactNumericType& out_result, const LargeInteger& in_left,
                      int8_t in_leftSign, const LargeInteger& in_right, int8_t in_rightSign);

    /// Rescales, truncating toward zero; returns whether non-zero digits were dropped. On
    /// overflow (the digits do not fit, or whole digits would be lost at a negative scale)
    /// out_overflow is set and the value is left unchanged.
    bool SetScale(short in_scale, bool& out_overflow);

    /// As above; throws TDWNumericArithmeticError on overflow.
    bool SetScale(short in_scale);

    /// SetScale, then checks the digits against in_precision (TDWNumericOutOfRangeError).
    TDWExactNumericType& Adjust(unsigned short in_precision, short in_scale, bool* out_truncated);

    /// Rescales, rounding half away from zero.
    TDWExactNumericType& Round(short in_scale);

    // Readings: out_overflow is set when the value does not fit; the result is then 0.

    int8_t GetInt8(bool& out_overflow) const;
    int16_t GetInt16(bool& out_overflow) const;
    int32_t GetInt32(bool& out_overflow) const;
    int64_t GetInt64(bool& out_overflow) const;
    uint8_t GetUInt8(bool& out_overflow) const;
    uint16_t GetUInt16(bool& out_overflow) const;
    uint32_t GetUInt32(bool& out_overflow) const;
    uint64_t GetUInt64(bool& out_overflow) const;
    double GetDouble(bool& out_overflow) const;
    float GetSingle(bool& out_overflow) const { return ToSingle(out_overflow); }
    float ToSingle(bool& out_overflow) const;

    /// The first in_digits digits right of the point, unsigned, as a count of 10^-in_digits.
    uint32_t GetFraction(bool& out_truncated, bool& out_overflow, unsigned short in_digits) const;

    /// digits[e[-]exponent]; returns the length. out_text needs MAX_SCIENTIFIC_LENGTH bytes.
    int32_t ToCharArrayInScientific(char* out_text) const;
    static constexpr int32_t MAX_SCIENTIFIC_LENGTH = 1 + LargeInteger::MAX_DIGITS + 8;

    /// The canonical text that equal numbers share; returns the length. out_text needs
    /// MAX_KEY_LENGTH bytes.
    int32_t ToCharKey(char* out_text) const;
    static constexpr int32_t MAX_KEY_LENGTH = MAX_DIGITS + 2;

    /// The hash of the key text.
    uint64_t Hash(uint32_t in_seed) const;

    /// The value at in_precision and in_scale; on overflow the structure is left untouched.
    void ToSqlNumericStruct(tagSQL_NUMERIC_STRUCT& out_value, short in_precision, short in_scale,
                            bool& out_overflow, bool& out_truncated) const;

private:
    void SetInteger(uint64_t in_magnitude, bool in_isNegative);
    void FromBinary(uint64_t in_significand, int16_t in_binaryExponent, bool in_isNegative,
                    int32_t in_keptDigits);

    template <typename T>
    T GetSigned(T (LargeInteger::*in_reader)(bool, bool&) const, bool& out_overflow) const;
    template <typename T>
    T GetUnsigned(T (LargeInteger::*in_reader)(bool&) const, bool& out_overflow) const;

    /// The magnitude times 10^exponent, truncated; false when it does not fit.
    bool GetIntegerPart(LargeInteger& out_value) const;

    int32_t m_exponent;
    LargeInteger m_magnitude;
    int8_t m_sign;
    bool m_invalid;
    // Named so that it is zeroed, as LargeInteger's.
    [[maybe_unused]] uint8_t m_padding[2];
};

}
}

#endif
