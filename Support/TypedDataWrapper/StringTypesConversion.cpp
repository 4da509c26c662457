/*
 * Converts text to text, in the same or another encoding, and text to integers, exact and
 * approximate numerics, bits and GUIDs. Wide text is first narrowed to ASCII by NarrowText and
 * then takes the same route as narrow text. Integers, exact numerics and bits are all read through
 * TDWExactNumericType, so they agree on what counts as a number. Problems are posted to the
 * listener, and the caller has to look there, since most of the functions return nothing.
 * Conversion between encodings runs on a stream converter that the caller keeps and may pass in
 * again.
 */
#include "Support/TypedDataWrapper/StringTypesConversion.h"

#include "Support/EncodingInfo.h"
#include "Support/IWStreamConverter.h"
#include "Support/IWStreamConverterFactory.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/quarn_strtod.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWGuid.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Quarn {
namespace Support {

namespace {

// The stream converter counts this much of the rest of a text at a time.
constexpr std::int64_t SCRATCH_SIZE = 1024;

// Tests whether the text is the beginning of the word, ignoring case. "Infin" matches INFINITY, a
// longer text does not. An empty text matches every word, so callers check a minimum length first.
bool EqualsWordPrefix(const char* in_text, std::size_t in_length, const char* in_word)
{
    const std::size_t wordLength = std::strlen(in_word);
    if (in_length > wordLength)
        return false;
    for (std::size_t i = 0; i < in_length; ++i)
    {
        // Only A to Z are folded, and by hand, so the result does not depend on the locale. The
        // unsigned type keeps bytes above 127 from turning negative.
        const unsigned char c = static_cast<unsigned char>(in_text[i]);
        const unsigned char lower = (('A' <= c) && (c <= 'Z')) ? (c - 'A' + 'a') : c;
        const unsigned char w = static_cast<unsigned char>(in_word[i]);
        const unsigned char lowerWord = (('A' <= w) && (w <= 'Z')) ? (w - 'A' + 'a') : w;
        if (lower != lowerWord)
            return false;
    }
    return true;
}

const ConversionResult& OutOfRange(TypeConversionOverflowSpecifier in_direction)
{
    return *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(in_direction);
}

const ConversionResult& InvalidCharacterValue()
{
    return *ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST();
}

/// Posts 22018 for INF, INFINITY, -INFINITY or NaN: they name no exact number (nor a bit),
/// so they are not literals of the target, not values beyond its range.
bool PostSpecialWord(const char* in_text, std::size_t in_length, IConversionListener& in_listener)
{
    using Words = StringTypesConversion;
    // Expects text without surrounding spaces; with a space in front the word would not be
    // recognized.
    if (Words::NOT_SPECIAL == Words::MatchSpecialWord(in_text, in_length))
        return false;
    in_listener.Post(InvalidCharacterValue());
    return true;
}

/// Narrows wide text or posts 22018; false when it could not.
bool NarrowOrPost(StringTypesConversion::NarrowText& out_text, const void* in_source,
                  std::int64_t in_length, EncodingType in_encoding,
                  IConversionListener& in_listener)
{
    if (out_text.Narrow(in_source, in_length, in_encoding))
        return true;
    in_listener.Post(InvalidCharacterValue());
    return false;
}

std::size_t SizeOf(std::int64_t in_length)
{
    // A negative length reads as empty text; it is not taken as a request to look for a
    // terminator.
    return (in_length < 0) ? 0 : static_cast<std::size_t>(in_length);
}

/// Trims the spaces around a number's text; false, with the reason posted, when nothing or a
/// special word is left.
bool TrimNumberOrPost(const char*& io_text, std::size_t& io_length,
                      IConversionListener& in_listener)
{
    // This moves the caller's own pointer and length, so the special-word test here and the
    // parsing afterwards see only the number.
    StringTypesConversion::TrimSpaces(io_text, io_length);
    if (0 == io_length)
    {
        in_listener.Post(InvalidCharacterValue());
        return false;
    }
    return !PostSpecialWord(io_text, io_length, in_listener);
}

}

// Accepts shortened forms in any case: INF, INFI and so on up to INFINITY, and the same behind a
// minus sign, but NaN only as exactly three letters. The minimum lengths keep "I", "IN" or a lone
// "-" from matching. The text must already be trimmed.
StringTypesConversion::SpecialWord StringTypesConversion::MatchSpecialWord(const char* in_text,
                                                                           std::size_t in_length)
{
    if ((in_length >= 3) && EqualsWordPrefix(in_text, in_length, "INFINITY"))
        return POSITIVE_INFINITY;
    if ((in_length >= 4) && EqualsWordPrefix(in_text, in_length, "-INFINITY"))
        return NEGATIVE_INFINITY;
    if ((3 == in_length) && EqualsWordPrefix(in_text, in_length, "NaN"))
        return NOT_A_NUMBER;
    return NOT_SPECIAL;
}

// Removes the space character only, not tabs or line ends. Nothing is copied: the pointer moves
// inside the caller's buffer. Text made of spaces alone ends with length 0, and callers must test
// for that before they read the first character.
void StringTypesConversion::TrimSpaces(const char*& io_text, std::size_t& io_length)
{
    while ((io_length > 0) && (' ' == *io_text))
    {
        ++io_text;
        --io_length;
    }
    while ((io_length > 0) && (' ' == io_text[io_length - 1]))
        --io_length;
}

// Replaces m_text with the ASCII form of the source. False means that the content of m_text must
// not be used, even where it is not empty.
bool StringTypesConversion::NarrowText::Narrow(const void* in_source, std::int64_t in_length,
                                               EncodingType in_encoding)
{
    m_text.clear();
    // Text this long cannot be handed to the 32-bit narrowing; no number or GUID is that long.
    if ((in_length < 0) || (in_length > INT32_MAX - 8))
        return false;
    // Only whole code units count: 10 bytes in a four-byte encoding are 2 units, so 8 bytes are
    // converted.
    const std::uint8_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    const std::int64_t count = in_length / unit;
    // One byte per unit and one more as room for a terminator; the resize below takes that extra
    // byte off again, so it does not count as text.
    m_text.assign(static_cast<std::size_t>(count) + 1, '\0');
    const bool narrowed = Platform::GetInstance()->GetWStringConverter()->ConvertToASCIIString(
        in_source, static_cast<int>(count * unit), in_encoding, &m_text[0],
        static_cast<int>(count) + 1);
    m_text.resize(static_cast<std::size_t>(count));
    return narrowed;
}

// Copies text whose encoding stays the same, with U as the bytes per code unit. io_length receives
// the full source length even when the copy is cut, so the caller can tell how much there was.
// Only when truncation is an error does it receive the capacity instead, and the target then stays
// unwritten.
template <unsigned U>
void StringTypesConversion::CharIdenticalHelper(const void* in_source, std::int64_t in_sourceLength,
                                                void* in_target, std::int64_t& io_length,
                                                std::int64_t in_capacity,
                                                IConversionListener& in_listener, bool in_terminate,
                                                bool in_truncationIsError)
{
    const std::int64_t length = NormalizeLength(in_sourceLength);
    io_length = length;
    // A null target asks for the length alone; nothing is posted.
    if (nullptr == in_target)
        return;
    // With U = 2, a capacity of 7 and a terminator, the room is 5. A text of 10 bytes is then cut
    // to 5 / 2 * 2 = 4 bytes, and the terminator takes bytes 4 and 5.
    const std::int64_t room = in_capacity - (in_terminate ? static_cast<std::int64_t>(U) : 0);
    std::int64_t copied = length;
    if (length > room)
    {
        if (in_truncationIsError)
        {
            in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION_ERR());
            io_length = in_capacity;
            return;
        }
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
        // Without room for a whole unit and its terminator nothing is written.
        if (room < 0)
            return;
        // Rounding down keeps a code unit from being split. With room 0 nothing is copied, but the
        // terminator is still written.
        copied = room / U * U;
    }
    unsigned char* target = static_cast<unsigned char*>(in_target);
    // Empty text may come with a null source, which memcpy does not allow even for zero bytes.
    if (copied > 0)
        std::memcpy(target, in_source, static_cast<std::size_t>(copied));
    if (in_terminate)
        std::memset(target + copied, 0, U);
}

