#include "PlatformAbstraction/ICU/CLibraryConverter.h"

#include "PlatformAbstraction/ICU/EncodingConverterOpener.h"
#include "PlatformAbstraction/ICU/NarrowCharacterCache.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/QuarnThrow.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

namespace Quarn {
namespace Support {
namespace Impl {

namespace {

#if U_IS_BIG_ENDIAN
const char* const UTF16_NAME = "UTF-16BE";
#else
const char* const UTF16_NAME = "UTF-16LE";
#endif

const iconv_t NO_ICONV = reinterpret_cast<iconv_t>(-1);
const std::size_t ICONV_FAILED = static_cast<std::size_t>(-1);
// The longest character of the sets (EUC-TW's four bytes).
const std::size_t MAX_CHARACTER_BYTES = 4;

enum RoadChoice : std::uint8_t
{
    ROAD_UNDECIDED = 0,
    ROAD_ICU,
    ROAD_C_LIBRARY
};

const int ROAD_COUNT = ENC_MAX + 1 + (ENC_LOCALE_LAST - ENC_LOCALE_FIRST + 1);

// Decided once per encoding: looking a set up in the C library is slow. The name is written
// before the choice that publishes it.
struct RoadDecision {
    std::atomic<std::uint8_t> m_choice;
    char m_name[64];
    // The C library's reader holds each letter until the next byte, to join an accent that
    // follows it (TCVN5712-1): what is written after a letter must read back apart from it.
    bool m_joinsOnRead;
    // What the C library writes for each character, once the set takes its road.
    NarrowCharacterCache m_characters;
};
RoadDecision s_roads[ROAD_COUNT];
std::mutex s_roadLock;

RoadDecision& RoadOf(EncodingType in_encoding)
{
    if (ICUUtils::IsLocaleEncoding(in_encoding))
        return s_roads[ENC_MAX + 1 + (in_encoding - ENC_LOCALE_FIRST)];
    return s_roads[in_encoding];
}

struct IcuReaderCloser {
    void operator()(UConverter* in_converter) const { ucnv_close(in_converter); }
};

// Sets whose bytes mean one thing whatever came before; a shift state would not survive the
// handing over between the C library and ICU.
bool IsStatelessMultiByte(const char* in_name)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, IcuReaderCloser> converter(ucnv_open(in_name, &status));
    if (U_MEMORY_ALLOCATION_ERROR == status)
        QUARN_THROW(std::bad_alloc());
    if (!converter || U_FAILURE(status))
        return false;
    switch (ucnv_getType(converter.get()))
    {
    case UCNV_SBCS:
    case UCNV_DBCS:
    case UCNV_MBCS:
    case UCNV_LATIN_1:
        return true;
    default:
        return false;
    }
}

// Whether the C library reads each byte below 0x80 as ICU does. Its Shift_JIS reads 0x5C as a
// yen sign and 0x7E as an overline, which would change every backslash and tilde of SQL text
// and connection strings that worked before: such a set stays with ICU.
bool AgreesBelow0x80(const char* in_icuName, const char* in_cLibraryName)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, IcuReaderCloser> reader(ucnv_open(in_icuName, &status));
    if (U_MEMORY_ALLOCATION_ERROR == status)
        QUARN_THROW(std::bad_alloc());
    if (!reader || U_FAILURE(status))
        return false;
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(reader.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const iconv_t conversion = iconv_open(UTF16_NAME, in_cLibraryName);
    if (NO_ICONV == conversion)
        return false;
    bool agrees = true;
    for (int byte = 0; agrees && (byte < 0x80); ++byte)
    {
        char in[] = {static_cast<char>(byte)};
        UChar icu[2] = {0, 0};
        status = U_ZERO_ERROR;
        const std::int32_t icuUnits = ucnv_toUChars(reader.get(), icu, 2, in, 1, &status);
        UChar cLibrary[2] = {0, 0};
        char* source = in;
        std::size_t sourceLeft = 1;
        char* target = reinterpret_cast<char*>(cLibrary);
        std::size_t targetLeft = sizeof(cLibrary);
        const bool read =
            (ICONV_FAILED != iconv(conversion, &source, &sourceLeft, &target, &targetLeft));
        iconv(conversion, nullptr, nullptr, nullptr, nullptr);
        const std::int32_t cLibraryUnits =
            static_cast<std::int32_t>(sizeof(cLibrary) - targetLeft) / 2;
        agrees = (U_SUCCESS(status) == read) &&
                 (!read || ((icuUnits == cLibraryUnits) && (icu[0] == cLibrary[0])));
    }
    iconv_close(conversion);
    return agrees;
}

bool IsUnicodeOrAscii(EncodingType in_encoding)
{
    return ((in_encoding >= ENC_UTF8) && (in_encoding <= ENC_UTF32_BE)) ||
           (ENC_CESU_8 == in_encoding) || (ENC_US_ASCII == in_encoding);
}

// Whether the C library's reader of the set gives a letter only once the next byte or the end
// comes.
bool HoldsLettersOnRead(const char* in_cLibraryName)
{
    const iconv_t conversion = iconv_open(UTF16_NAME, in_cLibraryName);
    if (NO_ICONV == conversion)
    {
        // The answer is kept: a shortage must not decide it.
        if (ENOMEM == errno)
            QUARN_THROW(std::bad_alloc());
        return false;
    }
    char in[] = {'A'};
    char* source = in;
    std::size_t sourceLeft = sizeof(in);
    UChar read[2];
    char* target = reinterpret_cast<char*>(read);
    std::size_t targetLeft = sizeof(read);
    const bool decoded =
        (ICONV_FAILED != iconv(conversion, &source, &sourceLeft, &target, &targetLeft));
    iconv_close(conversion);
    return decoded && (0 == sourceLeft) && (sizeof(read) == targetLeft);
}

// The C library's road of the set, or null for ICU's road.
RoadDecision* CLibraryRoadOf(EncodingType in_encoding)
{
    if (IsUnicodeOrAscii(in_encoding))
        return nullptr;
    RoadDecision& road = RoadOf(in_encoding);
    std::uint8_t choice = road.m_choice.load(std::memory_order_acquire);
    if (ROAD_UNDECIDED == choice)
    {
        std::lock_guard<std::mutex> guard(s_roadLock);
        choice = road.m_choice.load(std::memory_order_acquire);
        if (ROAD_UNDECIDED == choice)
        {
            const char* name = ICUUtils::GetEncoding(in_encoding);
            if (ICUUtils::IsCLibraryOnlySet(in_encoding))
            {
                // ICU has no road for it; the name is the C library's own.
                std::strncpy(road.m_name, name, sizeof(road.m_name) - 1);
                choice = ROAD_C_LIBRARY;
            }
            else
            {
                choice = (IsStatelessMultiByte(name) && FindCLibraryName(name, road.m_name) &&
                          AgreesBelow0x80(name, road.m_name))
                             ? ROAD_C_LIBRARY
                             : ROAD_ICU;
            }
            if (ROAD_C_LIBRARY == choice)
                road.m_joinsOnRead = HoldsLettersOnRead(road.m_name);
            road.m_choice.store(choice, std::memory_order_release);
        }
    }
    return (ROAD_C_LIBRARY == choice) ? &road : nullptr;
}

iconv_t OpenIconv(const char* in_to, const char* in_from)
{
    const iconv_t conversion = iconv_open(in_to, in_from);
    if (NO_ICONV == conversion)
    {
        if (ENOMEM == errno)
            QUARN_THROW(std::bad_alloc());
    }
    return conversion;
}

}  // namespace

std::unique_ptr<CLibraryConverter> CLibraryConverter::Open(EncodingType in_encoding)
{
    RoadDecision* road = CLibraryRoadOf(in_encoding);
    if (nullptr == road)
        return nullptr;
    const char* name = road->m_name;
    const iconv_t encoder = OpenIconv(name, UTF16_NAME);
    if (NO_ICONV == encoder)
        return nullptr;
    const iconv_t decoder = OpenIconv(UTF16_NAME, name);
    if (NO_ICONV == decoder)
    {
        iconv_close(encoder);
        return nullptr;
    }
    std::unique_ptr<CLibraryConverter> converter(
        new CLibraryConverter(in_encoding, encoder, decoder, road->m_characters));
    converter->m_joinsOnRead = road->m_joinsOnRead;
    converter->m_hasIcuReader = !ICUUtils::IsCLibraryOnlySet(in_encoding);
    // '?' as the set spells it.
    const UChar questionMark[] = {0x3F};
    char* in = const_cast<char*>(reinterpret_cast<const char*>(questionMark));
    std::size_t inLeft = sizeof(questionMark);
    char* out = converter->m_questionMark;
    std::size_t outLeft = sizeof(converter->m_questionMark);
    if ((ICONV_FAILED == iconv(encoder, &in, &inLeft, &out, &outLeft)) ||
        (ICONV_FAILED == iconv(encoder, nullptr, nullptr, &out, &outLeft)))
        return nullptr;
    converter->m_questionMarkLength = sizeof(converter->m_questionMark) - outLeft;
    return converter;
}

CLibraryConverter::CLibraryConverter(EncodingType in_encoding, iconv_t in_encoder,
                                     iconv_t in_decoder, NarrowCharacterCache& in_cache)
    : m_encoding(in_encoding),
      m_encoder(in_encoder),
      m_decoder(in_decoder),
      m_cache(&in_cache),
      m_icuReader(nullptr),
      m_hasIcuReader(true),
      m_joinsOnRead(false),
      m_lastCodePoint(-1),
      m_questionMark(),
      m_questionMarkLength(0),
      m_overflow(),
      m_overflowCount(0),
      m_lead(0),
      m_hasLead(false),
      m_heldLetter(0),
      m_hasHeldLetter(false),
      m_pendingIn(),
      m_pendingInCount(0),
      m_unitOverflow(),
      m_unitOverflowCount(0),
      m_replacedCount(0)
{
}

CLibraryConverter::~CLibraryConverter()
{
    iconv_close(m_encoder);
    iconv_close(m_decoder);
    if (m_icuReader)
        ucnv_close(m_icuReader);
}

void CLibraryConverter::ResetFromUnicode()
{
    iconv(m_encoder, nullptr, nullptr, nullptr, nullptr);
    m_overflowCount = 0;
    m_hasLead = false;
    m_hasHeldLetter = false;
    m_lastCodePoint = -1;
    m_replacedCount = 0;
}

void CLibraryConverter::ResetToUnicode()
{
    iconv(m_decoder, nullptr, nullptr, nullptr, nullptr);
    m_pendingInCount = 0;
    m_unitOverflowCount = 0;
}

// Text to bytes ------------------------------------------------------------------------------

bool CLibraryConverter::Emit(const char* in_bytes, std::size_t in_count, std::int32_t in_offset,
                             char*& io_target, const char* in_targetLimit,
                             std::int32_t*& io_offsets)
{
    const std::size_t room = static_cast<std::size_t>(in_targetLimit - io_target);
    const std::size_t put = std::min(room, in_count);
    if (put > 0)
        std::memcpy(io_target, in_bytes, put);
    io_target += put;
    if (io_offsets)
    {
        std::fill(io_offsets, io_offsets + put, in_offset);
        io_offsets += put;
    }
    if (put == in_count)
        return true;
    std::memcpy(m_overflow, in_bytes + put, in_count - put);
    m_overflowCount = in_count - put;
    return false;
}

bool CLibraryConverter::EmitQuestionMark(std::int32_t in_offset, char*& io_target,
                                         const char* in_targetLimit, std::int32_t*& io_offsets)
{
    ++m_replacedCount;
    return Emit(m_questionMark, m_questionMarkLength, in_offset, io_target, in_targetLimit,
                io_offsets);
}

std::size_t CLibraryConverter::EncodeAlone(const UChar* in_units, std::size_t in_count,
                                           char (&out_bytes)[16], std::size_t& out_heldFrom)
{
    iconv(m_encoder, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(in_units));
    std::size_t inLeft = in_count * sizeof(UChar);
    char* out = out_bytes;
    std::size_t outLeft = sizeof(out_bytes);
    const bool encoded =
        (ICONV_FAILED != iconv(m_encoder, &in, &inLeft, &out, &outLeft)) && (0 == inLeft);
    out_heldFrom = static_cast<std::size_t>(out - out_bytes);
    // What the encoder held for a character that might have followed.
    const bool flushed = (ICONV_FAILED != iconv(m_encoder, nullptr, nullptr, &out, &outLeft));
    iconv(m_encoder, nullptr, nullptr, nullptr, nullptr);
    return (encoded && flushed) ? static_cast<std::size_t>(out - out_bytes) : 0;
}

bool CLibraryConverter::ReadsBackAs(const char* in_bytes, std::size_t in_count,
                                    const UChar* in_units, std::size_t in_unitCount)
{
    iconv(m_decoder, nullptr, nullptr, nullptr, nullptr);
    UChar read[8];
    char* in = const_cast<char*>(in_bytes);
    std::size_t inLeft = in_count;
    char* out = reinterpret_cast<char*>(read);
    std::size_t outLeft = sizeof(read);
    // A letter the reader holds for an accent comes with the end of the bytes.
    const bool decoded = (ICONV_FAILED != iconv(m_decoder, &in, &inLeft, &out, &outLeft)) &&
                         (0 == inLeft) &&
                         (ICONV_FAILED != iconv(m_decoder, nullptr, nullptr, &out, &outLeft));
    iconv(m_decoder, nullptr, nullptr, nullptr, nullptr);
    const std::size_t units =
        static_cast<std::size_t>(out - reinterpret_cast<char*>(read)) / sizeof(UChar);
    return decoded && (units == in_unitCount) &&
           (0 == std::memcmp(read, in_units, units * sizeof(UChar)));
}

NarrowCharacterCache::Answer CLibraryConverter::Ask(UChar32 in_codePoint)
{
    NarrowCharacterCache::Answer answer = m_cache->Find(static_cast<std::uint32_t>(in_codePoint));
    if (NarrowCharacterCache::KIND_UNKNOWN != answer.m_kind)
        return answer;
    answer = NarrowCharacterCache::Answer{NarrowCharacterCache::KIND_LACKED, 0, {0, 0, 0, 0}};
    UChar units[2];
    std::int32_t count = 0;
    U16_APPEND_UNSAFE(units, count, in_codePoint);
    char bytes[16];
    std::size_t heldFrom = 0;
    const std::size_t length = EncodeAlone(units, static_cast<std::size_t>(count), bytes, heldFrom);
    // Bytes that read back as another character (EUC-JP's 0x5C for the yen sign, which the
    // application's C library reads as a backslash) are no bytes of this one. No set here
    // takes more than four bytes for a character.
    if ((length > 0) && (length <= sizeof(answer.m_bytes)) &&
        ReadsBackAs(bytes, length, units, static_cast<std::size_t>(count)))
    {
        answer.m_kind = (heldFrom < length) ? NarrowCharacterCache::KIND_HELD
                                            : NarrowCharacterCache::KIND_WRITTEN;
        answer.m_length = static_cast<std::uint8_t>(length);
        std::memcpy(answer.m_bytes, bytes, length);
    }
    m_cache->Keep(static_cast<std::uint32_t>(in_codePoint), answer);
    return answer;
}

bool CLibraryConverter::PutCharacter(UChar32 in_codePoint, std::int32_t in_offset,
                                     const UChar* in_start, const UChar*& io_source,
                                     const UChar* in_sourceLimit, bool in_flush, char*& io_target,
                                     const char* in_targetLimit, std::int32_t*& io_offsets)
{
    // A half of a surrogate pair is no character.
    if (U_IS_SURROGATE(in_codePoint))
        return EmitQuestionMark(in_offset, io_target, in_targetLimit, io_offsets);
    const NarrowCharacterCache::Answer answer = Ask(in_codePoint);
    const UChar32 before = m_lastCodePoint;
    m_lastCodePoint = in_codePoint;
    if (NarrowCharacterCache::KIND_LACKED == answer.m_kind)
    {
        m_lastCodePoint = -1;
        return EmitQuestionMark(in_offset, io_target, in_targetLimit, io_offsets);
    }
    if (m_joinsOnRead && (0 != u_getCombiningClass(in_codePoint)) && (before >= 0) &&
        !ReadsApartAfter(before, in_codePoint, answer))
    {
        // Its bytes would read back joined with the letter before it, as another character.
        m_lastCodePoint = -1;
        return EmitQuestionMark(in_offset, io_target, in_targetLimit, io_offsets);
    }
    if (NarrowCharacterCache::KIND_HELD == answer.m_kind)
    {
        if (io_source == in_sourceLimit)
        {
            if (!in_flush)
            {
                // The next call brings what may join it: a value in pieces is the whole value.
                m_heldLetter = in_codePoint;
                m_hasHeldLetter = true;
                return true;
            }
        }
        else if (!U16_IS_SURROGATE(*io_source))
        {
            // The sets join such a letter only with a combining mark of the first plane.
            const UChar pair[] = {static_cast<UChar>(in_codePoint), *io_source};
            char joined[16];
            std::size_t heldFrom = 0;
            const std::size_t length = EncodeAlone(pair, 2, joined, heldFrom);
            const NarrowCharacterCache::Answer next = Ask(*io_source);
            const bool apart =
                (NarrowCharacterCache::KIND_LACKED != next.m_kind) &&
                (length == std::size_t{answer.m_length} + next.m_length) &&
                (0 == std::memcmp(joined, answer.m_bytes, answer.m_length)) &&
                (0 == std::memcmp(joined + answer.m_length, next.m_bytes, next.m_length));
            if ((length > 0) && !apart && ReadsBackAs(joined, length, pair, 2))
            {
                // The bytes of the pair go with its second character, the last one taken, so
                // that a cut before them takes back both.
                const std::int32_t offset = static_cast<std::int32_t>(io_source - in_start);
                ++io_source;
                return Emit(joined, length, offset, io_target, in_targetLimit, io_offsets);
            }
        }
    }
    return Emit(answer.m_bytes, answer.m_length, in_offset, io_target, in_targetLimit, io_offsets);
}

bool CLibraryConverter::ReadsApartAfter(UChar32 in_before, UChar32 in_codePoint,
                                        const NarrowCharacterCache::Answer& in_answer)
{
    const NarrowCharacterCache::Answer first = Ask(in_before);
    if (NarrowCharacterCache::KIND_LACKED == first.m_kind)
        return true;
    char bytes[sizeof(first.m_bytes) + sizeof(in_answer.m_bytes)];
    std::memcpy(bytes, first.m_bytes, first.m_length);
    std::memcpy(bytes + first.m_length, in_answer.m_bytes, in_answer.m_length);
    UChar units[4];
    std::int32_t count = 0;
    U16_APPEND_UNSAFE(units, count, in_before);
    U16_APPEND_UNSAFE(units, count, in_codePoint);
    return ReadsBackAs(bytes, std::size_t{first.m_length} + in_answer.m_length, units,
                       static_cast<std::size_t>(count));
}

void CLibraryConverter::FromUnicode(char*& io_target, const char* in_targetLimit,
                                    const UChar*& io_source, const UChar* in_sourceLimit,
                                    std::int32_t* out_offsets, bool in_flush, UErrorCode* io_status)
{
    if (U_FAILURE(*io_status))
        return;
    const UChar* const start = io_source;
    std::int32_t* offsets = out_offsets;

    if (m_overflowCount > 0)
    {
        char held[sizeof(m_overflow)];
        const std::size_t count = m_overflowCount;
        std::memcpy(held, m_overflow, count);
        m_overflowCount = 0;
        if (!Emit(held, count, -1, io_target, in_targetLimit, offsets))
        {
            *io_status = U_BUFFER_OVERFLOW_ERROR;
            return;
        }
    }

    for (;;)
    {
        // Characters whose answer is kept and fits: the common case, without the C library.
        if (!m_hasLead && !m_hasHeldLetter)
        {
            while ((io_source < in_sourceLimit) && !U16_IS_SURROGATE(*io_source))
            {
                const NarrowCharacterCache::Answer answer = m_cache->Find(*io_source);
                if ((NarrowCharacterCache::KIND_WRITTEN != answer.m_kind) ||
                    (answer.m_length > static_cast<std::size_t>(in_targetLimit - io_target)) ||
                    (m_joinsOnRead && (0 != u_getCombiningClass(*io_source))))
                    break;
                m_lastCodePoint = *io_source;
                for (std::uint8_t i = 0; i < answer.m_length; ++i)
                    io_target[i] = answer.m_bytes[i];
                io_target += answer.m_length;
                if (offsets)
                {
                    std::fill(offsets, offsets + answer.m_length,
                              static_cast<std::int32_t>(io_source - start));
                    offsets += answer.m_length;
                }
                ++io_source;
            }
        }

        // A character cut by the end of the source waits for the next call.
        if ((m_hasLead || m_hasHeldLetter) && (io_source == in_sourceLimit) && !in_flush)
            return;
        UChar32 c = 0;
        std::int32_t offset = -1;
        if (m_hasLead)
        {
            m_hasLead = false;
            c = m_lead;
            if ((io_source < in_sourceLimit) && U16_IS_TRAIL(*io_source))
            {
                c = U16_GET_SUPPLEMENTARY(m_lead, *io_source);
                ++io_source;
            }
        }
        else if (m_hasHeldLetter)
        {
            m_hasHeldLetter = false;
            c = m_heldLetter;
        }
        else
        {
            if (io_source >= in_sourceLimit)
                return;
            offset = static_cast<std::int32_t>(io_source - start);
            c = *io_source++;
            if (U16_IS_LEAD(c))
            {
                if (io_source == in_sourceLimit)
                {
                    if (!in_flush)
                    {
                        // Its second half comes in the next call.
                        m_lead = static_cast<UChar>(c);
                        m_hasLead = true;
                        return;
                    }
                }
                else if (U16_IS_TRAIL(*io_source))
                {
                    c = U16_GET_SUPPLEMENTARY(c, *io_source);
                    ++io_source;
                }
            }
        }
        if (!PutCharacter(c, offset, start, io_source, in_sourceLimit, in_flush, io_target,
                          in_targetLimit, offsets))
        {
            *io_status = U_BUFFER_OVERFLOW_ERROR;
            return;
        }
    }
}

// Bytes to text ------------------------------------------------------------------------------

bool CLibraryConverter::EmitUnits(const UChar* in_units, std::size_t in_count, UChar*& io_target,
                                  const UChar* in_targetLimit)
{
    const std::size_t room = static_cast<std::size_t>(in_targetLimit - io_target);
    const std::size_t put = std::min(room, in_count);
    if (put > 0)
        std::memcpy(io_target, in_units, put * sizeof(UChar));
    io_target += put;
    if (put == in_count)
        return true;
    std::memcpy(m_unitOverflow, in_units + put, (in_count - put) * sizeof(UChar));
    m_unitOverflowCount = in_count - put;
    return false;
}

bool CLibraryConverter::ReadWithIcu(const char*& io_source, const char* in_sourceLimit,
                                    UChar*& io_target, const UChar* in_targetLimit)
{
    const char* source = io_source;
    UErrorCode status = U_ILLEGAL_ARGUMENT_ERROR;
    UChar32 c = 0xFFFD;
    // A set that ICU has no converter for reads such a byte as U+FFFD.
    if (m_hasIcuReader)
    {
        if (!m_icuReader)
            m_icuReader = OpenEncodingConverter(m_encoding);
        ucnv_resetToUnicode(m_icuReader);
        status = U_ZERO_ERROR;
        c = ucnv_getNextUChar(m_icuReader, &source, in_sourceLimit, &status);
        if (U_MEMORY_ALLOCATION_ERROR == status)
            QUARN_THROW(std::bad_alloc());
    }
    if (U_FAILURE(status) || (source <= io_source))
    {
        c = 0xFFFD;
        source = io_source + 1;
    }
    io_source = source;
    UChar units[2];
    std::int32_t count = 0;
    U16_APPEND_UNSAFE(units, count, c);
    return EmitUnits(units, static_cast<std::size_t>(count), io_target, in_targetLimit);
}

bool CLibraryConverter::CompletePending(const char*& io_source, const char* in_sourceLimit,
                                        bool in_flush, UChar*& io_target,
                                        const UChar* in_targetLimit)
{
    while (m_pendingInCount > 0)
    {
        char joined[sizeof(m_pendingIn) * 2];
        const std::size_t held = static_cast<std::size_t>(m_pendingInCount);
        const std::size_t taken =
            std::min(static_cast<std::size_t>(in_sourceLimit - io_source), sizeof(joined) - held);
        std::memcpy(joined, m_pendingIn, held);
        // A flush may come with no source at all.
        if (taken > 0)
            std::memcpy(joined + held, io_source, taken);
        // Two units at most: a character beyond the first plane, or Big5-HKSCS's bytes of a
        // letter and its accent, which the C library would otherwise keep half of in its own
        // state. The rest of the new bytes go the bulk way.
        UChar units[2];
        char* in = joined;
        std::size_t inLeft = held + taken;
        char* out = reinterpret_cast<char*>(units);
        std::size_t outLeft = sizeof(units);
        const std::size_t result = iconv(m_decoder, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        std::size_t used = static_cast<std::size_t>(in - joined);
        bool whole = true;
        // Held bytes that are whole characters by themselves read as such too.
        if ((used > 0) && (out > reinterpret_cast<char*>(units)))
        {
            whole = EmitUnits(units,
                              static_cast<std::size_t>(out - reinterpret_cast<char*>(units)) /
                                  sizeof(UChar),
                              io_target, in_targetLimit);
        }
        else if ((ICONV_FAILED == result) && !in_flush &&
                 (taken == static_cast<std::size_t>(in_sourceLimit - io_source)) &&
                 ((EINVAL == error) ? (held + taken <= sizeof(m_pendingIn))
                                    : (held + taken < MAX_CHARACTER_BYTES)))
        {
            // Still cut, or refused by the C library with the source ending before ICU could
            // see a whole character (EUC-JP's 0x8F 0xF9 is refused before its third byte): all
            // the new bytes wait too, as the bytes at the end of a source do below.
            if (taken > 0)
                std::memcpy(m_pendingIn + held, io_source, taken);
            m_pendingInCount = static_cast<std::int32_t>(held + taken);
            io_source += taken;
            return true;
        }
        else
        {
            // Bytes the C library cannot read: ICU reads one character from them, as it would
            // have read them in one piece.
            const char* from = joined;
            whole = ReadWithIcu(from, joined + held + taken, io_target, in_targetLimit);
            used = static_cast<std::size_t>(from - joined);
        }
        if (used >= held)
        {
            m_pendingInCount = 0;
            io_source += used - held;
        }
        else
        {
            std::memmove(m_pendingIn, m_pendingIn + used, held - used);
            m_pendingInCount = static_cast<std::int32_t>(held - used);
        }
        if (!whole)
            return false;
    }
    return true;
}

void CLibraryConverter::ToUnicode(UChar*& io_target, const UChar* in_targetLimit,
                                  const char*& io_source, const char* in_sourceLimit, bool in_flush,
                                  UErrorCode* io_status)
{
    if (U_FAILURE(*io_status))
        return;
    if (m_unitOverflowCount > 0)
    {
        UChar held[sizeof(m_unitOverflow) / sizeof(UChar)];
        const std::size_t count = m_unitOverflowCount;
        std::memcpy(held, m_unitOverflow, count * sizeof(UChar));
        m_unitOverflowCount = 0;
        if (!EmitUnits(held, count, io_target, in_targetLimit))
        {
            *io_status = U_BUFFER_OVERFLOW_ERROR;
            return;
        }
    }
    if ((m_pendingInCount > 0) && ((io_source < in_sourceLimit) || in_flush))
    {
        if (!CompletePending(io_source, in_sourceLimit, in_flush, io_target, in_targetLimit))
        {
            *io_status = U_BUFFER_OVERFLOW_ERROR;
            return;
        }
    }

    while (io_source < in_sourceLimit)
    {
        if (io_target >= in_targetLimit)
        {
            *io_status = U_BUFFER_OVERFLOW_ERROR;
            return;
        }
        char* in = const_cast<char*>(io_source);
        std::size_t inLeft = static_cast<std::size_t>(in_sourceLimit - io_source);
        char* out = reinterpret_cast<char*>(io_target);
        std::size_t outLeft = static_cast<std::size_t>(in_targetLimit - io_target) * sizeof(UChar);
        const std::size_t result = iconv(m_decoder, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        io_source = in;
        io_target = reinterpret_cast<UChar*>(out);
        if (ICONV_FAILED != result)
            break;
        bool whole = true;
        if (E2BIG == error)
        {
            if (io_target < in_targetLimit)
            {
                // One unit of room and a character of two: the second waits.
                UChar units[2];
                char* pairOut = reinterpret_cast<char*>(units);
                std::size_t pairLeft = sizeof(units);
                in = const_cast<char*>(io_source);
                iconv(m_decoder, &in, &inLeft, &pairOut, &pairLeft);
                io_source = in;
                EmitUnits(units,
                          static_cast<std::size_t>(pairOut - reinterpret_cast<char*>(units)) /
                              sizeof(UChar),
                          io_target, in_targetLimit);
            }
            *io_status = U_BUFFER_OVERFLOW_ERROR;
            return;
        }
        const std::size_t left = static_cast<std::size_t>(in_sourceLimit - io_source);
        if (!in_flush &&
            ((EINVAL == error) ? (left <= sizeof(m_pendingIn)) : (left < MAX_CHARACTER_BYTES)))
        {
            // A character that the next source completes; or bytes that the C library refuses
            // at the end of this source, which ICU may read with the next bytes.
            m_pendingInCount = static_cast<std::int32_t>(left);
            std::memcpy(m_pendingIn, io_source, left);
            io_source = in_sourceLimit;
            break;
        }
        whole = ReadWithIcu(io_source, in_sourceLimit, io_target, in_targetLimit);
        if (!whole)
        {
            *io_status = U_BUFFER_OVERFLOW_ERROR;
            return;
        }
    }
    if (in_flush)
    {
        // What the C library still holds: a letter waiting for an accent that did not come
        // (TCVN5712-1), or the accent of Big5-HKSCS's letter-and-accent bytes whose letter
        // filled the last output (it comes out with the next bytes, and here there are none).
        UChar held[2];
        char* out = reinterpret_cast<char*>(held);
        std::size_t outLeft = sizeof(held);
        iconv(m_decoder, nullptr, nullptr, &out, &outLeft);
        const std::size_t units =
            static_cast<std::size_t>(out - reinterpret_cast<char*>(held)) / sizeof(UChar);
        if (!EmitUnits(held, units, io_target, in_targetLimit))
        {
            *io_status = U_BUFFER_OVERFLOW_ERROR;
            return;
        }
    }
    if (in_flush && (m_pendingInCount > 0))
    {
        // Flushed with a cut character held: read as ICU reads it.
        char held[sizeof(m_pendingIn)];
        const std::size_t count = static_cast<std::size_t>(m_pendingInCount);
        std::memcpy(held, m_pendingIn, count);
        m_pendingInCount = 0;
        const char* heldSource = held;
        while (heldSource < held + count)
        {
            if (!ReadWithIcu(heldSource, held + count, io_target, in_targetLimit))
            {
                *io_status = U_BUFFER_OVERFLOW_ERROR;
                return;
            }
        }
    }
}

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn
