// The narrow forms against Python's bytes of the same text: what reaches the application's
// buffer, the lengths and the results, for buffer lengths 0, 1, odd, beyond the 16-bit wide
// lengths and negative, in both wide encodings a driver manager may use. The narrow encoding
// is UTF-8, whose characters take up to four bytes; and under a locale whose character set is not
// UTF-8, that set.
#include "ExportsTestSupport.h"

#include "User.pb.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <string>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

#include "NarrowCases.inc"

using Bytes = std::vector<unsigned char>;
using Quarn::DriverTest::ExportsTest;
using Quarn::DriverTest::RecordCount;
using Quarn::DriverTest::StateOf;
using Quarn::DriverTest::StatesOf;

const unsigned char UNTOUCHED = 0xAA;

// The first column's label as SQLDescribeCol writes it narrow; false when the call fails.
bool NarrowLabel(SQLHSTMT in_stmt, std::string& out_label)
{
    SQLCHAR label[64] = {};
    SQLSMALLINT labelLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    if (SQL_SUCCESS != ODBC(SQLDescribeCol)(in_stmt, 1, label, sizeof(label), &labelLength, &type,
                                            &size, &digits, &nullable))
        return false;
    out_label.assign(reinterpret_cast<const char*>(label), labelLength);
    return true;
}

struct WideEncoding {
    const char* m_setting;
    const Bytes& m_text;
    std::size_t m_unit;
};

// unixODBC's SQLWCHAR and iODBC's wchar_t.
const WideEncoding WIDE_ENCODINGS[] = {
    {"UTF-16", MULTIBYTE_UTF16LE, 2},
    {"UTF-32", MULTIBYTE_UTF32LE, 4},
};

// A narrow get form: fills in_buffer of in_length bytes and stores the text's length.
using NarrowGet = std::function<SQLRETURN(SQLCHAR* in_buffer, SQLINTEGER in_length,
                                          SQLINTEGER& out_length)>;

class NarrowConversionsTest : public ExportsTest,
                              public testing::WithParamInterface<WideEncoding> {
protected:
    // The driver takes the wide encoding from its settings when it starts.
    void SetUp() override
    {
        // Per process: the other encoding's test may run at the same time.
        m_settings = testing::TempDir() + "narrow-conversions-" + std::to_string(getpid()) + ".ini";
        std::ofstream(m_settings) << "[Driver]\nDriverManagerEncoding=" << GetParam().m_setting
                                  << "\n";
        setenv("QUARNRAZIVINI", m_settings.c_str(), 1);
        Connect();
    }

    void TearDown() override
    {
        ExportsTest::TearDown();
        std::remove(m_settings.c_str());
    }

    SQLCHAR* Narrow(const Bytes& in_text)
    {
        m_input.assign(in_text.begin(), in_text.end());
        m_input.push_back(0);
        return m_input.data();
    }

    // Checks one get form for every buffer length against the text's UTF-8 bytes. The length
    // is always the whole narrow text's, also when the wide form had to be cut first; a cut
    // text keeps whole characters only.
    void CheckLengths(SQLSMALLINT in_type, SQLHANDLE in_handle, const NarrowGet& in_get)
    {
        const Bytes& text = MULTIBYTE_UTF8;
        const SQLINTEGER textLength = static_cast<SQLINTEGER>(text.size());
        for (SQLINTEGER length : {0, 1, 7, 40000, textLength, textLength + 1, -1})
        {
            SCOPED_TRACE(length);
            std::vector<SQLCHAR> buffer(std::max(length, 0) + 8, UNTOUCHED);
            SQLINTEGER reported = 0;
            const SQLRETURN result = in_get(buffer.data(), length, reported);
            if (length < 0)
            {
                EXPECT_EQ(SQL_ERROR, result);
                EXPECT_EQ("HY090", StateOf(in_type, in_handle));
                EXPECT_EQ(1, RecordCount(in_type, in_handle));
                EXPECT_EQ(UNTOUCHED, buffer[0]);
                continue;
            }
            if (0 == length)
            {
                // Nothing written, not even a terminator; the length is the narrow text's,
                // which the application needs to size its buffer.
                EXPECT_EQ(SQL_SUCCESS_WITH_INFO, result);
                EXPECT_EQ(UNTOUCHED, buffer[0]);
                EXPECT_EQ(textLength, reported);
                EXPECT_EQ(1, RecordCount(in_type, in_handle));
                continue;
            }
            const std::size_t room = std::min<std::size_t>(length - 1, text.size());
            const std::size_t kept = *std::prev(
                std::upper_bound(MULTIBYTE_UTF8_ENDS.begin(), MULTIBYTE_UTF8_ENDS.end(), room));
            const bool isTruncated = kept < text.size();
            EXPECT_EQ(isTruncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS, result);
            EXPECT_EQ(Bytes(text.begin(), text.begin() + kept),
                      Bytes(buffer.begin(), buffer.begin() + kept));
            EXPECT_EQ(0, buffer[kept]);
            EXPECT_EQ(UNTOUCHED, buffer[kept + 1]);
            EXPECT_EQ(UNTOUCHED, buffer[length]) << "written past the buffer";
            EXPECT_EQ(textLength, reported);
            EXPECT_EQ(isTruncated ? "01004" : "", StateOf(in_type, in_handle));
            EXPECT_EQ(isTruncated ? 1 : 0, RecordCount(in_type, in_handle));
        }
    }

    SQLINTEGER WideUnits() const
    {
        return static_cast<SQLINTEGER>(GetParam().m_text.size() / GetParam().m_unit);
    }

    std::vector<SQLCHAR> m_input;
    std::string m_settings;
};

