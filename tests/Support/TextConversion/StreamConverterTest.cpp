#include "Support/SiconvStreamConverter.h"
#include "Support/WideStreamBlitter.h"
#include "Support/WideStreamConverter.h"
#include "Support/WideStreamConverterFactory.h"

#include "Support/EncodingInfo.h"
#include "Support/Tools/siconv.h"
#include "TextTestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

using namespace Quarn::Support;
using namespace TextTest;

namespace {

enum class Road { BLIT, SICONV, ICU };

std::unique_ptr<IWStreamConverter> Make(Road in_road, EncodingType in_source,
                                        EncodingType in_target, bool in_nul) {
    switch (in_road) {
    case Road::BLIT:
        return std::unique_ptr<IWStreamConverter>(
            new WideStreamBlitter(in_source, in_target, in_nul));
    case Road::SICONV: {
        siconv_t transcoder = siconv_proc(in_source, in_target);
        EXPECT_TRUE(transcoder);
        return std::unique_ptr<IWStreamConverter>(
            new SiconvStreamConverter(in_source, in_target, in_nul, transcoder));
    }
    case Road::ICU:
        return std::unique_ptr<IWStreamConverter>(
            new WideStreamConverter(in_source, in_target, in_nul));
    }
    return nullptr;
}

// Drives a converter the way the data transfer does: the source in the given pieces (the last
// one flushed), targets of one size, a fresh target whenever one is returned. Returns the output
// of every target joined, terminators left out (and checked).
Bytes RunStream(IWStreamConverter& io_converter, const Bytes& in_source,
                const std::vector<std::size_t>& in_cuts, std::size_t in_targetSize, bool in_nul,
                EncodingType in_target) {
    const std::size_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_target);
    io_converter.ReInitialize();
    Bytes out;
    Bytes target(in_targetSize + 8, 0xEE);
    io_converter.SetTarget(target.data(), static_cast<long long>(in_targetSize));
    auto takeTarget = [&](int in_count) {
        EXPECT_LE(static_cast<std::size_t>(in_count), in_targetSize);
        out.insert(out.end(), target.begin(), target.begin() + in_count);
        if (in_nul && in_targetSize >= unit + in_count) {
            for (std::size_t i = 0; i < unit; ++i)
                EXPECT_EQ(0, target[in_count + i]) << "terminator";
        }
        EXPECT_EQ(0xEE, target[in_targetSize]) << "wrote past the target";
        std::fill(target.begin(), target.end(), 0xEE);
        io_converter.SetTarget(target.data(), static_cast<long long>(in_targetSize));
    };

    std::vector<std::size_t> bounds = in_cuts;
    bounds.push_back(in_source.size());
    std::size_t start = 0;
    int steps = 0;
    for (std::size_t p = 0; p < bounds.size(); ++p) {
        const bool last = (p + 1 == bounds.size());
        Bytes piece(in_source.begin() + start, in_source.begin() + bounds[p]);
        start = bounds[p];
        io_converter.SetSource(piece.data(), static_cast<long long>(piece.size()));
        for (;;) {
            if (++steps > 100000) {
                ADD_FAILURE() << "no progress";
                return out;
            }
            const int count = io_converter.Convert(last);
            if (count < 0)
                break;
            takeTarget(count);
            if (!io_converter.HasTargetDataLeft())
                break;
        }
    }
    return out;
}

struct Pair {
    Road road;
    EncodingType source;
    EncodingType target;
    const char* text;
};

const char* MIXED = "a\u00E9\u20AC\U0001F600\u3042 z\u00FF\U00010348!";
const char* JAPANESE = "x\u3042\u30A2\u4E00y\u3044z";
const char* LATIN = "caf\u00E9 \u00FF\u00C0 ok";
const char* JAPANESE_EXTENDED = "x\u4F03\u3042y\u4F03";
const char* EUC_JP_TEXT = "x\u4F03\U0001F600\u3042y\U0001F600";
const char* CHINESE = "a\u4E00\U0001F600\u4E8Cb";

