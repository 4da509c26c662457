#include "Support/WideStringConverter.h"

#include "TextTestUtil.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>

using namespace Quarn::Support;
using namespace TextTest;

namespace {

quarn_wstring Decode(WideStringConverter& io_converter, const Bytes& in_bytes,
                     EncodingType in_encoding) {
    quarn_wstring result;
    io_converter.ConvertToWString(in_bytes.data(), static_cast<int>(in_bytes.size()), in_encoding,
                                  result);
    return result;
}

quarn_wstring FromUnits(const Units& in_units) {
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_units.data()),
                         static_cast<int>(in_units.size() * 2), ENC_UTF16_LE);
}

} // namespace

TEST(WideStringConverterTest, DecodesTheEdgeCases) {
    WideStringConverter converter;
    EXPECT_EQ(u"\u00E9", ToUnits(Decode(converter, {0xC3, 0xA9}, ENC_UTF8)));
    EXPECT_EQ(u"\uFFFD", ToUnits(Decode(converter, {0xFF}, ENC_UTF8)));
    // An odd last byte of UTF-16 is not text.
    EXPECT_EQ(u"A", ToUnits(Decode(converter, {0x41, 0x00, 0x42}, ENC_UTF16_LE)));

    quarn_wstring target(L"old");
    converter.ConvertToWString(reinterpret_cast<const unsigned char*>("x"), 0, ENC_UTF8, target);
    EXPECT_FALSE(target.IsNull());
    EXPECT_EQ(0, target.GetLength());
    converter.ConvertToWString(nullptr, 5, ENC_UTF8, target);
    EXPECT_TRUE(target.IsNull());

    // -3: up to the first zero code unit of the encoding.
    const unsigned char wide[] = {0x61, 0x00, 0x00, 0x01, 0x00, 0x00, 0x62, 0x00};
    converter.ConvertToWString(wide, quarn_wstring::NTS, ENC_UTF16_LE, target);
    EXPECT_EQ(u"a\u0100", ToUnits(target));
    const unsigned char narrow[] = {'a', 'b', 0, 'c'};
    converter.ConvertToWString(narrow, quarn_wstring::NTS, ENC_CP1252, target);
    EXPECT_EQ(u"ab", ToUnits(target));
}

// Every road against its oracle over random text, and against ICU over random bytes in the sets
// that ICU converts. Where the transcoders and ICU both substitute bad input they may disagree
// on how many U+FFFD a bad run becomes, not on where.
TEST(WideStringConverterTest, DecodingMatchesTheCLibraryOrIcu) {
    WideStringConverter converter;
    std::mt19937 random(20240611);
    const EncodingType encodings[] = {ENC_UTF8,       ENC_UTF16_BE, ENC_UTF32_LE, ENC_UTF32_BE,
                                      ENC_LATIN1,     ENC_CP1252,   ENC_SJIS,     ENC_EUC_KR,
                                      ENC_ISO_8859_2, ENC_BIG5};
    for (int round = 0; round < 40; ++round) {
        const Units text = RandomText(random, 1 + random() % 60);
        for (EncodingType encoding : encodings) {
            const Bytes bytes = NarrowEncode(text, encoding);
            EXPECT_EQ(NarrowDecode(bytes, encoding), ToUnits(Decode(converter, bytes, encoding)))
                << Name(encoding);
        }
        const Bytes noise = RandomBytes(random, random() % 80);
        for (EncodingType encoding : encodings) {
            // The C library reads some bytes that ICU refuses (EUC-KR's 0x8E as U+008E).
            if (CLibraryName(encoding))
                continue;
            EXPECT_EQ(CollapseSubstitutions(IcuDecode(noise, encoding)),
                      CollapseSubstitutions(ToUnits(Decode(converter, noise, encoding))))
                << Name(encoding);
        }
        // UTF-16LE is taken as it is, unpaired surrogates included.
        Bytes even = noise;
        even.resize(even.size() & ~std::size_t(1));
        const quarn_wstring copied = Decode(converter, even, ENC_UTF16_LE);
        ASSERT_EQ(even.size(), static_cast<std::size_t>(copied.GetLengthInBytes()));
        EXPECT_EQ(0, std::memcmp(even.data(), copied.GetConstBuffer(), even.size()));
    }
}

// The legacy sets are written as the C library writes them, the rest as ICU does.
TEST(WideStringConverterTest, EncodingMatchesTheCLibraryOrIcu) {
    WideStringConverter converter;
    std::mt19937 random(7);
    const EncodingType encodings[] = {ENC_UTF8,     ENC_UTF16_LE, ENC_UTF16_BE, ENC_UTF32_LE,
                                      ENC_UTF32_BE, ENC_LATIN1,   ENC_CP1252,   ENC_SJIS,
                                      ENC_EUC_KR,   ENC_IBM_5348};
    for (int round = 0; round < 40; ++round) {
        Units text = RandomText(random, random() % 50);
        if (round % 5 == 0)
            text.push_back(0xD800); // an unpaired surrogate is substituted
        const quarn_wstring string = FromUnits(text);
        for (EncodingType encoding : encodings) {
            const Bytes expected = NarrowEncode(text, encoding);
            const int bound = converter.GetUpperBoundLengthAsEncoding(string, encoding);
            EXPECT_GE(bound, static_cast<int>(expected.size())) << Name(encoding);
            if (ENC_UTF16_LE != encoding) {
                EXPECT_EQ(static_cast<int>(expected.size()),
                          converter.GetLengthAsEncoding(string, encoding))
                    << Name(encoding);
            }
            Bytes out(static_cast<std::size_t>(bound) + 1);
            bool truncated = true;
            const int written =
                converter.ConvertFromWString(string, out.data(), bound, encoding, truncated);
            EXPECT_FALSE(truncated);
            out.resize(static_cast<std::size_t>(written));
            if (ENC_UTF16_LE == encoding) {
                EXPECT_EQ(2 * text.size(), out.size()); // copied as it is
            } else {
                EXPECT_EQ(expected, out) << Name(encoding);
            }
        }
    }
}

// Truncated output holds whole characters only, and the count says how many bytes that is, on
// every road.
TEST(WideStringConverterTest, TruncationReportsWholeCharactersWritten) {
    WideStringConverter converter;
    struct Case {
        const char* text;
        EncodingType encoding;
        int capacity;
        std::vector<unsigned char> expected;
        bool truncated;
    };
    const Case cases[] = {
        {"\u00E9", ENC_UTF8, 3, {0xC3, 0xA9}, false}, // transcoder
        {"\u00E9", ENC_UTF8, 2, {0xC3, 0xA9}, false}, // ICU, exact fit
        {"\u00E9", ENC_UTF8, 1, {}, true},            // ICU cuts nothing in half
        {"a\u00E9", ENC_UTF8, 2, {'a'}, true},
        {"a\u3042b", ENC_SJIS, 2, {'a'}, true},
        {"a\u3042b", ENC_SJIS, 3, {'a', 0x82, 0xA0}, true},
        {"\u20AC", ENC_LATIN1, 1, {'?'}, false},
        {"\u20AC", ENC_CP1252, 1, {0x80}, false},
        {"a\U0001F600", ENC_UTF16_LE, 4, {'a', 0}, true}, // the pair stays whole
        {"a\U0001F600", ENC_UTF16_LE, 5, {'a', 0}, true},
        {"ab", ENC_UTF16_LE, 3, {'a', 0}, true},
        {"a\U0001F600", ENC_UTF32_LE, 7, {'a', 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        const quarn_wstring text = FromUnits(Utf8ToUnits(c.text));
        std::vector<unsigned char> out(16, 0xEE);
        bool truncated = !c.truncated;
        const int written =
            converter.ConvertFromWString(text, out.data(), c.capacity, c.encoding, truncated);
        out.resize(static_cast<std::size_t>(written));
        EXPECT_EQ(c.expected, out) << c.text << " " << Name(c.encoding) << " " << c.capacity;
        EXPECT_EQ(c.truncated, truncated) << c.text << " " << Name(c.encoding) << " " << c.capacity;
    }
}

// A character that a set lacks becomes bytes that the C library's conversion of the set reads
// and a person sees: the set's '?' (never ICU's 0x1A, EBCDIC's 0x3F, EUC-JP's F4 FE or GB2312's
// ideographic space).
TEST(WideStringConverterTest, SubstitutesAreReadableAndVisible) {
    WideStringConverter converter;
    const struct {
        EncodingType encoding;
        const char* read; // UTF-8, as the C library reads the bytes
    } cases[] = {
        {ENC_EUC_JP, "a?b"}, {ENC_LATIN1, "a?b"}, {ENC_CP1252, "a?b"},
        {ENC_SJIS, "a?b"},   {ENC_EUC_KR, "a?b"}, {ENC_IBM037, "a?b"},
        {ENC_BIG5, "a?b"},   {ENC_GB2312, "a?b"},
    };
    const quarn_wstring text = FromUnits(u"a\U0001F600b");
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.encoding));
        unsigned char out[16];
        bool truncated = true;
        const int written =
            converter.ConvertFromWString(text, out, sizeof(out), c.encoding, truncated);
        EXPECT_FALSE(truncated);
        const std::string bytes(reinterpret_cast<const char*>(out), static_cast<std::size_t>(written));
        // Before the platform exists, strings convert with ICU directly, to the same bytes.
        EXPECT_EQ(bytes, text.GetAsAnsiString(c.encoding));

        const iconv_t conversion = iconv_open("UTF-8", Name(c.encoding));
        ASSERT_NE(reinterpret_cast<iconv_t>(-1), conversion);
        std::string source = bytes;
        char read[32];
        char* in = &source[0];
        std::size_t inLeft = source.size();
        char* target = read;
        std::size_t targetLeft = sizeof(read);
        EXPECT_NE(static_cast<std::size_t>(-1), iconv(conversion, &in, &inLeft, &target, &targetLeft));
        iconv_close(conversion);
        EXPECT_EQ(c.read, std::string(read, target));
    }
}

TEST(WideStringConverterTest, UpperBoundsAndOversizedTexts) {
    WideStringConverter converter;
    const quarn_wstring ten(L"abcdefghij");
    EXPECT_EQ(30, converter.GetUpperBoundLengthAsEncoding(ten, ENC_UTF8));
    EXPECT_EQ(10, converter.GetUpperBoundLengthAsEncoding(ten, ENC_LATIN1));
    EXPECT_EQ(20, converter.GetUpperBoundLengthAsEncoding(ten, ENC_UTF16_BE));
    EXPECT_EQ(40, converter.GetUpperBoundLengthAsEncoding(ten, ENC_UTF32_LE));
    EXPECT_EQ(10, converter.GetUpperBoundLengthAsEncoding(ten, ENC_SJIS)); // exact, from ICU
    EXPECT_EQ(0, converter.GetUpperBoundLengthAsEncoding(quarn_wstring(), ENC_UTF8));
    EXPECT_EQ(0, converter.GetLengthAsEncoding(nullptr, 4, ENC_SJIS));

    // A bound beyond an int is refused, not wrapped. The text is never read on these roads.
    const UChar unit = u'a';
    for (EncodingType encoding : {ENC_UTF8, ENC_UTF16_LE, ENC_UTF32_LE}) {
        EXPECT_EQ("NumberCastError", ThrownKey([&] {
                      converter.GetUpperBoundLengthAsEncoding(&unit, 0x40000000u, encoding);
                  }))
            << Name(encoding);
    }
    EXPECT_EQ("NumberCastError",
              ThrownKey([&] { converter.GetLengthAsEncoding(&unit, 0x40000000u, ENC_UTF16_LE); }));
    EXPECT_EQ(0x7FFFFFFE,
              converter.GetUpperBoundLengthAsEncoding(&unit, 0x3FFFFFFFu, ENC_UTF16_LE));
}

TEST(WideStringConverterTest, AsciiHelpers) {
    WideStringConverter converter;
    unsigned char out[8];
    std::memset(out, 0xEE, sizeof(out));
    EXPECT_FALSE(converter.ConvertFromASCIIString("ab", 2, out, 4, ENC_UTF16_BE, true));
    EXPECT_EQ(Bytes({0, 0, 0, 0, 0xEE}), Bytes(out, out + 5));
    EXPECT_TRUE(converter.ConvertFromASCIIString("ab", 2, out, 6, ENC_UTF16_BE, true));
    EXPECT_EQ(Bytes({0, 'a', 0, 'b', 0, 0}), Bytes(out, out + 6));
    EXPECT_TRUE(converter.ConvertFromASCIIString("ab", 2, out, 8, ENC_UTF32_LE, false));
    EXPECT_EQ(Bytes({'a', 0, 0, 0, 'b', 0, 0, 0}), Bytes(out, out + 8));
    EXPECT_TRUE(converter.ConvertFromASCIIString("ab", -1, out, 0, ENC_UTF8, true));

    const unsigned char units[] = {0x41, 0x00, 0x00, 0x01};
    char narrow[4];
    std::memset(narrow, 0x7F, sizeof(narrow));
    EXPECT_FALSE(converter.ConvertToASCIIString(units, 4, ENC_UTF16_LE, narrow, 4));
    EXPECT_EQ(std::string("A\0\0", 3), std::string(narrow, 3));
    std::memset(narrow, 0x7F, sizeof(narrow));
    EXPECT_FALSE(converter.ConvertToASCIIString(units, 4, ENC_UTF16_LE, narrow, 2));
    EXPECT_EQ(0x7F, narrow[0]);
    const unsigned char big[] = {0x00, 0x41, 0x00, 0x42, 0x00};
    EXPECT_TRUE(converter.ConvertToASCIIString(big, 5, ENC_UTF16_BE, narrow, 4));
    EXPECT_STREQ("AB", narrow);
}

TEST(WideStringConverterTest, MissingIcuConverterIsReportedAndTakesNothingFromThePool) {
    WideStringConverter converter;
    // The Teradata character sets are not in Debian's ICU data.
    const EncodingType missing = ENC_TD_KANJIEUC_0U;
    quarn_wstring target(L"kept");
    const unsigned char bytes[] = {'a'};
    EXPECT_EQ("ICUCreateUConverterErr",
              ThrownKey([&] { converter.ConvertToWString(bytes, 1, missing, target); }));
    EXPECT_EQ(u"kept", ToUnits(target));
    EXPECT_EQ(0u, converter.GetPool(missing).GetIdleCount());
}

// The callers' contracts are checked before any byte is touched.
TEST(WideStringConverterDeathTest, BrokenCallerContractsStopTheProcess) {
    WideStringConverter converter;
    const unsigned char bytes[] = {'a', 'b'};
    unsigned char out[4];
    bool truncated = false;
    quarn_wstring target;
    EXPECT_DEATH(converter.ConvertToWString(bytes, -2, ENC_SJIS, target),
                 "Assertion Failed: length >= 0");
    EXPECT_DEATH(converter.ConvertFromWString(quarn_wstring(L"ab"), out, -1, ENC_UTF8, truncated),
                 "Assertion Failed: in_bufferLength >= 0");
    EXPECT_DEATH(
        converter.ConvertFromWString(quarn_wstring(L"ab"), nullptr, 4, ENC_UTF8, truncated),
        "Assertion Failed: in_buffer");
}