TEST_P(NarrowConversionsTest, CursorName)
{
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetCursorName)(m_stmt, Narrow(MULTIBYTE_UTF8), SQL_NTS));

    // The wide form shows what the narrow input became.
    std::vector<unsigned char> wide(256, UNTOUCHED);
    SQLSMALLINT wideLength = 0;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLGetCursorNameW)(m_stmt, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                                   64, &wideLength));
    EXPECT_EQ(WideUnits(), wideLength);
    EXPECT_EQ(GetParam().m_text, Bytes(wide.begin(), wide.begin() + GetParam().m_text.size()));

    CheckLengths(SQL_HANDLE_STMT, m_stmt,
                 [&](SQLCHAR* in_buffer, SQLINTEGER in_length, SQLINTEGER& out_length) {
                     SQLSMALLINT length = 0;
                     const SQLRETURN result = ODBC(SQLGetCursorName)(
                         m_stmt, in_buffer, static_cast<SQLSMALLINT>(std::min(in_length, 32767)),
                         &length);
                     out_length = length;
                     return result;
                 });
}

TEST_P(NarrowConversionsTest, NativeSql)
{
    // Text without escapes comes back as it went in.
    CheckLengths(SQL_HANDLE_DBC, m_dbc,
                 [&](SQLCHAR* in_buffer, SQLINTEGER in_length, SQLINTEGER& out_length) {
                     return ODBC(SQLNativeSql)(m_dbc, Narrow(MULTIBYTE_UTF8), SQL_NTS, in_buffer,
                                               in_length, &out_length);
                 });
}

// The completed connection string holds the user name; shorter buffers get the beginning of
// the full narrow string.
TEST_P(NarrowConversionsTest, DriverConnect)
{
    std::string keys = ConnectionString() + ";UID=";
    keys.append(MULTIBYTE_UTF8.begin(), MULTIBYTE_UTF8.end());
    const auto connect = [&](SQLCHAR* in_buffer, SQLSMALLINT in_length, SQLSMALLINT& out_length) {
        SQLHDBC dbc = nullptr;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, m_env, &dbc));
        const SQLRETURN result = ODBC(SQLDriverConnect)(
            dbc, nullptr, Narrow(Bytes(keys.begin(), keys.end())), SQL_NTS, in_buffer, in_length,
            &out_length, SQL_DRIVER_NOPROMPT);
        if (SQL_SUCCESS_WITH_INFO == result)
        {
            // One warning for the cut, not one per conversion.
            EXPECT_EQ("01004", StateOf(SQL_HANDLE_DBC, dbc));
            EXPECT_EQ(1, RecordCount(SQL_HANDLE_DBC, dbc));
        }
        if (SQL_SUCCEEDED(result))
        {
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(dbc));
        }
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, dbc));
        return result;
    };
    std::vector<SQLCHAR> full(1024, UNTOUCHED);
    SQLSMALLINT fullLength = 0;
    ASSERT_EQ(SQL_SUCCESS, connect(full.data(), 1024, fullLength));
    const std::string completed(reinterpret_cast<const char*>(full.data()));
    ASSERT_EQ(static_cast<std::size_t>(fullLength), completed.size());
    const std::size_t name =
        completed.find(std::string(MULTIBYTE_UTF8.begin(), MULTIBYTE_UTF8.end()));
    ASSERT_NE(std::string::npos, name);
    // Where a cut may fall: between the one-byte characters around the name, and between the
    // name's characters.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i <= completed.size(); ++i)
    {
        if ((i <= name) || (i >= name + MULTIBYTE_UTF8.size()))
            ends.push_back(i);
    }
    for (std::size_t end : MULTIBYTE_UTF8_ENDS)
        ends.push_back(name + end);
    std::sort(ends.begin(), ends.end());

    // Into nothing, one byte, a few, into the name, one byte short and exact: always the
    // whole narrow length in bytes.
    const SQLSMALLINT inName = static_cast<SQLSMALLINT>(name + 4);
    for (SQLSMALLINT length : {SQLSMALLINT(0), SQLSMALLINT(1), SQLSMALLINT(7), inName,
                               fullLength, SQLSMALLINT(fullLength + 1)})
    {
        SCOPED_TRACE(length);
        std::vector<SQLCHAR> buffer(fullLength + 8, UNTOUCHED);
        SQLSMALLINT reported = 0;
        const bool isTruncated = length <= fullLength;
        EXPECT_EQ(isTruncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS,
                  connect(buffer.data(), length, reported));
        EXPECT_EQ(fullLength, reported);
        EXPECT_EQ(UNTOUCHED, buffer[length]) << "written past the buffer";
        if (0 == length)
        {
            EXPECT_EQ(UNTOUCHED, buffer[0]);
            continue;
        }
        const std::size_t kept = *std::prev(std::upper_bound(
            ends.begin(), ends.end(), static_cast<std::size_t>(length - 1)));
        EXPECT_EQ(completed.substr(0, kept),
                  std::string(reinterpret_cast<const char*>(buffer.data())));
    }
}