const Pair PAIRS[] = {
    {Road::BLIT, ENC_UTF8, ENC_UTF8, MIXED},
    {Road::BLIT, ENC_UTF16_LE, ENC_UTF16_LE, MIXED},
    {Road::SICONV, ENC_UTF8, ENC_UTF16_LE, MIXED},
    {Road::SICONV, ENC_UTF16_LE, ENC_UTF8, MIXED},
    {Road::SICONV, ENC_UTF8, ENC_UTF32_LE, MIXED},
    {Road::SICONV, ENC_UTF16_BE, ENC_UTF8, MIXED},
    {Road::SICONV, ENC_UTF8, ENC_UTF16_BE, MIXED},
    {Road::SICONV, ENC_LATIN1, ENC_UTF8, LATIN},
    {Road::SICONV, ENC_UTF16_LE, ENC_CP1252, LATIN},
    {Road::ICU, ENC_UTF8, ENC_UTF16_LE, MIXED},
    {Road::ICU, ENC_UTF16_LE, ENC_UTF8, MIXED},
    {Road::ICU, ENC_UTF32_LE, ENC_UTF8, MIXED},
    {Road::ICU, ENC_UTF16_LE, ENC_UTF32_BE, MIXED},
    {Road::ICU, ENC_UTF8, ENC_SJIS, JAPANESE},
    {Road::ICU, ENC_SJIS, ENC_UTF16_LE, JAPANESE},
    // The C library's sets: EUC-JP's three-byte kanji, and a character it lacks (U+1F600, a
    // surrogate pair) that becomes '?'.
    {Road::ICU, ENC_UTF16_LE, ENC_EUC_JP, EUC_JP_TEXT},
    {Road::ICU, ENC_UTF8, ENC_EUC_JP, EUC_JP_TEXT},
    {Road::ICU, ENC_EUC_JP, ENC_UTF16_LE, JAPANESE_EXTENDED},
    {Road::ICU, ENC_UTF8, ENC_BIG5, CHINESE},
};

} // namespace

// Every road, every pair: the text split in two at every offset, into targets of many sizes,
// with and without terminators, gives what one conversion of the whole text gives.
TEST(StreamConverterTest, SplitAtEveryOffsetMatchesOneShot) {
    for (const Pair& pair : PAIRS) {
        const Units text = Utf8ToUnits(pair.text);
        const Bytes source = NarrowEncode(text, pair.source);
        const Bytes expected = NarrowEncode(text, pair.target);
        const std::size_t unit = EncodingInfo::GetNumBytesInCodeUnit(pair.target);
        const std::size_t maxBytes = EncodingInfo::GetMaxBytesInCodePoint(pair.target);
        for (bool nul : {false, true}) {
            std::unique_ptr<IWStreamConverter> converter =
                Make(pair.road, pair.source, pair.target, nul);
            // With terminators the smallest target holds one code unit and the terminator: a
            // character longer than that arrives in parts, never stalls the stream.
            const std::size_t smallest = nul ? 2 * unit : 1;
            for (std::size_t size = smallest; size <= maxBytes + unit + 9; ++size) {
                for (std::size_t cut = 0; cut <= source.size(); ++cut) {
                    const Bytes out = RunStream(*converter, source, {cut}, size, nul, pair.target);
                    ASSERT_EQ(expected, out) << Name(pair.source) << " -> " << Name(pair.target)
                                             << " road " << static_cast<int>(pair.road) << " nul "
                                             << nul << " target " << size << " cut " << cut;
                }
            }
            // One large target, the text in single bytes.
            std::vector<std::size_t> everyByte;
            for (std::size_t cut = 1; cut < source.size(); ++cut)
                everyByte.push_back(cut);
            EXPECT_EQ(expected, RunStream(*converter, source, everyByte, 256, nul, pair.target));
        }
    }
}

// Invalid input: however the bytes arrive, the result is that of one piece.
TEST(StreamConverterTest, InvalidBytesInPiecesMatchOnePiece) {
    std::mt19937 random(4242);
    const Pair pairs[] = {{Road::SICONV, ENC_UTF8, ENC_UTF16_LE, ""},
                          {Road::SICONV, ENC_UTF16_LE, ENC_UTF8, ""},
                          {Road::ICU, ENC_UTF8, ENC_UTF16_LE, ""},
                          {Road::ICU, ENC_SJIS, ENC_UTF8, ""},
                          // The C library reads these; what it refuses, ICU reads.
                          {Road::ICU, ENC_EUC_JP, ENC_UTF8, ""},
                          {Road::ICU, ENC_BIG5, ENC_UTF16_LE, ""}};
    for (int round = 0; round < 12; ++round) {
        Bytes noise = RandomBytes(random, 24);
        for (const Pair& pair : pairs) {
            if (ENC_UTF16_LE == pair.source)
                noise.resize(24); // even: an odd last byte of UTF-16 is never text
            for (bool nul : {false, true}) {
                std::unique_ptr<IWStreamConverter> converter =
                    Make(pair.road, pair.source, pair.target, nul);
                const Bytes whole = RunStream(*converter, noise, {}, 512, nul, pair.target);
                EXPECT_FALSE(whole.empty());
                for (std::size_t cut = 0; cut <= noise.size(); ++cut) {
                    for (std::size_t second = cut; second <= noise.size(); second += 5) {
                        ASSERT_EQ(whole, RunStream(*converter, noise, {cut, second}, 512, nul,
                                                   pair.target))
                            << Name(pair.source) << " road " << static_cast<int>(pair.road)
                            << " cuts " << cut << "," << second;
                    }
                }
            }
        }
    }
}

// EUC-JP bytes that the C library refuses before their last byte (0x8F 0xF9 of a three-byte
// character it lacks, and 0xEC 0x5C) among kanji: in pieces as whole, each refused character is
// read as ICU reads it from the whole text, and the kanji after it stay kanji.
TEST(StreamConverterTest, BytesRefusedBeforeTheirEndReadAsFromTheWholeText) {
    const Bytes source = ToBytes("\x01x\xB0\xA2\xEC\\y\x8F\xF9\xA2\xB7\xA4");
    const Units expected = IcuDecode(source, ENC_EUC_JP);
    ASSERT_EQ(u'\u9774', expected.back());
    const Bytes wide(reinterpret_cast<const unsigned char*>(expected.data()),
                     reinterpret_cast<const unsigned char*>(expected.data() + expected.size()));
    std::unique_ptr<IWStreamConverter> converter = Make(Road::ICU, ENC_EUC_JP, ENC_UTF16_LE, false);
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < source.size(); ++cut)
        everyByte.push_back(cut);
    EXPECT_EQ(wide, RunStream(*converter, source, everyByte, 12, false, ENC_UTF16_LE));
    for (std::size_t cut = 0; cut <= source.size(); ++cut) {
        for (std::size_t second = cut; second <= source.size(); ++second) {
            ASSERT_EQ(wide, RunStream(*converter, source, {cut, second}, 12, false, ENC_UTF16_LE))
                << "cuts " << cut << "," << second;
        }
    }
}

// Big5-HKSCS's bytes of a letter and its accent (0x88 0xA5, U+00EA U+030C) after a character
// that a piece cut: in any pieces the text ends with the accent, as the C library reads it whole.
TEST(StreamConverterTest, AccentOfALetterEndingTheTextIsKeptInPieces) {
    const Bytes source = ToBytes("x\x88\x66\x88\xA5");
    const Units expected = CLibraryDecode(source, "BIG5-HKSCS");
    ASSERT_EQ(u'\u030C', expected.back());
    const Bytes wide(reinterpret_cast<const unsigned char*>(expected.data()),
                     reinterpret_cast<const unsigned char*>(expected.data() + expected.size()));
    std::string reason;
    const EncodingType set = ICUUtils::FindNamedSet("BIG5-HKSCS", reason);
    ASSERT_NE(ENC_INVALID, set) << reason;
    std::unique_ptr<IWStreamConverter> converter = Make(Road::ICU, set, ENC_UTF16_LE, false);
    for (std::size_t size : {4, 256}) {
        for (std::size_t cut = 0; cut <= source.size(); ++cut) {
            for (std::size_t second = cut; second <= source.size(); ++second) {
                ASSERT_EQ(wide, RunStream(*converter, source, {cut, second}, size, false,
                                          ENC_UTF16_LE))
                    << "target " << size << " cuts " << cut << "," << second;
            }
        }
    }
}

// A text longer than one intermediate chunk, whose chunk boundary falls inside a surrogate
// pair, converted in one flushed call.
TEST(StreamConverterTest, IcuRoadKeepsSurrogatePairsAcrossChunks) {
    for (int before : {WideStreamConverter::INTERMEDIATE_UNITS - 1,
                       WideStreamConverter::INTERMEDIATE_UNITS - 2}) {
        Units text(static_cast<std::size_t>(before), u'a');
        text += Utf8ToUnits("\U0001F600b");
        const Bytes source = IcuEncode(text, ENC_UTF8);
        for (bool nul : {false, true}) {
            WideStreamConverter converter(ENC_UTF8, ENC_UTF16_LE, nul);
            const Bytes out =
                RunStream(converter, source, {}, 3 * source.size(), nul, ENC_UTF16_LE);
            EXPECT_EQ(IcuEncode(text, ENC_UTF16_LE), out) << before << " nul " << nul;
        }
    }
}

TEST(StreamConverterTest, FactoryChoosesTheRoad) {
    WideStreamConverterFactory factory(true);
    struct Case {
        EncodingType source;
        EncodingType target;
        Road road;
    };
    const Case withSiconv[] = {
        {ENC_UTF8, ENC_UTF8, Road::BLIT},       {ENC_US_ASCII, ENC_UTF8, Road::BLIT},
        {ENC_US_ASCII, ENC_LATIN1, Road::BLIT}, {ENC_UTF8, ENC_US_ASCII, Road::ICU},
        {ENC_UTF32_LE, ENC_UTF8, Road::ICU},    {ENC_US_ASCII, ENC_UTF16_LE, Road::ICU},
        {ENC_UTF8, ENC_UTF16_LE, Road::SICONV}, {ENC_IBM_5348, ENC_UTF8, Road::SICONV}};
    auto roadOf = [](IWStreamConverter* in_converter) {
        if (dynamic_cast<WideStreamBlitter*>(in_converter))
            return Road::BLIT;
        if (dynamic_cast<SiconvStreamConverter*>(in_converter))
            return Road::SICONV;
        EXPECT_TRUE(dynamic_cast<WideStreamConverter*>(in_converter));
        return Road::ICU;
    };
    for (const Case& c : withSiconv) {
        std::unique_ptr<IWStreamConverter> converter(
            factory.MakeNewWStreamConverter(c.source, c.target, false));
        EXPECT_EQ(c.road, roadOf(converter.get())) << Name(c.source) << " -> " << Name(c.target);
        EXPECT_TRUE(converter->CanConvert(c.source, c.target));
        if (c.source != c.target) {
            EXPECT_FALSE(converter->CanConvert(c.target, c.source));
        }
    }
    factory.SetUseSiconv(false);
    std::unique_ptr<IWStreamConverter> converter(
        factory.MakeNewWStreamConverter(ENC_UTF8, ENC_UTF16_LE, false));
    EXPECT_EQ(Road::ICU, roadOf(converter.get()));
}

TEST(StreamConverterTest, BaseCycleEdges) {
    for (Road road : {Road::BLIT, Road::SICONV, Road::ICU}) {
        std::unique_ptr<IWStreamConverter> converter =
            Make(road, road == Road::BLIT ? ENC_UTF16_LE : ENC_UTF8, ENC_UTF16_LE, false);
        EXPECT_FALSE(converter->HasTargetDataLeft());
        unsigned char target[8];
        converter->SetTarget(target, sizeof(target));
        EXPECT_EQ(-1, converter->Convert(false));
        EXPECT_EQ(0, converter->Convert(true));
        converter->SetSource(nullptr, 0);
        EXPECT_TRUE(converter->HasTargetDataLeft());
        EXPECT_EQ(-1, converter->Convert(false));
        EXPECT_FALSE(converter->HasTargetDataLeft());

        // -3 measures UTF-16LE up to the first 16-bit zero.
        converter->ReInitialize();
        const unsigned char text[] = {'a', 0, 0, 1, 'b', 0, 0, 0};
        const EncodingType source = road == Road::BLIT ? ENC_UTF16_LE : ENC_UTF8;
        if (ENC_UTF16_LE == source) {
            converter->SetSource(text, -3);
            converter->SetTarget(target, 4);
            EXPECT_EQ(4, converter->Convert(false)); // full after 4 of the 6 bytes
            EXPECT_EQ(4, converter->Convert(false)); // nothing more without a new target
            converter->SetTarget(target, 8);
            EXPECT_EQ(2, converter->Convert(true));
            EXPECT_EQ('b', target[0]);
        }
    }
}

