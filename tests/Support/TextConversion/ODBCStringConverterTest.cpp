/*
 * Checks the conversion between the driver's strings and the wide and narrow buffers of ODBC, and
 * the trimming of blanks at the end of encoded data. The fixture sets the static driver-manager
 * encoding, builds a converter that takes it over, and puts the platform and that encoding back
 * after each test. Wide output is compared with a slow but simple oracle that encodes growing
 * prefixes through ICU, at every buffer length. The other tests use literal bytes, or ICU's own
 * encoding of the expected text, and compare the message key of an exception where input must be
 * refused.
 */
#include "Support/ODBCStringConverter.h"

#include "Support/EncodingInfo.h"
#include "Support/Platform.h"
#include "Support/RightTrimmer.h"
#include "TextTestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

using namespace Quarn::Support;
using namespace TextTest;

namespace {

quarn_wstring FromUtf8(const std::string& in_text) {
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.data()),
                         static_cast<int>(in_text.size()), ENC_UTF8);
}

// Takes the units as they lie in memory, two bytes each, so a lone surrogate can be handed over
// without a detour through UTF-8. Naming the encoding UTF-16LE presumes a little-endian host.
quarn_wstring FromUtf16Units(const Units& in_units) {
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_units.data()),
                         static_cast<int>(in_units.size() * 2), ENC_UTF16_LE);
}

// A platform and an ODBC string converter for one driver-manager encoding.
class ODBCStringConverterTest : public ::testing::Test {
protected:
    // The converter goes before the platform under which it was made. One release is enough
    // because a test initializes the platform at most once, and the static encoding is put back so
    // that it does not leak into the next test.
    void TearDown() override {
        m_converter.reset();
        if (Platform::GetInstance())
            Platform::UninitializePlatform();
        quarn_wstring::s_driverManagerEncoding = ENC_UTF8;
    }

    // The encoding must be set before the converter is built, because the constructor takes it
    // over. Each call destroys the converter of the call before, so a reference returned earlier
    // must not be used afterwards.
    ODBCStringConverter& Use(EncodingType in_encoding) {
        if (!Platform::GetInstance())
            Platform::InitializePlatform(false);
        quarn_wstring::s_driverManagerEncoding = in_encoding;
        m_converter.reset(new ODBCStringConverter());
        return *m_converter;
    }

    std::unique_ptr<ODBCStringConverter> m_converter;
};

// The expected output for a capacity in bytes: the longest run of whole characters whose
// encoding leaves room for the terminator (ICU encodes the prefix), or nothing at all when not
// even the terminator fits.
struct Expected {
    Bytes bytes; // without the terminator
    bool truncated;
    // False when the capacity is below one code unit: then there is no text or terminator to
    // compare, only the bytes past the capacity.
    bool written;
};

// Encodes ever longer prefixes from the start and keeps the last that fits with its terminator.
// For "a\U0001F600" in UTF-8 with capacity 5, "a" needs 1 + 1 bytes and fits, the whole text needs
// 5 + 1 and does not, so the result is "a", truncated; capacity 6 takes it all.
Expected Oracle(const Units& in_text, EncodingType in_encoding, long long in_capacity) {
    const long long unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    // This holds for the empty text too: without room for a terminator even that counts as
    // truncated.
    if (in_capacity < unit)
        return {Bytes(), true, false};
    std::size_t end = 0;
    Bytes best;
    while (end < in_text.size()) {
        std::size_t next = end + 1;
        // A high and a low surrogate are taken in one step, so the best prefix never ends between
        // them. The size test comes first and guards the read at next.
        if (next < in_text.size() && in_text[end] >= 0xD800 && in_text[end] <= 0xDBFF &&
            in_text[next] >= 0xDC00 && in_text[next] <= 0xDFFF)
            ++next;
        const Bytes candidate = IcuEncode(in_text.substr(0, next), in_encoding);
        if (static_cast<long long>(candidate.size()) + unit > in_capacity)
            return {best, true, true};
        best = candidate;
        end = next;
    }
    return {best, false, true};
}

} // namespace

