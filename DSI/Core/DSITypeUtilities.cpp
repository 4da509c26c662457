/*
 * Writes one part of a string value into an SqlData, converting it first if the source encoding
 * differs from the output's. A long value can be fetched in pieces by byte offset and size limit.
 * Offsets count bytes of the output encoding, so a source that needs conversion is converted whole
 * on every call and then sliced. CharacterBoundaries keeps slices of converted text from ending
 * inside a character, and both routes finish in WritePart, which sets the length and copies.
 */
#include "DSI/DSITypeUtilities.h"

#include "Support/EncodingInfo.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/IWStringConverter.h"
#include "Support/NumberConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <climits>
#include <cstring>
#include <limits>
#include <vector>

namespace Quarn {
namespace DSI {

using namespace Support;

namespace {

typedef std::int64_t quarn_signed_native;

// WritePart passes lengths to SetLength as 32-bit values, so this is the longest part it accepts.
const std::uint64_t MAX_PART = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void ThrowTooLong(std::uint64_t in_count)
{
    QUARN_THROW(DSIException(LocalizableDiagnosticBuilder(DSI_ERROR, "StringPartTooLong", 1)
                                 .AddParameter(NumberConverter::ConvertIntNativeToWString(
                                     static_cast<long long>(in_count)))
                                 .Build()));
}

// Sets the output's length and copies the part into it; all arithmetic in 64 bits, so that a
// part SetLength cannot hold is refused instead of cut short and reported whole.
void WritePart(SqlData& io_data, const unsigned char* in_bytes, std::uint64_t in_count)
{
    if (in_count > MAX_PART)
        ThrowTooLong(in_count);
    io_data.SetLength(static_cast<std::uint32_t>(in_count));
    const std::uint64_t in_destSize = io_data.GetLength();
    const std::uint64_t in_sizeToCopy = in_count;
    QUARN_ASSERT(in_sizeToCopy <= in_destSize);
    // An empty part may come with a null in_bytes, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (0 < in_count)
        std::memcpy(io_data.GetBuffer(), in_bytes, static_cast<std::size_t>(in_count));
}

IWStringConverter& PlatformConverter()
{
    Platform* platform = Platform::GetInstance();
    QUARN_ASSERT(platform);
    return *platform->GetWStringConverter();
}

// The text in the target encoding, whole.
std::vector<unsigned char> ConvertWhole(const void* in_units, std::uint64_t in_unitCount,
                                        EncodingType in_target)
{
    std::vector<unsigned char> out;
    if (0 == in_unitCount)
        return out;
    // The platform converter counts in int.
    if (in_unitCount > static_cast<std::uint64_t>(INT_MAX) / 8)
        ThrowTooLong(in_unitCount);
    IWStringConverter& converter = PlatformConverter();
    const unsigned int count = static_cast<unsigned int>(in_unitCount);
    const int bound = converter.GetUpperBoundLengthAsEncoding(in_units, count, in_target);
    // Sized by the converter's bound plus 8 spare bytes, then cut to the bytes written, because
    // callers slice by the exact size.
    out.resize(static_cast<std::size_t>(bound) + 8);
    bool conversionTruncated = false;
    const int written = converter.ConvertFromWString(
        in_units, count, out.data(), static_cast<int>(out.size()), in_target, conversionTruncated);
    QUARN_ASSERT(!conversionTruncated);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Source bytes need not be aligned for 16-bit reads.
std::uint16_t UnitAt(const std::uint16_t* in_units, std::uint64_t in_index)
{
    std::uint16_t unit;
    std::memcpy(&unit, reinterpret_cast<const unsigned char*>(in_units) + 2 * in_index, 2);
    return unit;
}

bool IsHighSurrogate(std::uint16_t in_unit)
{
    return 0xD800 == (in_unit & 0xFC00);
}

// Where characters start in converted text. Unicode forms and single-byte encodings are read
// directly; any other encoding is measured character by character.
class CharacterBoundaries {
public:
    // Keeps a reference to in_bytes, which must outlive this object. m_starts stays empty for the
    // directly readable encodings, and IsStart takes that emptiness as the sign to look at the
    // bytes themselves.
    CharacterBoundaries(const std::vector<unsigned char>& in_bytes, EncodingType in_target,
                        const std::uint16_t* in_units, std::uint64_t in_unitCount)
        : m_bytes(in_bytes),
          m_target(in_target)
    {
        const bool direct = ENC_UTF8 == in_target || ENC_UTF16_LE == in_target ||
                            ENC_UTF16_BE == in_target || ENC_UTF32_LE == in_target ||
                            ENC_UTF32_BE == in_target ||
                            1 == EncodingInfo::GetMaxBytesInCodePoint(in_target);
        if (direct)
            return;
        m_starts.assign(in_bytes.size() + 1, false);
        std::uint64_t at = 0;
        std::uint64_t unit = 0;
        while (unit < in_unitCount)
        {
            m_starts[at] = true;
            // A high surrogate followed by a low one is a single character of two units; a
            // surrogate without its partner is taken alone.
            const bool pair = unit + 1 < in_unitCount && IsHighSurrogate(UnitAt(in_units, unit)) &&
                              !IsHighSurrogate(UnitAt(in_units, unit + 1)) &&
                              0xDC00 == (UnitAt(in_units, unit + 1) & 0xFC00);
            const std::uint64_t take = pair ? 2 : 1;
            // Converting the character by itself gives its byte count. With characters of 1, 2 and
            // 1 bytes the marks fall at 0, 1 and 3, and the end mark at 4.
            at += ConvertWhole(in_units + unit, take, in_target).size();
            unit += take;
        }
        m_starts[in_bytes.size()] = true;
    }

    bool IsStart(std::uint64_t in_at) const
    {
        // The end of the text counts as a boundary, and the early return keeps the lookups below
        // in range.
        if (in_at >= m_bytes.size())
            return true;
        if (!m_starts.empty())
            return m_starts[in_at];
        switch (m_target)
        {
        case ENC_UTF8:
            // Continuation bytes have the form 10xxxxxx. In E2 82 AC, the euro sign, only E2
            // passes: 0x82 & 0xC0 is 0x80.
            return 0x80 != (m_bytes[in_at] & 0xC0);
        case ENC_UTF16_LE:
        case ENC_UTF16_BE:
        {
            if (0 != in_at % 2)
                return false;
            // The high byte reveals a low surrogate, 0xDC00 to 0xDFFF, the second half of a pair.
            // It comes second in little-endian order.
            const unsigned char high = m_bytes[in_at + (ENC_UTF16_LE == m_target ? 1 : 0)];
            return 0xDC != (high & 0xFC);
        }
        case ENC_UTF32_LE:
        case ENC_UTF32_BE:
            return 0 == in_at % 4;
        default:
            return true;
        }
    }

private:
    const std::vector<unsigned char>& m_bytes;
    EncodingType m_target;
    std::vector<bool> m_starts;
};

}

// A null in_data makes the output SQL NULL, while an empty text gives a non-null value of length
// 0. True is returned when bytes remain behind the part written; adding the written length to
// in_offset then addresses the next part.
bool DSITypeUtilities::OutputConvertedStringData(const void* in_data, std::uint64_t in_length,
                                                 EncodingType in_encoding, SqlData* io_data,
                                                 std::int64_t in_offset, std::int64_t in_maxSize)
{
    QUARN_ASSERT(in_offset >= 0);
    QUARN_ASSERT((RETRIEVE_ALL_DATA == in_maxSize) || (in_maxSize >= 0));
    QUARN_ASSERT(io_data);
    QUARN_ASSERT(io_data->GetMetadata()->GetBufferOwnership() == TDW_BUFFER_OWNED);
    QUARN_ASSERT(io_data->GetMetadata()->IsAnyCharacterType());
    if (!in_data)
    {
        io_data->SetNull(true);
        return false;
    }
    io_data->SetNull(false);
    const EncodingType target = io_data->GetMetadata()->GetEncoding();
    const std::uint64_t offset = static_cast<std::uint64_t>(in_offset);
    const unsigned char* bytes = static_cast<const unsigned char*>(in_data);

    if (in_encoding == target)
    {
        QUARN_ASSERT(in_offset <= static_cast<quarn_signed_native>(in_length));
        const std::uint64_t remaining = in_length - offset;
        if (RETRIEVE_ALL_DATA == in_maxSize || static_cast<std::uint64_t>(in_maxSize) >= remaining)
        {
            WritePart(*io_data, bytes + offset, remaining);
            return false;
        }
        const std::uint64_t maxSize = static_cast<std::uint64_t>(in_maxSize);
        // Moves the end of the part back to a code unit boundary. With 2-byte units, offset 2 and
        // limit 5 the part would end at byte 7, so 7 % 2 = 1 byte is dropped and 4 are written.
        const std::uint64_t excess =
            (offset + maxSize) % EncodingInfo::GetNumBytesInCodeUnit(target);
        WritePart(*io_data, bytes + offset, maxSize - excess);
        return true;
    }

    // The bound on the converted size, in 64 bits so that it cannot wrap.
    const std::uint64_t upperBound = in_length / EncodingInfo::GetNumBytesInCodeUnit(in_encoding) *
                                     EncodingInfo::GetNumBytesInCodeUnit(target) *
                                     EncodingInfo::GetMaxCodeUnitsInCodePoint(target);
    QUARN_ASSERT(offset <= upperBound);

    // Declared outside the branch because units may point into its buffer, which ConvertWhole and
    // CharacterBoundaries still read further down.
    quarn_wstring decoded;
    const std::uint16_t* units = reinterpret_cast<const std::uint16_t*>(bytes);
    std::uint64_t unitCount = in_length / 2;
    if (ENC_UTF16_LE != in_encoding)
    {
        if (in_length > static_cast<std::uint64_t>(INT_MAX))
            ThrowTooLong(in_length);
        decoded = quarn_wstring(bytes, static_cast<int>(in_length), in_encoding);
        units = reinterpret_cast<const std::uint16_t*>(decoded.GetConstBuffer());
        unitCount = decoded.GetLength();
    }
    const std::vector<unsigned char> converted = ConvertWhole(units, unitCount, target);
    const std::uint64_t size = converted.size();
    // Covers an empty text as well as an offset at the end; both give an empty, non-null part with
    // nothing following.
    if (offset >= size)
    {
        WritePart(*io_data, nullptr, 0);
        return false;
    }
    std::uint64_t end = size;
    if (RETRIEVE_ALL_DATA != in_maxSize && static_cast<std::uint64_t>(in_maxSize) < size - offset)
    {
        // The part ends at the last whole character within the budget.
        const CharacterBoundaries boundaries(converted, target, units, unitCount);
        end = offset + static_cast<std::uint64_t>(in_maxSize);
        // In UTF-8, an "a", a euro sign and a "b" take 1 + 3 + 1 bytes. With offset 0 and limit 3,
        // end goes from 3 to 2 to 1, so only the "a" is written and true is returned. If not even
        // the first character fits, end reaches offset and the part is empty.
        while (end > offset && !boundaries.IsStart(end))
            --end;
    }
    WritePart(*io_data, converted.data() + offset, end - offset);
    return end < size;
}

bool DSITypeUtilities::OutputWVarCharStringData(const quarn_wstring* in_string, SqlData* io_data,
                                                std::int64_t in_offset, std::int64_t in_maxSize)
{
    QUARN_ASSERT(io_data);
    if (!in_string || in_string->IsNull())
    {
        io_data->SetNull(true);
        return false;
    }
    // An empty string has no buffer to point at, yet it is no SQL NULL.
    static const std::uint16_t EMPTY = 0;
    const void* units = in_string->GetLength()
                            ? static_cast<const void*>(in_string->GetConstBuffer())
                            : static_cast<const void*>(&EMPTY);
    return OutputConvertedStringData(units,
                                     static_cast<std::uint64_t>(in_string->GetLengthInBytes()),
                                     ENC_UTF16_LE, io_data, in_offset, in_maxSize);
}

}
}
