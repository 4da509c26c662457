// The narrow tasks' text: input converted for a wide call, wide output converted back into
// the application's buffer, and catalog names, in every wide encoding the driver manager may
// use. ICU, through quarn_wstring, is the oracle of the expected texts.
#include "CInterface/NarrowText.h"

#include "EncodingFixture.h"
#include "FakeMessageSource.h"

#include "ODBCDiagnostics/DiagManager.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IODBCStringConverter.h"
#include "Support/Platform.h"
#include "Support/quarn_wstring.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Quarn::ODBC::ConvertCatalogName;
using Quarn::ODBC::DiagManager;
using Quarn::ODBC::WideInput;
using Quarn::ODBC::WideOutput;
using Quarn::Support::EncodingInfo;
using Quarn::Support::EncodingType;
using Quarn::Support::ErrorException;
using Quarn::Support::quarn_wstring;

namespace {

struct Encodings {
    EncodingType m_wide;
    EncodingType m_narrow;
};

// Both SQLWCHAR widths and the configured UTF-8, each with a multi-byte and a one-byte narrow
// encoding.
const Encodings ENCODINGS[] = {
    {Quarn::Support::ENC_UTF16_LE, Quarn::Support::ENC_UTF8},
    {Quarn::Support::ENC_UTF16_LE, Quarn::Support::ENC_LATIN1},
    {Quarn::Support::ENC_UTF32_LE, Quarn::Support::ENC_UTF8},
    {Quarn::Support::ENC_UTF32_LE, Quarn::Support::ENC_LATIN1},
    {Quarn::Support::ENC_UTF8, Quarn::Support::ENC_UTF8},
    {Quarn::Support::ENC_UTF8, Quarn::Support::ENC_LATIN1},
};

// Texts every narrow encoding above holds, as UTF-8.
const char* const TEXTS[] = {"", "a", "abc", "caf\xc3\xa9 cr\xc3\xa8me"};

std::string Describe(const Encodings& in_encodings)
{
    return std::string(EncodingInfo::GetEncodingName(in_encodings.m_wide)) + " from " +
           EncodingInfo::GetEncodingName(in_encodings.m_narrow);
}

Quarn::Support::IODBCStringConverter& Converter()
{
    return *Quarn::Support::Platform::GetInstance()->GetODBCStringConverter();
}

quarn_wstring FromUTF8(const std::string& in_utf8)
{
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_utf8.data()),
                         static_cast<int>(in_utf8.size()), Quarn::Support::ENC_UTF8);
}

// The text in the application's narrow encoding.
std::string Narrow(const quarn_wstring& in_text)
{
    return in_text.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
}

std::string Narrow(const char* in_utf8)
{
    return Narrow(FromUTF8(in_utf8));
}

std::size_t Unit()
{
    return EncodingInfo::GetNumBytesInCodeUnit(quarn_wstring::s_driverManagerEncoding);
}

// The text of a wide buffer, read up to its first zero code unit.
quarn_wstring ReadWide(const void* in_buffer)
{
    quarn_wstring text;
    Converter().ConvertSQLWCHARCharsToWString(static_cast<const unsigned char*>(in_buffer),
                                              SQL_NTS, false, text);
    return text;
}

void ExpectKey(const char* in_key, const std::function<void()>& in_call)
{
    try
    {
        in_call();
        ADD_FAILURE() << "no exception, expected " << in_key;
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ(in_key, e.GetMessageKeyOrText().GetAsUTF8());
    }
}

class NarrowTextTest : public Quarn::ODBCTest::EncodingFixture {
protected:
    void Use(const Encodings& in_encodings)
    {
        EncodingFixture::Use(in_encodings.m_wide, in_encodings.m_narrow);
    }

    // The SQLSTATEs of the records, in order.
    std::vector<std::string> States()
    {
        std::vector<std::string> states;
        SQLINTEGER count = 0;
        m_diagnostics.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &count, 0, nullptr);
        for (SQLSMALLINT number = 1; number <= count; ++number)
        {
            // Room for the widest code units.
            unsigned char state[6 * 4] = {};
            unsigned char text[128 * 4] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            m_diagnostics.SQLGetDiagRecW(number, reinterpret_cast<SQLWCHAR*>(state), &native,
                                         reinterpret_cast<SQLWCHAR*>(text), 128, &length);
            states.push_back(ReadWide(state).GetAsUTF8());
        }
        return states;
    }

    NarrowTextTest()
    {
        m_messages.SetEntry(L"InvalidStrOrBuffLen", L"Invalid string or buffer length.", 1435);
        m_messages.SetEntry(L"CharReplacedInConversion", L"A character was replaced.", 3126);
    }

    Quarn::ODBCTest::FakeMessageSource m_messages;
    DiagManager m_diagnostics{m_messages, L"", L""};
};

}

TEST_F(NarrowTextTest, InputConvertsWholeTextsAndPrefixes)
{
    for (const Encodings& encodings : ENCODINGS)
    {
        Use(encodings);
        for (const char* utf8 : TEXTS)
        {
            const std::string narrow = Narrow(utf8);
            const SQLINTEGER whole = static_cast<SQLINTEGER>(narrow.size());
            // SQL_NTS, exact, one byte, all but the last character (a byte in Latin-1, the
            // two bytes of the last UTF-8 letter), and zero.
            const SQLINTEGER lastCharBytes =
                (whole && (narrow.back() & 0x80) && (Quarn::Support::ENC_UTF8 == encodings.m_narrow))
                    ? 2
                    : 1;
            std::vector<SQLINTEGER> lengths = {SQL_NTS, whole, 0};
            if (1 < whole)
                lengths.insert(lengths.end(), {1, whole - lastCharBytes});
            for (SQLINTEGER length : lengths)
            {
                for (bool inBytes : {false, true})
                {
                    SCOPED_TRACE(Describe(encodings) + ", '" + utf8 + "', length " +
                                 std::to_string(length) + (inBytes ? " in bytes" : ""));
                    // Only the bytes named are readable, so reading one more shows.
                    const std::size_t readable = (SQL_NTS == length) ? narrow.size() + 1 : length;
                    std::unique_ptr<SQLCHAR[]> text(new SQLCHAR[readable ? readable : 1]);
                    std::memcpy(text.get(), narrow.c_str(), readable);

                    const WideInput input(text.get(), length, inBytes);
                    const std::string expected =
                        narrow.substr(0, (SQL_NTS == length) ? narrow.size() : length);
                    const quarn_wstring expectedText(
                        reinterpret_cast<const unsigned char*>(expected.data()),
                        static_cast<int>(expected.size()), encodings.m_narrow);
                    ASSERT_NE(nullptr, input.Get());
                    EXPECT_EQ(expectedText.GetAsUTF8(), ReadWide(input.Get()).GetAsUTF8());
                    EXPECT_EQ(Converter().GetLengthAsSQLWCHARString(expectedText, inBytes),
                              input.GetLength());
                }
            }
        }
    }
}

TEST_F(NarrowTextTest, InputNullOrInvalidLengths)
{
    // A null text passes on as null with whatever length the application gave.
    for (SQLINTEGER length : {SQL_NTS, 0, 5, -7})
    {
        const WideInput input(nullptr, length);
        EXPECT_EQ(nullptr, input.Get());
        EXPECT_EQ(length, input.GetLength());
    }
    // A negative length other than SQL_NTS is refused before the text is read: one byte,
    // not terminated, is all there is to read.
    std::unique_ptr<SQLCHAR[]> text(new SQLCHAR[1]{'x'});
    for (SQLINTEGER length : {-1, -2, -4, -32768})
    {
        SCOPED_TRACE(length);
        ExpectKey("InvalidStrOrBuffLen", [&] { WideInput input(text.get(), length); });
    }
    // The largest 32-bit length is no length a text of this process can have.
    ExpectKey("InvalidStrBufLen", [&] { WideInput input(text.get(), 2147483647); });
    // A text longer than a 16-bit length can describe is refused where one is needed.
    const std::string longText(40000, 'q');
    const WideInput input(reinterpret_cast<const SQLCHAR*>(longText.c_str()), SQL_NTS);
    EXPECT_EQ(40000, input.GetLength());
    ExpectKey("InvalidStrOrBuffLen", [&] { input.GetSmallLength(); });
}

TEST_F(NarrowTextTest, InputWorstCaseFits)
{
    // Every character taking the most code units of its wide encoding: one-byte Latin-1
    // letters that need two bytes in UTF-8, four-byte UTF-8 characters that need surrogates.
    const Encodings cases[] = {{Quarn::Support::ENC_UTF8, Quarn::Support::ENC_LATIN1},
                               {Quarn::Support::ENC_UTF16_LE, Quarn::Support::ENC_UTF8},
                               {Quarn::Support::ENC_UTF32_LE, Quarn::Support::ENC_UTF8}};
    for (const Encodings& encodings : cases)
    {
        Use(encodings);
        std::string utf8;
        for (int i = 0; i < 300; ++i)
            utf8 += (Quarn::Support::ENC_LATIN1 == encodings.m_narrow) ? "\xc3\xa9"
                                                                       : "\xf0\x9d\x84\x9e";
        const std::string narrow = Narrow(utf8.c_str());
        SCOPED_TRACE(Describe(encodings));
        const WideInput input(reinterpret_cast<const SQLCHAR*>(narrow.c_str()), SQL_NTS);
        EXPECT_EQ(utf8, ReadWide(input.Get()).GetAsUTF8());
    }
}

TEST_F(NarrowTextTest, OutputCapacities)
{
    struct Case {
        EncodingType m_wide;
        SQLINTEGER m_narrowLength;
        bool m_inBytes;
        SQLSMALLINT m_capacity;
    };
    // Whatever the narrow buffer's size, the most whole code units (or bytes of them) a 16-bit
    // length describes: the whole text comes back, so its narrow length can be told.
    const Case cases[] = {
        {Quarn::Support::ENC_UTF16_LE, 10, true, 32766},
        {Quarn::Support::ENC_UTF16_LE, 10, false, 32767},
        {Quarn::Support::ENC_UTF32_LE, 10, false, 32767},
        {Quarn::Support::ENC_UTF8, 10, false, 32767},
        {Quarn::Support::ENC_UTF16_LE, 0, true, 32766},
        {Quarn::Support::ENC_UTF32_LE, 0, true, 32764},
        {Quarn::Support::ENC_UTF32_LE, 8192, true, 32764},
        {Quarn::Support::ENC_UTF8, 8192, true, 32767},
        {Quarn::Support::ENC_UTF16_LE, 40000, false, 32767},
        {Quarn::Support::ENC_UTF8, 32767, true, 32767},
    };
    char narrow[1];
    for (const Case& c : cases)
    {
        Use({c.m_wide, Quarn::Support::ENC_UTF8});
        SCOPED_TRACE(std::string(EncodingInfo::GetEncodingName(c.m_wide)) + " " +
                     std::to_string(c.m_narrowLength) + (c.m_inBytes ? " bytes" : " units"));
        const WideOutput output(narrow, c.m_narrowLength, c.m_inBytes);
        EXPECT_EQ(c.m_capacity, output.GetCapacity());
        ASSERT_NE(nullptr, output.Get());
        // The buffer and one more code unit are there, and read as empty text.
        const std::size_t bytes = (c.m_inBytes ? c.m_capacity : c.m_capacity * Unit()) + Unit();
        EXPECT_EQ(0, reinterpret_cast<unsigned char*>(output.Get())[bytes - 1]);
        EXPECT_TRUE(ReadWide(output.Get()).IsEmpty());
    }
    // Sized from the narrow buffer, there is no wide buffer without a narrow one: the length
    // passes on, whatever it is. Sized for the whole text, the buffer is there to measure it.
    Use({Quarn::Support::ENC_UTF16_LE, Quarn::Support::ENC_UTF8});
    for (SQLINTEGER length : {-5, 0, 12})
    {
        const WideOutput fromNarrow(nullptr, length, true, WideOutput::SIZE_FROM_NARROW_BUFFER);
        EXPECT_EQ(nullptr, fromNarrow.Get());
        EXPECT_EQ(length, fromNarrow.GetCapacity());
        const WideOutput whole(nullptr, length, true);
        EXPECT_NE(nullptr, whole.Get());
        EXPECT_EQ(32766, whole.GetCapacity());
    }
}