// Every buffer length from 0 to beyond the full text, in bytes and in characters, under the
// three wide encodings of the driver managers, for texts with multi-byte characters and
// surrogate pairs at every cut.
TEST_F(ODBCStringConverterTest, EveryBufferLengthKeepsWholeCharactersAndTheTerminator) {
    const char* texts[] = {"abc", "a\U0001F600", "\u00E9\U0001F600x\u20AC\U00010348", ""};
    for (EncodingType encoding : {ENC_UTF16_LE, ENC_UTF32_LE, ENC_UTF8}) {
        ODBCStringConverter& converter = Use(encoding);
        const int unit = EncodingInfo::GetNumBytesInCodeUnit(encoding);
        for (const char* utf8 : texts) {
            const Units text = Utf8ToUnits(utf8);
            const quarn_wstring string = FromUtf16Units(text);
            // The full size in bytes, terminator included. Running past it by three covers exact
            // fit and spare room; when lengths count characters, the same range reaches even
            // further beyond the text.
            const int full = static_cast<int>(IcuEncode(text, encoding).size()) + unit;
            for (bool inBytes : {true, false}) {
                for (int length = 0; length <= full + 3; ++length) {
                    // Without inBytes the length counts code units, so 3 means 6 bytes in UTF-16
                    // and 12 in UTF-32.
                    const long long capacity = inBytes ? length : 1LL * length * unit;
                    const Expected expected = Oracle(text, encoding, capacity);
                    // Eight guard bytes follow the capacity, and the 0xEE filling makes a stray
                    // write there visible.
                    Bytes buffer(static_cast<std::size_t>(capacity) + 8, 0xEE);
                    // Starts as the opposite of the expected value, so a converter that leaves the
                    // flag alone fails.
                    bool truncated = !expected.truncated;
                    const int result = converter.ConvertWStringToSQLWCHARString(
                        string, buffer.data(), length, inBytes, truncated);
                    const std::string where = std::string(Name(encoding)) + " '" + utf8 + "' " +
                                              (inBytes ? "bytes " : "chars ") +
                                              std::to_string(length);
                    EXPECT_EQ(expected.truncated, truncated) << where;
                    const int count = static_cast<int>(expected.bytes.size());
                    // The result uses the measure of the length argument and leaves out the
                    // terminator: "a\U0001F600" in full is 6 in UTF-16 bytes, or 3 in characters.
                    EXPECT_EQ(inBytes ? count : count / unit, result) << where;
                    if (expected.written) {
                        EXPECT_EQ(expected.bytes, Bytes(buffer.begin(), buffer.begin() + count))
                            << where;
                        // The terminator is a whole code unit: one zero byte in UTF-8, two in
                        // UTF-16, four in UTF-32.
                        EXPECT_EQ(Bytes(static_cast<std::size_t>(unit), 0),
                                  Bytes(buffer.begin() + count, buffer.begin() + count + unit))
                            << where;
                    }
                    // Nothing beyond the buffer length.
                    for (std::size_t i = static_cast<std::size_t>(capacity); i < buffer.size(); ++i)
                        ASSERT_EQ(0xEE, buffer[i]) << where << " byte " << i;
                }
            }
        }
    }
}

