// Shared helpers of the text conversion tests: ICU and the C library as the oracles, byte and
// string makers, and a check that a call throws an ErrorException with a given message key.
#ifndef QUARN_TESTS_TEXTCONVERSION_TEXTTESTUTIL_H
#define QUARN_TESTS_TEXTCONVERSION_TEXTTESTUTIL_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/EncodingInfo.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/quarn_wstring.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <iconv.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {

inline void PrintTo(const quarn_wstring& in_string, std::ostream* out_stream) {
    if (in_string.IsNull())
        *out_stream << "NULL";
    else
        *out_stream << '"' << in_string.GetAsUTF8() << '"';
}

} // namespace Support
} // namespace Quarn

namespace TextTest {

using Bytes = std::vector<unsigned char>;
using Units = std::u16string;

inline Bytes ToBytes(const std::string& in_text) {
    return Bytes(in_text.begin(), in_text.end());
}

inline const char* Name(Quarn::Support::EncodingType in_encoding) {
    return Quarn::Support::ICUUtils::GetEncoding(in_encoding);
}

// ICU's decoding of the bytes, with its default substitution.
inline Units IcuDecode(const Bytes& in_bytes, Quarn::Support::EncodingType in_encoding) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(Name(in_encoding), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    std::vector<UChar> out(in_bytes.size() * 2 + 8);
    status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                         reinterpret_cast<const char*>(in_bytes.data()),
                                         static_cast<int32_t>(in_bytes.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    ucnv_close(converter);
    return Units(out.begin(), out.begin() + length);
}

// ICU's substitution for every character a set lacks: its own callback leaves out the
// default-ignorable ones (a zero width space), which the driver replaces like any other.
inline void U_CALLCONV SubstituteEvery(const void*, UConverterFromUnicodeArgs* io_arguments,
                                       const UChar*, int32_t, UChar32,
                                       UConverterCallbackReason in_reason, UErrorCode* io_status) {
    if (UCNV_UNASSIGNED != in_reason && UCNV_ILLEGAL != in_reason && UCNV_IRREGULAR != in_reason)
        return;
    *io_status = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(io_arguments, 0, io_status);
}

// ICU's encoding of the text, with '?' for what a narrow set lacks.
inline Bytes IcuEncode(const Units& in_units, Quarn::Support::EncodingType in_encoding) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(Name(in_encoding), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // The driver writes '?' for what the sets of these tests lack: ICU's own substitutes there
    // are control characters or bytes that the C library refuses (SJIS's FC FC, EUC-KR's AF FE).
    if (Quarn::Support::EncodingInfo::GetNumBytesInCodeUnit(in_encoding) == 1 &&
        Quarn::Support::ENC_UTF8 != in_encoding && Quarn::Support::ENC_CESU_8 != in_encoding) {
        static const UChar QUESTION_MARK[] = {0x3F};
        ucnv_setSubstString(converter, QUESTION_MARK, 1, &status);
        ucnv_setFromUCallBack(converter, &SubstituteEvery, nullptr, nullptr, nullptr, &status);
    }
    std::vector<char> out(in_units.size() * 8 + 16);
    status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), in_units.data(),
                        static_cast<int32_t>(in_units.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    ucnv_close(converter);
    return Bytes(out.begin(), out.begin() + length);
}

// The C library's name of the legacy sets these tests use, which it converts; null for the
// sets that stay with ICU (Shift_JIS among them: the C library reads its 0x5C as a yen sign).
inline const char* CLibraryName(Quarn::Support::EncodingType in_encoding) {
    using namespace Quarn::Support;
    switch (in_encoding) {
    case ENC_CP1252:
    case ENC_IBM_5348:
        return "CP1252";
    case ENC_EUC_KR:
        return "EUC-KR";
    case ENC_EUC_JP:
        return "EUC-JP";
    case ENC_BIG5:
        return "BIG5";
    case ENC_ISO_8859_2:
        return "ISO-8859-2";
    case ENC_IBM037:
        return "IBM037";
    default:
        return nullptr;
    }
}

// The C library's encoding of the text, a code point at a time, with the set's '?' for what it
// lacks (an unpaired surrogate too) and for what it writes one way only: bytes that it reads
// back as another character (EUC-JP's 0x5C for the yen sign) are no bytes of this one.
inline Bytes CLibraryEncode(const Units& in_units, const char* in_set) {
    iconv_t conversion = iconv_open(in_set, "UTF-16LE");
    EXPECT_NE(reinterpret_cast<iconv_t>(-1), conversion) << in_set;
    iconv_t reader = iconv_open("UTF-16LE", in_set);
    EXPECT_NE(reinterpret_cast<iconv_t>(-1), reader) << in_set;
    const auto convert = [&](const char16_t* in_from, std::size_t in_count, Bytes& io_out) {
        char buffer[16];
        char* in = const_cast<char*>(reinterpret_cast<const char*>(in_from));
        std::size_t inLeft = in_count * 2;
        char* out = buffer;
        std::size_t outLeft = sizeof(buffer);
        bool done = (static_cast<std::size_t>(-1) !=
                     iconv(conversion, &in, &inLeft, &out, &outLeft)) &&
                    (static_cast<std::size_t>(-1) !=
                     iconv(conversion, nullptr, nullptr, &out, &outLeft));
        iconv(conversion, nullptr, nullptr, nullptr, nullptr);
        if (done) {
            char16_t read[8];
            char* back = buffer;
            std::size_t backLeft = static_cast<std::size_t>(out - buffer);
            char* readOut = reinterpret_cast<char*>(read);
            std::size_t readLeft = sizeof(read);
            done = (static_cast<std::size_t>(-1) !=
                    iconv(reader, &back, &backLeft, &readOut, &readLeft)) &&
                   (Units(read, reinterpret_cast<char16_t*>(readOut)) ==
                    Units(in_from, in_from + in_count));
            iconv(reader, nullptr, nullptr, nullptr, nullptr);
        }
        if (done)
            io_out.insert(io_out.end(), buffer, out);
        return done;
    };
    Bytes out;
    for (std::size_t i = 0; i < in_units.size();) {
        const bool pair = (i + 1 < in_units.size()) && (in_units[i] >= 0xD800) &&
                          (in_units[i] <= 0xDBFF) && (in_units[i + 1] >= 0xDC00) &&
                          (in_units[i + 1] <= 0xDFFF);
        const std::size_t count = pair ? 2 : 1;
        if (!convert(&in_units[i], count, out)) {
            const char16_t questionMark = u'?';
            convert(&questionMark, 1, out);
        }
        i += count;
    }
    iconv_close(reader);
    iconv_close(conversion);
    return out;
}

// The C library's decoding of bytes it reads whole.
inline Units CLibraryDecode(const Bytes& in_bytes, const char* in_set) {
    iconv_t conversion = iconv_open("UTF-16LE", in_set);
    EXPECT_NE(reinterpret_cast<iconv_t>(-1), conversion) << in_set;
    Bytes source = in_bytes;
    std::vector<char16_t> target(in_bytes.size() * 2 + 8);
    char* in = reinterpret_cast<char*>(source.data());
    std::size_t inLeft = source.size();
    char* out = reinterpret_cast<char*>(target.data());
    std::size_t outLeft = target.size() * 2;
    EXPECT_NE(static_cast<std::size_t>(-1), iconv(conversion, &in, &inLeft, &out, &outLeft))
        << in_set;
    iconv_close(conversion);
    return Units(target.data(), reinterpret_cast<char16_t*>(out));
}

// What the driver writes for a narrow text: the C library's bytes for its legacy sets, ICU's
// for the rest.
inline Bytes NarrowEncode(const Units& in_units, Quarn::Support::EncodingType in_encoding) {
    const char* set = CLibraryName(in_encoding);
    return set ? CLibraryEncode(in_units, set) : IcuEncode(in_units, in_encoding);
}

inline Units NarrowDecode(const Bytes& in_bytes, Quarn::Support::EncodingType in_encoding) {
    const char* set = CLibraryName(in_encoding);
    return set ? CLibraryDecode(in_bytes, set) : IcuDecode(in_bytes, in_encoding);
}

inline Units Utf8ToUnits(const std::string& in_utf8) {
    return IcuDecode(ToBytes(in_utf8), Quarn::Support::ENC_UTF8);
}

inline Units ToUnits(const Quarn::Support::quarn_wstring& in_string) {
    return Units(in_string.GetConstBuffer(), in_string.GetConstBuffer() + in_string.GetLength());
}

// Runs of U+FFFD become one: decoders agree on where input is bad but not always on how many
// substitution characters a bad run becomes.
inline Units CollapseSubstitutions(const Units& in_units) {
    Units out;
    for (char16_t unit : in_units) {
        if (0xFFFD == unit && !out.empty() && 0xFFFD == out.back())
            continue;
        out.push_back(unit);
    }
    return out;
}

// Random valid text: ASCII, Latin, CJK, and characters outside the BMP.
inline Units RandomText(std::mt19937& io_random, std::size_t in_codePoints) {
    static const std::uint32_t RANGES[][2] = {
        {0x20, 0x7E},     {0xA0, 0xFF},       {0x100, 0x17F},    {0x3040, 0x30FF},
        {0x4E00, 0x4FFF}, {0x1F600, 0x1F64F}, {0x10000, 0x1000F}};
    icu::UnicodeString text;
    for (std::size_t i = 0; i < in_codePoints; ++i) {
        const auto& range = RANGES[io_random() % (sizeof(RANGES) / sizeof(RANGES[0]))];
        text.append(static_cast<UChar32>(range[0] + io_random() % (range[1] - range[0] + 1)));
    }
    return Units(text.getBuffer(), text.getBuffer() + text.length());
}

inline Bytes RandomBytes(std::mt19937& io_random, std::size_t in_count) {
    Bytes bytes(in_count);
    for (auto& byte : bytes) {
        // Mostly high bytes, so that multi-byte sequences start and break often.
        const unsigned value = io_random() % 256;
        byte = static_cast<unsigned char>(value < 64 ? value + 0x20 : value);
    }
    return bytes;
}

// The message key of the ErrorException that the call throws, or "" when it throws none.
template <typename Call> std::string ThrownKey(Call&& in_call) {
    try {
        in_call();
    } catch (const Quarn::Support::ErrorException& e) {
        return e.GetMessageKeyOrText().GetAsUTF8();
    }
    return std::string();
}

} // namespace TextTest

#endif
