#include "PlatformAbstraction/ICU/EncodingConverterOpener.h"

#include "PlatformAbstraction/ICU/ICUErrors.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/QuarnThrow.h"

#include <unicode/uchar.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace Quarn {
namespace Support {
namespace Impl {

namespace {

enum SubstituteChoice : std::uint8_t
{
    SUBSTITUTE_UNDECIDED = 0,
    SUBSTITUTE_OWN,
    SUBSTITUTE_QUESTION_MARK
};

// ICU's substitutes are at most a few bytes.
const int SUBSTITUTE_CAPACITY = 32;

const int CHOICE_COUNT = ENC_MAX + 1 + (ENC_LOCALE_LAST - ENC_LOCALE_FIRST + 1);

// Decided once per encoding: the C library's conversion is slow to open.
std::atomic<std::uint8_t> s_choices[CHOICE_COUNT];

struct ConverterCloser {
    void operator()(UConverter* in_converter) const { ucnv_close(in_converter); }
};
using ConverterHolder = std::unique_ptr<UConverter, ConverterCloser>;

ConverterHolder Open(EncodingType in_encoding)
{
    const char* name = ICUUtils::GetEncoding(in_encoding);
    UErrorCode status = U_ZERO_ERROR;
    ConverterHolder converter(ucnv_open(name, &status));
    if (!converter || (U_FAILURE(status) && U_AMBIGUOUS_ALIAS_WARNING != status))
    {
        // A shortage is reported as one, not as an encoding that cannot be opened.
        if (U_MEMORY_ALLOCATION_ERROR == status)
            QUARN_THROW(std::bad_alloc());
        QUARN_THROW(ICUCreateUConverterError(name));
    }
    return converter;
}

bool IsUnicodeForm(EncodingType in_encoding)
{
    return ((in_encoding >= ENC_UTF8) && (in_encoding <= ENC_UTF32_BE)) ||
           (ENC_CESU_8 == in_encoding);
}

// Whether the C library's conversion of the set reads the bytes as text; a set it does not
// know has no say.
bool CLibraryReads(const char* in_name, const char* in_bytes, std::size_t in_length)
{
    char name[64];
    if (!FindCLibraryName(in_name, name))
        return true;
    iconv_t conversion = iconv_open("UTF-8", name);
    if (reinterpret_cast<iconv_t>(-1) == conversion)
    {
        // The decision is kept for the process: a shortage must not make it.
        if (ENOMEM == errno)
            QUARN_THROW(std::bad_alloc());
        return true;
    }
    char output[32];
    char* source = const_cast<char*>(in_bytes);
    std::size_t sourceLeft = in_length;
    char* target = output;
    std::size_t targetLeft = sizeof(output);
    const std::size_t result = iconv(conversion, &source, &sourceLeft, &target, &targetLeft);
    iconv_close(conversion);
    return (static_cast<std::size_t>(-1) != result) && (0 == sourceLeft);
}

// Whether ICU's substitute of the set is one that no one would see or that the C library
// refuses.
bool IsOwnSubstituteUnfit(UConverter* in_converter, EncodingType in_encoding)
{
    char substitute[SUBSTITUTE_CAPACITY];
    std::int8_t length = sizeof(substitute);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_getSubstChars(in_converter, substitute, &length, &status);
    if (U_FAILURE(status) || (length <= 0))
        return false;

    // Read back with a converter of its own that stops at bytes that are not text of the set.
    ConverterHolder reader = Open(in_encoding);
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(reader.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UChar decoded[SUBSTITUTE_CAPACITY];
    status = U_ZERO_ERROR;
    const std::int32_t units =
        ucnv_toUChars(reader.get(), decoded, SUBSTITUTE_CAPACITY, substitute, length, &status);
    if (U_MEMORY_ALLOCATION_ERROR == status)
        QUARN_THROW(std::bad_alloc());
    if (U_FAILURE(status) || (units <= 0))
        return true;
    for (std::int32_t i = 0; i < units;)
    {
        UChar32 c = 0;
        U16_NEXT(decoded, i, units, c);
        if (U_CONTROL_CHAR == u_charType(c))
            return true;
    }
    return !CLibraryReads(ICUUtils::GetEncoding(in_encoding), substitute,
                          static_cast<std::size_t>(length));
}

std::atomic<std::uint8_t>& ChoiceOf(EncodingType in_encoding)
{
    if (ICUUtils::IsLocaleEncoding(in_encoding))
        return s_choices[ENC_MAX + 1 + (in_encoding - ENC_LOCALE_FIRST)];
    return s_choices[in_encoding];
}

// ICU's substituting callback, with '?' as the set spells it (0x6F in EBCDIC).
void U_CALLCONV WriteQuestionMark(const void*, UConverterFromUnicodeArgs* io_arguments,
                                  const UChar*, int32_t, UChar32,
                                  UConverterCallbackReason in_reason, UErrorCode* io_status)
{
    // The other reasons (reset, close, clone) replace nothing.
    if ((UCNV_UNASSIGNED != in_reason) && (UCNV_ILLEGAL != in_reason) &&
        (UCNV_IRREGULAR != in_reason))
        return;
    static const UChar QUESTION_MARK[] = {0x3F};
    const UChar* source = QUESTION_MARK;
    *io_status = U_ZERO_ERROR;
    ucnv_cbFromUWriteUChars(io_arguments, &source, QUESTION_MARK + 1, 0, io_status);
}

// ICU's own substitute, written for every character the set lacks: ICU's callback leaves out
// a default-ignorable one (a zero width space, a soft hyphen), and a text must not shrink
// unseen.
void U_CALLCONV WriteOwnSubstitute(const void*, UConverterFromUnicodeArgs* io_arguments,
                                   const UChar*, int32_t, UChar32,
                                   UConverterCallbackReason in_reason, UErrorCode* io_status)
{
    if ((UCNV_UNASSIGNED != in_reason) && (UCNV_ILLEGAL != in_reason) &&
        (UCNV_IRREGULAR != in_reason))
        return;
    *io_status = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(io_arguments, 0, io_status);
}

}  // namespace

bool FindCLibraryName(const char* in_name, char (&out_name)[64])
{
    UErrorCode status = U_ZERO_ERROR;
    const std::uint16_t aliasCount = ucnv_countAliases(in_name, &status);
    for (int i = -1; i < static_cast<int>(aliasCount); ++i)
    {
        status = U_ZERO_ERROR;
        const char* candidate =
            (i < 0) ? in_name : ucnv_getAlias(in_name, static_cast<std::uint16_t>(i), &status);
        if ((nullptr == candidate) || (std::strlen(candidate) >= sizeof(out_name)))
            continue;
        const iconv_t conversion = iconv_open(candidate, "UTF-8");
        if (reinterpret_cast<iconv_t>(-1) == conversion)
        {
            // The choice is kept for the process: a shortage must not make it.
            if (ENOMEM == errno)
                QUARN_THROW(std::bad_alloc());
            continue;
        }
        iconv_close(conversion);
        std::strcpy(out_name, candidate);
        return true;
    }
    return false;
}

UConverter* OpenEncodingConverter(EncodingType in_encoding)
{
    ConverterHolder converter = Open(in_encoding);
    // The Unicode forms hold every character; their substitute (U+FFFD) stands only for
    // broken input.
    if (IsUnicodeForm(in_encoding))
        return converter.release();

    std::atomic<std::uint8_t>& choice = ChoiceOf(in_encoding);
    std::uint8_t decided = choice.load(std::memory_order_acquire);
    if (SUBSTITUTE_UNDECIDED == decided)
    {
        // Two threads may both decide; they reach the same answer.
        decided = IsOwnSubstituteUnfit(converter.get(), in_encoding) ? SUBSTITUTE_QUESTION_MARK
                                                                     : SUBSTITUTE_OWN;
        choice.store(decided, std::memory_order_release);
    }
    // A callback rather than a new substitute: ICU decodes bad input as U+001A or U+FFFD by
    // the substitute bytes, and decoding stays as it was.
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter.get(),
                          (SUBSTITUTE_QUESTION_MARK == decided) ? &WriteQuestionMark
                                                                : &WriteOwnSubstitute,
                          nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        QUARN_THROW(ICUError(status));
    return converter.release();
}

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn
