/*
 * Checks the text conversions between application and driver buffers against Python's codecs,
 * which serve as an independent reference. For a pair of wide and narrow encodings, a test selects
 * the pair with Use, has PythonEncode produce both the input and the expected output, and runs the
 * conversion into a buffer filled with CANARY. It then compares the whole buffer with an expected
 * image, so one comparison covers the text, its terminator and the bytes that must stay untouched.
 * Further tests cover lengths beyond 16 bits, bad lengths, null texts and the value kinds of
 * information types.
 */
#include "CInterface/CInterfaceUtilities.h"

#include "EncodingFixture.h"

#include "Support/EncodingInfo.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using Quarn::ODBC::CInterfaceUtilities;
using Quarn::Support::AutoArrayPtr;
using Quarn::Support::EncodingInfo;
using Quarn::Support::EncodingType;
using Quarn::Support::ErrorException;

namespace {

using Bytes = std::vector<unsigned char>;

// Python's codecs, through one interpreter that answers a line per request: the longest
// prefix of whole characters of a UTF-8 text whose encoding takes at most a number of bytes
// (all of it for -1), encoded in a codec.
class PythonCodecs {
public:
    // Starts the interpreter with one pipe for requests and one for answers. If a pipe cannot be
    // made, both streams stay null and Encode reports the failure.
    PythonCodecs()
    {
        int toPython[2];
        int fromPython[2];
        if ((0 != pipe(toPython)) || (0 != pipe(fromPython)))
            return;
        m_pid = fork();
        if (0 == m_pid)
        {
            dup2(toPython[0], 0);
            dup2(fromPython[1], 1);
            // The child must drop its copy of the request pipe's write end, or the interpreter
            // would never see end of input and the destructor's waitpid would hang.
            close(toPython[1]);
            close(fromPython[0]);
            // For "x616263 utf-16-le 4" the script decodes "abc", finds its 6 bytes over the limit
            // of 4, drops one character and prints "x61006200". A negative limit skips the loop.
            // The flush matters because output to a pipe is buffered, and the parent waits for the
            // line.
            execlp("python3", "python3", "-c",
                   "import sys\n"
                   "for line in sys.stdin:\n"
                   "    h, c, m = line.split()\n"
                   "    t = bytes.fromhex(h[1:]).decode('utf-8'); m = int(m)\n"
                   "    while m >= 0 and len(t.encode(c)) > m: t = t[:-1]\n"
                   "    print('x' + t.encode(c).hex(), flush=True)\n",
                   static_cast<char*>(nullptr));
            // Reached only when exec fails; _exit ends the child without running the exit handlers
            // or flushing the stdio buffers it inherited from the test process.
            _exit(127);
        }
        // With its own copy of the answer pipe's write end closed, the parent gets end of file
        // instead of blocking if the interpreter dies.
        close(toPython[0]);
        close(fromPython[1]);
        m_requests = fdopen(toPython[1], "w");
        m_answers = fdopen(fromPython[0], "r");
    }

    ~PythonCodecs()
    {
        // Closing the request stream ends the script's input loop, so it has to come before the
        // wait. The check on m_pid keeps waitpid from getting -1, which would mean any child.
        if (m_requests)
            std::fclose(m_requests);
        if (m_answers)
            std::fclose(m_answers);
        if (0 < m_pid)
            waitpid(m_pid, nullptr, 0);
    }

    std::vector<unsigned char> Encode(const std::string& in_utf8, const char* in_codec,
                                      long in_maxBytes)
    {
        std::vector<unsigned char> bytes;
        if (!m_requests || !m_answers)
        {
            ADD_FAILURE() << "python3 did not start";
            return bytes;
        }
        // The leading x keeps an empty text a word of its own.
        std::fprintf(m_requests, "x%s %s %ld\n", Hex(in_utf8).c_str(), in_codec, in_maxBytes);
        // Without the flush the request could stay in the stdio buffer while fgets waits for an
        // answer to it.
        std::fflush(m_requests);
        std::string hex;
        char chunk[256];
        // An answer may be longer than the chunk, so pieces are joined until the newline arrives.
        while (std::fgets(chunk, sizeof(chunk), m_answers))
        {
            hex += chunk;
            if ('\n' == hex.back())
                break;
        }
        EXPECT_FALSE(hex.empty()) << "python3 gave no answer";
        // Starts past the leading x and stops before the newline: "x6162\n" gives the pairs at 1
        // and 3, and the empty answer "x\n" gives none.
        for (std::size_t i = 1; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }

private:
    static std::string Hex(const std::string& in_text)
    {
        static const char DIGITS[] = "0123456789abcdef";
        std::string hex;
        // Taking the bytes as unsigned keeps the table index in range: 0xc3 gives 12 and 3, thus
        // "c3", where a signed char would shift to a negative index.
        for (unsigned char c : in_text)
        {
            hex += DIGITS[c >> 4];
            hex += DIGITS[c & 15];
        }
        return hex;
    }

    pid_t m_pid = -1;
    FILE* m_requests = nullptr;
    FILE* m_answers = nullptr;
};

Bytes PythonEncode(const std::string& in_utf8, const char* in_codec, long in_maxBytes = -1)
{
    // One interpreter serves all calls in the process; it starts at the first call and is shut
    // down when the static is destroyed at exit.
    static PythonCodecs codecs;
    return codecs.Encode(in_utf8, in_codec, in_maxBytes);
}

// Both members must name the same encoding, since the first configures the code under test and the
// second produces the expected bytes.
struct Encoding {
    EncodingType m_type;
    const char* m_codec;
};

// The codec names state the byte order, because Python's plain utf-16 and utf-32 would put a byte
// order mark before the text.
const Encoding WIDE[] = {{Quarn::Support::ENC_UTF16_LE, "utf-16-le"},
                         {Quarn::Support::ENC_UTF32_LE, "utf-32-le"},
                         {Quarn::Support::ENC_UTF8, "utf-8"}};
const Encoding NARROW[] = {{Quarn::Support::ENC_UTF8, "utf-8"},
                           {Quarn::Support::ENC_LATIN1, "latin-1"}};

// Texts every narrow encoding above can hold, and one beyond 16 bits in UTF-8 only.
const char* const TEXTS[] = {"", "abc", "caf\xc3\xa9 cr\xc3\xa8me"};
// U+1D11E takes a surrogate pair in UTF-16 and four bytes in UTF-8. The space also ends the last
// hex escape, which would otherwise swallow the c of clef.
const char* const ASTRAL = "\xf0\x9d\x84\x9e clef";

// Neither zero nor a byte of any text used here in any of the encodings, so a changed byte cannot
// pass for an untouched one.
const unsigned char CANARY = 0xAA;

class CInterfaceUtilitiesTest : public Quarn::ODBCTest::EncodingFixture {
protected:
    void Use(const Encoding& in_wide, const Encoding& in_narrow)
    {
        EncodingFixture::Use(in_wide.m_type, in_narrow.m_type);
    }
};

// Latin-1 has no U+1D11E: asking Python to encode it would raise an error and end the shared
// interpreter.
std::vector<const char*> TextsFor(const Encoding& in_narrow)
{
    std::vector<const char*> texts(std::begin(TEXTS), std::end(TEXTS));
    if (Quarn::Support::ENC_UTF8 == in_narrow.m_type)
        texts.push_back(ASTRAL);
    return texts;
}

// ADD_FAILURE records without throwing, so a call that returns normally fails the test and the
// remaining checks still run.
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

}

TEST_F(CInterfaceUtilitiesTest, NarrowInputIntoWideBuffers)
{
    for (const Encoding& wide : WIDE)
    {
        for (const Encoding& narrow : NARROW)
        {
            Use(wide, narrow);
            const long unit = EncodingInfo::GetNumBytesInCodeUnit(wide.m_type);
            for (const char* text : TextsFor(narrow))
            {
                const Bytes input = PythonEncode(text, narrow.m_codec);
                const Bytes whole = PythonEncode(text, wide.m_codec);
                const long units = static_cast<long>(whole.size()) / unit;
                // Room for all, for all but the terminator, and for nothing.
                for (long capacity : {units + 1, units, 0L})
                {
                    SCOPED_TRACE(std::string(wide.m_codec) + " from " + narrow.m_codec + ", '" +
                                 text + "' into " + std::to_string(capacity) + " units");
                    for (int length : {static_cast<int>(input.size()), int(SQL_NTS)})
                    {
                        // The explicit length leaves this zero out, while SQL_NTS needs it to find
                        // the end; both forms must give the same result.
                        Bytes nts = input;
                        nts.push_back(0);
                        // Eight spare bytes beyond the stated capacity catch a write past the end.
                        Bytes buffer(static_cast<std::size_t>(capacity * unit) + 8, CANARY);
                        bool truncated = false;
                        const SQLINTEGER written =
                            CInterfaceUtilities::ConvertSQLCHARBufferToSQLWCHARBuffer(
                                nts.data(), length, reinterpret_cast<wchar_t*>(buffer.data()),
                                static_cast<SQLINTEGER>(capacity), false, truncated);
                        // One unit is kept for the terminator. "abc" into 3 UTF-16 units has a
                        // limit of (3 - 1) * 2 = 4 bytes, so "ab" is expected, with 2 written and
                        // the truncated flag set. Capacity 0 needs its own branch because a
                        // negative limit means no limit to PythonEncode.
                        const Bytes expected =
                            capacity ? PythonEncode(text, wide.m_codec, (capacity - 1) * unit)
                                     : Bytes();
                        EXPECT_EQ(capacity <= units, truncated);
                        EXPECT_EQ(static_cast<long>(expected.size()) / unit, written);
                        Bytes image = expected;
                        if (capacity)
                            image.insert(image.end(), static_cast<std::size_t>(unit), 0);
                        image.resize(buffer.size(), CANARY);
                        EXPECT_EQ(image, buffer);
                    }
                }
            }
        }
    }
}

TEST_F(CInterfaceUtilitiesTest, WideOutputIntoNarrowBuffers)
{
    for (const Encoding& wide : WIDE)
    {
        for (const Encoding& narrow : NARROW)
        {
            Use(wide, narrow);
            const long unit = EncodingInfo::GetNumBytesInCodeUnit(wide.m_type);
            for (const char* text : TextsFor(narrow))
            {
                Bytes input = PythonEncode(text, wide.m_codec);
                const SQLINTEGER units = static_cast<SQLINTEGER>(input.size() / unit);
                // Added after the units are counted, so the explicit length excludes the
                // terminator that SQL_NTS looks for.
                input.insert(input.end(), static_cast<std::size_t>(unit), 0);
                const Bytes whole = PythonEncode(text, narrow.m_codec);
                const long length = static_cast<long>(whole.size());
                for (long capacity : {length + 1, length, 0L})
                {
                    SCOPED_TRACE(std::string(narrow.m_codec) + " from " + wide.m_codec + ", '" +
                                 text + "' into " + std::to_string(capacity) + " bytes");
                    for (SQLINTEGER textLength : {units, SQLINTEGER(SQL_NTS)})
                    {
                        Bytes buffer(static_cast<std::size_t>(capacity) + 8, CANARY);
                        // The starting value cannot be a real length, which shows that the total
                        // is stored even when the capacity is 0.
                        SQLSMALLINT total = -99;
                        bool truncated = false;
                        CInterfaceUtilities::ConvertSQLWCHARBufferToSQLCHARBuffer(
                            reinterpret_cast<const wchar_t*>(input.data()), textLength,
                            buffer.data(), static_cast<SQLINTEGER>(capacity), &total, false,
                            narrow.m_type, truncated);
                        // The total is the full narrow length, however little was copied: the 12
                        // UTF-8 bytes of the accented text into 12 bytes give 11 and a zero, yet
                        // report 12.
                        EXPECT_EQ(length, total);
                        EXPECT_EQ(capacity <= length, truncated);
                        // Cut in bytes, as the application's buffer length counts them.
                        Bytes image;
                        if (capacity)
                        {
                            image.assign(whole.begin(), whole.begin() + (capacity - 1));
                            image.push_back(0);
                        }
                        image.resize(buffer.size(), CANARY);
                        EXPECT_EQ(image, buffer);
                    }
                }
            }
        }
    }
}

TEST_F(CInterfaceUtilitiesTest, NarrowLengthsBeyondSixteenBitsAreNeverReportedAsFitting)
{
    Use(WIDE[0], NARROW[0]);
    // SQLSMALLINT ends at 32767, so larger totals are held there. A text of exactly 32767 is
    // flagged as truncated even with room to spare, as that total cannot be told from a capped
    // one. At 40000 characters into 50000 bytes the text is still copied whole.
    const struct {
        std::size_t m_characters;
        SQLINTEGER m_capacity;
        SQLSMALLINT m_total;
        bool m_truncated;
    } cases[] = {
        {32766, 32767, 32766, false},
        {32767, 40000, 32767, true},
        {40000, 50000, 32767, true},
        {40000, 100, 32767, true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_characters);
        const std::u16string text(test.m_characters, u'a');
        std::u16string input = text;
        input.push_back(0);
        Bytes buffer(static_cast<std::size_t>(test.m_capacity), CANARY);
        SQLSMALLINT total = 0;
        bool truncated = false;
        CInterfaceUtilities::ConvertSQLWCHARBufferToSQLCHARBuffer(
            reinterpret_cast<const wchar_t*>(input.data()), SQL_NTS, buffer.data(),
            test.m_capacity, &total, false, Quarn::Support::ENC_UTF8, truncated);
        EXPECT_EQ(test.m_total, total);
        EXPECT_EQ(test.m_truncated, truncated);
        // Each 'a' is one byte in UTF-8, so characters and bytes agree. With a capacity of 100, 99
        // are copied and the terminator sits at index 99.
        const std::size_t copied =
            std::min<std::size_t>(test.m_characters, static_cast<std::size_t>(test.m_capacity) - 1);
        EXPECT_EQ(0, buffer[copied]);
    }
}

TEST_F(CInterfaceUtilitiesTest, BadLengthsAndNullTexts)
{
    Use(WIDE[0], NARROW[0]);
    const unsigned char narrow[] = "abc";
    const char16_t wide[] = u"abc";
    Bytes buffer(16, CANARY);
    // Set to true beforehand so that a call which wrongly clears the flag is noticed. The length
    // of -7 would be an error for a real text, so the null check has to come first.
    bool truncated = true;
    // Null texts: nothing is read, written or flagged.
    EXPECT_EQ(0, CInterfaceUtilities::ConvertSQLCHARBufferToSQLWCHARBuffer(
                     nullptr, -7, reinterpret_cast<wchar_t*>(buffer.data()), 8, false,
                     truncated));
    EXPECT_TRUE(truncated);
    EXPECT_EQ(Bytes(16, CANARY), buffer);
    // Starts out holding an array, so IsNull afterwards proves that the call reset it.
    AutoArrayPtr<unsigned char> copy(4);
    EXPECT_EQ(0, CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(nullptr, SQL_NTS, copy));
    EXPECT_TRUE(copy.IsNull());

    // A negative length other than SQL_NTS is the application's error, before the text is read.
    ExpectKey("InvalidStrOrBuffLen", [&] {
        CInterfaceUtilities::ConvertSQLCHARBufferToSQLWCHARBuffer(
            narrow, -5, reinterpret_cast<wchar_t*>(buffer.data()), 8, false, truncated);
    });
    // SQL_NTS is -3, so -2 is an invalid length right beside it and must not be taken for a
    // terminated text.
    ExpectKey("InvalidStrOrBuffLen", [&] {
        CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(
            reinterpret_cast<const wchar_t*>(wide), -2, copy);
    });
    // A negative buffer length is the converter's own error.
    ExpectKey("ICUBadInputLength", [&] {
        CInterfaceUtilities::ConvertSQLCHARBufferToSQLWCHARBuffer(
            narrow, SQL_NTS, reinterpret_cast<wchar_t*>(buffer.data()), -1, false, truncated);
    });
}

TEST_F(CInterfaceUtilitiesTest, TaskCopiesOfWideText)
{
    // Only encodings with units of several bytes are used: in UTF-8 a buffer of unit - 1 bytes
    // would be 0, and no byte count could be a broken number of units.
    for (const Encoding& wide : {WIDE[0], WIDE[1]})
    {
        SCOPED_TRACE(wide.m_codec);
        Use(wide, NARROW[0]);
        const std::size_t unit = EncodingInfo::GetNumBytesInCodeUnit(wide.m_type);
        Bytes text = PythonEncode("abcd", wide.m_codec);
        text.insert(text.end(), unit, 0);

        // From the application: SQL_NTS, a count of code units, and an empty text that stays
        // apart from a null one.
        AutoArrayPtr<unsigned char> copy;
        const wchar_t* input = reinterpret_cast<const wchar_t*>(text.data());
        EXPECT_EQ(4, CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(input, SQL_NTS, copy));
        EXPECT_EQ(Bytes(text.begin(), text.end() - unit), Bytes(copy.Get(), copy.Get() + copy.GetLength()));
        // The same array is reused, so each call must replace both content and length. The return
        // value counts code units, while GetLength counts bytes.
        EXPECT_EQ(2, CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(input, 2, copy));
        EXPECT_EQ(2 * unit, copy.GetLength());
        EXPECT_EQ(0, CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(input, 0, copy));
        EXPECT_EQ(0u, copy.GetLength());
        EXPECT_FALSE(copy.IsNull());

        // Back to the application: the task's array holds exactly four code units.
        AutoArrayPtr<unsigned char> source(4 * unit);
        // The terminator is left out on purpose: the conversion has to add its own and may not
        // read a fifth unit from the source.
        std::copy(text.begin(), text.begin() + 4 * unit, source.Get());
        // In the last case UTF-16 gives 3 * 2 + 1 = 7 bytes, which hold 3 whole units: two of text
        // and the terminator. A source length of 9 units is cut to the 4 the array has, and that
        // does not count as truncation.
        const struct {
            const char* m_what;
            SQLINTEGER m_sourceLength;
            SQLINTEGER m_bufferLength;
            bool m_inBytes;
            std::size_t m_textBytes;  // copied before the terminator; npos: nothing written
            bool m_truncated;
        } cases[] = {
            {"room for all", 4, 5, false, 4 * unit, false},
            {"no room for the terminator", 4, 4, false, 3 * unit, true},
            {"a length beyond the task's array", 9, 20, false, 4 * unit, false},
            {"less than one code unit", 4, static_cast<SQLINTEGER>(unit) - 1, true,
             std::string::npos, true},
            {"no buffer length", 4, 0, false, std::string::npos, true},
            {"an odd byte count", 4, static_cast<SQLINTEGER>(3 * unit + 1), true, 2 * unit, true},
        };
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.m_what);
            Bytes buffer(64, CANARY);
            // Starts as the opposite of the expected flag, so the call must set it in either
            // direction.
            bool truncated = !test.m_truncated;
            // The in-bytes switch applies to both lengths, so the 4 source units become 8 bytes in
            // UTF-16 and 16 in UTF-32.
            const SQLINTEGER sourceLength =
                test.m_inBytes ? static_cast<SQLINTEGER>(test.m_sourceLength * unit)
                               : test.m_sourceLength;
            CInterfaceUtilities::CopySQLWCHARBufferToDriverManager(
                source, sourceLength, reinterpret_cast<wchar_t*>(buffer.data()),
                test.m_bufferLength, test.m_inBytes, truncated, true);
            EXPECT_EQ(test.m_truncated, truncated);
            Bytes image;
            // When not even the terminator fits, the image stays all canary: the buffer must not
            // be touched.
            if (std::string::npos != test.m_textBytes)
            {
                image.assign(text.begin(), text.begin() + test.m_textBytes);
                image.insert(image.end(), unit, 0);
            }
            image.resize(buffer.size(), CANARY);
            EXPECT_EQ(image, buffer);
        }
    }
}

