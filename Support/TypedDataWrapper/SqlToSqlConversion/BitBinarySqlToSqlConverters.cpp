/*
 * Converts SQL values where one side is a bit or binary: numbers to bits, bits to digits or bytes,
 * binary to hexadecimal text and back, and fixed-size images to binary. The helpers for
 * variable-length targets hand a lambda to ConvertIntoVariableTarget; the lambda finds the granted
 * room in io_length, replaces it with the whole value's length and reports stored bytes through
 * out_written. The SqlToSqlClassOf specializations tie each family to a converter class, and the
 * register function enters the families in the table.
 */
#include "Support/TypedDataWrapper/SqlToSqlConversion/BitBinarySqlToSqlConverters.h"

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/TypeConverter.h"
#include "Support/TypedDataWrapper/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlRegistration.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/VariableTarget.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TDWGuid.h"

#include <climits>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {

namespace {
// The platform string converter takes lengths as int. A room of 3000000000 bytes is passed as
// 2147483647, where a plain cast could make it negative.
int ClampToIntRange(std::int64_t in_value)
{
    return static_cast<int>(std::clamp<std::int64_t>(in_value, 0, INT_MAX));
}

std::int64_t UnitOfTarget(SqlData& in_target)
{
    return EncodingInfo::GetNumBytesInCodeUnit(in_target.GetMetadata()->GetEncoding());
}
}

// ConvertNumToBit reports through a listener, so a local one catches the outcome and turns it into
// the returned result. The unnamed short is ignored.
AutoPtr<ConversionResult> NumToBitHelper(const TDWExactNumericType& in_value, short,
                                         unsigned char& out_bit)
{
    SingleRowConversionListener listener;
    NumericTypesConversion::ConvertNumToBit(in_value, out_bit, listener);
    return listener.TakeResult();
}

// in_kind selects the form written: 1 a wide digit, 2 the raw byte, any other value a narrow
// digit.
AutoPtr<ConversionResult> ConvertBitIntoVariable(SqlData& in_source, SqlData& io_target,
                                                 int in_kind)
{
    const bool isWide = (1 == in_kind);
    const std::int64_t size = isWide ? UnitOfTarget(io_target) : 1;
    return ConvertIntoVariableTarget(
        in_source, io_target, size,
        [&](void* in_target, std::int64_t& io_length, std::int64_t& out_written,
            IConversionListener& in_listener) {
            const unsigned char bit = ReadSqlValue<unsigned char>(in_source);
            // The room must be saved before io_length is overwritten. The full size is set ahead
            // of the check, so a refused value still reports the length it needs.
            const std::int64_t capacity = io_length;
            io_length = size;
            if (capacity < size)
            {
                out_written = 0;
                // A byte that does not fit is cut off; a digit that does not fit is refused.
                in_listener.Post((2 == in_kind) ? *ConversionResult::MAKE_STRING_TRUNCATION()
                                                : *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(
                                                      OVERFLOW_UNSPECIFIED));
                return;
            }
            // Any nonzero byte becomes the digit 1, while the binary form keeps the byte as it is.
            const char digit = (0 != bit) ? '1' : '0';
            if (2 == in_kind)
                *static_cast<unsigned char*>(in_target) = bit;
            else if (!isWide)
                *static_cast<char*>(in_target) = digit;
            else
                Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
                    &digit, 1, in_target, ClampToIntRange(capacity),
                    io_target.GetMetadata()->GetEncoding(), false);
        });
}

AutoPtr<ConversionResult> ConvertBinaryToHex(SqlData& in_source, SqlData& io_target, bool in_isWide)
{
    const std::int64_t bytes = in_source.GetLength();
    const std::int64_t unit = in_isWide ? UnitOfTarget(io_target) : 1;
    return ConvertIntoVariableTarget(
        in_source, io_target, 2 * bytes * unit,
        [&](void* in_target, std::int64_t& io_length, std::int64_t& out_written,
            IConversionListener& in_listener) {
            // Three bytes into a room of 5 narrow characters: 5 / 1 / 2 keeps 2 bytes, 4
            // characters are written, io_length becomes 6 and a truncation is posted.
            const std::int64_t capacity = io_length;
            // Whole bytes only: two digits each.
            const std::int64_t kept = std::min(bytes, capacity / unit / 2);
            io_length = 2 * bytes * unit;
            out_written = 2 * kept * unit;
            if (kept < bytes)
                in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
            // An empty source, or a room for less than two digits, leaves nothing to write; a
            // truncation has already been posted where one is due.
            if (0 == kept)
                return;
            if (!in_isWide)
            {
                TypeConverter::ConvertToHexString(in_source.GetBuffer(),
                                                  static_cast<unsigned long long>(kept),
                                                  static_cast<char*>(in_target), false);
                return;
            }
            // The hexadecimal writer produces one-byte characters, so wide text is formed in a
            // narrow string first and then widened into the target.
            std::string text(static_cast<std::size_t>(2 * kept), '\0');
            TypeConverter::ConvertToHexString(
                in_source.GetBuffer(), static_cast<unsigned long long>(kept), &text[0], false);
            Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
                text.data(), static_cast<int>(text.size()), in_target, ClampToIntRange(capacity),
                io_target.GetMetadata()->GetEncoding(), false);
        });
}

