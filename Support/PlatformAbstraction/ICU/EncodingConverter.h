// One encoding's converter for the string and stream converters: the C library's for an
// application's legacy narrow set, which its own C library reads (see CLibraryConverter), ICU's
// for every other encoding. The calls follow ICU's, and each character that the encoding cannot
// hold is counted.
#ifndef QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_ENCODINGCONVERTER_H
#define QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_ENCODINGCONVERTER_H

#include "Support/EncodingType.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

namespace Quarn {
namespace Support {
namespace Impl {

class CLibraryConverter;

class EncodingConverter {
public:
    // Throws "ICUCreateUConverterErr" when neither the C library nor ICU converts the encoding.
    explicit EncodingConverter(EncodingType in_encoding);
    ~EncodingConverter();
    EncodingConverter(const EncodingConverter&) = delete;
    EncodingConverter& operator=(const EncodingConverter&) = delete;

    // As ucnv_fromUnicode and ucnv_toUnicode.
    void FromUnicode(char*& io_target, const char* in_targetLimit, const UChar*& io_source,
                     const UChar* in_sourceLimit, std::int32_t* out_offsets, bool in_flush,
                     UErrorCode* io_status);
    void ToUnicode(UChar*& io_target, const UChar* in_targetLimit, const char*& io_source,
                   const char* in_sourceLimit, bool in_flush, UErrorCode* io_status);

    // As ucnv_fromUChars: the whole text, from a fresh state; the length it needs when
    // in_capacity is too small (U_BUFFER_OVERFLOW_ERROR).
    std::int32_t FromUChars(char* out_bytes, std::int32_t in_capacity, const UChar* in_units,
                            std::int32_t in_count, UErrorCode* io_status);
    // The whole text of in_bytes, from a fresh state; null with a failure status.
    icu::UnicodeString* ToUnicodeString(const char* in_bytes, std::int32_t in_length,
                                        UErrorCode* io_status);

    void Reset();
    void ResetFromUnicode();
    std::int32_t PendingToUnicode() const;
    // Whether text taken in waits to be written: the first half of a surrogate pair, or a
    // letter the set may join with the next character. A flush writes it.
    bool HoldsFromUnicode() const;
    // The characters replaced since the last reset of the encoding side.
    long long GetReplacedCount() const;

private:
    static void U_CALLCONV CountReplacement(const void* in_context,
                                            UConverterFromUnicodeArgs* io_arguments,
                                            const UChar* in_units, int32_t in_length,
                                            UChar32 in_codePoint,
                                            UConverterCallbackReason in_reason,
                                            UErrorCode* io_status);

    std::unique_ptr<CLibraryConverter> m_cLibrary;
    UConverter* m_icu;
    long long m_replacedCount;
    // ICU's callback before the count was put in front of it.
    UConverterFromUCallback m_substitute;
    const void* m_substituteContext;
};

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn

#endif