TEST_F(CInterfaceUtilitiesTest, InformationTypesAndTheirValueKinds)
{
    // The kind fixes the width and sign of the value, so neighbours such as ATTR_INT32 and
    // ATTR_UINT32 are told apart. The driver's statement and descriptor handles are native width,
    // because a handle is as wide as a pointer.
    const struct {
        SQLUSMALLINT m_infoType;
        Quarn::Support::AttributeType m_kind;
    } cases[] = {
        {SQL_DBMS_NAME, Quarn::Support::ATTR_WSTRING},
        {SQL_KEYWORDS, Quarn::Support::ATTR_WSTRING},
        {SQL_DM_VER, Quarn::Support::ATTR_WSTRING},
        {SQL_COLLATION_SEQ, Quarn::Support::ATTR_WSTRING},
        {SQL_MAX_DRIVER_CONNECTIONS, Quarn::Support::ATTR_UINT16},
        {SQL_MAX_IDENTIFIER_LEN, Quarn::Support::ATTR_UINT16},
        {SQL_ACTIVE_ENVIRONMENTS, Quarn::Support::ATTR_UINT16},
        {SQL_FETCH_DIRECTION, Quarn::Support::ATTR_INT32},
        {SQL_ALTER_TABLE, Quarn::Support::ATTR_INT32},
        {SQL_ODBC_API_CONFORMANCE, Quarn::Support::ATTR_INT16},
        {SQL_ODBC_SQL_CONFORMANCE, Quarn::Support::ATTR_INT16},
        {SQL_DRIVER_HSTMT, Quarn::Support::ATTR_UINT_NATIVE},
        {SQL_DRIVER_HDESC, Quarn::Support::ATTR_UINT_NATIVE},
        {SQL_DEFAULT_TXN_ISOLATION, Quarn::Support::ATTR_UINT32},
        {SQL_ALTER_DOMAIN, Quarn::Support::ATTR_UINT32},
        {SQL_CONVERT_GUID, Quarn::Support::ATTR_UINT32},
        {SQL_CURSOR_SENSITIVITY, Quarn::Support::ATTR_UINT32},
        {SQL_ASYNC_NOTIFICATION, Quarn::Support::ATTR_UINT32},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_infoType);
        EXPECT_EQ(test.m_kind, CInterfaceUtilities::GetInfoSqlType(test.m_infoType));
    }
    // ODBC (SQLGetInfo): an information type out of range is HY096.
    for (SQLUSMALLINT unknown : {174, 9999, 10006, 10020, 10026})
    {
        SCOPED_TRACE(unknown);
        // Caught here and not through ExpectKey, because the state key has to be checked along
        // with the message key.
        try
        {
            CInterfaceUtilities::GetInfoSqlType(unknown);
            ADD_FAILURE() << "no exception";
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ("InvalidGetInfoField", e.GetMessageKeyOrText().GetAsUTF8());
            EXPECT_EQ(Quarn::Support::DIAG_INVALID_INFO_TYPE, e.GetStateKey());
        }
    }
}
