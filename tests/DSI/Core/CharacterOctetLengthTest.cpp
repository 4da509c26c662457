// The octet length of a character column: the longest value, whole, in each encoding, and no
// wrap for sizes whose byte count does not fit a signed 64-bit length.
#include "DSI/CharacterOctetLength.h"
#include "Support/EncodingInfo.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <limits>
#include <string>

using Quarn::DSI::CharacterOctetLength;
using namespace Quarn::Support;

namespace {

const std::uint64_t INT64_LIMIT = std::numeric_limits<std::int64_t>::max();

// ICU's bytes for in_count copies of U+1F600, the widest character in every Unicode encoding.
std::int32_t IcuBytesOfEmoji(EncodingType in_encoding, int in_count)
{
    std::u16string text;
    for (int i = 0; i < in_count; ++i)
        text += u"\U0001F600";
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(EncodingInfo::GetEncodingName(in_encoding), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    char bytes[256];
    const std::int32_t length =
        ucnv_fromUChars(converter, bytes, sizeof(bytes), reinterpret_cast<const UChar*>(text.data()),
                        static_cast<std::int32_t>(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    ucnv_close(converter);
    return length;
}

TEST(CharacterOctetLengthTest, TenCharactersOfTheWidestKindFitExactly)
{
    for (EncodingType encoding : {ENC_UTF8, ENC_UTF16_LE, ENC_UTF16_BE, ENC_UTF32_LE})
        EXPECT_EQ(static_cast<std::uint64_t>(IcuBytesOfEmoji(encoding, 10)),
                  CharacterOctetLength::InEncoding(10, encoding))
            << EncodingInfo::GetEncodingName(encoding);
}

TEST(CharacterOctetLengthTest, CountsTheMostBytesOfOneCharacterAndSaturates)
{
    struct Case {
        std::uint64_t m_characters;
        EncodingType m_encoding;
        std::uint64_t m_octets;
    };
    const Case cases[] = {
        {0, ENC_UTF8, 0},
        {10, ENC_LATIN1, 10},
        // Each character may need its own escape sequence.
        {10, ENC_ISO_2022_JP_1, 60},
        {INT64_LIMIT / 4, ENC_UTF8, INT64_LIMIT / 4 * 4},
        {INT64_LIMIT / 4 + 1, ENC_UTF8, INT64_LIMIT},
        {INT64_LIMIT, ENC_LATIN1, INT64_LIMIT},
        {std::numeric_limits<std::uint64_t>::max(), ENC_LATIN1, INT64_LIMIT},
        {std::numeric_limits<std::uint64_t>::max(), ENC_UTF16_LE, INT64_LIMIT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_octets, CharacterOctetLength::InEncoding(c.m_characters, c.m_encoding))
            << c.m_characters << " characters in " << EncodingInfo::GetEncodingName(c.m_encoding);
}

}