INSTANTIATE_TEST_SUITE_P(WideEncodings, NarrowConversionsTest, testing::ValuesIn(WIDE_ENCODINGS),
                         [](const testing::TestParamInfo<WideEncoding>& in_info) {
                             return 2 == in_info.param.m_unit ? std::string("Utf16")
                                                              : std::string("Utf32");
                         });

// An application under a locale: its narrow text is in the locale's character set, the C
// library's where ICU lacks it (PT154), or UTF-8 under the C locale, whose set is ASCII, under a
// UTF-8 locale and under a locale whose set neither converts (NEXTSTEP); an encoding setting
// wins.
struct LocaleCase {
    const char* m_name;
    const char* m_locale;
    // The set of the application's narrow text, as the C library names it.
    const char* m_narrowSet;
    // As the application writes them, and as the server receives them.
    const std::string& m_user;
    const std::string& m_text;
    const std::string& m_userUtf8;
    const std::string& m_textUtf8;
    // QUARN_APP_ANSI_ENCODING, which wins over the locale; null for none.
    const char* m_setting;
};

void PrintTo(const LocaleCase& in_case, std::ostream* out_stream)
{
    *out_stream << in_case.m_locale << " " << (in_case.m_setting ? in_case.m_setting : "");
}

const LocaleCase LOCALE_CASES[] = {
    {"Iso8859_9", "tr_TR.ISO-8859-9", "ISO-8859-9", TURKISH_USER_ISO_8859_9,
     TURKISH_TEXT_ISO_8859_9, TURKISH_USER_UTF8, TURKISH_TEXT_UTF8, nullptr},
    {"Utf8", "tr_TR.UTF-8", "UTF-8", TURKISH_USER_UTF8, TURKISH_TEXT_UTF8, TURKISH_USER_UTF8,
     TURKISH_TEXT_UTF8, nullptr},
    {"C", "C", "UTF-8", TURKISH_USER_UTF8, TURKISH_TEXT_UTF8, TURKISH_USER_UTF8,
     TURKISH_TEXT_UTF8, nullptr},
    {"Iso8859_9SetToUtf8", "tr_TR.ISO-8859-9", "UTF-8", TURKISH_USER_UTF8, TURKISH_TEXT_UTF8,
     TURKISH_USER_UTF8, TURKISH_TEXT_UTF8, "UTF-8"},
    {"CSetToIso8859_9", "C", "ISO-8859-9", TURKISH_USER_ISO_8859_9, TURKISH_TEXT_ISO_8859_9,
     TURKISH_USER_UTF8, TURKISH_TEXT_UTF8, "ISO-8859-9"},
    // Sets that ICU converts under names of its own.
    {"Gb18030", "zh_CN.GB18030", "GB18030", CHINESE_USER_GB18030, CHINESE_TEXT_GB18030,
     CHINESE_USER_UTF8, CHINESE_TEXT_UTF8, nullptr},
    {"Big5Hkscs", "zh_HK.BIG5-HKSCS", "BIG5-HKSCS", HONG_KONG_USER_BIG5HKSCS,
     HONG_KONG_TEXT_BIG5HKSCS, HONG_KONG_USER_UTF8, HONG_KONG_TEXT_UTF8, nullptr},
    {"Koi8U", "uk_UA.KOI8-U", "KOI8-U", UKRAINIAN_USER_KOI8_U, UKRAINIAN_TEXT_KOI8_U,
     UKRAINIAN_USER_UTF8, UKRAINIAN_TEXT_UTF8, nullptr},
    {"Gb18030SetToUtf8", "zh_CN.GB18030", "UTF-8", CHINESE_USER_UTF8, CHINESE_TEXT_UTF8,
     CHINESE_USER_UTF8, CHINESE_TEXT_UTF8, "UTF-8"},
    // A set that ICU lacks and the C library converts, and one that neither converts.
    {"Pt154", "kk_KZ.PT154", "PT154", KAZAKH_USER_PTCP154, KAZAKH_TEXT_PTCP154, KAZAKH_USER_UTF8,
     KAZAKH_TEXT_UTF8, nullptr},
    {"Nextstep", "en_US.NEXTSTEP", "UTF-8", TURKISH_USER_UTF8, TURKISH_TEXT_UTF8,
     TURKISH_USER_UTF8, TURKISH_TEXT_UTF8, nullptr},
    // Sets whose ICU substitute the C library refuses (EUC-JP) or no one sees (ISO-8859-1).
    {"EucJp", "ja_JP.EUC-JP", "EUC-JP", JAPANESE_USER_EUC_JP, JAPANESE_TEXT_EUC_JP,
     JAPANESE_USER_UTF8, JAPANESE_TEXT_UTF8, nullptr},
    {"Iso8859_1", "en_US.ISO-8859-1", "ISO-8859-1", FRENCH_USER_ISO_8859_1,
     FRENCH_TEXT_ISO_8859_1, FRENCH_USER_UTF8, FRENCH_TEXT_UTF8, nullptr},
};