TEST_F(ODBCStringConverterTest, WideOutputEdges) {
    ODBCStringConverter& converter = Use(ENC_UTF16_LE);
    unsigned char buffer[16];
    bool truncated = false;
    // NULL: one zero unit, not truncated.
    std::memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_EQ(
        0, converter.ConvertWStringToSQLWCHARString(quarn_wstring(), buffer, 2, true, truncated));
    EXPECT_FALSE(truncated);
    EXPECT_EQ(Bytes({0, 0, 0xEE}), Bytes(buffer, buffer + 3));
    // Exact fit: three characters and the terminator take all 4 units, which is not truncation.
    EXPECT_EQ(3, converter.ConvertWStringToSQLWCHARString(quarn_wstring(L"abc"), buffer, 4, false,
                                                          truncated));
    EXPECT_FALSE(truncated);
    // Negative lengths, SQL_NTS among them: the output buffer's old content must not size it.
    std::memset(buffer, 'x', sizeof(buffer));
    // SQL_NTS is -3, which means "null-terminated" for input but says nothing about the size of an
    // output buffer. INT_MIN is the one value whose negation does not fit an int.
    for (int length : {-3, -5, INT_MIN}) {
        EXPECT_EQ("ICUBadInputLength", ThrownKey([&] {
                      converter.ConvertWStringToSQLWCHARString(quarn_wstring(L"abc"), buffer,
                                                               length, true, truncated);
                  }))
            << length;
    }
    // The refused calls have written nothing.
    EXPECT_EQ('x', buffer[0]);
}

// A text that ends in half a surrogate pair leaves nothing behind in the shared converter.
TEST_F(ODBCStringConverterTest, LoneSurrogateDoesNotReachTheNextText) {
    for (EncodingType encoding : {ENC_UTF8, ENC_UTF16_LE}) {
        ODBCStringConverter& converter = Use(encoding);
        Units lone = u"ab";
        // The first half of a pair with no second half after it. A converter that waits for the
        // rest would keep this unit as pending state.
        lone.push_back(0xD83D);
        for (int length : {64, 4}) { // the whole-text step, and the unit-by-unit step
            unsigned char buffer[64];
            bool truncated = false;
            converter.ConvertWStringToSQLWCHARString(FromUtf16Units(lone), buffer, length, true,
                                                     truncated);
            // The same converter now takes a clean text. A surrogate still pending from the call
            // before would show up ahead of "xy" or spoil its first character, so the bytes must
            // match ICU's encoding of "xy" alone.
            const int written = converter.ConvertWStringToSQLWCHARString(
                quarn_wstring(L"xy"), buffer, sizeof(buffer), true, truncated);
            EXPECT_EQ(IcuEncode(u"xy", encoding), Bytes(buffer, buffer + written))
                << Name(encoding) << " " << length;
        }
    }
}

// The wide encoding is the driver manager's when the converter is made; a later change does not
// reach it. An encoding without an ICU converter is reported by name.
TEST_F(ODBCStringConverterTest, WideEncodingIsTakenAtConstruction) {
    ODBCStringConverter& converter = Use(ENC_UTF32_LE);
    quarn_wstring::s_driverManagerEncoding = ENC_UTF8;
    unsigned char buffer[16];
    bool truncated = true;
    // Four bytes prove UTF-32, since the same character takes two in UTF-8, the encoding the
    // static member names by now.
    EXPECT_EQ(4, converter.ConvertWStringToSQLWCHARString(FromUtf8("\u00E9"), buffer, 16, true,
                                                          truncated));
    EXPECT_EQ(Bytes({0xE9, 0, 0, 0, 0, 0, 0, 0}), Bytes(buffer, buffer + 8));
    EXPECT_EQ(8, converter.GetLengthAsSQLWCHARString(FromUtf8("ab"), true));
    quarn_wstring out;
    // Input follows the encoding of construction as well: the text ends at the four zero bytes
    // written after the character.
    converter.ConvertSQLWCHARCharsToWString(buffer, -3, false, out);
    EXPECT_EQ(u"\u00E9", ToUnits(out));

    quarn_wstring::s_driverManagerEncoding = ENC_TD_KANJIEUC_0U; // not in Debian's ICU data
    try {
        ODBCStringConverter missing;
        ADD_FAILURE() << "no exception";
    } catch (const ErrorException& e) {
        EXPECT_EQ("ICUCreateUConverterErr", e.GetMessageKeyOrText().GetAsUTF8());
        ASSERT_EQ(1u, e.GetMessageParams().size());
        EXPECT_EQ(Name(ENC_TD_KANJIEUC_0U), e.GetMessageParams()[0].GetAsUTF8());
    }
}

TEST_F(ODBCStringConverterTest, LengthsOfStrings) {
    // Lengths leave out the terminator, and the flag chooses bytes (true) or code units (false).
    // In UTF-8 both agree because a unit is one byte. Each converter is used up before the next
    // call of Use replaces it.
    ODBCStringConverter& utf8 = Use(ENC_UTF8);
    EXPECT_EQ(0, utf8.GetLengthAsSQLWCHARString(quarn_wstring(), true));
    EXPECT_EQ(2, utf8.GetLengthAsSQLWCHARString(FromUtf8("\u00E9"), true));
    EXPECT_EQ(2, utf8.GetLengthAsSQLWCHARString(FromUtf8("\u00E9"), false));
    ODBCStringConverter& utf16 = Use(ENC_UTF16_LE);
    // One unit for the letter and two for the surrogate pair make 3 units or 6 bytes; in UTF-32
    // the same text is 2 units.
    EXPECT_EQ(6, utf16.GetLengthAsSQLWCHARString(FromUtf8("a\U0001F600"), true));
    EXPECT_EQ(3, utf16.GetLengthAsSQLWCHARString(FromUtf8("a\U0001F600"), false));
    ODBCStringConverter& utf32 = Use(ENC_UTF32_LE);
    EXPECT_EQ(2, utf32.GetLengthAsSQLWCHARString(FromUtf8("a\U0001F600"), false));
    EXPECT_EQ(0, utf32.GetLengthAsSQLWCHARString(quarn_wstring(L""), false));
}

TEST_F(ODBCStringConverterTest, WideInput) {
    ODBCStringConverter& converter = Use(ENC_UTF16_LE);
    const unsigned char aNulB[] = {'a', 0, 0, 0, 'b', 0, 0, 0};
    quarn_wstring out(L"old");
    // The count of 3 spans the zero unit and the 'b' after it, but wide text ends at the first
    // zero unit even when a length is given. The old content of out is replaced.
    converter.ConvertSQLWCHARCharsToWString(aNulB, 3, false, out);
    EXPECT_EQ(u"a", ToUnits(out));
    converter.ConvertSQLWCHARCharsToWString(aNulB, -3, false, out);
    EXPECT_EQ(u"a", ToUnits(out));
    converter.ConvertSQLWCHARCharsToWString(aNulB + 4, 2, true, out);
    EXPECT_EQ(u"b", ToUnits(out));
    // Three bytes are one and a half UTF-16 units, so a byte length that cuts a unit is refused,
    // not rounded down.
    EXPECT_EQ("StrByteAlignErr",
              ThrownKey([&] { converter.ConvertSQLWCHARCharsToWString(aNulB, 3, true, out); }));
    // A null pointer gives a null string whatever the length, while a valid pointer with length 0
    // gives an empty string that is not null. Callers can tell the two apart.
    converter.ConvertSQLWCHARCharsToWString(nullptr, 3, false, out);
    EXPECT_TRUE(out.IsNull());
    converter.ConvertSQLWCHARCharsToWString(aNulB, 0, false, out);
    EXPECT_FALSE(out.IsNull());
    EXPECT_EQ(0, out.GetLength());
    // A character count whose byte count passes 2^31 does not wrap: the text still ends at
    // its first zero unit.
    converter.ConvertSQLWCHARCharsToWString(aNulB, 0x40000001, false, out);
    EXPECT_EQ(u"a", ToUnits(out));

    ODBCStringConverter& utf32 = Use(ENC_UTF32_LE);
    // One UTF-32 unit, 0x0001F600 with its low byte first, then 'z'. The first becomes a surrogate
    // pair in the driver's string, so two units of input give three of text.
    const unsigned char pair[] = {0x00, 0xF6, 0x01, 0x00, 'z', 0, 0, 0};
    utf32.ConvertSQLWCHARCharsToWString(pair, 2, false, out);
    EXPECT_EQ(Utf8ToUnits("\U0001F600z"), ToUnits(out));
    utf32.ConvertSQLWCHARCharsToWString(pair, 0x7FFFFFFF, false, out);
    EXPECT_EQ(Utf8ToUnits("\U0001F600z"), ToUnits(out.Substr(0, 3)));
}

TEST_F(ODBCStringConverterTest, NarrowInput) {
    ODBCStringConverter& converter = Use(ENC_UTF16_LE);
    const unsigned char latin[] = {'c', 'a', 'f', 0xE9, 0, 'x'};
    quarn_wstring out;
    // With SQL_NTS the text stops at the zero byte at index 4.
    converter.ConvertSQLCHARCharsToWString(latin, ENC_LATIN1, -3, false, out);
    EXPECT_EQ(u"caf\u00E9", ToUnits(out));
    // An explicit length keeps the zero byte and the 'x' behind it. This differs from wide input,
    // where a zero unit ends the text in spite of the length.
    converter.ConvertSQLCHARCharsToWString(latin, ENC_LATIN1, 6, true, out);
    EXPECT_EQ(Units(u"caf\u00E9\0x", 6), ToUnits(out));
    converter.ConvertSQLCHARCharsToWString(latin, ENC_LATIN1, 0, false, out);
    EXPECT_FALSE(out.IsNull());
    EXPECT_EQ(0, out.GetLength());
    converter.ConvertSQLCHARCharsToWString(nullptr, ENC_LATIN1, 4, false, out);
    EXPECT_TRUE(out.IsNull());
    // The application's encoding is used when none is named.
    quarn_wstring::s_appCharEncoding = ENC_UTF8;
    const unsigned char utf8[] = {0xC3, 0xA9, 0};
    converter.ConvertSQLCHARCharsToWString(utf8, -3, false, out);
    EXPECT_EQ(u"\u00E9", ToUnits(out));
    // A bad length from the application is an error, not the end of the process.
    EXPECT_EQ("ICUBadInputLength", ThrownKey([&] {
                  converter.ConvertSQLCHARCharsToWString(latin, ENC_LATIN1, -7, false, out);
              }));
}

TEST_F(ODBCStringConverterTest, NarrowToWideBufferLength) {
    ODBCStringConverter& converter = Use(ENC_UTF16_LE);
    const unsigned char abc[] = "abc";
    // The results follow (characters + 1 if the last flag is set) * 2, doubled again when the
    // third argument is true: (3 + 1) * 2 = 8, (3 + 1) * 4 = 16 and 3 * 4 = 12.
    EXPECT_EQ(8, converter.GetSQLCHARToSQLWCHARMaxBufferLength(abc, -3, false, true));
    EXPECT_EQ(16, converter.GetSQLCHARToSQLWCHARMaxBufferLength(abc, -3, true, true));
    EXPECT_EQ(12, converter.GetSQLCHARToSQLWCHARMaxBufferLength(abc, 3, true, false));
    EXPECT_EQ("InvalidNullParam", ThrownKey([&] {
                  converter.GetSQLCHARToSQLWCHARMaxBufferLength(nullptr, 3, true, true);
              }));
    // Too large for an int: refused, never wrapped. The text is not read for a given length.
    const std::pair<int, bool> tooLarge[] = {
        {INT_MAX, false}, {0x20000000, true}, {0x40000000, false}, {-1, false}, {-4, true}};
    // With one unit added, 0x20000000 gives 0x20000001 * 4 = 0x80000004, just past INT_MAX.
    // Negative lengths other than SQL_NTS are refused under the same key.
    for (const auto& c : tooLarge) {
        EXPECT_EQ("InvalidStrBufLen", ThrownKey([&] {
                      converter.GetSQLCHARToSQLWCHARMaxBufferLength(abc, c.first, c.second, true);
                  }))
            << c.first << " " << c.second;
    }
    // The largest length that still fits with both flags set: 0x1FFFFFFF * 4 = 0x7FFFFFFC. One
    // character more would give 0x80000000.
    EXPECT_EQ(0x7FFFFFFC,
              converter.GetSQLCHARToSQLWCHARMaxBufferLength(abc, 0x1FFFFFFE, true, true));
}

TEST_F(ODBCStringConverterTest, InPlaceTrimmers) {
    struct Case {
        EncodingType encoding;
        Bytes data;
        // Length in bytes, not characters, after the spaces and tabs at the end are gone.
        std::uint32_t expected;
    };
    const Case cases[] = {
        {ENC_UTF16_LE, {'a', 0, 'b', 0, ' ', 0, '\t', 0, ' ', 0}, 4},
        {ENC_UTF16_LE, {'a', 0, 'b', 0, ' ', 0, '\t', 0, ' '}, 4}, // whole units only
        {ENC_UTF16_LE, {' ', 0, ' ', 0, ' ', 0}, 0},
        {ENC_UTF16_LE, {' '}, 0},
        {ENC_UTF16_LE, {0, ' ', 0, ' '}, 4}, // big-endian spaces are not little-endian ones
        {ENC_UTF16_BE, {0, 'a', 0, ' ', 0, '\t'}, 2},
        {ENC_UTF32_LE, {'a', 0, 0, 0, ' ', 0, 0, 0}, 4},
        {ENC_UTF32_BE, {0, 0, 0, 'a', 0, 0, 0, '\t'}, 4},
        {ENC_UTF8, {'a', ' ', '\t', ' '}, 1},
        {ENC_UTF8, {'a', ' ', '\n'}, 3},
        {ENC_LATIN1, {0xE9, 0xA0, ' '}, 2}, // no-break space is not a blank
        {ENC_CP1252, {}, 0},
    };
    for (const Case& c : cases) {
        AutoPtr<RightTrimmer> trimmer = RightTrimmer::CreateRightTrimmer(c.encoding);
        const RightTrimmer::View view =
            trimmer->RightTrim(c.data.data(), static_cast<unsigned int>(c.data.size()));
        // For these encodings the view points into the caller's data and only its length shrinks,
        // so it is valid no longer than that data.
        EXPECT_EQ(c.data.data(), view.m_data) << Name(c.encoding);
        EXPECT_EQ(c.expected, view.m_length) << Name(c.encoding) << " " << c.data.size();
    }
    AutoPtr<RightTrimmer> trimmer = RightTrimmer::CreateRightTrimmer(ENC_UTF16_LE);
    // A null pointer wins over the length of 8: the view is null and empty, and nothing is read.
    const RightTrimmer::View none = trimmer->RightTrim(nullptr, 8);
    EXPECT_EQ(nullptr, none.m_data);
    EXPECT_EQ(0u, none.m_length);
}