TEST(StreamConverterTest, PiecesAndTargetsAsTheTransferSeesThem) {
    // The blitter keeps a unit for the terminator.
    {
        WideStreamBlitter blitter(ENC_UTF8, ENC_UTF8, true);
        const unsigned char source[] = {'h', 'e', 'l', 'l', 'o'};
        unsigned char target[3] = {9, 9, 9};
        blitter.SetSource(source, 5);
        blitter.SetTarget(target, 3);
        EXPECT_EQ(2, blitter.Convert(true));
        EXPECT_EQ(Bytes({'h', 'e', 0}), Bytes(target, target + 3));
        EXPECT_TRUE(blitter.HasTargetDataLeft());
    }
    // A character split between two source pieces waits for its second byte.
    {
        SiconvStreamConverter converter(ENC_UTF8, ENC_UTF16_LE, false, utf8_utf16);
        const unsigned char first[] = {0xC3};
        const unsigned char second[] = {0xA9};
        unsigned char target[4] = {9, 9, 9, 9};
        converter.SetTarget(target, 4);
        converter.SetSource(first, 1);
        EXPECT_EQ(-1, converter.Convert(false));
        EXPECT_EQ(9, target[0]);
        converter.SetSource(second, 1);
        EXPECT_EQ(-1, converter.Convert(false));
        EXPECT_EQ(Bytes({0xE9, 0x00}), Bytes(target, target + 2));
    }
    // With terminators a character that does not fit waits whole for the next target.
    {
        WideStreamConverter converter(ENC_UTF16_LE, ENC_UTF8, true);
        const unsigned char source[] = {'a', 0, 0xE9, 0};
        unsigned char target[3];
        converter.SetSource(source, 4);
        converter.SetTarget(target, 3);
        EXPECT_EQ(1, converter.Convert(true));
        EXPECT_EQ(Bytes({'a', 0}), Bytes(target, target + 2));
        EXPECT_TRUE(converter.HasTargetDataLeft());
        converter.SetTarget(target, 3);
        EXPECT_EQ(2, converter.Convert(true));
        EXPECT_EQ(Bytes({0xC3, 0xA9, 0}), Bytes(target, target + 3));
        EXPECT_FALSE(converter.HasTargetDataLeft());
    }
    // A new text does not inherit the cut character of the last one.
    for (Road road : {Road::SICONV, Road::ICU}) {
        std::unique_ptr<IWStreamConverter> converter = Make(road, ENC_UTF8, ENC_UTF16_LE, false);
        const unsigned char first[] = {'a', 0xC3};
        const unsigned char next[] = {'A'};
        unsigned char target[8];
        converter->SetTarget(target, 8);
        converter->SetSource(first, 2);
        EXPECT_EQ(-1, converter->Convert(false));
        converter->ReInitialize();
        converter->SetTarget(target, 8);
        converter->SetSource(next, 1);
        EXPECT_EQ(2, converter->Convert(true));
        EXPECT_EQ(Bytes({'A', 0}), Bytes(target, target + 2));
    }
}

namespace {

// Reads the capacity the converter took from SetTarget.
class TargetProbe : public WideStreamBlitter {
public:
    TargetProbe()
        : WideStreamBlitter(ENC_UTF16_LE, ENC_UTF16_LE, false) {}
    long long GetTargetLength() const { return m_targetLength; }
};

} // namespace

// The written count is reported as an int: a target beyond that is filled only that far.
// The data transfer converts a value's last piece before it learns that no piece follows, and
// flushes only then: a value that ends inside a character still ends in what ICU makes of the
// same bytes (a replacement character), as such bytes do in the middle of a value.
TEST(StreamConverterTest, TextEndingInsideACharacterIsFlushedWhenTheEndIsKnownLate) {
    const Bytes texts[] = {{0xED}, {0xF0, 0x9F, 0x98}, {'a', 0xC3}, {'a', 0xE2, 0x82},
                           {'a', 0xED, 'b'}, {'a', 0xF0, 0x9F, 0x98, 0x80}};
    for (Road road : {Road::SICONV, Road::ICU}) {
        for (EncodingType target : {ENC_UTF16_LE, ENC_UTF32_LE}) {
            for (bool nul : {false, true}) {
                std::unique_ptr<IWStreamConverter> converter =
                    Make(road, ENC_UTF8, target, nul);
                for (const Bytes& text : texts) {
                    const Bytes expected = IcuEncode(IcuDecode(text, ENC_UTF8), target);
                    converter->ReInitialize();
                    Bytes out(64, 0xEE);
                    converter->SetSource(text.data(), static_cast<long long>(text.size()));
                    converter->SetTarget(out.data(), static_cast<long long>(out.size()));
                    EXPECT_EQ(-1, converter->Convert(false));
                    const int written = converter->Convert(true);
                    ASSERT_GE(written, 0);
                    EXPECT_EQ(expected, Bytes(out.begin(), out.begin() + written))
                        << "road " << static_cast<int>(road) << " to " << Name(target) << " nul "
                        << nul << " bytes " << text.size();
                    EXPECT_FALSE(converter->HasTargetDataLeft());
                }
            }
        }
    }
}

