/*
 * Turns SQL binary and GUID values into caller buffers as raw bytes, hexadecimal text or GUID
 * text, in narrow or wide characters. In the raw-byte and hexadecimal routines io_length brings
 * the buffer's capacity in bytes and takes back the size of the full result, so the capacity is
 * read before the length is overwritten. Those routines cut a result that is too long and post a
 * truncation, while the GUID text routines write the whole text or refuse it. Both wide GUID
 * routines share one helper and differ in how they read the source and in whether they ask for a
 * terminator.
 */
#include "Support/TypedDataWrapper/BinaryTypesConversion.h"

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/TypeConverter.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/TDWGuid.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Quarn {
namespace Support {

// Copies as many bytes as fit, with no terminator. With a null target the call only measures:
// io_length receives the full length and nothing is posted.
void VariableTypesConversion::ConvertSqlToCIdent(const void* in_source,
                                                 const std::int64_t& in_sourceLength,
                                                 void* in_target, std::int64_t& io_length,
                                                 IConversionListener& in_listener)
{
    const std::int64_t length = NormalizeLength(in_sourceLength);
    const std::int64_t capacity = NormalizeLength(io_length);
    io_length = length;
    if (nullptr == in_target)
        return;
    const std::int64_t copied = std::min(length, capacity);
    if (copied > 0)
        std::memcpy(in_target, in_source, static_cast<std::size_t>(copied));
    // With 10 source bytes and a capacity of 4, four bytes are copied, io_length says 10 and a
    // truncation is posted. A negative source length that normalizes to a positive count is
    // reported as truncated too, even when all its bytes fit.
    if ((length > capacity) || (in_sourceLength < 0 && length > 0))
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
}

void BinaryTypesConversion::ConvertToChar(const void* in_source, std::int64_t in_sourceLength,
                                          void* in_target, std::int64_t& io_length,
                                          IConversionListener& in_listener)
{
    const std::int64_t bytes = NormalizeLength(in_sourceLength);
    const std::int64_t capacity = NormalizeLength(io_length);
    // Each byte gives two digits. The terminator is not counted here, though the capacity test
    // below makes room for it.
    io_length = 2 * bytes;
    if (nullptr == in_target)
        return;
    std::int64_t converted = bytes;
    if (2 * bytes + 1 > capacity)
    {
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
        // An empty buffer cannot even hold the terminator. Since (0 - 1) / 2 is 0 in C++, going on
        // would write that terminator past the end.
        if (0 == capacity)
            return;
        // Only whole bytes are shown. Four bytes need 9 characters; with a capacity of 6 this
        // gives (6 - 1) / 2 = 2 bytes, so four digits and the terminator at index 4.
        converted = (capacity - 1) / 2;
    }
    char* text = static_cast<char*>(in_target);
    TypeConverter::ConvertToHexString(static_cast<const unsigned char*>(in_source),
                                      static_cast<unsigned long long>(converted), text, false);
    text[2 * converted] = '\0';
}

// Builds the digits as narrow text first and then widens them into the target encoding. All
// lengths and capacities are in bytes, so they are scaled by the size of a code unit.
void BinaryTypesConversion::ConvertToWChar(const void* in_source, std::int64_t in_sourceLength,
                                           void* in_target, std::int64_t& io_length,
                                           const EncodingType& in_encoding,
                                           IConversionListener& in_listener)
{
    const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    const std::int64_t bytes = NormalizeLength(in_sourceLength);
    // The 32-bit widening takes at most INT_MAX bytes of the buffer; the text is cut there.
    const std::int64_t capacity = std::min<std::int64_t>(NormalizeLength(io_length), INT32_MAX);
    // Three source bytes in a two-byte encoding report 2 * 2 * 3 = 12 bytes, without the
    // terminator's two.
    io_length = unit * 2 * bytes;
    if (nullptr == in_target)
        return;
    std::int64_t digits = 2 * bytes;
    if (unit * (digits + 1) > capacity)
    {
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
        if (capacity < unit)
        {
            // Not even one code unit fits, so there is no room for a terminator; the few bytes
            // there are get cleared instead.
            std::memset(in_target, 0, static_cast<std::size_t>(capacity));
            return;
        }
        // One unit is kept for the terminator and the rest is rounded down to an even count, so
        // that no source byte shows only half its digits. With a capacity of 8 and two-byte units,
        // 8 / 2 - 1 = 3 becomes 2 digits.
        digits = (capacity / unit - 1) / 2 * 2;
    }
    std::string text(static_cast<std::size_t>(digits), '\0');
    TypeConverter::ConvertToHexString(static_cast<const unsigned char*>(in_source),
                                      static_cast<unsigned long long>(digits / 2), &text[0], false);
    Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
        text.data(), static_cast<int>(digits), in_target, static_cast<int>(capacity), in_encoding,
        true);
}

// The source is a TDWGuid object, not raw bytes. The capacity is tested even when the target is
// null, and a refusal leaves io_length as it came.
void GuidTypesConversion::ConvertGuidToChar(const void* in_source, void* in_target,
                                            std::int64_t& io_length,
                                            IConversionListener& in_listener)
{
    // A capacity equal to the text length is refused as well, because the terminator needs one
    // more character.
    if (io_length <= GUID_TEXT_LENGTH)
    {
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
        return;
    }
    io_length = GUID_TEXT_LENGTH;
    if (nullptr != in_target)
        static_cast<const TDWGuid*>(in_source)->ToCharArray(static_cast<char*>(in_target), true);
}

namespace {
/// The GUID's text in a wide encoding, with a terminator when in_terminate: the whole text
/// or, below the capacity it needs, 22003 with io_length untouched.
void WriteGuidWideText(const TDWGuid& in_guid, void* in_target, std::int64_t& io_length,
                       EncodingType in_encoding, bool in_terminate,
                       IConversionListener& in_listener)
{
    constexpr std::int64_t LENGTH = GuidTypesConversion::GUID_TEXT_LENGTH;
    const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    const std::int64_t capacity = NormalizeLength(io_length);
    if (capacity < (LENGTH + (in_terminate ? 1 : 0)) * unit)
    {
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
        return;
    }
    // The terminator adds to the capacity required above but never to the length reported.
    io_length = LENGTH * unit;
    if (nullptr == in_target)
        return;
    char text[LENGTH + 1];
    in_guid.ToCharArray(text, true);
    if (!Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
            text, static_cast<int>(LENGTH), in_target, ClampToInt(capacity), in_encoding,
            in_terminate))
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
}
}