AutoPtr<ConversionResult> ConvertImageToBinary(SqlData& in_source, SqlData& io_target,
                                               const unsigned char* in_image, std::int64_t in_size)
{
    return ConvertIntoVariableTarget(
        in_source, io_target, in_size,
        [&](void* in_target, std::int64_t& io_length, std::int64_t& out_written,
            IConversionListener& in_listener) {
            // The room has to be read before io_length takes the full size at the end. A 16-byte
            // image in a room of 10 stores 10 bytes, posts a truncation and reports 16.
            out_written = std::min(io_length, in_size);
            // memcpy needs valid pointers even for zero bytes, hence the test.
            if (0 != out_written)
                std::memcpy(in_target, in_image, static_cast<std::size_t>(out_written));
            if (out_written < in_size)
                in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
            io_length = in_size;
        });
}

// Decodes hexadecimal digits, two to a byte. The null flag and the lengths are set before the
// digits are examined, so they are already in place when an invalid character ends the conversion.
AutoPtr<ConversionResult> ConvertToBinary(const char* in_text, std::uint32_t in_length,
                                          SqlData& io_target)
{
    io_target.SetNull(false);
    const std::uint32_t bytes = in_length / 2;
    // The full size is requested and then read back, so that a target holding less limits what is
    // decoded. Ten digits for a target of 3 bytes: 5 requested, 3 kept, converted length 5, and a
    // truncation is returned.
    io_target.SetLength(bytes);
    const std::uint32_t kept = std::min(bytes, io_target.GetLength());
    io_target.SetLength(kept);
    io_target.SetConvertedLength(bytes);
    if ((0 != kept) && !FromBinaryHex(in_text, 2ul * kept, io_target.GetBuffer(), false))
        return ConversionResult::INVALID_CHAR_VAL_FOR_CAST();
    // Characters beyond the kept bytes are still text that must be hexadecimal.
    for (std::uint32_t i = 2 * kept; i < in_length; ++i)
    {
        // The cast matters: isxdigit does not accept negative values, which a plain char above 127
        // can yield.
        if (!std::isxdigit(static_cast<unsigned char>(in_text[i])))
            return ConversionResult::INVALID_CHAR_VAL_FOR_CAST();
    }
    return (kept < bytes) ? ConversionResult::STRING_TRUNCATION_CONV_RESULT()
                          : AutoPtr<ConversionResult>();
}

AutoPtr<ConversionResult> ConvertTextToBinary(SqlData& in_source, SqlData& io_target,
                                              bool in_isWide)
{
    if (in_source.IsNull())
    {
        io_target.SetNull(true);
        return AutoPtr<ConversionResult>();
    }
    const char* text = reinterpret_cast<const char*>(in_source.GetBuffer());
    std::uint32_t length = in_source.GetLength();
    // Declared outside the branch because text may point into it until ConvertToBinary has
    // returned.
    std::vector<char> narrow;
    if (in_isWide)
    {
        // Text beyond what the platform converter can take, or a code unit beyond ASCII, is
        // not hexadecimal.
        const EncodingType encoding = in_source.GetMetadata()->GetEncoding();
        const std::uint32_t unit = EncodingInfo::GetNumBytesInCodeUnit(encoding);
        if (length > static_cast<std::uint32_t>(INT_MAX - 1))
            return ConversionResult::INVALID_CHAR_VAL_FOR_CAST();
        // One element for each code unit and one more, which leaves room for a terminator.
        narrow.resize(length / unit + 1);
        if ((0 != length) && !Platform::GetInstance()->GetWStringConverter()->ConvertToASCIIString(
                                 in_source.GetBuffer(), static_cast<int>(length), encoding,
                                 narrow.data(), static_cast<int>(narrow.size())))
            return ConversionResult::INVALID_CHAR_VAL_FOR_CAST();
        text = narrow.data();
        // From here the length counts characters instead of bytes: 8 bytes of UTF-16 are 4 digits,
        // which ConvertToBinary turns into 2 bytes.
        length = length / unit;
    }
    return ConvertToBinary(text, length, io_target);
}

// Approximate sources take a class of their own; the family's other sources share NumToBitCvt.
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::NUMBER_TO_BIT, S, T> {
    using Type = std::conditional_t<IsApproxSqlType(S), ApproxNumToBitCvt<SqlValue<S>>,
                                    NumToBitCvt<SqlValue<S>>>;
};
// The converter class receives one side's value type: the target's here and for BINARY_TO_TEXT,
// the source's for the two families that end in binary.
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::BIT_TO_VALUE, S, T> {
    using Type = BitCvt<SqlValue<T>>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::BINARY_TO_TEXT, S, T> {
    using Type = BinaryCvt<SqlValue<T>>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::FIXED_TO_BINARY, S, T> {
    using Type = FixedToBinaryCvt<SqlValue<S>>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::CHAR_TO_BINARY, S, T> {
    using Type = VarLenToBinCvt<SqlValue<S>>;
};

// C++ requires a specialization to be declared before the first use that would instantiate it, so
// these calls have to stay below the SqlToSqlClassOf specializations.
void RegisterBitBinarySqlToSqlConverters(SqlToSqlBuilderTable& io_table)
{
    RegisterSqlToSqlFamily<SqlToSqlFamily::NUMBER_TO_BIT>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::BIT_TO_VALUE>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::BINARY_TO_TEXT>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::FIXED_TO_BINARY>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::CHAR_TO_BINARY>(io_table);
}

}
}
