// Transcoders between UTF-8, UTF-16, UTF-32, latin1 and cp1252. Each one converts as far as the
// target has room, keeps no state between calls and says why it stopped; invalid input becomes
// U+FFFD on the way to Unicode and 0x1A on the way to latin1 and cp1252. Runs of ASCII (and of
// latin1 where every byte maps) go 16 bytes at a time with SSE2; the results are exactly those
// of the character-at-a-time rules.
#include <emmintrin.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "Support/Tools/siconv.h"

#define REPLACEMENT 0xFFFDu
#define SUBSTITUTE 0x1Au
#define INLINE static inline __attribute__((always_inline))

typedef const unsigned char* SrcPtr;
typedef unsigned char* DstPtr;

// ---------------------------------------------------------------------------------------------
// cp1252

// cp1252 bytes 0x80 to 0x9F; the five bytes the code page leaves unassigned stand for the C1
// code points of the same value.
static const uint16_t ms2u[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// U+0080 to U+009F: only the five pass-through C1 code points have a byte.
static const uint8_t u0080_ms[32] = {
    0x1A, 0x81, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x8D, 0x1A, 0x8F,
    0x90, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x9D, 0x1A, 0x1A,
};

// U+0150 to U+019F.
static const uint8_t u0150_ms[80] = {
    [0x52 - 0x50] = 0x8C, [0x53 - 0x50] = 0x9C, [0x60 - 0x50] = 0x8A, [0x61 - 0x50] = 0x9A,
    [0x78 - 0x50] = 0x9F, [0x7D - 0x50] = 0x8E, [0x7E - 0x50] = 0x9E, [0x92 - 0x50] = 0x83,
};

// U+2010 to U+203F.
static const uint8_t u2010_ms[48] = {
    [0x13 - 0x10] = 0x96, [0x14 - 0x10] = 0x97, [0x18 - 0x10] = 0x91, [0x19 - 0x10] = 0x92,
    [0x1A - 0x10] = 0x82, [0x1C - 0x10] = 0x93, [0x1D - 0x10] = 0x94, [0x1E - 0x10] = 0x84,
    [0x20 - 0x10] = 0x86, [0x21 - 0x10] = 0x87, [0x22 - 0x10] = 0x95, [0x26 - 0x10] = 0x85,
    [0x30 - 0x10] = 0x89, [0x39 - 0x10] = 0x8B, [0x3A - 0x10] = 0x9B,
};

// ASCII and U+00A0 to U+00FF keep their value, the C1 range has a full table, and the rest goes
// through two sparse tables and four single cases.
INLINE uint8_t u2ms(uint32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return (uint8_t)cp;
    if (cp < 0xA0)
        return u0080_ms[cp - 0x80];
    // Zero marks "no byte": table entries without an initialiser are zero, and U+0000 itself has
    // already returned above. U+0153 gives 0x9C, while U+0151 finds zero and ends as 0x1A.
    uint8_t b = 0;
    if (cp >= 0x150 && cp < 0x1A0)
        b = u0150_ms[cp - 0x150];
    else if (cp >= 0x2010 && cp < 0x2040)
        b = u2010_ms[cp - 0x2010];
    else if (cp == 0x02C6)
        b = 0x88;
    else if (cp == 0x02DC)
        b = 0x98;
    else if (cp == 0x20AC)
        b = 0x80;
    else if (cp == 0x2122)
        b = 0x99;
    return b ? b : SUBSTITUTE;
}

// ---------------------------------------------------------------------------------------------
// Readers: the number of bytes of one character and its code point, or 0 when the source ends
// inside it and the caller must wait for more (result -2).

INLINE int read_utf8(SrcPtr s, SrcPtr e, int flush, uint32_t* cp)
{
    uint32_t b = s[0];
    if (b < 0x80)
    {
        *cp = b;
        return 1;
    }
    // A continuation byte cannot start a character. 0xFF has to leave here too, because its
    // complement is zero and __builtin_clz is undefined for zero.
    if (b < 0xC0 || b == 0xFF)
    {
        *cp = REPLACEMENT;
        return 1;
    }
    // The count of leading one bits is the sequence length. For 0xE2 the complement is 0x1D, which
    // has 27 leading zeros in 32 bits, and 27 - 24 = 3. Lead bytes up to 0xFE give lengths up to
    // 7.
    int length = b < 0xE0 ? 2 : __builtin_clz(~b & 0xFFu) - 24;
    // Drops the length bits of the lead byte: 0xE2 & 0x1F leaves 2.
    uint32_t value = b & (0xFFu >> length);
    int m = 1;
    // Stops at the first byte that is not a continuation, so that byte is read next as the start
    // of its own character.
    while (m < length && s + m < e && (s[m] & 0xC0) == 0x80)
    {
        value = (value << 6) | (s[m] & 0x3Fu);
        ++m;
    }
    if (m < length)
    {
        // Running out of source asks for more input unless the caller flushes. A sequence broken
        // by another byte, or cut off at a flush, becomes one U+FFFD for the m bytes read so far.
        if (s + m >= e && !flush)
            return 0;
        *cp = REPLACEMENT;
        return m;
    }
    // The length alone does not make a sequence valid. Overlong forms (C0 80 decodes to 0, below
    // 0x80), surrogates and values above U+10FFFF are replaced as a whole, and so are the 5 to 7
    // byte forms, whatever value they hold.
    int valid;
    switch (length)
    {
    case 2:
        valid = value >= 0x80;
        break;
    case 3:
        valid = value >= 0x800 && (value < 0xD800 || value > 0xDFFF);
        break;
    case 4:
        valid = value > 0xFFFF && value <= 0x10FFFF;
        break;
    default:
        valid = 0;
        break;
    }
    *cp = valid ? value : REPLACEMENT;
    return length;
}

// Assembles the unit from single bytes, so the source needs no alignment and the machine's byte
// order plays no part.
INLINE uint32_t load16(SrcPtr s, int be)
{
    return be ? ((uint32_t)s[0] << 8 | s[1]) : ((uint32_t)s[1] << 8 | s[0]);
}

INLINE int read_utf16(SrcPtr s, SrcPtr e, int flush, uint32_t* cp, int be)
{
    // A single odd byte is reported as incomplete even when flushing; it is not replaced.
    if (e - s < 2)
        return 0;
    uint32_t unit = load16(s, be);
    if (unit < 0xD800 || unit > 0xDFFF)
    {
        *cp = unit;
        return 2;
    }
    if (unit <= 0xDBFF)
    {
        // A high surrogate needs the next unit. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // U+1F600. If the next unit is not a low surrogate, just the first becomes U+FFFD and the
        // other is read by itself.
        if (e - s >= 4)
        {
            uint32_t low = load16(s + 2, be);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                *cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                return 4;
            }
        }
        else if (!flush)
            return 0;
    }
    *cp = REPLACEMENT;
    // Reached by a lone low surrogate, by a high one without its partner, and by a high one at the
    // end of a flushed source.
    return 2;
}