TEST_F(ODBCStringConverterTest, CopyingTrimmers) {
    // These tests build no ODBC converter and so do not go through Use; TearDown releases the
    // platform all the same.
    Platform::InitializePlatform(false);
    struct Case {
        EncodingType encoding;
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {ENC_SJIS, "\u3042\u3044  \t ", "\u3042\u3044"},
        {ENC_IBM037, "ABC \t", "ABC"}, // EBCDIC: the space is 0x40
        {ENC_IBM037, "   ", ""},
        {ENC_EUC_KR, "\uAC00 x", "\uAC00 x"},
        {ENC_BIG5, "\u4E00\t\t", "\u4E00"},
    };
    for (const Case& c : cases) {
        AutoPtr<RightTrimmer> trimmer = RightTrimmer::CreateRightTrimmer(c.encoding);
        const Bytes data = IcuEncode(Utf8ToUnits(c.text), c.encoding);
        const RightTrimmer::View view =
            trimmer->RightTrim(data.data(), static_cast<unsigned int>(data.size()));
        // Only the bytes are compared, not the address, since the view may lie in the trimmer's
        // own buffer.
        EXPECT_EQ(IcuEncode(Utf8ToUnits(c.trimmed), c.encoding),
                  Bytes(view.m_data, view.m_data + view.m_length))
            << Name(c.encoding) << " '" << c.text << "'";
    }
    // The buffer grows to the largest input and is reused for smaller ones.
    AutoPtr<RightTrimmer> trimmer = RightTrimmer::CreateRightTrimmer(ENC_SJIS);
    const Bytes longer = IcuEncode(Utf8ToUnits("\u3042\u3042\u3042\u3042 "), ENC_SJIS);
    const Bytes shorter = IcuEncode(Utf8ToUnits("\u3044 "), ENC_SJIS);
    // Nine bytes are four characters of two bytes each and a space. The pointer is kept only as an
    // address to compare: the next call overwrites the text behind it, so a view must be used
    // before the trimmer runs again.
    const unsigned char* first = trimmer->RightTrim(longer.data(), 9).m_data;
    const RightTrimmer::View again = trimmer->RightTrim(shorter.data(), 3);
    EXPECT_EQ(first, again.m_data);
    // The length comes from the new input, one two-byte character, and not from the longer text
    // held before.
    EXPECT_EQ(2u, again.m_length);
    EXPECT_EQ(0u, trimmer->RightTrim(shorter.data(), 0).m_length);
    EXPECT_EQ(0u, trimmer->RightTrim(nullptr, 3).m_length);
}

// Undecodable bytes come back as substitution characters that may take more bytes than they
// replaced; the trimmer makes room instead of stopping the process.
TEST_F(ODBCStringConverterTest, CopyingTrimmerSurvivesGrowingSubstitutions) {
    Platform::InitializePlatform(false);
    // A stray CESU-8 continuation byte becomes U+FFFD, three bytes when encoded again.
    {
        AutoPtr<RightTrimmer> trimmer = RightTrimmer::CreateRightTrimmer(ENC_CESU_8);
        // Two bytes go in and three come out even after the space is trimmed, so a buffer of the
        // input's size would be too small.
        const Bytes stray = {0x80, ' '};
        const RightTrimmer::View view = trimmer->RightTrim(stray.data(), 2);
        EXPECT_EQ(Bytes({0xEF, 0xBF, 0xBD}), Bytes(view.m_data, view.m_data + view.m_length));
    }
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (EncodingType encoding : {ENC_SJIS, ENC_EUC_KR, ENC_BIG5, ENC_IBM037, ENC_CESU_8}) {
        // One trimmer serves all 50 rounds of an encoding, so a buffer that has grown and state
        // left by broken input both carry over into later rounds.
        AutoPtr<RightTrimmer> trimmer = RightTrimmer::CreateRightTrimmer(encoding);
        for (int round = 0; round < 50; ++round) {
            // Between 1 and 12 bytes, never none; empty input is covered by the test before.
            const Bytes noise = RandomBytes(random, 1 + random() % 12);
            const RightTrimmer::View view =
                trimmer->RightTrim(noise.data(), static_cast<unsigned int>(noise.size()));
            // The C library reads some of the noise that ICU refuses: there the driver's own
            // reading is the text to trim.
            Units expected = CLibraryName(encoding)
                                 ? ToUnits(quarn_wstring(noise.data(),
                                                         static_cast<int>(noise.size()), encoding))
                                 : IcuDecode(noise, encoding);
            // Blanks are removed from the decoded units, not from the raw bytes, because a byte
            // that looks like a blank can belong to a longer character or be a different one in
            // EBCDIC.
            while (!expected.empty() && (expected.back() == u' ' || expected.back() == u'\t'))
                expected.pop_back();
            // The expected text is encoded again instead of being compared with the noise, since
            // substituted characters no longer have the bytes they came from.
            EXPECT_EQ(NarrowEncode(expected, encoding),
                      Bytes(view.m_data, view.m_data + view.m_length))
                << Name(encoding);
        }
    }
}