// The C library's own conversion of in_text between two sets; false when it refuses the text.
bool Iconv(const char* in_to, const char* in_from, const std::string& in_text,
           std::string& out_text)
{
    const iconv_t conversion = iconv_open(in_to, in_from);
    if (reinterpret_cast<iconv_t>(-1) == conversion)
        return false;
    std::string source = in_text;
    std::vector<char> target(4 * source.size() + 16);
    char* in = &source[0];
    std::size_t inLeft = source.size();
    char* out = target.data();
    std::size_t outLeft = target.size();
    // The flush writes what the conversion holds for a character that might have followed.
    const bool read = (static_cast<std::size_t>(-1) != iconv(conversion, &in, &inLeft, &out,
                                                             &outLeft)) &&
                      (0 == inLeft) &&
                      (static_cast<std::size_t>(-1) !=
                       iconv(conversion, nullptr, nullptr, &out, &outLeft));
    iconv_close(conversion);
    out_text.assign(target.data(), out);
    return read;
}

// An application under in_locale with the encoding setting in_setting (null for none): both
// are in place before its first environment. False when the locale is missing.
bool EnterLocale(const char* in_locale, const char* in_setting)
{
    Quarn::DriverTest::LoadDriver();
    if (nullptr == in_setting)
        unsetenv("QUARN_APP_ANSI_ENCODING");
    else
        setenv("QUARN_APP_ANSI_ENCODING", in_setting, 1);
#ifdef QUARN_TURKISH_LOCPATH
    setenv("LOCPATH", QUARN_TURKISH_LOCPATH, 1);
#endif
    return nullptr != std::setlocale(LC_ALL, in_locale);
}

class NarrowLocaleTest : public ExportsTest, public testing::WithParamInterface<LocaleCase> {
protected:
    void SetUp() override
    {
        if (!EnterLocale(GetParam().m_locale, GetParam().m_setting))
            GTEST_SKIP() << "no " << GetParam().m_locale << " locale";
        m_server.start();
        AllocateConnection();
    }

    void TearDown() override
    {
        ExportsTest::TearDown();
        std::setlocale(LC_ALL, "C");
    }

    // Connects as in_user; the server's record of the handshake's user name.
    std::string ConnectAs(const std::string& in_user)
    {
        const std::string keys = "DRIVER=Raziv;ConnectionType=Direct;Host=127.0.0.1;Port=" +
                                 std::to_string(m_server.port()) +
                                 ";AuthenticationType=Username;UID=" + in_user;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLDriverConnect)(
                                   m_dbc, nullptr, Narrow(Bytes(keys.begin(), keys.end())),
                                   SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))
            << StateOf(SQL_HANDLE_DBC, m_dbc);
        m_connected = true;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &m_stmt));
        const auto frame = m_server.waitForFrame(0, std::chrono::seconds(10));
        const auto* handshake = frame ? frame->bodyAs<exec::user::UserToBitHandshake>() : nullptr;
        return handshake ? handshake->credentials().user_name() : std::string("<no handshake>");
    }

    SQLCHAR* Narrow(const Bytes& in_text)
    {
        m_input.assign(in_text.begin(), in_text.end());
        m_input.push_back(0);
        return m_input.data();
    }

    std::vector<SQLCHAR> m_input;
};

// The server receives UTF-8 of what the application wrote, and the application reads back its
// own bytes: a user name, a literal, its column label and its value.
TEST_P(NarrowLocaleTest, UserNameLiteralAndResultKeepTheApplicationsCharacters)
{
    const LocaleCase& c = GetParam();
    EXPECT_EQ(c.m_userUtf8, ConnectAs(c.m_user));

    ASSERT_EQ(SQL_SUCCESS, Run("SELECT '" + c.m_text + "' AS \"" + c.m_text + "\""))
        << Message();
    const std::vector<Raziv::TestServer::QueryRecord> queries = m_server.queries();
    ASSERT_FALSE(queries.empty());
    EXPECT_NE(std::string::npos, queries.back().sql.find("'" + c.m_textUtf8 + "'"))
        << queries.back().sql;

    std::string label;
    ASSERT_TRUE(NarrowLabel(m_stmt, label)) << Message();
    EXPECT_EQ(c.m_text, label);

    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt)) << Message();
    char value[64] = {};
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS,
              ODBC(SQLGetData)(m_stmt, 1, SQL_C_CHAR, value, sizeof(value), &indicator))
        << Message();
    ASSERT_GE(indicator, 0);
    EXPECT_EQ(c.m_text, std::string(value, static_cast<std::size_t>(indicator)));
}

