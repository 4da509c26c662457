/*
 * Holds process-wide conversion switches and small helpers for checking conversion results and
 * handling number text. The two check functions differ only in who owns the result. The interval
 * helper builds its text backwards from the end of the caller's buffer, while the sign helper
 * consumes its input from the front.
 */
#include "Support/TypedDataWrapper/ConversionUtilities.h"

#include "Support/AutoPtr.h"
#include "Support/NumberConversionExceptions.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "TypedDataWrapper/ConversionHelpers.h"

namespace Quarn {
namespace Support {

bool ConversionUtilities::s_keepNumstringLeadingZero = false;
bool ConversionUtilities::s_numstringTruncateZero = true;
bool ConversionUtilities::s_padIntervalLeadingField = false;
bool ConversionUtilities::s_keepZeroTimestampFraction = false;
bool ConversionUtilities::s_keepZeroTimeFraction = false;
bool ConversionUtilities::s_UseStdlibStrtod = false;

// Leaves ownership of in_result with the caller; CheckConversionResult is the variant that takes
// it over.
bool ConversionUtilities::CheckConversionResultUnsafe(IWarningListener* in_listener,
                                                      const ConversionResult* in_result,
                                                      std::int16_t in_column, std::int64_t in_row)
{
    QUARN_ASSERT(in_listener);
    QUARN_ASSERT(in_result);
    return in_result->Check(*in_listener, in_column, in_row, true);
}

bool ConversionUtilities::CheckConversionResult(IWarningListener* in_listener,
                                                ConversionResult* in_result, std::int16_t in_column,
                                                std::int64_t in_row)
{
    // Takes ownership, so the result is released on every way out, even if the check throws.
    AutoPtr<ConversionResult> owned(in_result);
    return CheckConversionResultUnsafe(in_listener, owned.Get(), in_column, in_row);
}

char* ConversionUtilities::GetLeadingIntervalField(std::uint32_t in_value, bool in_isNegative,
                                                   std::uint64_t in_leadingPrecision,
                                                   char* io_buffer, std::uint16_t in_bufferLength)
{
    // The digits end right before the terminator in the buffer's last byte, so sign and zeros grow
    // towards io_buffer. The returned pointer lies inside io_buffer, often past its start.
    QUARN_ASSERT(io_buffer);
    char* start = NumberConverter::ConvertUInt32ToString(in_value, in_bufferLength, io_buffer);
    // The digits may fill the buffer; the sign must then not go in front of it.
    if (in_isNegative)
    {
        if (start == io_buffer)
            ThrowFieldTooLong();
        *--start = '-';
    }
    if (!s_padIntervalLeadingField)
        return start;

    char* const end = io_buffer + in_bufferLength - 1;
    const std::uint64_t digits = static_cast<std::uint64_t>(end - start) - (in_isNegative ? 1 : 0);
    if (digits >= in_leadingPrecision)
        return start;
    // For -5 with precision 3 in a 6-byte buffer, start is at index 3, digits is 1 and zeros is 2;
    // the text becomes "-005" from index 1.
    const std::uint64_t zeros = in_leadingPrecision - digits;
    if (zeros > static_cast<std::uint64_t>(start - io_buffer))
        ThrowFieldTooLong();
    // "-DDD" becomes "-00DDD", "DDD" becomes "00DDD".
    char* const firstDigit = start + (in_isNegative ? 1 : 0);
    char* const newStart = start - zeros;
    if (in_isNegative)
        *newStart = '-';
    // Also overwrites the old '-', which now lies among the zeros.
    for (char* zero = newStart + (in_isNegative ? 1 : 0); zero < firstDigit; ++zero)
        *zero = '0';
    return newStart;
}

// Returns true for non-negative. Only blanks are skipped and one sign is consumed; empty or
// all-blank text gives true with length 0.
bool ConversionUtilities::LTrimAndGetSign(const char*& io_text, std::size_t& io_length)
{
    while ((0 != io_length) && (' ' == *io_text))
    {
        ++io_text;
        --io_length;
    }
    if (0 == io_length)
        return true;
    if ('+' == *io_text)
    {
        ++io_text;
        --io_length;
        return true;
    }
    if ('-' == *io_text)
    {
        ++io_text;
        --io_length;
        return false;
    }
    return true;
}

}
}