// The template body is in this source file, so other files can link only the unit sizes
// instantiated here: 1, 2 and 4. Another size needs its own line.
template void StringTypesConversion::CharIdenticalHelper<1>(const void*, std::int64_t, void*,
                                                            std::int64_t&, std::int64_t,
                                                            IConversionListener&, bool, bool);
template void StringTypesConversion::CharIdenticalHelper<2>(const void*, std::int64_t, void*,
                                                            std::int64_t&, std::int64_t,
                                                            IConversionListener&, bool, bool);
template void StringTypesConversion::CharIdenticalHelper<4>(const void*, std::int64_t, void*,
                                                            std::int64_t&, std::int64_t,
                                                            IConversionListener&, bool, bool);

// Converts between encodings and can report two numbers: the bytes written to the target and the
// bytes the whole text needs. With a null target nothing is written or reported as cut, and the
// call only counts. The converter stays with the caller between calls and is replaced when it is
// missing or cannot handle the pair of encodings.
void StringTypesConversion::ConvertCharHelper(const void* in_source, std::int64_t in_sourceLength,
                                              EncodingType in_sourceEncoding, void* in_target,
                                              std::int64_t in_capacity,
                                              EncodingType in_targetEncoding,
                                              std::int64_t* out_written, std::int64_t* out_needed,
                                              bool in_terminate, bool in_truncationIsError,
                                              AutoPtr<IWStreamConverter>& io_converter,
                                              IConversionListener& in_listener)
{
    // in_terminate reaches the converter only when it is made; ReInitialize does not take it. A
    // caller that reuses a converter must therefore ask for the same termination each time.
    if (io_converter.IsNull() || !io_converter->CanConvert(in_sourceEncoding, in_targetEncoding))
    {
        io_converter = AutoPtr<IWStreamConverter>(
            Platform::GetInstance()->GetWStreamConverterFactory()->MakeNewWStreamConverter(
                in_sourceEncoding, in_targetEncoding, in_terminate));
    }
    else
    {
        io_converter->ReInitialize();
    }
    IWStreamConverter& converter = *io_converter;
    converter.SetSource(static_cast<const unsigned char*>(in_source),
                        NormalizeLength(in_sourceLength));
    std::int64_t written = 0;
    bool isTruncated = false;
    if (nullptr != in_target)
    {
        // A negative capacity counts as no room at all.
        converter.SetTarget(static_cast<unsigned char*>(in_target),
                            (in_capacity < 0) ? 0 : in_capacity);
        const int produced = converter.Convert(true);
        written = (produced < 0) ? 0 : produced;
        if (converter.HasTargetDataLeft())
        {
            // As an error the cut ends the call here: replaced characters are not reported and
            // out_needed is not set.
            if (in_truncationIsError)
            {
                in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION_ERR());
                if (nullptr != out_written)
                    *out_written = written;
                return;
            }
            isTruncated = true;
        }
    }
    // A replaced character is told first: a listener that keeps one result keeps the cut,
    // which the caller acts on.
    if (converter.GetReplacedCount() > 0)
        in_listener.Post(*ConversionResult::MAKE_CHARACTER_REPLACED());
    if (isTruncated)
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
    if (nullptr != out_written)
        *out_written = written;
    // Counting means converting the rest of the text, so it is skipped when nobody asks for the
    // total.
    if (nullptr == out_needed)
        return;
    std::int64_t needed = written;
    // The terminator of a chunk is not part of the text, so a chunk that does not finish it counts
    // for less than the buffer: 1024 - 2 = 1022 bytes with two-byte units. Two such chunks and a
    // last one of 456 bytes add up to 2500.
    const std::int64_t unit =
        in_terminate ? EncodingInfo::GetNumBytesInCodeUnit(in_targetEncoding) : 0;
    unsigned char scratch[SCRATCH_SIZE];
    // Without a target nothing was converted yet: the whole text is counted here.
    bool countAll = (nullptr == in_target);
    // The converter continues where the last target ended, so the bytes written before and the
    // chunks counted here add up to the whole text. What lands in scratch is thrown away.
    while (countAll || converter.HasTargetDataLeft())
    {
        countAll = false;
        converter.SetTarget(scratch, SCRATCH_SIZE);
        const int produced = converter.Convert(true);
        if (converter.HasTargetDataLeft())
            needed += SCRATCH_SIZE - unit;
        else
            needed += (produced < 0) ? 0 : produced;
    }
    *out_needed = needed;
}

// Reads text as an integer of type T; only after true may out_result be relied on. The range is
// tested before the fraction, so "300.5" for an 8-bit type posts the range failure alone. A
// fraction makes a parameter fail, but otherwise it is cut with a warning: "12.7" gives false in
// the first case and true in the second.
template <typename T>
bool StringTypesConversion::StringToInteger(const char* in_text, std::int64_t in_length,
                                            bool in_isParameter, T& out_result,
                                            IConversionListener& in_listener)
{
    // Not a number (22018), or one beyond every value held (22003).
    TDWExactNumericType value;
    if (!DoConvertCharToSqlExactNumeric(in_text, in_length, value, in_listener))
        return false;
    bool overflow = false;
    out_result = NumericTypesConversion::GetInteger<T>(value, overflow);
    if (overflow)
    {
        in_listener.Post(OutOfRange(OverflowBySign(value.IsPositive())));
        return false;
    }
    if (value.HasFraction())
    {
        if (in_isParameter)
        {
            in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION_ERR());
            return false;
        }
        in_listener.Post(
            *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(CutBySign(value.IsPositive())));
    }
    return true;
}

// The result of StringToInteger is not tested, so the target and io_length are written even after
// a failure, and text that is not a number stores 0. The caller learns of the failure from the
// listener. When the narrowing fails, both stay as they were.
template <typename T>
void StringTypesConversion::ConvertWCharToCNum(const void* in_source, std::int64_t in_sourceLength,
                                               void* in_target, std::int64_t& io_length,
                                               EncodingType in_encoding,
                                               IConversionListener& in_listener)
{
    NarrowText text;
    if (!NarrowOrPost(text, in_source, in_sourceLength, in_encoding, in_listener))
        return;
    io_length = sizeof(T);
    T value = 0;
    StringToInteger<T>(text.Data(), static_cast<std::int64_t>(text.Length()), false, value,
                       in_listener);
    WriteValue(in_target, value);
}