// A character that the application's set cannot hold is replaced with a warning (01000), read
// whole or bound, and the rest of the text is kept. The replacement is one that the C library's
// conversion of the set reads and a person sees.
TEST_P(NarrowLocaleTest, ACharacterTheSetLacksIsReplacedWithAWarning)
{
    const LocaleCase& c = GetParam();
    ConnectAs(c.m_user);
    std::string inSet;
    // U+1F600, which only the Unicode sets and GB18030 hold.
    const bool holdsIt = Iconv(c.m_narrowSet, "UTF-8", "a\xF0\x9F\x98\x80" "b", inSet);
    const std::string sql = "SELECT 'a' || char(128512) || 'b' AS t";
    const SQLRETURN expected = holdsIt ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    const auto check = [&](const std::string& in_value, SQLLEN in_indicator) {
        if (holdsIt)
        {
            EXPECT_EQ(inSet, in_value);
            return;
        }
        EXPECT_EQ("01000", StateOf(SQL_HANDLE_STMT, m_stmt));
        EXPECT_EQ(static_cast<SQLLEN>(in_value.size()), in_indicator);
        std::string read;
        EXPECT_TRUE(Iconv("UTF-8", c.m_narrowSet, in_value, read)) << in_value;
        // '?', or the set's own question mark where it has one (Big5-HKSCS's full-width one).
        EXPECT_TRUE(("a?b" == read) || ("a\xEF\xBC\x9F" "b" == read)) << read;
    };

    ASSERT_EQ(SQL_SUCCESS, Run(sql)) << Message();
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt)) << Message();
    char value[16] = {};
    SQLLEN indicator = 0;
    EXPECT_EQ(expected,
              ODBC(SQLGetData)(m_stmt, 1, SQL_C_CHAR, value, sizeof(value), &indicator))
        << Message();
    check(value, indicator);

    ASSERT_EQ(SQL_SUCCESS, Run(sql)) << Message();
    char bound[16] = {};
    SQLLEN boundIndicator = 0;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLBindCol)(m_stmt, 1, SQL_C_CHAR, bound, sizeof(bound),
                                            &boundIndicator));
    EXPECT_EQ(expected, ODBC(SQLFetch)(m_stmt)) << Message();
    check(bound, boundIndicator);
}

INSTANTIATE_TEST_SUITE_P(Locales, NarrowLocaleTest, testing::ValuesIn(LOCALE_CASES),
                         [](const testing::TestParamInfo<LocaleCase>& in_info) {
                             return std::string(in_info.param.m_name);
                         });

// Narrow text in a legacy set is what the application's C library reads: each character of the
// set as the C library writes it, both ways, and '?' with 01000 for each one the set lacks
// (an invisible one too) or whose bytes the C library reads back as another character. The C
// library's iconv is the oracle.
struct TableCase {
    const char* m_name;
    const char* m_locale;
    // QUARN_APP_ANSI_ENCODING; null for none.
    const char* m_setting;
    // The set as the C library names it.
    const char* m_set;
    std::vector<char32_t> m_codePoints;
};

void PrintTo(const TableCase& in_case, std::ostream* out_stream)
{
    *out_stream << in_case.m_locale << " " << (in_case.m_setting ? in_case.m_setting : "");
}

// Soft hyphen, zero width space, right-to-left override, U+1F600: no legacy set here holds them.
#define QUARN_LACKED 0xAD, 0x200B, 0x202E, 0x1F600

// Characters that the C library writes one way only: its bytes read back as another one.
// EUC-JP's yen sign and overline (0x5C and 0x7E, a backslash and a tilde), EUC-KR's won sign
// (A3DC, the full-width one).
#define QUARN_EUC_JP_ONE_WAY 0xA5, 0x203E