INLINE int read_utf16le(SrcPtr s, SrcPtr e, int flush, uint32_t* cp)
{
    return read_utf16(s, e, flush, cp, 0);
}

INLINE int read_utf16be(SrcPtr s, SrcPtr e, int flush, uint32_t* cp)
{
    return read_utf16(s, e, flush, cp, 1);
}

INLINE int read_latin1(SrcPtr s, SrcPtr e, int flush, uint32_t* cp)
{
    (void)e;
    (void)flush;
    *cp = s[0];
    return 1;
}

INLINE int read_cp1252(SrcPtr s, SrcPtr e, int flush, uint32_t* cp)
{
    (void)e;
    (void)flush;
    uint32_t b = s[0];
    *cp = (b >= 0x80 && b <= 0x9F) ? ms2u[b - 0x80] : b;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Writers: the number of bytes written, or 0 when the whole character does not fit (result -3).

INLINE int write_utf8(DstPtr d, DstPtr e, uint32_t cp)
{
    // Each branch tests the room for the whole character before it stores the first byte, so a
    // full target never ends in half a character.
    if (cp < 0x80)
    {
        if (e - d < 1)
            return 0;
        d[0] = (unsigned char)cp;
        return 1;
    }
    if (cp < 0x800)
    {
        if (e - d < 2)
            return 0;
        // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
        d[0] = (unsigned char)(0xC0 | (cp >> 6));
        d[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000)
    {
        if (e - d < 3)
            return 0;
        d[0] = (unsigned char)(0xE0 | (cp >> 12));
        d[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        d[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    // The readers deliver nothing above U+10FFFF, so four bytes are enough for the rest.
    if (e - d < 4)
        return 0;
    d[0] = (unsigned char)(0xF0 | (cp >> 18));
    d[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    d[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    d[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return 4;
}

INLINE void store16(DstPtr d, uint32_t unit, int be)
{
    d[be ? 1 : 0] = (unsigned char)(unit & 0xFF);
    d[be ? 0 : 1] = (unsigned char)(unit >> 8);
}

INLINE int write_utf16(DstPtr d, DstPtr e, uint32_t cp, int be)
{
    if (cp < 0x10000)
    {
        if (e - d < 2)
            return 0;
        store16(d, cp, be);
        return 2;
    }
    if (e - d < 4)
        return 0;
    // Subtracting 0x10000 leaves 20 bits, ten for each surrogate. U+1F600 leaves 0xF600, which
    // splits into 0x3D and 0x200 and is stored as D83D DE00.
    cp -= 0x10000;
    store16(d, 0xD800 + (cp >> 10), be);
    store16(d + 2, 0xDC00 + (cp & 0x3FF), be);
    return 4;
}

INLINE int write_utf16le(DstPtr d, DstPtr e, uint32_t cp)
{
    return write_utf16(d, e, cp, 0);
}
INLINE int write_utf16be(DstPtr d, DstPtr e, uint32_t cp)
{
    return write_utf16(d, e, cp, 1);
}

INLINE int write_utf32(DstPtr d, DstPtr e, uint32_t cp, int be)
{
    if (e - d < 4)
        return 0;
    // Byte i counts from the least significant end; big-endian order places it at 3 - i.
    for (int i = 0; i < 4; ++i)
        d[be ? 3 - i : i] = (unsigned char)(cp >> (8 * i));
    return 4;
}

INLINE int write_utf32le(DstPtr d, DstPtr e, uint32_t cp)
{
    return write_utf32(d, e, cp, 0);
}
INLINE int write_utf32be(DstPtr d, DstPtr e, uint32_t cp)
{
    return write_utf32(d, e, cp, 1);
}

INLINE int write_latin1(DstPtr d, DstPtr e, uint32_t cp)
{
    if (e - d < 1)
        return 0;
    d[0] = (unsigned char)(cp < 0x100 ? cp : SUBSTITUTE);
    return 1;
}

INLINE int write_cp1252(DstPtr d, DstPtr e, uint32_t cp)
{
    if (e - d < 1)
        return 0;
    d[0] = u2ms(cp);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Block runs: advance over whole 16-byte source blocks that need no character rules.

enum RunKind
{
    RUN_NONE,
    RUN_ASCII8,   // byte source, every byte below 0x80
    RUN_ANY8,     // latin1 source to a Unicode target: every byte is its code point
    RUN_ASCII16,  // UTF-16 source, every unit below 0x80
    RUN_LATIN16   // UTF-16 source to latin1, every unit below 0x100
};

// Writes 16 code points below 0x100 (the bytes of v) as units of the given width and order.
INLINE void widen_store(DstPtr d, __m128i v, int width, int be)
{
    const __m128i zero = _mm_setzero_si128();
    if (width == 1)
    {
        _mm_storeu_si128((__m128i*)d, v);
        return;
    }
    // Interleaving with zero widens each byte to 16 bits. With the zero second, 0x41 is stored as
    // 41 00; with the zero first, as 00 41.
    __m128i lo = be ? _mm_unpacklo_epi8(zero, v) : _mm_unpacklo_epi8(v, zero);
    __m128i hi = be ? _mm_unpackhi_epi8(zero, v) : _mm_unpackhi_epi8(v, zero);
    if (width == 2)
    {
        _mm_storeu_si128((__m128i*)d, lo);
        _mm_storeu_si128((__m128i*)(d + 16), hi);
        return;
    }
    // The same step again on 16-bit units gives 32 bits: 41 00 becomes 41 00 00 00, and big-endian
    // 00 41 becomes 00 00 00 41. The four stores fill 64 bytes in source order.
    _mm_storeu_si128((__m128i*)d, be ? _mm_unpacklo_epi16(zero, lo) : _mm_unpacklo_epi16(lo, zero));
    _mm_storeu_si128((__m128i*)(d + 16),
                     be ? _mm_unpackhi_epi16(zero, lo) : _mm_unpackhi_epi16(lo, zero));
    _mm_storeu_si128((__m128i*)(d + 32),
                     be ? _mm_unpacklo_epi16(zero, hi) : _mm_unpacklo_epi16(hi, zero));
    _mm_storeu_si128((__m128i*)(d + 48),
                     be ? _mm_unpackhi_epi16(zero, hi) : _mm_unpackhi_epi16(hi, zero));
}

// Moves both pointers past the blocks it has stored and stops before the first block that holds a
// character the run kind does not cover, or that lacks source or room. The caller handles what
// remains one character at a time.
INLINE void run_blocks(SrcPtr* io_s, SrcPtr se, DstPtr* io_d, DstPtr de, enum RunKind kind,
                       int width, int be, int srcBe)
{
    SrcPtr s = *io_s;
    DstPtr d = *io_d;
    if (kind == RUN_ASCII8 || kind == RUN_ANY8)
    {
        // Sixteen source bytes become 16 * width target bytes, 64 for UTF-32. The whole block must
        // fit, because the stores do not stop halfway.
        while (se - s >= 16 && de - d >= 16 * width)
        {
            __m128i v = _mm_loadu_si128((const __m128i*)s);
            // The mask gathers the top bit of each byte, so nonzero means that some byte is 0x80
            // or above. RUN_ANY8 skips the test because each latin1 byte is its own code point.
            if (kind == RUN_ASCII8 && _mm_movemask_epi8(v) != 0)
                break;
            widen_store(d, v, width, be);
            s += 16;
            d += 16 * width;
        }
    }
    else if (kind == RUN_ASCII16 || kind == RUN_LATIN16)
    {
        const __m128i zero = _mm_setzero_si128();
        // The bits that must be clear in each unit: 0xFF80 admits values below 0x80, 0xFF00 values
        // below 0x100.
        const __m128i high = _mm_set1_epi16(kind == RUN_ASCII16 ? (short)0xFF80 : (short)0xFF00);
        // Sixteen source bytes are eight units and give eight target bytes.
        while (se - s >= 16 && de - d >= 8)
        {
            __m128i v = _mm_loadu_si128((const __m128i*)s);
            // Swaps the two bytes of each unit, so that the test and the packing below see values
            // in the machine's little-endian order.
            if (srcBe)
                v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            // Each unit that passes sets two mask bits, so 0xFFFF means that all eight pass.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF)
                break;
            // The pack saturates to 0..255, which changes nothing after the test above. Storing
            // just the low half writes exactly the eight bytes that the loop condition checked.
            _mm_storel_epi64((__m128i*)d, _mm_packus_epi16(v, v));
            s += 16;
            d += 8;
        }
    }
    *io_s = s;
    *io_d = d;
}

// ---------------------------------------------------------------------------------------------
// The transcoding loop, specialised per pair by inlining.

typedef int (*Reader)(SrcPtr, SrcPtr, int, uint32_t*);
typedef int (*Writer)(DstPtr, DstPtr, uint32_t);

// Reads from the source's get position up to its put, and appends at the target's put up to its
// size. The return value tells whether the source was used up, ends inside a character, or met a
// full target.
INLINE int transcode(BUF* io_source, BUF* io_target, int in_flush, Reader read, Writer write,
                     enum RunKind kind, int width, int be, int srcBe)
{
    // Just the lowest bit of in_flush counts.
    int flush = in_flush & 1;
    SrcPtr s = io_source->data + io_source->get;
    SrcPtr se = io_source->data + io_source->put;
    DstPtr d = io_target->data + io_target->put;
    DstPtr de = io_target->data + io_target->size;
    int result = SICONV_DONE;
    while (s < se)
    {
        if (kind != RUN_NONE)
        {
            // Tried again after each single character, so the fast path resumes as soon as the
            // next 16 bytes qualify. It may also consume the last of the source, and the readers
            // must not be called with s == se because they fetch s[0] unchecked.
            run_blocks(&s, se, &d, de, kind, width, be, srcBe);
            if (s >= se)
                break;
        }
        uint32_t cp;
        int consumed = read(s, se, flush, &cp);
        // The incomplete bytes stay unread in the source; a later call with more input starts at
        // the first of them.
        if (consumed == 0)
        {
            result = SICONV_PARTIAL;
            break;
        }
        int written = write(d, de, cp);
        // Neither pointer has moved yet, so the character is read again in full once the target
        // has room.
        if (written == 0)
        {
            result = SICONV_FULL;
            break;
        }
        s += consumed;
        d += written;
    }
    // Written back on each way out, including the partial and full stops, so that the caller can
    // resume from these positions.
    io_source->get = (uint64_t)(s - io_source->data);
    io_target->put = (uint64_t)(d - io_target->data);
    return result;
}

// Here width and be describe the target's units, and srcBe the byte order of a UTF-16 source. The
// arguments are constants, so the inlined loop can drop the branches that a pair does not use.
#define TRANSCODER(name, reader, writer, kind, width, be, srcBe)                                   \
    int name(BUF* io_source, BUF* io_target, int in_flush)                                         \
    {                                                                                              \
        return transcode(io_source, io_target, in_flush, reader, writer, kind, width, be, srcBe);  \
    }

// The run kind has to fit both sides. Bytes from 0x80 up need decoding from UTF-8, take two bytes
// when latin1 becomes UTF-8, and differ between latin1 and cp1252 from 0x80 to 0x9F, so such pairs
// run on ASCII alone.
TRANSCODER(utf8_utf16, read_utf8, write_utf16le, RUN_ASCII8, 2, 0, 0)
TRANSCODER(utf8_utf16be, read_utf8, write_utf16be, RUN_ASCII8, 2, 1, 0)
TRANSCODER(utf8_utf32, read_utf8, write_utf32le, RUN_ASCII8, 4, 0, 0)
TRANSCODER(utf8_utf32be, read_utf8, write_utf32be, RUN_ASCII8, 4, 1, 0)
TRANSCODER(utf8_latin1, read_utf8, write_latin1, RUN_ASCII8, 1, 0, 0)
TRANSCODER(utf8_cp1252, read_utf8, write_cp1252, RUN_ASCII8, 1, 0, 0)
TRANSCODER(utf16_utf8, read_utf16le, write_utf8, RUN_ASCII16, 1, 0, 0)
TRANSCODER(utf16_latin1, read_utf16le, write_latin1, RUN_LATIN16, 1, 0, 0)
TRANSCODER(utf16_cp1252, read_utf16le, write_cp1252, RUN_ASCII16, 1, 0, 0)
// The big-endian UTF-16 sources read their units directly: the same results as running the
// little-endian transcoder over a byte-swapped copy (from_BE), without the copy.
TRANSCODER(utf16be_utf8, read_utf16be, write_utf8, RUN_ASCII16, 1, 0, 1)
TRANSCODER(utf16be_latin1, read_utf16be, write_latin1, RUN_LATIN16, 1, 0, 1)
TRANSCODER(utf16be_cp1252, read_utf16be, write_cp1252, RUN_ASCII16, 1, 0, 1)
TRANSCODER(latin1_utf8, read_latin1, write_utf8, RUN_ASCII8, 1, 0, 0)
TRANSCODER(latin1_utf16, read_latin1, write_utf16le, RUN_ANY8, 2, 0, 0)
TRANSCODER(latin1_utf16be, read_latin1, write_utf16be, RUN_ANY8, 2, 1, 0)
TRANSCODER(latin1_utf32, read_latin1, write_utf32le, RUN_ANY8, 4, 0, 0)
TRANSCODER(latin1_utf32be, read_latin1, write_utf32be, RUN_ANY8, 4, 1, 0)
TRANSCODER(latin1_cp1252, read_latin1, write_cp1252, RUN_ASCII8, 1, 0, 0)
TRANSCODER(cp1252_utf8, read_cp1252, write_utf8, RUN_ASCII8, 1, 0, 0)
TRANSCODER(cp1252_utf16, read_cp1252, write_utf16le, RUN_ASCII8, 2, 0, 0)
TRANSCODER(cp1252_utf16be, read_cp1252, write_utf16be, RUN_ASCII8, 2, 1, 0)
TRANSCODER(cp1252_latin1, read_cp1252, write_latin1, RUN_ASCII8, 1, 0, 0)

// ---------------------------------------------------------------------------------------------

int from_BE(BUF* io_source, BUF* io_target, siconv_t in_proc, int in_flush)
{
    // Just the unread part is swapped, into a scratch copy; the source's own bytes stay as they
    // are.
    size_t n = buf_len(io_source);
    unsigned char local[buf_local_max];
    unsigned char* scratch = local;
    if (n > sizeof local)
    {
        scratch = (unsigned char*)malloc(n);
        QUARN_TOOL_CHECK("from_BE", scratch != NULL);
    }
    SrcPtr s = buf_getp(io_source);
    size_t i = 0;
    for (; i + 1 < n; i += 2)
    {
        scratch[i] = s[i + 1];
        scratch[i + 1] = s[i];
    }
    // An odd last byte is carried over unswapped, so in_proc sees the same length and can report
    // the incomplete unit.
    if (i < n)
        scratch[i] = s[i];

    BUF swapped;
    buf_wrap(&swapped, scratch, n);
    int result = in_proc(&swapped, io_target, in_flush);
    // The copy has the same length and layout as the unread source, so the bytes consumed from it
    // are the bytes consumed from the source.
    io_source->get += swapped.get;
    if (scratch != local)
    {
        // Keeps the errno that in_proc left from being changed by free.
        int saved = errno;
        free(scratch);
        errno = saved;
    }
    return result;
}

// The row is the source encoding and the column the target, in the order UTF-8, UTF-16, UTF-16BE,
// UTF-32, UTF-32BE, latin1, cp1252. NULL means there is no direct transcoder; the two UTF-32 rows
// are empty because there is no UTF-32 reader.
static const siconv_t proc_map[SICONV_KEYS][SICONV_KEYS] = {
    {NULL, utf8_utf16, utf8_utf16be, utf8_utf32, utf8_utf32be, utf8_latin1, utf8_cp1252},
    {utf16_utf8, NULL, NULL, NULL, NULL, utf16_latin1, utf16_cp1252},
    {utf16be_utf8, NULL, NULL, NULL, NULL, utf16be_latin1, utf16be_cp1252},
    {NULL, NULL, NULL, NULL, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL, NULL, NULL},
    {latin1_utf8, latin1_utf16, latin1_utf16be, latin1_utf32, latin1_utf32be, NULL, latin1_cp1252},
    {cp1252_utf8, cp1252_utf16, cp1252_utf16be, NULL, NULL, cp1252_latin1, NULL},
};

// The most output bytes per 4 input bytes.
static const unsigned char size_map[SICONV_KEYS][SICONV_KEYS] = {
    {4, 8, 8, 16, 16, 4, 4},  {6, 4, 4, 8, 8, 2, 2}, {6, 4, 4, 8, 8, 2, 2},
    {4, 4, 4, 4, 4, 1, 1},    {4, 4, 4, 4, 4, 1, 1}, {12, 8, 8, 16, 16, 4, 4},
    {12, 8, 8, 16, 16, 4, 4},
};

// Returns NULL both for a key out of range and for a pair without a transcoder, so the result has
// to be tested before it is called.
siconv_t siconv_proc(unsigned int in_from, unsigned int in_to)
{
    if (in_from >= SICONV_KEYS || in_to >= SICONV_KEYS)
        return NULL;
    return proc_map[in_from][in_to];
}

int64_t siconv_size(unsigned int in_from, unsigned int in_to, uint64_t in_count)
{
    if (in_from >= SICONV_KEYS || in_to >= SICONV_KEYS)
        return -1;
    // 64-bit arithmetic, and a count whose bound does not fit is refused rather than wrapped.
    if (in_count > ((uint64_t)INT64_MAX - 3) / 16)
        return -1;
    // Rounds up. One UTF-16 unit of 2 bytes going to UTF-8 gives (6 * 2 + 3) / 4 = 3, the longest
    // form of one unit.
    return (int64_t)((size_map[in_from][in_to] * in_count + 3) / 4);
}