// The two-call pattern: the length asked with no buffer is the narrow byte count, which is the
// room (with the terminator) that the text then needs, on both narrow output roads.
TEST_F(NarrowTextTest, LengthAskedWithoutABufferIsTheRoomTheTextNeeds)
{
    for (const Encodings& encodings : ENCODINGS)
    {
        Use(encodings);
        std::vector<std::string> texts(std::begin(TEXTS), std::end(TEXTS));
        if (Quarn::Support::ENC_UTF8 == encodings.m_narrow)
            texts.push_back("h\xc3\xa9llo \xf0\x9f\x98\x80");
        for (const std::string& utf8 : texts)
        {
            for (bool inBytes : {false, true})
            {
                SCOPED_TRACE(Describe(encodings) + ", '" + utf8 + (inBytes ? "' in bytes" : "'"));
                const std::string narrow = Narrow(utf8.c_str());
                const quarn_wstring text = FromUTF8(utf8);
                const SQLSMALLINT units = static_cast<SQLSMALLINT>(
                    Converter().GetLengthAsSQLWCHARString(text, inBytes));
                const auto operation = [&](SQLWCHAR* out_text, SQLSMALLINT in_capacity,
                                           SQLSMALLINT* out_length) {
                    bool truncated = false;
                    if (out_text)
                        Converter().ConvertWStringToSQLWCHARString(
                            text, reinterpret_cast<unsigned char*>(out_text), in_capacity,
                            inBytes, truncated);
                    *out_length = units;
                    return static_cast<SQLRETURN>(truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
                };
                m_diagnostics.Clear();

                // The road of the tasks, whose wide operation may run again.
                SQLSMALLINT wideLength = 0;
                WideOutput sized(nullptr, 0, inBytes, WideOutput::SIZE_FROM_NARROW_BUFFER);
                ASSERT_EQ(SQL_SUCCESS, operation(sized.Get(), sized.GetCapacity(), &wideLength));
                if (sized.NeedsWholeText(wideLength))
                {
                    const WideOutput whole(nullptr, 0, inBytes);
                    ASSERT_EQ(SQL_SUCCESS, operation(whole.Get(), whole.GetCapacity(), &wideLength));
                    SQLSMALLINT length = -1;
                    EXPECT_EQ(SQL_SUCCESS,
                              whole.CopyOut(SQL_SUCCESS, nullptr, 0, inBytes, encodings.m_narrow,
                                            wideLength, &length, m_diagnostics));
                    EXPECT_EQ(static_cast<SQLSMALLINT>(narrow.size()), length);
                }
                else
                {
                    EXPECT_TRUE(narrow.empty());
                }

                // The road of the direct exports, asked first for the length, then for the text
                // in a buffer of exactly that length and a terminator.
                const Quarn::ODBC::WideLengthUnit unit = inBytes
                                                             ? Quarn::ODBC::WIDE_LENGTH_IN_BYTES
                                                             : Quarn::ODBC::WIDE_LENGTH_IN_CHARACTERS;
                SQLSMALLINT length = -1;
                bool cut = false;
                EXPECT_EQ(SQL_SUCCESS, Quarn::ODBC::CallWithNarrowOutput(
                                           encodings.m_narrow, nullptr, 0, &length, unit,
                                           Quarn::ODBC::MAX_WIDE_LENGTH_16, operation,
                                           [&] { cut = true; }));
                // The larger of the narrow byte count and the wide code-unit count.
                const SQLSMALLINT room = std::max(
                    static_cast<SQLSMALLINT>(narrow.size()),
                    static_cast<SQLSMALLINT>(Converter().GetLengthAsSQLWCHARString(text, false)));
                EXPECT_EQ(room, length);
                std::vector<char> buffer(static_cast<std::size_t>(length) + 2, '\x5a');
                EXPECT_EQ(SQL_SUCCESS, Quarn::ODBC::CallWithNarrowOutput(
                                           encodings.m_narrow, buffer.data(), length + 1, &length,
                                           unit, Quarn::ODBC::MAX_WIDE_LENGTH_16, operation,
                                           [&] { cut = true; }));
                EXPECT_FALSE(cut);
                EXPECT_EQ(narrow, std::string(buffer.data()));
                EXPECT_EQ('\x5a', buffer.back());
                EXPECT_TRUE(States().empty());
            }
        }
    }
}

TEST_F(NarrowTextTest, OutputCopiedBackWithTruncation)
{
    for (const Encodings& encodings : ENCODINGS)
    {
        Use(encodings);
        for (const char* utf8 : TEXTS)
        {
            const std::string narrow = Narrow(utf8);
            const SQLSMALLINT whole = static_cast<SQLSMALLINT>(narrow.size());
            const SQLSMALLINT units = static_cast<SQLSMALLINT>(
                Converter().GetLengthAsSQLWCHARString(FromUTF8(utf8), false));
            for (SQLSMALLINT bufferLength : {SQLSMALLINT(whole + 1), whole,
                                             SQLSMALLINT(whole - 1), SQLSMALLINT(1),
                                             SQLSMALLINT(0)})
            {
                if (bufferLength < 0)
                    continue;
                for (SQLRETURN result : {SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NEED_DATA})
                {
                    SCOPED_TRACE(Describe(encodings) + ", '" + utf8 + "' into " +
                                 std::to_string(bufferLength) + ", result " +
                                 std::to_string(result));
                    m_diagnostics.Clear();
                    std::vector<unsigned char> buffer(whole + 2, 0xAA);
                    // The wide operation wrote the whole text and reported its length in units.
                    const WideOutput output(buffer.data(), bufferLength, false);
                    bool truncated = false;
                    Converter().ConvertWStringToSQLWCHARString(
                        FromUTF8(utf8), reinterpret_cast<unsigned char*>(output.Get()),
                        output.GetCapacity(), false, truncated);
                    ASSERT_FALSE(truncated);
                    SQLSMALLINT length = 77;

                    const SQLRETURN returned =
                        output.CopyOut(result, buffer.data(), bufferLength, true,
                                       encodings.m_narrow, units, &length, m_diagnostics);

                    // Always the whole narrow length in bytes, never the wide count.
                    EXPECT_EQ(whole, length);
                    EXPECT_EQ(0xAA, buffer[bufferLength]) << "written past the buffer";
                    const bool cut = whole >= bufferLength;
                    if (0 < bufferLength)
                    {
                        const SQLSMALLINT kept = std::min<SQLSMALLINT>(whole, bufferLength - 1);
                        EXPECT_EQ(narrow.substr(0, kept),
                                  std::string(reinterpret_cast<char*>(buffer.data()), kept));
                        EXPECT_EQ(0, buffer[kept]);
                    }
                    EXPECT_EQ(cut ? std::vector<std::string>{"01004"} : std::vector<std::string>{},
                              States());
                    EXPECT_EQ((cut && (SQL_SUCCESS == result)) ? SQL_SUCCESS_WITH_INFO : result,
                              returned);
                }
            }
        }
    }
}

TEST_F(NarrowTextTest, OutputCharacterTheNarrowSetLacksIsReplacedWithAWarning)
{
    // Latin1 has no dotted capital I: the text keeps its other characters and the copy warns
    // once with 01000, on the tasks' road and the direct exports' alike. UTF-8 holds it.
    const char* const utf8 = "\xc4\xb0stanbul";
    const quarn_wstring text = FromUTF8(utf8);
    for (const Encodings& encodings : ENCODINGS)
    {
        Use(encodings);
        SCOPED_TRACE(Describe(encodings));
        const bool lacks = Quarn::Support::ENC_LATIN1 == encodings.m_narrow;
        const std::vector<std::string> expected =
            lacks ? std::vector<std::string>{"01000"} : std::vector<std::string>{};
        const SQLRETURN result = lacks ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
        const std::string narrow = Narrow(utf8);
        EXPECT_EQ("stanbul", narrow.substr(narrow.size() - 7));
        const SQLSMALLINT units =
            static_cast<SQLSMALLINT>(Converter().GetLengthAsSQLWCHARString(text, false));
        const auto operation = [&](SQLWCHAR* out_text, SQLSMALLINT in_capacity,
                                   SQLSMALLINT* out_length) {
            bool truncated = false;
            if (out_text)
                Converter().ConvertWStringToSQLWCHARString(
                    text, reinterpret_cast<unsigned char*>(out_text), in_capacity, false,
                    truncated);
            *out_length = units;
            return static_cast<SQLRETURN>(truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        };

        m_diagnostics.Clear();
        std::vector<unsigned char> buffer(32, 0xAA);
        const WideOutput output(buffer.data(), 32, false);
        SQLSMALLINT wideLength = 0;
        ASSERT_EQ(SQL_SUCCESS, operation(output.Get(), output.GetCapacity(), &wideLength));
        SQLSMALLINT length = 0;
        EXPECT_EQ(result, output.CopyOut(SQL_SUCCESS, buffer.data(), 32, true, encodings.m_narrow,
                                         wideLength, &length, m_diagnostics));
        EXPECT_EQ(narrow, std::string(reinterpret_cast<char*>(buffer.data())));
        EXPECT_EQ(expected, States());

        m_diagnostics.Clear();
        std::vector<char> copied(32, '\x5a');
        SQLSMALLINT copiedLength = 0;
        EXPECT_EQ(result, Quarn::ODBC::CallWithNarrowOutput(
                              m_diagnostics, encodings.m_narrow, copied.data(), 32, &copiedLength,
                              Quarn::ODBC::WIDE_LENGTH_IN_CHARACTERS,
                              Quarn::ODBC::MAX_WIDE_LENGTH_16, operation));
        EXPECT_EQ(narrow, std::string(copied.data()));
        EXPECT_EQ(expected, States());
    }
}

TEST_F(NarrowTextTest, OutputCutByTheWideOperationKeepsItsOneWarning)
{
    // Text beyond what a 16-bit length holds: the wide operation cut it and warned, and reports
    // its whole wide length; the copy back adds no second 01004 and reports the larger length.
    for (const Encodings& encodings : ENCODINGS)
    {
        Use(encodings);
        SCOPED_TRACE(Describe(encodings));
        m_diagnostics.Clear();
        std::vector<unsigned char> buffer(8, 0xAA);
        const WideOutput output(buffer.data(), 4, false);
        bool truncated = false;
        Converter().ConvertWStringToSQLWCHARString(FromUTF8("abcdef"),
                                                   reinterpret_cast<unsigned char*>(output.Get()),
                                                   output.GetCapacity(), false, truncated);
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
                  output.CopyOut(SQL_SUCCESS_WITH_INFO, buffer.data(), 4, true, encodings.m_narrow,
                                 output.GetCapacity(), &length, m_diagnostics));
        EXPECT_EQ(output.GetCapacity(), length);
        EXPECT_STREQ("abc", reinterpret_cast<char*>(buffer.data()));
        EXPECT_EQ(0xAA, buffer[4]);
        EXPECT_TRUE(States().empty());
    }
}

TEST_F(NarrowTextTest, RefusedBufferLengthReplacesEarlierRecords)
{
    m_diagnostics.PostWarning(Quarn::Support::DIAG_STR_RIGHT_TRUNC_WARNING,
                              Quarn::Support::ODBC_ERROR, L"StrRightTruncWarn", -1, -1);
    EXPECT_EQ(SQL_ERROR, Quarn::ODBC::RefuseBufferLength(m_diagnostics));
    EXPECT_EQ(std::vector<std::string>{"HY090"}, States());
}

TEST_F(NarrowTextTest, CatalogNamesNarrowEqualsWide)
{
    for (const Encodings& encodings : ENCODINGS)
    {
        Use(encodings);
        for (const char* utf8 : TEXTS)
        {
            SCOPED_TRACE(Describe(encodings) + ", '" + utf8 + "'");
            const std::string narrow = Narrow(utf8);
            std::vector<unsigned char> wide(
                (Converter().GetLengthAsSQLWCHARString(FromUTF8(utf8), false) + 1) * Unit());
            bool truncated = false;
            const int units = Converter().ConvertWStringToSQLWCHARString(
                FromUTF8(utf8), wide.data(), static_cast<int>(wide.size() / Unit()), false,
                truncated);
            const SQLWCHAR* wideText = reinterpret_cast<const SQLWCHAR*>(wide.data());
            const SQLCHAR* narrowText = reinterpret_cast<const SQLCHAR*>(narrow.c_str());
            // SQL_NTS and the exact length of each form give the same name.
            for (bool nts : {true, false})
            {
                quarn_wstring fromNarrow;
                quarn_wstring fromWide;
                ConvertCatalogName<false>(narrowText,
                                          nts ? SQLSMALLINT(SQL_NTS) : SQLSMALLINT(narrow.size()),
                                          encodings.m_narrow, fromNarrow);
                ConvertCatalogName<true>(wideText, nts ? SQLSMALLINT(SQL_NTS) : SQLSMALLINT(units),
                                         encodings.m_narrow, fromWide);
                EXPECT_FALSE(fromNarrow.IsNull());
                EXPECT_TRUE(fromNarrow == fromWide);
                EXPECT_EQ(utf8, fromWide.GetAsUTF8());
            }
        }
    }
}

TEST_F(NarrowTextTest, CatalogNamesNullEmptyAndLengths)
{
    Use({Quarn::Support::ENC_UTF16_LE, Quarn::Support::ENC_UTF8});
    const SQLCHAR narrow[] = {'a', 0, 'b', 'c'};
    const SQLWCHAR wide[] = {'a', 0, 'b', 'c'};
    struct Case {
        const char* m_what;
        bool m_isWide;
        bool m_isNullText;
        SQLSMALLINT m_length;
        bool m_isNull;
        std::string m_text;
    };
    const Case cases[] = {
        {"null narrow", false, true, 4, true, ""},
        {"null narrow, negative", false, true, -9, true, ""},
        {"null wide", true, true, SQL_NTS, true, ""},
        {"empty narrow", false, false, 0, false, ""},
        {"empty wide", true, false, 0, false, ""},
        {"narrow up to NUL", false, false, SQL_NTS, false, "a"},
        {"wide up to NUL", true, false, SQL_NTS, false, "a"},
        // A narrow length keeps its NUL bytes; a wide one ends at its first NUL.
        {"narrow across NUL", false, false, 3, false, std::string("a\0b", 3)},
        {"wide across NUL", true, false, 3, false, "a"},
        {"wide negative", true, false, -5, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        quarn_wstring name(L"before");
        if (c.m_isWide)
            ConvertCatalogName<true>(c.m_isNullText ? nullptr : wide, c.m_length,
                                     Quarn::Support::ENC_UTF8, name);
        else
            ConvertCatalogName<false>(c.m_isNullText ? nullptr : narrow, c.m_length,
                                      Quarn::Support::ENC_UTF8, name);
        EXPECT_EQ(c.m_isNull, name.IsNull());
        if (!c.m_isNull)
        {
            EXPECT_EQ(c.m_text, name.GetAsUTF8());
        }
    }
    // A narrow negative length other than SQL_NTS is refused without reading the text.
    const SQLCHAR one[] = {'x'};
    quarn_wstring name;
    ExpectKey("InvalidStrOrBuffLen",
              [&] { ConvertCatalogName<false>(one, -2, Quarn::Support::ENC_UTF8, name); });
}