const TableCase TABLE_CASES[] = {
    // A kanji that ICU writes in NEC's rows (F9B1), the Roman numeral one, the numero sign.
    {"EucJp", "ja_JP.EUC-JP", nullptr, "EUC-JP",
     {0x4F03, 0x2160, 0x2116, 0x3042, QUARN_EUC_JP_ONE_WAY, QUARN_LACKED}},
    {"EucJpSet", "C", "euc-jp", "EUC-JP",
     {0x4F03, 0x2160, 0x3042, QUARN_EUC_JP_ONE_WAY, QUARN_LACKED}},
    {"EucJpSetUpper", "C", "EUC-JP", "EUC-JP", {0x3042, QUARN_EUC_JP_ONE_WAY}},
    {"EucJpSetIcuName", "C", "eucjis", "EUC-JP", {0x3042, QUARN_EUC_JP_ONE_WAY}},
    {"EucKr", "ko_KR.EUC-KR", nullptr, "EUC-KR", {0xAC00, 0x3131, 0xFFE6, 0x20A9, QUARN_LACKED}},
    // Thai letters and the baht sign, then what windows-874 adds and TIS-620 lacks: the euro,
    // the ellipsis, quotes, the bullet, dashes and the no-break space.
    {"Tis620", "th_TH.TIS-620", nullptr, "TIS-620",
     {0x0E01, 0x0E3F, 0x0E5B, 0x20AC, 0x2026, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
      0x2014, 0xA0, QUARN_LACKED}},
    {"Tis620Set", "C", "tis-620", "TIS-620", {0x0E01, 0x20AC, 0x2026, 0x2013, 0xA0}},
    // Prime, circled plus and dot, Cyrillic, kana, the euro; a hanzi of four bytes.
    {"EucTw", "zh_TW.EUC-TW", nullptr, "EUC-TW",
     {0x2032, 0x2295, 0x2299, 0x0416, 0x3042, 0x30AB, 0x20AC, 0x5759, 0x4E00, QUARN_LACKED}},
    {"Big5Hkscs", "zh_HK.BIG5-HKSCS", nullptr, "BIG5-HKSCS",
     {0xFF0F, 0xFF3C, 0xFFE3, 0x02CD, 0x20AC, 0x2295, 0x00AF, 0x4E00, QUARN_LACKED}},
    {"Koi8R", "ru_RU.KOI8-R", nullptr, "KOI8-R", {0x0416, 0x2500, 0x00A0, 0x20AC, QUARN_LACKED}},
    // A set ICU lacks: letters it holds whole and those it writes as a letter and an accent (Ấ,
    // Ặ), a letter of a control's byte (Ú), the euro it lacks.
    {"Tcvn", "vi_VN.TCVN", nullptr, "TCVN5712-1",
     {0xE0, 0x1EA1, 0x1EA4, 0x1EB6, 0x0110, 0xDA, 0x20AC, QUARN_LACKED}},
    {"TcvnSet", "C", "TCVN", "TCVN5712-1", {0xE0, 0x1EA4, 0xDA, 0x20AC, QUARN_LACKED}},
    // The other sets ICU lacks, by their locales and by the C library's other names: their
    // letters, the euro (which RK1048 alone holds), Russian (which the Kazakh and Tajik ones
    // hold).
    {"Armscii8", "hy_AM.ARMSCII-8", nullptr, "ARMSCII-8",
     {0x0531, 0x0586, 0x058A, 0x00AB, 0x0416, 0x20AC, QUARN_LACKED}},
    {"Armscii8Set", "C", "ARMSCII8", "ARMSCII-8", {0x0531, 0x0586, 0x20AC, QUARN_LACKED}},
    {"GeorgianPs", "ka_GE.GEORGIAN-PS", nullptr, "GEORGIAN-PS",
     {0x10D0, 0x10F0, 0x0152, 0x20AC, 0x0416, QUARN_LACKED}},
    {"Pt154", "kk_KZ.PT154", nullptr, "PT154",
     {0x049A, 0x04E8, 0x04B0, 0x0416, 0x20AC, QUARN_LACKED}},
    {"Pt154CharmapAlias", "C", "Cyrillic-Asian", "PT154", {0x049A, 0x04E8, 0x20AC, QUARN_LACKED}},
    {"Rk1048", "kk_KZ.RK1048", nullptr, "RK1048",
     {0x049A, 0x04E8, 0x04B0, 0x0416, 0x20AC, QUARN_LACKED}},
    {"Rk1048Set", "C", "STRK1048-2002", "RK1048", {0x049A, 0x20AC, QUARN_LACKED}},
    {"Koi8T", "tg_TJ.KOI8-T", nullptr, "KOI8-T",
     {0x049A, 0x04B2, 0x04EE, 0x0416, 0x20AC, QUARN_LACKED}},
    // cp1252's spellings; 0x81 is unassigned in it.
    {"Windows1252", "C", "windows-1252", "CP1252", {0x20AC, 0xE9, 0x160, 0x416, 0x81, QUARN_LACKED}},
    {"WINDOWS1252", "C", "WINDOWS-1252", "CP1252", {0x20AC, 0x416, 0x81, QUARN_LACKED}},
    {"Cp1252", "C", "cp1252", "CP1252", {0x20AC, 0xE9, 0x416, 0x81, QUARN_LACKED}},
    {"CP1252", "C", "CP1252", "CP1252", {0x20AC, 0x416, 0x81, QUARN_LACKED}},
};

#undef QUARN_LACKED
#undef QUARN_EUC_JP_ONE_WAY