// Both template bodies are in this source file, so callers elsewhere can use only the eight
// integer types listed below. Another type would compile there but not link until it is added.
#define QUARN_INSTANTIATE_TEXT_TO_INTEGER(T)                                                       \
    template bool StringTypesConversion::StringToInteger<T>(const char*, std::int64_t, bool, T&,   \
                                                            IConversionListener&);                 \
    template void StringTypesConversion::ConvertWCharToCNum<T>(                                    \
        const void*, std::int64_t, void*, std::int64_t&, EncodingType, IConversionListener&);
QUARN_INSTANTIATE_TEXT_TO_INTEGER(std::int8_t)
QUARN_INSTANTIATE_TEXT_TO_INTEGER(std::uint8_t)
QUARN_INSTANTIATE_TEXT_TO_INTEGER(std::int16_t)
QUARN_INSTANTIATE_TEXT_TO_INTEGER(std::uint16_t)
QUARN_INSTANTIATE_TEXT_TO_INTEGER(std::int32_t)
QUARN_INSTANTIATE_TEXT_TO_INTEGER(std::uint32_t)
QUARN_INSTANTIATE_TEXT_TO_INTEGER(std::int64_t)
QUARN_INSTANTIATE_TEXT_TO_INTEGER(std::uint64_t)
#undef QUARN_INSTANTIATE_TEXT_TO_INTEGER

