// The C transcoders against ICU (valid text, and invalid input where ICU and the transcoders
// agree on the replacement), a table of the cases where they differ, and resumption in pieces.
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Support/Tools/siconv.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Indexed by SICONV key, so the order must follow the key values. The names with an explicit byte
// order keep ICU from writing a byte order mark, which would show up as extra output in each
// comparison.
const char* const ICU_NAMES[SICONV_KEYS] = {"UTF-8",  "UTF-16LE",   "UTF-16BE",    "UTF-32LE",
                                            "UTF-32BE", "ISO-8859-1", "windows-1252"};

// Converts UTF-32 code points into an encoding with ICU; unmappable characters become 0x1A.
Bytes IcuEncode(const std::u32string& in_text, unsigned in_key)
{
    UErrorCode status = U_ZERO_ERROR;
    std::u16string utf16;
    for (char32_t c : in_text)
    {
        // Code points above U+FFFF are split into a surrogate pair by hand. For U+1F600 the offset
        // is 0xF600: its upper bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00.
        if (c < 0x10000)
            utf16 += static_cast<char16_t>(c);
        else
        {
            utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    UConverter* converter = ucnv_open(ICU_NAMES[in_key], &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    ucnv_setSubstChars(converter, "\x1A", 1, &status);
    // ICU rejects a one-byte substitute for encodings whose smallest unit is wider, and its
    // functions do nothing when the status already holds an error. Without this reset the
    // conversion to UTF-16 or UTF-32 would be skipped.
    status = U_ZERO_ERROR;
    // One UTF-16 unit needs at most four bytes, the UTF-32 case. The extra 8 keep the buffer from
    // being empty for empty text.
    Bytes out(utf16.size() * 4 + 8);
    int32_t n = ucnv_fromUChars(converter, reinterpret_cast<char*>(out.data()),
                                static_cast<int32_t>(out.size()), utf16.data(),
                                static_cast<int32_t>(utf16.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    ucnv_close(converter);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Decodes bytes with ICU (invalid input becomes U+FFFD) and encodes the result again.
Bytes IcuConvert(const Bytes& in_source, unsigned in_from, unsigned in_to)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(ICU_NAMES[in_from], &status);
    // A source byte yields at most one UTF-16 unit in these encodings, so twice the byte count is
    // ample.
    std::u16string utf16(in_source.size() * 2 + 8, u'\0');
    int32_t n = ucnv_toUChars(converter, utf16.data(), static_cast<int32_t>(utf16.size()),
                              reinterpret_cast<const char*>(in_source.data()),
                              static_cast<int32_t>(in_source.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    ucnv_close(converter);
    utf16.resize(static_cast<size_t>(n));
    // The UTF-16 units are joined back into code points because IcuEncode takes UTF-32. The pair
    // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the increment inside that
    // expression skips the low unit. The bound on i + 1 comes first so that a high surrogate at
    // the end reads nothing beyond the text.
    std::u32string text;
    for (size_t i = 0; i < utf16.size(); ++i)
    {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        text += c;
    }
    return IcuEncode(text, in_to);
}

// consumed is the source position after the call, so after SICONV_FULL or SICONV_PARTIAL it tells
// where the next call has to start.
struct Outcome
{
    Bytes output;
    int result;
    uint64_t consumed;
};

// One call of the pair's transcoder over the whole source into a target of the given room.
Outcome Transcode(unsigned in_from, unsigned in_to, const Bytes& in_source, size_t in_room,
              int in_flush)
{
    siconv_t proc = siconv_proc(in_from, in_to);
    EXPECT_NE(proc, nullptr);
    // The transcoder gets a copy, so the caller's bytes stay as they are for the ICU side of the
    // comparison.
    Bytes source = in_source;
    // The byte at index in_room is a guard. The BUF is told of in_room bytes only, so the guard
    // must still be 0xEE after the call.
    Bytes target(in_room + 1, 0xEE);
    BUF src;
    BUF dst;
    buf_wrap(&src, source.data(), source.size());
    buf_init(&dst, target.data(), in_room, BUF_MAPPED);
    Outcome run;
    run.result = proc(&src, &dst, in_flush);
    EXPECT_EQ(target[in_room], 0xEE) << "wrote past the target";
    run.output.assign(target.begin(), target.begin() + static_cast<ptrdiff_t>(dst.put));
    run.consumed = src.get;
    return run;
}

// Converts in one flushing call with the room that siconv_size promises, so SICONV_FULL here would
// mean the bound is too small. The source must be consumed entirely; UTF-16 input with an odd last
// byte therefore does not belong here, as it ends in SICONV_PARTIAL.
Bytes Whole(unsigned in_from, unsigned in_to, const Bytes& in_source)
{
    size_t room = static_cast<size_t>(siconv_size(in_from, in_to, in_source.size()));
    Outcome run = Transcode(in_from, in_to, in_source, room, 1);
    EXPECT_EQ(run.result, SICONV_DONE);
    EXPECT_EQ(run.consumed, in_source.size());
    return run.output;
}

// Converts piece by piece with small sources and targets, the way a stream converter resumes:
// unconsumed bytes are kept for the next piece and the target is drained when full.
Bytes Pieces(unsigned in_from, unsigned in_to, const Bytes& in_source, std::mt19937& io_random)
{
    siconv_t proc = siconv_proc(in_from, in_to);
    Bytes output;
    Bytes pending;
    size_t next = 0;
    std::uniform_int_distribution<size_t> pieceSize(1, 40);
    // The limit ends the outer loop even if pending bytes never drain.
    for (int guard = 0; guard < 1000000; ++guard)
    {
        // Once the source is used up this is 0, and the round only works on what is still pending.
        size_t take = std::min(pieceSize(io_random), in_source.size() - next);
        pending.insert(pending.end(), in_source.begin() + static_cast<ptrdiff_t>(next),
                       in_source.begin() + static_cast<ptrdiff_t>(next + take));
        next += take;
        // Flushing is allowed only when the last byte has been handed over. Earlier, a character
        // cut by the piece boundary must be kept: a 0xC3 at the end of a piece waits for its 0xA9,
        // while a flush would turn it into a replacement.
        int flush = next == in_source.size() ? 1 : 0;
        for (;;)
        {
            // The target has 5 to 44 bytes. The longest character takes four bytes in any target
            // encoding, so even the smallest target has room for one and each SICONV_FULL round
            // can make progress.
            Bytes target(4 + pieceSize(io_random));
            BUF src;
            BUF dst;
            buf_wrap(&src, pending.data(), pending.size());
            buf_init(&dst, target.data(), target.size(), BUF_MAPPED);
            int result = proc(&src, &dst, flush);
            output.insert(output.end(), target.begin(),
                          target.begin() + static_cast<ptrdiff_t>(dst.put));
            // Only consumed bytes are dropped. The rest stays at the front of pending, so the next
            // piece is appended directly behind a cut character.
            pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(src.get));
            // A full target was drained into output above, so the same pending bytes are tried
            // again with a fresh target before more source is added.
            if (result == SICONV_FULL)
                continue;
            EXPECT_TRUE(result == SICONV_DONE || result == SICONV_PARTIAL) << result;
            break;
        }
        // One leftover byte is accepted as the end because half a UTF-16 unit stays unconsumed
        // even when flushing.
        if (next == in_source.size() && (pending.empty() || pending.size() == 1))
            break;
    }
    return output;
}

// Random text in every plane that matters: ASCII runs (to reach the block paths), Latin-1, the
// cp1252 specials, the rest of the BMP and the supplementary planes.
std::u32string RandomText(std::mt19937& io_random, size_t in_length)
{
    std::u32string text;
    std::uniform_int_distribution<int> kind(0, 9);
    // The length is a minimum: it is checked before each pick, and an ASCII run may overshoot it
    // by up to 69 characters. A length of 0 gives empty text.
    while (text.size() < in_length)
    {
        switch (kind(io_random))
        {
        case 0:
        case 1:
        case 2:
        {
            // Runs of 1 to 70 characters fall on both sides of a block's length and start at
            // varying offsets. NUL and the substitute 0x1A are among the values.
            size_t run = std::uniform_int_distribution<size_t>(1, 70)(io_random);
            for (size_t i = 0; i < run; ++i)
                text += static_cast<char32_t>(std::uniform_int_distribution<int>(0, 0x7F)(io_random));
            break;
        }
        case 3:
        case 4:
            text += static_cast<char32_t>(std::uniform_int_distribution<int>(0x80, 0xFF)(io_random));
            break;
        case 5:
            text += static_cast<char32_t>(std::uniform_int_distribution<int>(0x100, 0x7FF)(io_random));
            break;
        case 6:
        {
            // The distribution below draws indices 0 to 10, so its upper end must change together
            // with this list of eleven.
            static const char32_t specials[] = {0x20AC, 0x2122, 0x0152, 0x0178, 0x02C6, 0x02DC,
                                                0x2013, 0x203A, 0x0192, 0x2030, 0x2019};
            text += specials[std::uniform_int_distribution<size_t>(0, 10)(io_random)];
            break;
        }
        case 7:
        case 8:
        {
            char32_t c;
            // Surrogates are drawn again because they are not characters. IcuEncode would pass one
            // on as a lone unit, and the text would no longer be valid.
            do
                c = static_cast<char32_t>(std::uniform_int_distribution<int>(0x800, 0xFFFF)(io_random));
            while (c >= 0xD800 && c <= 0xDFFF);
            text += c;
            break;
        }
        default:
            // These take two UTF-16 units and four UTF-8 bytes, the longest forms a transcoder has
            // to keep whole.
            text += static_cast<char32_t>(
                std::uniform_int_distribution<int>(0x10000, 0x10FFFF)(io_random));
            break;
        }
    }
    return text;
}

struct Pair
{
    unsigned from;
    unsigned to;
};

// The pairs come from siconv_proc itself, which returns null where there is no transcoder. A pair
// added to the map is thus covered by the tests that loop over this list, while the expected count
// of 22 has to be raised by hand.
std::vector<Pair> AllPairs()
{
    std::vector<Pair> pairs;
    for (unsigned from = 0; from < SICONV_KEYS; ++from)
        for (unsigned to = 0; to < SICONV_KEYS; ++to)
            if (siconv_proc(from, to))
                pairs.push_back({from, to});
    return pairs;
}

} // namespace

TEST(Siconv, ProcMapHoldsTheTwentyTwoPairs)
{
    EXPECT_EQ(AllPairs().size(), 22u);
    // The map is not symmetric and has no entry from an encoding to itself for UTF-16, so
    // direction matters: the null results below are part of the contract.
    EXPECT_EQ(siconv_proc(SICONV_UTF8, SICONV_UTF16), &utf8_utf16);
    EXPECT_EQ(siconv_proc(SICONV_UTF16BE, SICONV_CP1252), &utf16be_cp1252);
    EXPECT_EQ(siconv_proc(SICONV_CP1252, SICONV_UTF32), nullptr);
    EXPECT_EQ(siconv_proc(SICONV_UTF16, SICONV_UTF16), nullptr);
    EXPECT_EQ(siconv_proc(SICONV_UTF32, SICONV_UTF8), nullptr);
    // Key 7 lies outside the valid keys and must give null on either side.
    EXPECT_EQ(siconv_proc(7, 0), nullptr);
    EXPECT_EQ(siconv_proc(0, 7), nullptr);
}

TEST(Siconv, SizeIsAnUpperBoundAndNeverWraps)
{
    // The bound assumes the worst character. Three ASCII bytes become three two-byte units, hence
    // 6.
    EXPECT_EQ(siconv_size(SICONV_UTF8, SICONV_UTF16, 3), 6);
    // Four bytes are two UTF-16 units, and a unit needs at most three UTF-8 bytes, hence 6. A
    // surrogate pair stays below that with four bytes for its two units.
    EXPECT_EQ(siconv_size(SICONV_UTF16, SICONV_UTF8, 4), 6);
    // The bound need not be tight: a Latin-1 byte takes at most two bytes in UTF-8, yet three are
    // reserved.
    EXPECT_EQ(siconv_size(SICONV_LATIN1, SICONV_UTF8, 1), 3);
    EXPECT_EQ(siconv_size(7, SICONV_UTF8, 4), -1);
    EXPECT_EQ(siconv_size(SICONV_UTF8, 7, 4), -1);
    // Counts whose bound passes 2^31 or 2^32 are computed exactly.
    EXPECT_EQ(siconv_size(SICONV_UTF8, SICONV_UTF32, 1ULL << 30), int64_t(1) << 32);
    EXPECT_EQ(siconv_size(SICONV_LATIN1, SICONV_UTF8, 3000000000ULL), 9000000000LL);
    // The count is 2^62 - 1, and four bytes for each make 2^64 - 4. That still fits an unsigned
    // 64-bit number but not the signed result, so -1 is expected.
    EXPECT_EQ(siconv_size(SICONV_UTF8, SICONV_UTF32, UINT64_MAX / 4), -1);
    EXPECT_EQ(siconv_size(SICONV_UTF8, SICONV_UTF8, UINT64_MAX), -1);
}

TEST(Siconv, ValidTextMatchesIcuForEveryPair)
{
    // A fixed seed makes a failing round repeatable; the pair and round in the message then
    // identify the text.
    std::mt19937 random(20240611);
    for (int round = 0; round < 40; ++round)
    {
        // The first 20 rounds use short texts and the other 20 long ones, so both brief input and
        // input of many blocks are converted.
        std::u32string text = RandomText(random, round < 20 ? 30 : 600);
        for (const Pair& pair : AllPairs())
        {
            Bytes source = IcuEncode(text, pair.from);
            // What the source encoding cannot hold is already 0x1A; ICU decodes the same bytes.
            Bytes expected = IcuConvert(source, pair.from, pair.to);
            ASSERT_EQ(Whole(pair.from, pair.to, source), expected)
                << "pair " << pair.from << "->" << pair.to << " round " << round;
        }
    }
}

TEST(Siconv, ArbitraryUtf16UnitsMatchIcu)
{
    // Lone and reversed surrogates: ICU and the transcoders both give one U+FFFD per bad unit.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> unit(0, 9);
    for (int round = 0; round < 200; ++round)
    {
        Bytes le;
        Bytes be;
        for (int i = 0; i < 40; ++i)
        {
            // Of ten picks, three give a high surrogate, three a low one, two ASCII and two any
            // unit at all. A high one is often followed by a low one, so valid pairs occur between
            // the broken ones.
            int pick = unit(random);
            unsigned u = pick < 3   ? 0xD800 + (random() % 0x400)
                         : pick < 6 ? 0xDC00 + (random() % 0x400)
                         : pick < 8 ? random() % 0x80
                                    : random() % 0x10000;
            // The same units are stored in both byte orders: 0xD83D becomes 3D D8 in le and D8 3D
            // in be.
            le.push_back(static_cast<unsigned char>(u));
            le.push_back(static_cast<unsigned char>(u >> 8));
            be.push_back(static_cast<unsigned char>(u >> 8));
            be.push_back(static_cast<unsigned char>(u));
        }
        for (unsigned to : {SICONV_UTF8, SICONV_LATIN1, SICONV_CP1252})
        {
            // Whole flushes, so a high surrogate in the last unit becomes a replacement instead of
            // SICONV_PARTIAL, just as ICU treats the end of its input.
            ASSERT_EQ(Whole(SICONV_UTF16, to, le), IcuConvert(le, SICONV_UTF16, to));
            ASSERT_EQ(Whole(SICONV_UTF16BE, to, be), IcuConvert(be, SICONV_UTF16BE, to));
        }
    }
}

TEST(Siconv, InvalidUtf8WhereIcuAgreesMatchesIcu)
{
    // Stray continuation bytes, 0xFF, and leads cut short by another byte each become one
    // U+FFFD; ICU's maximal-subpart rule gives the same for these.
    const std::vector<Bytes> broken = {{0x80}, {0xBF}, {0xFF}, {0xC3}, {0xE2, 0x82}, {0xE2},
                                       {0xF0, 0x9F, 0x98}, {0xF0, 0x9F}, {0xEF, 0xBF}};
    std::mt19937 random(99);
    for (int round = 0; round < 200; ++round)
    {
        std::u32string text = RandomText(random, 20);
        Bytes valid = IcuEncode(text, SICONV_UTF8);
        Bytes source;
        size_t i = 0;
        while (i < valid.size())
        {
            // Only between whole characters, and followed by a lead or ASCII, never by a
            // continuation byte that would complete the cut sequence.
            size_t next = i + 1;
            // Continuation bytes have the top bits 10, so this steps to the next lead. For E2 82
            // AC it moves next from i + 1 to i + 3.
            while (next < valid.size() && (valid[next] & 0xC0) == 0x80)
                ++next;
            source.insert(source.end(), valid.begin() + static_cast<ptrdiff_t>(i),
                          valid.begin() + static_cast<ptrdiff_t>(next));
            // At most one broken piece goes into a gap. With two in a row, a cut 0xC3 followed by
            // a stray 0x80 would form a valid U+00C0.
            if (random() % 3 == 0)
            {
                const Bytes& bad = broken[random() % broken.size()];
                source.insert(source.end(), bad.begin(), bad.end());
            }
            i = next;
        }
        // The single-byte targets cannot hold U+FFFD, so there each broken piece must come out as
        // 0x1A on both sides.
        for (unsigned to : {SICONV_UTF16, SICONV_UTF32BE, SICONV_LATIN1, SICONV_CP1252})
            ASSERT_EQ(Whole(SICONV_UTF8, to, source), IcuConvert(source, SICONV_UTF8, to))
                << "round " << round << " to " << to;
    }
}

TEST(Siconv, InvalidUtf8BecomesOneReplacementPerSequence)
{
    // These sequences are checked against a table because the maximal-subpart rule counts them
    // differently: it gives two replacements for C0 80, where the transcoder gives one for the
    // whole sequence.
    struct Case
    {
        Bytes in;
        Bytes utf16;
    };
    // The expected bytes are little-endian, so FD FF is one U+FFFD. In E2 28 A1 the 0x28 cuts the
    // lead short and is kept as a character of its own, which leaves A1 as a stray byte:
    // replacement, parenthesis, replacement.
    const Case cases[] = {
        {{0xC0, 0x80}, {0xFD, 0xFF}},                          // overlong
        {{0xE0, 0x80, 0x80}, {0xFD, 0xFF}},                    // overlong
        {{0xED, 0xA0, 0x80}, {0xFD, 0xFF}},                    // encoded surrogate
        {{0xF4, 0x90, 0x80, 0x80}, {0xFD, 0xFF}},              // above U+10FFFF
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, {0xFD, 0xFF}},        // five-byte form
        {{0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {0xFD, 0xFF}},
        {{0xE2, 0x28, 0xA1}, {0xFD, 0xFF, 0x28, 0x00, 0xFD, 0xFF}},
        {{0xF4, 0x8F, 0xBF, 0xBF}, {0xFF, 0xDB, 0xFF, 0xDF}},  // U+10FFFF itself
    };
    for (const Case& c : cases)
        EXPECT_EQ(Whole(SICONV_UTF8, SICONV_UTF16, c.in), c.utf16);
}

TEST(Siconv, StopsAndResumesAtCharacterBoundaries)
{
    struct Case
    {
        unsigned from, to;
        Bytes in;
        size_t room;
        int flush;
        Bytes out;
        int result;
        uint64_t consumed;
    };
    // Without a flush, 41 C3 yields the A and stops after one byte; with a flush the lone lead is
    // replaced and both bytes count as consumed. A four-byte character with room for only two
    // writes nothing, so a surrogate pair is never split. An odd UTF-16 byte remains
    // SICONV_PARTIAL even when flushing, since it is not a unit at all.
    const Case cases[] = {
        {SICONV_UTF8, SICONV_UTF16, {0x41, 0xC3, 0xA9}, 16, 0, {0x41, 0, 0xE9, 0}, 0, 3},
        {SICONV_UTF8, SICONV_UTF16, {0x41, 0xC3}, 16, 0, {0x41, 0}, SICONV_PARTIAL, 1},
        {SICONV_UTF8, SICONV_UTF16, {0x41, 0xC3}, 16, 1, {0x41, 0, 0xFD, 0xFF}, 0, 2},
        {SICONV_UTF8, SICONV_UTF16, {0xF0, 0x9F, 0x98, 0x80}, 16, 0, {0x3D, 0xD8, 0x00, 0xDE}, 0, 4},
        {SICONV_UTF8, SICONV_UTF16, {0xF0, 0x9F, 0x98, 0x80}, 2, 0, {}, SICONV_FULL, 0},
        // A five-byte lead cut by the end of the source waits for more, like any other lead.
        {SICONV_UTF8, SICONV_UTF16, {0xF8, 0x88}, 16, 0, {}, SICONV_PARTIAL, 0},
        {SICONV_UTF16, SICONV_UTF8, {0x00, 0xD8}, 16, 0, {}, SICONV_PARTIAL, 0},
        {SICONV_UTF16, SICONV_UTF8, {0x00, 0xD8}, 16, 1, {0xEF, 0xBF, 0xBD}, 0, 2},
        {SICONV_UTF16, SICONV_UTF8, {0x41, 0x00, 0x42}, 16, 1, {0x41}, SICONV_PARTIAL, 2},
        {SICONV_UTF16BE, SICONV_UTF8, {0x00, 0x41, 0x00}, 16, 0, {0x41}, SICONV_PARTIAL, 2},
        {SICONV_UTF16, SICONV_UTF8, {0xE9, 0x00}, 1, 1, {}, SICONV_FULL, 0},
        {SICONV_LATIN1, SICONV_UTF16BE, {0xE9}, 16, 0, {0x00, 0xE9}, 0, 1},
        {SICONV_LATIN1, SICONV_UTF32BE, {0xE9}, 3, 0, {}, SICONV_FULL, 0},
    };
    for (const Case& c : cases)
    {
        Outcome run = Transcode(c.from, c.to, c.in, c.room, c.flush);
        EXPECT_EQ(run.output, c.out) << c.from << "->" << c.to;
        EXPECT_EQ(run.result, c.result) << c.from << "->" << c.to;
        // The position must agree with the output: a caller resumes here, so a count too high
        // loses characters and one too low converts them twice.
        EXPECT_EQ(run.consumed, c.consumed) << c.from << "->" << c.to;
    }
}

TEST(Siconv, SingleByteTargetsSubstituteWhatTheyCannotHold)
{
    struct Case
    {
        unsigned from, to;
        Bytes in;
        Bytes out;
    };
    // E2 82 AC is U+20AC, which windows-1252 stores as 0x80 and Latin-1 lacks. That slot being
    // taken, U+0080 becomes 0x1A, while U+0081 passes through because byte 0x81 has no other
    // character. Latin-1 0x85 is substituted for the same reason as U+0080.
    const Case cases[] = {
        {SICONV_UTF8, SICONV_LATIN1, {0xE2, 0x82, 0xAC}, {0x1A}},
        {SICONV_UTF8, SICONV_CP1252, {0xE2, 0x82, 0xAC}, {0x80}},
        {SICONV_UTF8, SICONV_CP1252, {0xC2, 0x81}, {0x81}},
        {SICONV_UTF8, SICONV_CP1252, {0xC2, 0x80}, {0x1A}},
        {SICONV_UTF8, SICONV_LATIN1, {0xC0, 0x80}, {0x1A}},
        {SICONV_CP1252, SICONV_UTF8, {0x80}, {0xE2, 0x82, 0xAC}},
        {SICONV_CP1252, SICONV_UTF8, {0x81}, {0xC2, 0x81}},
        {SICONV_CP1252, SICONV_LATIN1, {0x80}, {0x1A}},
        {SICONV_LATIN1, SICONV_CP1252, {0x85}, {0x1A}},
        {SICONV_LATIN1, SICONV_CP1252, {0xE9}, {0xE9}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Whole(c.from, c.to, c.in), c.out) << c.from << "->" << c.to;
}

TEST(Siconv, PiecewiseConversionEqualsOneCall)
{
    std::mt19937 random(314);
    for (int round = 0; round < 30; ++round)
    {
        std::u32string text = RandomText(random, 300);
        for (const Pair& pair : AllPairs())
        {
            Bytes source = IcuEncode(text, pair.from);
            // The middle may fall inside a character. That does no harm here, because both sides
            // convert the same bytes and ICU is not consulted.
            if (pair.from == SICONV_UTF8 && round % 2)
                source.insert(source.begin() + static_cast<ptrdiff_t>(source.size() / 2),
                              {0xE2, 0x82});  // a cut sequence in the middle
            // Pieces draws its sizes from the same generator as the texts, so the cuts differ from
            // pair to pair, and changing how many numbers it draws changes the later texts as
            // well.
            ASSERT_EQ(Pieces(pair.from, pair.to, source, random), Whole(pair.from, pair.to, source))
                << "pair " << pair.from << "->" << pair.to << " round " << round;
        }
    }
}

TEST(Siconv, FromBigEndianSwapsLongSourcesToo)
{
    std::mt19937 random(5);
    for (size_t length : {10u, 5000u})  // the scratch copy on the stack and on the heap
    {
        Bytes source = IcuEncode(RandomText(random, length), SICONV_UTF16BE);
        source.push_back(0x00);  // an odd last byte stays unconsumed
        Bytes target(static_cast<size_t>(siconv_size(SICONV_UTF16BE, SICONV_UTF8, source.size())));
        BUF src;
        BUF dst;
        buf_wrap(&src, source.data(), source.size());
        buf_init(&dst, target.data(), target.size(), BUF_MAPPED);
        // from_BE is called directly with the little-endian transcoder it wraps. Flushing does not
        // help the odd last byte, so SICONV_PARTIAL is the expected end.
        EXPECT_EQ(from_BE(&src, &dst, utf16_utf8, 1), SICONV_PARTIAL);
        // The position must be reported in the caller's own BUF, although the conversion reads
        // from a swapped copy.
        EXPECT_EQ(src.get, source.size() - 1);
        target.resize(dst.put);
        // The odd byte is removed before ICU sees the source, since ICU would report a replacement
        // for it.
        source.pop_back();
        EXPECT_EQ(target, IcuConvert(source, SICONV_UTF16BE, SICONV_UTF8));
    }
}