std::string Utf8Of(char32_t in_codePoint)
{
    std::string out;
    if (in_codePoint < 0x80)
    {
        out += static_cast<char>(in_codePoint);
    }
    else if (in_codePoint < 0x800)
    {
        out += static_cast<char>(0xC0 | (in_codePoint >> 6));
        out += static_cast<char>(0x80 | (in_codePoint & 0x3F));
    }
    else if (in_codePoint < 0x10000)
    {
        out += static_cast<char>(0xE0 | (in_codePoint >> 12));
        out += static_cast<char>(0x80 | ((in_codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (in_codePoint & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (in_codePoint >> 18));
        out += static_cast<char>(0x80 | ((in_codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((in_codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (in_codePoint & 0x3F));
    }
    return out;
}

// The C library's bytes of the character in in_set, when it reads them back as that character.
bool BytesOf(const char* in_set, char32_t in_codePoint, std::string& out_bytes)
{
    std::string read;
    return Iconv(in_set, "UTF-8", Utf8Of(in_codePoint), out_bytes) &&
           Iconv("UTF-8", in_set, out_bytes, read) && (read == Utf8Of(in_codePoint));
}

class NarrowTableTest : public ExportsTest, public testing::WithParamInterface<TableCase> {
protected:
    void SetUp() override
    {
        if (!EnterLocale(GetParam().m_locale, GetParam().m_setting))
            GTEST_SKIP() << "no " << GetParam().m_locale << " locale";
        m_server.start();
        AllocateConnection();
        const std::string keys = "DRIVER=Raziv;ConnectionType=Direct;Host=127.0.0.1;Port=" +
                                 std::to_string(m_server.port()) +
                                 ";AuthenticationType=Username;UID=u";
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLDriverConnect)(
                                   m_dbc, nullptr, (SQLCHAR*)keys.c_str(), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT))
            << StateOf(SQL_HANDLE_DBC, m_dbc);
        m_connected = true;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &m_stmt));
    }

    void TearDown() override
    {
        ExportsTest::TearDown();
        std::setlocale(LC_ALL, "C");
    }

    // The value of the one column of the statement's first row, read narrow.
    std::string FetchNarrow(SQLRETURN in_expected)
    {
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt)) << Message();
        char value[256] = {};
        SQLLEN indicator = 0;
        EXPECT_EQ(in_expected,
                  ODBC(SQLGetData)(m_stmt, 1, SQL_C_CHAR, value, sizeof(value), &indicator))
            << Message();
        if (SQL_SUCCESS_WITH_INFO == in_expected)
        {
            EXPECT_EQ("01000", StateOf(SQL_HANDLE_STMT, m_stmt));
        }
        return (indicator >= 0) ? std::string(value, static_cast<std::size_t>(indicator))
                                : std::string("<null>");
    }
};

// Server to application: each character as the C library writes it, '?' for the rest.
TEST_P(NarrowTableTest, FetchedTextIsTheCLibrarysBytes)
{
    const TableCase& c = GetParam();
    std::string questionMark;
    ASSERT_TRUE(Iconv(c.m_set, "UTF-8", "?", questionMark));
    for (char32_t codePoint : c.m_codePoints)
    {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(codePoint));
        std::string expected;
        const bool held = BytesOf(c.m_set, codePoint, expected);
        if (!held)
            expected = questionMark;
        ASSERT_EQ(SQL_SUCCESS, Run("SELECT 'a' || char(" +
                                   std::to_string(static_cast<unsigned>(codePoint)) +
                                   ") || 'b' AS t"))
            << Message();
        EXPECT_EQ("a" + expected + "b", FetchNarrow(held ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO));
        ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
    }
}

// Application to server and back: the C library's bytes of each character the set holds reach
// the server as that character, in a literal and a label, and come back as the same bytes.
TEST_P(NarrowTableTest, TheCLibrarysBytesReachTheServerAsTheirCharacters)
{
    const TableCase& c = GetParam();
    for (char32_t codePoint : c.m_codePoints)
    {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(codePoint));
        std::string bytes;
        if (!BytesOf(c.m_set, codePoint, bytes))
            continue;
        ASSERT_EQ(SQL_SUCCESS, Run("SELECT '" + bytes + "' AS \"x" + bytes + "\"")) << Message();
        const std::vector<Raziv::TestServer::QueryRecord> queries = m_server.queries();
        ASSERT_FALSE(queries.empty());
        EXPECT_NE(std::string::npos,
                  queries.back().sql.find("'" + Utf8Of(codePoint) + "' AS \"x" + Utf8Of(codePoint)))
            << queries.back().sql;
        std::string label;
        ASSERT_TRUE(NarrowLabel(m_stmt, label)) << Message();
        EXPECT_EQ("x" + bytes, label);
        EXPECT_EQ(bytes, FetchNarrow(SQL_SUCCESS));
        ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, NarrowTableTest, testing::ValuesIn(TABLE_CASES),
                         [](const testing::TestParamInfo<TableCase>& in_info) {
                             return std::string(in_info.param.m_name);
                         });

// Big5-HKSCS joins Ê and ê with a following U+0304 or U+030C into one character, so the C
// library holds the letter back until it sees what comes next. A value read in pieces, or into a
// short bound buffer, is still the whole value cut at a character: the pieces join to it, each
// length is that of what is left, and a '?' keeps its 01000. The whole value is the C library's
// bytes of the text with '?' for the character the set lacks.
class NarrowHeldLetterTest : public NarrowTableTest {
protected:
    struct Value {
        const char* m_sql;
        // The text in UTF-8, '?' standing for the character the set lacks.
        std::string m_text;
        bool m_lacks;
    };