bool StringTypesConversion::DoConvertCharToSqlExactNumeric(
    const char* in_text, std::int64_t in_length, TDWExactNumericType& out_value,
    IConversionListener& in_listener, const char** out_first, const char** out_last)
{
    // This reader serves the integer, exact numeric and bit conversions. Whenever it returns false
    // the reason has already been posted, so callers return without posting again.
    const char* text = in_text;
    std::size_t length = SizeOf(in_length);
    if (!TrimNumberOrPost(text, length, in_listener))
        return false;
    // The parser reports failure by throwing. Catching everything here turns each such failure
    // into a posted result, so no exception from it reaches the caller.
    try
    {
        out_value.FromString(text, static_cast<unsigned long>(length));
    }
    catch (...)
    {
        // Too many significant digits leaves the number invalid: a range failure; anything
        // else is not a number.
        in_listener.Post(out_value.IsValid() ? InvalidCharacterValue()
                                             : OutOfRange(OVERFLOW_UNSPECIFIED));
        return false;
    }
    // The optional pointers mark the number without its spaces: for "  12.5 " the first points at
    // the 1 and the last just behind the 5. They point into in_text, so they live as long as that
    // buffer, and they are not set on failure.
    if (nullptr != out_first)
        *out_first = text;
    if (nullptr != out_last)
        *out_last = text + length;
    return true;
}

// Narrowing, parsing and the final conversion each post their own failure. The target is handed
// only to the last step, so it stays untouched when one of the first two fails. The unnamed
// parameter is not used.
void StringTypesConversion::ConvertWCharToExactNum(const void* in_source,
                                                   std::int64_t in_sourceLength, std::int16_t,
                                                   EncodingType in_encoding, void* in_target,
                                                   std::int16_t in_cPrecision,
                                                   std::int16_t in_cScale,
                                                   IConversionListener& in_listener)
{
    NarrowText text;
    if (!NarrowOrPost(text, in_source, in_sourceLength, in_encoding, in_listener))
        return;
    TDWExactNumericType value;
    if (!DoConvertCharToSqlExactNumeric(text.Data(), static_cast<std::int64_t>(text.Length()),
                                        value, in_listener))
        return;
    NumericTypesConversion::ConvertToExactNumeric(&value, in_target, in_cPrecision, in_cScale,
                                                  in_listener);
}

// Trimming comes first, because the tests that follow look at the exact text: " 1 " has to become
// the single character 1. When the text is refused here, out_bit keeps its old value.
void StringTypesConversion::ConvertCharToBit(const char* in_text, std::int64_t in_length,
                                             unsigned char& out_bit,
                                             IConversionListener& in_listener)
{
    const char* text = in_text;
    std::size_t length = SizeOf(in_length);
    TrimSpaces(text, length);
    if (0 == length)
    {
        in_listener.Post(InvalidCharacterValue());
        return;
    }
    if (PostSpecialWord(text, length, in_listener))
        return;
    // The plain digits 0 and 1 need no parsing. Anything else, such as "1.0" or "01", is read as a
    // number, and ConvertNumToBit decides what becomes of it.
    if ((1 == length) && (('0' == *text) || ('1' == *text)))
    {
        out_bit = static_cast<unsigned char>(*text - '0');
        return;
    }
    // Not a number (22018), or one beyond every value held (22003), as for the integers.
    TDWExactNumericType value;
    if (!DoConvertCharToSqlExactNumeric(text, static_cast<std::int64_t>(length), value,
                                        in_listener))
        return;
    NumericTypesConversion::ConvertNumToBit(value, out_bit, in_listener);
}

void StringTypesConversion::ConvertWCharToBit(const void* in_source, std::int64_t in_sourceLength,
                                              unsigned char& out_bit, EncodingType in_encoding,
                                              IConversionListener& in_listener)
{
    NarrowText text;
    if (NarrowOrPost(text, in_source, in_sourceLength, in_encoding, in_listener))
        ConvertCharToBit(text.Data(), static_cast<std::int64_t>(text.Length()), out_bit,
                         in_listener);
}

