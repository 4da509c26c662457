/*
 * Converts GUIDs between their dashed text form and a holder of three integers and eight bytes,
 * and compares and hashes that holder. Set trims blanks, strips one pair of braces, checks the
 * dashes and passes the five digit groups to FromBinaryHex; ToCharArray runs the same layout the
 * other way through ToBinaryHex. The three integers travel in reversed byte order and the eight
 * bytes in text order, so both directions must keep the same flags. m_isSet records whether the
 * last text was accepted.
 */
#include "Support/TypedDataWrapper/TDWGuid.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypeConverter.h"
#include "Support/TypedDataWrapper/MurmurHashUtility.h"
#include "TypedDataWrapper/ConversionHelpers.h"

#include <cstring>

namespace Quarn {
namespace Support {

namespace {

// The data fields take 4 + 2 + 2 + 8 bytes. Hash reads this many bytes from in_data and nothing
// after them.
const unsigned long GUID_BYTES = 16;
// Where the dashes stand in the text form.
const unsigned long DASHES[] = {8, 13, 18, 23};

}

TDWGuid::TDWGuid()
    : m_data1(0),
      m_data2(0),
      m_data3(0),
      m_data4{},
      m_isSet(false),
      m_padding{}
{
}

// Delegating zeroes the fields before Set runs. A null text is given length 0 because strlen must
// not see a null pointer; Set then handles it as a failure.
TDWGuid::TDWGuid(const char* in_text, bool in_throwOnError)
    : TDWGuid()
{
    Set(in_text, (nullptr == in_text) ? 0 : std::strlen(in_text), in_throwOnError);
}

// Copies the value and the set flag; m_padding keeps what it had.
TDWGuid& TDWGuid::operator=(const TDWGuid& in_other)
{
    m_data1 = in_other.m_data1;
    m_data2 = in_other.m_data2;
    m_data3 = in_other.m_data3;
    std::memcpy(m_data4, in_other.m_data4, sizeof(m_data4));
    m_isSet = in_other.m_isSet;
    return *this;
}

// The flag takes part, so a default-built holder differs from one set to the all-zero GUID. The
// padding is not compared.
bool TDWGuid::operator==(const TDWGuid& in_other) const
{
    return (m_data1 == in_other.m_data1) && (m_data2 == in_other.m_data2) &&
           (m_data3 == in_other.m_data3) && (m_isSet == in_other.m_isSet) &&
           (0 == std::memcmp(m_data4, in_other.m_data4, sizeof(m_data4)));
}

// Without in_throwOnError a rejected text is reported only through m_isSet.
void TDWGuid::Set(const char* in_text, unsigned long in_length, bool in_throwOnError)
{
    const char* text = in_text;
    unsigned long length = (nullptr == in_text) ? 0 : in_length;
    // Only the space character is trimmed; a tab stays and makes the text fail below.
    while ((length > 0) && (' ' == text[0]))
    {
        ++text;
        --length;
    }
    while ((length > 0) && (' ' == text[length - 1]))
        --length;
    // What the message quotes: the text without its blanks, braces included.
    const char* const quoted = text;
    const unsigned long quotedLength = length;

    // Catches null and all-blank text first, so that text[0] is read only when there is a
    // character.
    bool failed = (nullptr == in_text) || (0 == length);
    if (!failed && ('{' == text[0]))
    {
        // An opening brace needs its closing partner. The length test turns away a lone brace,
        // whose first character is also its last.
        failed = (length < 2) || ('}' != text[length - 1]);
        if (!failed)
        {
            ++text;
            length -= 2;
        }
    }
    // The exact length has to be settled before the dash loop, which reads up to index 23, and
    // before the groups, the last of which ends at 24 + 12 = 36.
    failed = failed || (TEXT_LENGTH != length);
    for (unsigned long i = 0; !failed && (i < 4); ++i)
        failed = '-' != text[DASHES[i]];

    if (!failed)
    {
        // Each group starts one past a dash: 9, 14, 19 and 24. The integers are filled from their
        // last digit pair, so "00112233" is stored as 33 22 11 00, which a little-endian machine
        // reads as 0x00112233. The last two groups fill m_data4 in text order, two bytes and then
        // six.
        failed = !FromBinaryHex(text, 8, reinterpret_cast<unsigned char*>(&m_data1), true) ||
                 !FromBinaryHex(text + 9, 4, reinterpret_cast<unsigned char*>(&m_data2), true) ||
                 !FromBinaryHex(text + 14, 4, reinterpret_cast<unsigned char*>(&m_data3), true) ||
                 !FromBinaryHex(text + 19, 4, m_data4, false) ||
                 !FromBinaryHex(text + 24, 12, m_data4 + 2, false);
    }
    if (!failed)
    {
        m_isSet = true;
        return;
    }
    if (in_throwOnError)
    {
        LocalizableStringVecBuilder parameters(1);
        if (nullptr == in_text)
            parameters.AddParameter(quarn_wstring());
        else
            parameters.AddParameter(std::string(quoted, quotedLength));
        QUARN_THROW(
            SupportException(SupportError(SI_ERR_INVALID_GUID_VALUE), parameters.GetParameters()));
    }
    // Groups converted before a bad digit remain in the fields, so the flag alone says that there
    // is no value.
    m_isSet = false;
}

// out_target needs room for TEXT_LENGTH characters, and one more when in_terminate is true. The
// flag is not consulted: an unset holder is written from whatever its fields contain.
void TDWGuid::ToCharArray(char* out_target, bool in_terminate) const
{
    QUARN_ASSERT(nullptr != out_target);
    ToBinaryHex(reinterpret_cast<const unsigned char*>(&m_data1), 4, out_target, true);
    ToBinaryHex(reinterpret_cast<const unsigned char*>(&m_data2), 2, out_target + 9, true);
    ToBinaryHex(reinterpret_cast<const unsigned char*>(&m_data3), 2, out_target + 14, true);
    ToBinaryHex(m_data4, 2, out_target + 19, false);
    ToBinaryHex(m_data4 + 2, 6, out_target + 24, false);
    for (unsigned long dash : DASHES)
        out_target[dash] = '-';
    if (in_terminate)
        out_target[TEXT_LENGTH] = '\0';
}

uint64_t TDWGuid::Hash(const unsigned char* in_data, uint32_t in_seed)
{
    return MurmurHashUtility::Hash(in_data, GUID_BYTES, in_seed);
}

// Stops at the first pair with a non-hex digit and leaves the bytes already written. Reversed,
// "1234" reads the pair at offset 2 first and gives 34 12; otherwise it gives 12 34.
bool FromBinaryHex(const char* in_source, unsigned long in_length, unsigned char* out_target,
                   bool in_reversed)
{
    QUARN_ASSERT(nullptr != in_source);
    QUARN_ASSERT(nullptr != out_target);
    QUARN_ASSERT(0 == in_length % 2);
    const unsigned long count = in_length / 2;
    for (unsigned long i = 0; i < count; ++i)
    {
        const char* pair = in_reversed ? in_source + in_length - 2 * (i + 1) : in_source + 2 * i;
        const int high = HexDigitValue(pair[0]);
        const int low = HexDigitValue(pair[1]);
        if ((high < 0) || (low < 0))
            return false;
        out_target[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

// in_count is in bytes, while the length given to FromBinaryHex is in digits: four bytes here
// stand for eight characters there.
void ToBinaryHex(const unsigned char* in_source, unsigned long in_count, char* out_target,
                 bool in_reversed)
{
    QUARN_ASSERT(nullptr != in_source);
    QUARN_ASSERT(nullptr != out_target);
    TypeConverter::ConvertToHexString(in_source, in_count, out_target, in_reversed);
}

}
}