    static std::vector<Value> Values()
    {
        return {
            {"'xy' || char(202) || char(128512) || 'z'", "xy\xC3\x8A?z", true},
            {"char(202, 772)", "\xC3\x8A\xCC\x84", false},
            {"'a' || char(234, 780) || 'b'", "a\xC3\xAA\xCC\x8C" "b", false},
            {"char(202) || 'a' || char(234)", "\xC3\x8A" "a\xC3\xAA", false},
            {"char(202, 202, 772, 128512)", "\xC3\x8A\xC3\x8A\xCC\x84?", true},
        };
    }

    // The longest start of in_whole that holds whole characters and fits in_room bytes.
    static std::string CutAtCharacter(const std::string& in_whole, std::size_t in_room)
    {
        for (std::size_t length = std::min(in_room, in_whole.size()); length > 0; --length)
        {
            std::string read;
            if (Iconv("UTF-8", "BIG5-HKSCS", in_whole.substr(0, length), read))
                return in_whole.substr(0, length);
        }
        return std::string();
    }

    static bool Holds(const std::vector<std::string>& in_states, const char* in_state)
    {
        return std::find(in_states.begin(), in_states.end(), in_state) != in_states.end();
    }
};

TEST_P(NarrowHeldLetterTest, PiecesAndShortBuffersAreTheWholeValueCutAtACharacter)
{
    for (const Value& value : Values())
    {
        SCOPED_TRACE(value.m_sql);
        std::string whole;
        ASSERT_TRUE(Iconv("BIG5-HKSCS", "UTF-8", value.m_text, whole));
        const std::string sql = "SELECT " + std::string(value.m_sql) + " AS t";
        for (SQLLEN length = 2; length <= static_cast<SQLLEN>(whole.size()) + 2; ++length)
        {
            SCOPED_TRACE(testing::Message() << "buffer " << length);
            // In pieces.
            ASSERT_EQ(SQL_SUCCESS, Run(sql)) << Message();
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt)) << Message();
            std::string joined;
            bool warned = false;
            for (int call = 0; call < 64; ++call)
            {
                std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\x7F');
                SQLLEN indicator = 0;
                const SQLRETURN result = ODBC(SQLGetData)(m_stmt, 1, SQL_C_CHAR, buffer.data(),
                                                          length, &indicator);
                if (SQL_NO_DATA == result)
                    break;
                ASSERT_TRUE(SQL_SUCCEEDED(result)) << Message();
                const std::vector<std::string> states = StatesOf(SQL_HANDLE_STMT, m_stmt);
                warned = warned || Holds(states, "01000");
                const std::string piece(buffer.data());
                // SQLGetData may leave the length of a cut value untold.
                const SQLLEN left = static_cast<SQLLEN>(whole.size() - joined.size());
                const bool cut = static_cast<SQLLEN>(piece.size()) < left;
                EXPECT_EQ(cut, Holds(states, "01004"));
                if (!cut || (SQL_NO_TOTAL != indicator))
                {
                    EXPECT_EQ(left, indicator);
                }
                if (length > 2)
                {
                    EXPECT_EQ(piece, CutAtCharacter(whole.substr(joined.size()), length - 1));
                }
                joined += piece;
            }
            EXPECT_EQ(whole, joined);
            EXPECT_EQ(value.m_lacks, warned);
            ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);

            // Bound.
            ASSERT_EQ(SQL_SUCCESS, Run(sql)) << Message();
            std::vector<char> bound(static_cast<std::size_t>(length) + 1, '\x7F');
            SQLLEN indicator = 0;
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLBindCol)(m_stmt, 1, SQL_C_CHAR, bound.data(), length,
                                                    &indicator));
            const SQLRETURN result = ODBC(SQLFetch)(m_stmt);
            ASSERT_TRUE(SQL_SUCCEEDED(result)) << Message();
            const std::vector<std::string> states = StatesOf(SQL_HANDLE_STMT, m_stmt);
            const std::string kept = CutAtCharacter(whole, length - 1);
            // A character longer than the whole buffer is handed out in parts.
            if (length > 2)
            {
                EXPECT_EQ(kept, std::string(bound.data()));
            }
            EXPECT_EQ(static_cast<SQLLEN>(whole.size()), indicator);
            EXPECT_EQ(kept.size() < whole.size(), Holds(states, "01004"));
            if (std::string::npos != kept.find('?'))
            {
                EXPECT_TRUE(Holds(states, "01000"));
            }
            ODBC(SQLFreeStmt)(m_stmt, SQL_UNBIND);
            ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
        }
    }
}

const TableCase HELD_LETTER_CASES[] = {
    {"Big5Hkscs", "zh_HK.BIG5-HKSCS", nullptr, "BIG5-HKSCS", {}},
};

INSTANTIATE_TEST_SUITE_P(Tables, NarrowHeldLetterTest, testing::ValuesIn(HELD_LETTER_CASES),
                         [](const testing::TestParamInfo<TableCase>& in_info) {
                             return std::string(in_info.param.m_name);
                         });

}