// Sorts a text into a usable value, something that is not a number, or a number out of range. The
// caller may use out_value only after VALUE; for a double it is also written before BEYOND is
// returned.
StringTypesConversion::LiteralReading
StringTypesConversion::ReadApproxLiteral(const char* in_text, std::size_t in_length,
                                         bool in_isDouble, double& out_value)
{
    // The reader skips other blanks and stops early; only a whole number counts.
    if (0 == in_length)
        return LiteralReading::NOT_A_NUMBER;
    // quarn_strtod is given a start but no length, and in_text need not be terminated. The copy
    // ends in a null character.
    const std::string copy(in_text, in_length);
    const char first = copy[0];
    const bool startsNumber =
        ('+' == first) || ('-' == first) || ('.' == first) || (('0' <= first) && (first <= '9'));
    char* end = nullptr;
    const double value = quarn_strtod(copy.c_str(), &end);
    // For "12abc" the reader stops after 2 of 5 characters, so the text is refused instead of
    // being read as 12.
    if (!startsNumber || (end != copy.c_str() + copy.size()))
        return LiteralReading::NOT_A_NUMBER;
    // Below the smallest subnormal the value is a zero of its sign, above the largest number
    // out of range.
    if (in_isDouble)
    {
        out_value = value;
        // A text such as 1e400 lies above every finite double and shows up here as infinity.
        return std::isinf(value) ? LiteralReading::BEYOND : LiteralReading::VALUE;
    }
    // A float read straight from the text: through the double it would be rounded twice.
    float single = 0.0f;
    // std::from_chars does not accept a leading plus, so it is stepped over. Rounding twice would
    // matter for 1.00000017881393432617187499: read directly it gives the float 1.0000001192...,
    // but the nearest double lies exactly halfway between two floats, and rounding that again
    // gives 1.0000002384...
    const char* begin = copy.c_str() + (('+' == first) ? 1 : 0);
    if (std::errc::result_out_of_range ==
        std::from_chars(begin, copy.c_str() + copy.size(), single).ec)
    {
        // The double tells which end it lies beyond.
        if (std::fabs(value) >= 1.0)
            return LiteralReading::BEYOND;
        // Reached when the number is too small for a float: -1e-60 is a nonzero double but becomes
        // -0.0f. A text such as 1e39 is also out of range for a float and was returned as BEYOND
        // above.
        single = std::signbit(value) ? -0.0f : 0.0f;
    }
    out_value = single;
    return LiteralReading::VALUE;
}

// Unlike the exact conversions, this one takes the special words as values: "-inf" stores negative
// infinity. Refused text leaves the target unwritten. The unnamed length reference is not changed,
// so the caller's length stays what it was.
void StringTypesConversion::ConvertCharToApproxNum(const char* in_text, std::int64_t in_length,
                                                   void* in_target, std::int64_t&,
                                                   IConversionListener& in_listener,
                                                   bool in_isDouble)
{
    const char* text = in_text;
    std::size_t length = SizeOf(in_length);
    TrimSpaces(text, length);
    double value = 0.0;
    switch (MatchSpecialWord(text, length))
    {
    case POSITIVE_INFINITY:
        value = std::numeric_limits<double>::infinity();
        break;
    case NEGATIVE_INFINITY:
        value = -std::numeric_limits<double>::infinity();
        break;
    case NOT_A_NUMBER:
        value = std::numeric_limits<double>::quiet_NaN();
        break;
    default:
        // Empty text also comes this way, since it matches no special word, and is refused as not
        // a number.
        switch (ReadApproxLiteral(text, length, in_isDouble, value))
        {
        case LiteralReading::NOT_A_NUMBER:
            in_listener.Post(InvalidCharacterValue());
            return;
        case LiteralReading::BEYOND:
            // The sign gives the direction: -1e400 is too small, 1e400 too large. The first
            // character can be read because empty text was refused before.
            in_listener.Post(OutOfRange(('-' == *text) ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE));
            return;
        default:
            break;
        }
    }
    // For a float the value was already rounded to single precision by ReadApproxLiteral, so the
    // cast changes nothing.
    if (in_isDouble)
        WriteValue(in_target, value);
    else
        WriteValue(in_target, static_cast<float>(value));
}