TEST(StreamConverterTest, HugeTargetIsUsedOnlyAsFarAsTheCountReaches) {
    TargetProbe probe;
    unsigned char target[2];
    probe.SetTarget(target, 3000000000LL);
    EXPECT_EQ(INT_MAX - 1, probe.GetTargetLength());
    probe.SetTarget(target, 2);
    EXPECT_EQ(2, probe.GetTargetLength());
}

// An ICU converter that cannot be opened is reported with the name of the encoding that failed.
TEST(StreamConverterTest, UnavailableEncodingIsNamed) {
    // The Teradata character sets are not in Debian's ICU data.
    const EncodingType missing = ENC_TD_KANJIEUC_0U;
    for (const auto& pair : {std::make_pair(missing, ENC_UTF8), std::make_pair(ENC_UTF8, missing),
                             std::make_pair(missing, ENC_LATIN1)}) {
        try {
            WideStreamConverter converter(pair.first, pair.second, false);
            ADD_FAILURE() << "no exception";
        } catch (const ErrorException& e) {
            EXPECT_EQ("ICUCreateUConverterErr", e.GetMessageKeyOrText().GetAsUTF8());
            ASSERT_EQ(1u, e.GetMessageParams().size());
            EXPECT_EQ(Name(missing), e.GetMessageParams()[0].GetAsUTF8());
        }
    }
}

namespace {

// A transcoder that copies bytes and rejects 0xFF, as a strict one would reject invalid input.
int RejectingTranscoder(BUF* io_source, BUF* io_target, int /*in_flush*/) {
    while (buf_len(io_source) > 0) {
        if (0xFF == *buf_getp(io_source))
            return SICONV_INVALID;
        if (0 == buf_left(io_target))
            return SICONV_FULL;
        *buf_putp(io_target) = *buf_getp(io_source);
        buf_gain(io_target, 1);
        buf_lose(io_source, 1);
    }
    return SICONV_DONE;
}

} // namespace

// Input that a transcoder rejects is reported with the source encoding and the bytes at the
// rejected position: two when two remain, else one.
TEST(StreamConverterTest, RejectedInputNamesTheBytes) {
    const struct {
        Bytes source;
        const char* bytes;
    } cases[] = {{{'a', 'b', 0xFF, 0x41}, "FF41"}, {{'a', 0xFF}, "FF"}};
    for (const auto& c : cases) {
        for (bool nul : {false, true}) {
            SiconvStreamConverter converter(ENC_LATIN1, ENC_UTF8, nul, RejectingTranscoder);
            unsigned char target[16];
            converter.SetSource(c.source.data(), static_cast<long long>(c.source.size()));
            converter.SetTarget(target, sizeof(target));
            try {
                converter.Convert(true);
                ADD_FAILURE() << "no exception";
            } catch (const ErrorException& e) {
                EXPECT_EQ("ICUBadInputErr", e.GetMessageKeyOrText().GetAsUTF8());
                ASSERT_EQ(2u, e.GetMessageParams().size());
                EXPECT_EQ(Name(ENC_LATIN1), e.GetMessageParams()[0].GetAsUTF8());
                EXPECT_EQ(c.bytes, e.GetMessageParams()[1].GetAsUTF8());
            }
        }
    }
}

// The callers' contracts are checked before any byte is touched.
TEST(StreamConverterDeathTest, BrokenCallerContractsStopTheProcess) {
    unsigned char buffer[8] = {0};
    const struct {
        std::function<void(IWStreamConverter&)> call;
        const char* text;
    } cases[] = {
        {[](IWStreamConverter& c) { c.SetSource(nullptr, 4); },
         "Assertion Failed: in_sourceBuffer \\|\\| !in_sourceLength"},
        {[&](IWStreamConverter& c) { c.SetSource(buffer, -2); }, "Assertion Failed: 0 <= length"},
        {[](IWStreamConverter& c) { c.SetTarget(nullptr, 4); },
         "Assertion Failed: in_targetBuffer"},
        {[&](IWStreamConverter& c) { c.SetTarget(buffer, -8); }, "Assertion Failed: 0 <= length"},
    };
    for (const auto& c : cases) {
        for (Road road : {Road::BLIT, Road::SICONV, Road::ICU}) {
            std::unique_ptr<IWStreamConverter> converter =
                Make(road, ENC_UTF8, road == Road::BLIT ? ENC_UTF8 : ENC_UTF16_LE, true);
            EXPECT_DEATH(c.call(*converter), c.text) << static_cast<int>(road);
        }
    }
}
