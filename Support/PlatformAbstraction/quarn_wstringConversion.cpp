// Conversions between bytes in an EncodingType and the string's UTF-16 text. Every constructor,
// assignment and accessor of quarn_wstring that crosses the byte edge comes through here. While
// the platform exists its converters do the work; before and after, one converter of the
// encoding does it directly.
#include "Support/quarn_wstring.h"

#include "PlatformAbstraction/ICU/EncodingConverter.h"
#include "PlatformAbstraction/ICU/ICUErrors.h"
#include "Support/EncodingInfo.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <climits>
#include <memory>
#include <new>

namespace Quarn {
namespace Support {

namespace {

// The converter of an encoding, which substitutes what cannot be decoded or encoded. An encoding
// that no converter carries is an error here: going on would silently lose the text.
std::unique_ptr<Impl::EncodingConverter> OpenConverter(EncodingType in_encoding)
{
    return std::unique_ptr<Impl::EncodingConverter>(new Impl::EncodingConverter(in_encoding));
}

}  // namespace

icu::UnicodeString* quarn_wstring::ConvertFromBytes(const void* in_bytes, int in_byteLength,
                                                    EncodingType in_encoding)
{
    QUARN_ASSERT(in_bytes);
    std::size_t length = 0;
    if (NTS == in_byteLength)
    {
        length = EncodingInfo::GetNullTerminatedStringLength(in_bytes, in_encoding);
    }
    else
    {
        // Lengths often come straight from an application; a bad one is an error, not a crash.
        if (in_byteLength < 0)
            QUARN_THROW(Impl::InvalidLengthError(__FILE__, __LINE__));
        length = static_cast<std::size_t>(in_byteLength);
    }
    // ICU counts source bytes in a signed 32-bit integer.
    QUARN_ASSERT(length <= static_cast<std::size_t>(INT32_MAX));

    // ICU's operator new answers null rather than throwing when memory is short.
    if (0 == length)
    {
        icu::UnicodeString* empty = new icu::UnicodeString();
        if (!empty)
            QUARN_THROW(std::bad_alloc());
        return empty;
    }

    std::unique_ptr<Impl::EncodingConverter> converter = OpenConverter(in_encoding);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::UnicodeString> text(converter->ToUnicodeString(
        static_cast<const char*>(in_bytes), static_cast<std::int32_t>(length), &status));
    // Running out of ICU memory is a shortage, never a NULL string standing for the text.
    if (U_MEMORY_ALLOCATION_ERROR == status)
        QUARN_THROW(std::bad_alloc());
    if (U_FAILURE(status) || !text)
        QUARN_THROW(Impl::ICUError(status));
    if (text->isBogus())
        QUARN_THROW(std::bad_alloc());
    return text.release();
}

void quarn_wstring::ConvertToBytes(const icu::UnicodeString& in_text, EncodingType in_encoding,
                                   std::string& out_bytes)
{
    out_bytes.clear();
    if (in_text.isEmpty())
        return;

    if (Platform* platform = Platform::GetInstance())
    {
        // One allocation at the converter's upper bound, shrunk to what was written.
        IWStringConverter* converter = platform->GetWStringConverter();
        const UChar* units = in_text.getBuffer();
        const unsigned int count = static_cast<unsigned int>(in_text.length());
        const int byteLength = converter->GetUpperBoundLengthAsEncoding(units, count, in_encoding);
        if (0 == byteLength)
            return;
        std::string bytes(static_cast<std::size_t>(byteLength), '\0');
        bool isTruncated = false;
        const int written =
            converter->ConvertFromWString(units, count, reinterpret_cast<unsigned char*>(&bytes[0]),
                                          byteLength, in_encoding, isTruncated);
        QUARN_ASSERT(!isTruncated);
        bytes.resize(static_cast<std::size_t>(written));
        out_bytes.swap(bytes);
        return;
    }
    std::unique_ptr<Impl::EncodingConverter> converter = OpenConverter(in_encoding);

    // One pass to measure, one into a result of exactly that length.
    const UChar* units = in_text.getBuffer();
    const std::int32_t count = in_text.length();
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t byteLength = converter->FromUChars(nullptr, 0, units, count, &status);
    if (U_FAILURE(status) && U_BUFFER_OVERFLOW_ERROR != status)
        QUARN_THROW(Impl::ICUError(status));
    if (0 == byteLength)
        return;

    std::string bytes(static_cast<std::size_t>(byteLength), '\0');
    status = U_ZERO_ERROR;
    const std::int32_t written =
        converter->FromUChars(&bytes[0], byteLength, units, count, &status);
    if (U_FAILURE(status))
        QUARN_THROW(Impl::ICUError(status));
    QUARN_ASSERT(written == byteLength);
    out_bytes.swap(bytes);
}

void quarn_wstring::AssignFromBytes(const void* in_bytes, int in_byteLength,
                                    EncodingType in_encoding)
{
    if (Platform* platform = Platform::GetInstance())
    {
        if (in_byteLength < 0 && NTS != in_byteLength)
            QUARN_THROW(Impl::InvalidLengthError(__FILE__, __LINE__));
        // The converter replaces the content only once the new text is complete.
        platform->GetWStringConverter()->ConvertToWString(
            static_cast<const unsigned char*>(in_bytes), in_byteLength, in_encoding, *this);
        return;
    }
    // The new text is complete before the old one goes, so a failure keeps the old content.
    SetImpl(ConvertFromBytes(in_bytes, in_byteLength, in_encoding));
}

}  // namespace Support
}  // namespace Quarn