void StringTypesConversion::ConvertWCharToApproxNum(
    const void* in_source, std::int64_t in_sourceLength, void* in_target, std::int64_t& io_length,
    EncodingType in_encoding, IConversionListener& in_listener, bool in_isDouble)
{
    NarrowText text;
    if (NarrowOrPost(text, in_source, in_sourceLength, in_encoding, in_listener))
        ConvertCharToApproxNum(text.Data(), static_cast<std::int64_t>(text.Length()), in_target,
                               io_length, in_listener, in_isDouble);
}

// Reads a GUID from bare text or from the escape form {guid '...'}. Every failure posts 22018 and
// leaves io_length alone; there is no return value, so callers look at m_isSet of the GUID.
void StringTypesConversion::ConvertCharToSqlGuid(const char* in_text, std::int64_t in_length,
                                                 TDWGuid* out_guid, std::int64_t& io_length,
                                                 IConversionListener& in_listener)
{
    const char* text = in_text;
    std::size_t length = SizeOf(in_length);
    TrimSpaces(text, length);
    if (0 == length)
    {
        in_listener.Post(InvalidCharacterValue());
        return;
    }
    static const char OPEN[] = "{guid '";
    static const char CLOSE[] = "'}";
    // The opening has 7 characters, the closing 2 and a GUID with hyphens 36, which makes 45 the
    // shortest full escape. A shorter text with a brace, such as a GUID in plain braces with 38
    // characters, goes to Set unchanged. The escape is compared with case, so "{GUID '" is
    // refused.
    if ((length >= 45) && ('{' == *text))
    {
        // sizeof counts the terminating null of each literal, hence the subtraction.
        const std::size_t openLength = sizeof(OPEN) - 1;
        const std::size_t closeLength = sizeof(CLOSE) - 1;
        if ((0 != std::strncmp(text, OPEN, openLength)) ||
            (0 != std::strncmp(text + length - closeLength, CLOSE, closeLength)))
        {
            in_listener.Post(InvalidCharacterValue());
            return;
        }
        text += openLength;
        length -= openLength + closeLength;
    }
    out_guid->Set(text, static_cast<unsigned long>(length), false);
    if (!out_guid->m_isSet)
    {
        in_listener.Post(InvalidCharacterValue());
        return;
    }
    io_length = sizeof(TDWGuid);
}

void StringTypesConversion::ConvertWCharToGuid(const void* in_source, std::int64_t in_sourceLength,
                                               void* in_target, std::int64_t& io_length,
                                               EncodingType in_encoding,
                                               IConversionListener& in_listener)
{
    NarrowText text;
    if (!NarrowOrPost(text, in_source, in_sourceLength, in_encoding, in_listener))
        return;
    TDWGuid guid;
    std::int64_t ignored = 0;
    ConvertCharToSqlGuid(text.Data(), static_cast<std::int64_t>(text.Length()), &guid, ignored,
                         in_listener);
    // The C value has 16 bytes. TDWGuid carries m_isSet besides the data, so the size reported by
    // ConvertCharToSqlGuid does not fit here and is ignored. The length is set even when the text
    // was refused or the target is null; only the write depends on those.
    io_length = 16;
    if (guid.m_isSet && (nullptr != in_target))
        WriteSqlGuid(guid, in_target);
}

// Writes the four fields at offsets 0, 4, 6 and 8, which makes 16 bytes without m_isSet or
// padding. The target must not be null and must have room for all 16. Copying bytes works for a
// target of any alignment, and the first three fields keep the byte order of the machine.
void StringTypesConversion::WriteSqlGuid(const TDWGuid& in_guid, void* out_target)
{
    unsigned char* target = static_cast<unsigned char*>(out_target);
    std::memcpy(target, &in_guid.m_data1, 4);
    std::memcpy(target + 4, &in_guid.m_data2, 2);
    std::memcpy(target + 6, &in_guid.m_data3, 2);
    std::memcpy(target + 8, in_guid.m_data4, 8);
}

}
}