void GuidTypesConversion::ConvertGuidToWChar(const void* in_source, std::int64_t, void* in_target,
                                             std::int64_t& io_length,
                                             const EncodingType& in_encoding,
                                             IConversionListener& in_listener)
{
    WriteGuidWideText(*static_cast<const TDWGuid*>(in_source), in_target, io_length, in_encoding,
                      true, in_listener);
}

// Reads 16 bytes laid out as 4, 2, 2 and 8. Copying field by field lets the source have any
// alignment, and the first three fields are taken in the machine's own byte order.
void GuidTypesConversion::ReadSqlGuid(const void* in_source, TDWGuid& out_guid)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(in_source);
    std::memcpy(&out_guid.m_data1, bytes, 4);
    std::memcpy(&out_guid.m_data2, bytes + 4, 2);
    std::memcpy(&out_guid.m_data3, bytes + 6, 2);
    std::memcpy(out_guid.m_data4, bytes + 8, 8);
    out_guid.m_isSet = true;
}

// The source here is the 16 raw bytes that ReadSqlGuid takes, unlike in ConvertGuidToWChar, which
// expects a TDWGuid. No terminator is asked for, so a buffer of exactly the text's size is enough.
void GuidTypesConversion::ConvertGuidToSqlWChar(const void* in_source, const std::int64_t&,
                                                void* in_target, std::int64_t& io_length,
                                                const EncodingType& in_encoding,
                                                IConversionListener& in_listener)
{
    TDWGuid guid;
    ReadSqlGuid(in_source, guid);
    WriteGuidWideText(guid, in_target, io_length, in_encoding, false, in_listener);
}

}
}
