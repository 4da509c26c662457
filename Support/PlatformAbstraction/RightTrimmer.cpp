/*
 * Strips trailing spaces and tabs from encoded text and returns a View of the result.
 * CreateRightTrimmer picks the trimmer by encoding: where blanks can be recognized in the raw
 * bytes, the View points into the caller's own data; otherwise the text is decoded, trimmed and
 * encoded again into a buffer the trimmer owns. A caller must therefore keep both the input and
 * the trimmer alive for as long as it uses the View.
 */
#include "Support/RightTrimmer.h"

#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnAbort.h"
#include "Support/quarn_wstring.h"

#include <cstring>
#include <memory>

namespace Quarn {
namespace Support {

namespace {

// Trims whole code units equal to the space or the tab as they read from memory.
template <typename CodeUnit, CodeUnit SPACE, CodeUnit TAB>
class InplaceRightTrimmer : public RightTrimmer {
public:
    // Walks back unit by unit: "ab", a space and a tab in UTF-16 are 8 bytes, so units goes 4, 3,
    // 2 and the length is 4. Bytes beyond the last whole unit are left out of the View.
    View RightTrim(const unsigned char* in_data, unsigned int in_length) override
    {
        if (!in_data)
            return View{nullptr, 0};
        const std::size_t unitSize = sizeof(CodeUnit);
        std::size_t units = in_length / unitSize;
        while (units > 0)
        {
            CodeUnit unit;
            // The data may start at any address, so the unit is copied out rather than read
            // through a cast pointer.
            std::memcpy(&unit, in_data + (units - 1) * unitSize, unitSize);
            if (SPACE != unit && TAB != unit)
                break;
            --units;
        }
        return View{in_data, static_cast<std::uint32_t>(units * unitSize)};
    }
};

// Decodes, trims and encodes again into a buffer that grows to the largest text seen.
class CopyingRightTrimmer : public RightTrimmer {
public:
    CopyingRightTrimmer(IWStringConverter* in_converter, EncodingType in_encoding)
        : m_converter(in_converter),
          m_capacity(0),
          m_encoding(in_encoding)
    {
    }

    // Each conversion reuses m_scratch and m_buffer, so a View into m_buffer is valid only until
    // the next call, and one trimmer must not serve two threads at once.
    View RightTrim(const unsigned char* in_data, unsigned int in_length) override
    {
        if (!in_data || 0 == in_length)
            return View{in_data, 0};
        // The converters take int lengths: longer data is left as it is rather than cut.
        if (in_length > static_cast<unsigned int>(INT32_MAX))
            return View{in_data, in_length};
        const int length = static_cast<int>(in_length);
        m_converter->ConvertToWString(in_data, length, m_encoding, m_scratch);
        m_scratch.RTrim();
        Reserve(static_cast<std::uint64_t>(length));
        bool truncated = false;
        int written = m_converter->ConvertFromWString(
            m_scratch, m_buffer.get(), static_cast<int>(m_capacity), m_encoding, truncated);
        if (truncated)
        {
            // Undecodable bytes come back as substitution characters, which may be longer
            // than the bytes they replaced.
            Reserve(static_cast<std::uint64_t>(
                m_converter->GetLengthAsEncoding(m_scratch, m_encoding)));
            written = m_converter->ConvertFromWString(
                m_scratch, m_buffer.get(), static_cast<int>(m_capacity), m_encoding, truncated);
            QUARN_ASSERT(!truncated);
        }
        return View{m_buffer.get(), static_cast<std::uint32_t>(written)};
    }

private:
    void Reserve(std::uint64_t in_size)
    {
        if (m_capacity >= in_size)
            return;
        // The old bytes are dropped, not copied, as each conversion writes the buffer from the
        // start. If new throws, m_buffer and m_capacity still match.
        m_buffer.reset(new unsigned char[in_size]);
        m_capacity = in_size;
    }

    IWStringConverter* m_converter;
    quarn_wstring m_scratch;
    std::uint64_t m_capacity;
    std::unique_ptr<unsigned char[]> m_buffer;
    EncodingType m_encoding;
};

bool IsSingleByteAsciiForm(EncodingType in_encoding)
{
    // The numbers are EncodingType values, so renumbering that enum would change the trimmer
    // chosen here. An encoding not matched falls to the copying trimmer, which does not look for
    // blanks in raw bytes.
    const int e = in_encoding;
    return 0 == e || (e >= 5 && e <= 16) || 20 == e || (e >= 29 && e <= 31) ||
           (e >= 33 && e <= 36) || 40 == e || (e >= 54 && e <= 61) || (e >= 68 && e <= 70) ||
           82 == e || 83 == e || (e >= 85 && e <= 89);
}

}  // namespace

AutoPtr<RightTrimmer> RightTrimmer::CreateRightTrimmer(EncodingType in_encoding)
{
    switch (in_encoding)
    {
    case ENC_UTF16_LE:
        return AutoPtr<RightTrimmer>(new InplaceRightTrimmer<std::uint16_t, 0x0020, 0x0009>());
    case ENC_UTF16_BE:
        // The constants are what a little-endian machine reads: the big-endian space, bytes 00 20,
        // loads as 0x2000.
        return AutoPtr<RightTrimmer>(new InplaceRightTrimmer<std::uint16_t, 0x2000, 0x0900>());
    case ENC_UTF32_LE:
        return AutoPtr<RightTrimmer>(
            new InplaceRightTrimmer<std::uint32_t, 0x00000020, 0x00000009>());
    case ENC_UTF32_BE:
        return AutoPtr<RightTrimmer>(
            new InplaceRightTrimmer<std::uint32_t, 0x20000000, 0x09000000>());
    default:
        break;
    }
    if (IsSingleByteAsciiForm(in_encoding))
        return AutoPtr<RightTrimmer>(new InplaceRightTrimmer<std::uint8_t, 0x20, 0x09>());
    Platform* platform = Platform::GetInstance();
    QUARN_ASSERT(platform);
    return AutoPtr<RightTrimmer>(
        new CopyingRightTrimmer(platform->GetWStringConverter(), in_encoding));
}

}  // namespace Support
}  // namespace Quarn
