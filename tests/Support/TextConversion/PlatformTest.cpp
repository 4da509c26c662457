#include "Support/Platform.h"

#include "Support/IODBCStringConverter.h"
#include "Support/IWStringConverter.h"
#include "Support/WideStreamConverterFactory.h"
#include "TextTestUtil.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <climits>
#include <cstring>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Quarn::Support;
using namespace TextTest;

namespace {

class PlatformTest : public ::testing::Test {
protected:
    void TearDown() override {
        while (Platform::GetInstance())
            Platform::UninitializePlatform();
        Platform::SetLogToStdErr(false);
    }
};

// Builds a string from UTF-8 bytes on whichever road is in force.
quarn_wstring Utf8(const Bytes& in_bytes) {
    return quarn_wstring(in_bytes.data(), static_cast<int>(in_bytes.size()), ENC_UTF8);
}

} // namespace

TEST_F(PlatformTest, InitialisationIsCounted) {
    EXPECT_EQ(nullptr, Platform::GetInstance());
    Platform* platform = Platform::InitializePlatform(false);
    ASSERT_TRUE(platform);
    EXPECT_EQ(platform, Platform::InitializePlatform(false));
    Platform::UninitializePlatform();
    EXPECT_EQ(platform, Platform::GetInstance());
    Platform::UninitializePlatform();
    EXPECT_EQ(nullptr, Platform::GetInstance());
    // A later start builds a new platform with fresh converters.
    ASSERT_TRUE(Platform::InitializePlatform(false));
    EXPECT_TRUE(Platform::GetInstance()->GetWStringConverter());
    EXPECT_TRUE(Platform::GetInstance()->GetWStreamConverterFactory());
}

TEST_F(PlatformTest, EchoToStandardError) {
    Platform::InitializePlatform(false);
    ::testing::internal::CaptureStderr();
    Platform::LogToStdErr("quiet line");
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());

    // Asking again with the echo switches it on for the platform that exists.
    ::testing::internal::CaptureStderr();
    Platform* same = Platform::InitializePlatform(true);
    Platform::LogToStdErr("loud line");
    quarn_wstring::SetDriverManagerEncoding(ENC_UTF16_LE);
    const std::string captured = ::testing::internal::GetCapturedStderr();
    quarn_wstring::SetDriverManagerEncoding(ENC_UTF8);
    EXPECT_EQ(same, Platform::GetInstance());
    EXPECT_NE(
        std::string::npos,
        captured.find("Entering Quarn::Platform::InitializePlatform(true) with s_initCount ==1."));
    EXPECT_NE(std::string::npos, captured.find("loud line\n"));
    EXPECT_NE(std::string::npos, captured.find("quarn_wstring::SetDriverManagerEncoding()\n"));

    ::testing::internal::CaptureStderr();
    Platform::UninitializePlatform();
    EXPECT_NE(std::string::npos,
              ::testing::internal::GetCapturedStderr().find(
                  "Entering Quarn::Platform::UninitializePlatform() with s_initCount ==2."));
}

TEST_F(PlatformTest, ProcessQuestions) {
    Platform* platform = Platform::InitializePlatform(false);
    char path[PATH_MAX] = {0};
    ASSERT_GT(readlink("/proc/self/exe", path, sizeof(path) - 1), 0);
    const std::string full(path);
    EXPECT_EQ(full.substr(full.rfind('/') + 1), platform->GetApplicationName().GetAsUTF8());
    EXPECT_EQ(std::to_string(getpid()), platform->GetDriverProcessId().GetAsUTF8());
    const struct passwd* entry = getpwuid(getuid());
    EXPECT_EQ(entry ? std::string(entry->pw_name) : std::string(),
              platform->GetCurrentUserName().GetAsUTF8());
    EXPECT_EQ(icu::Locale::getDefault().getName(), platform->GetLocaleName().GetAsUTF8());
    EXPECT_EQ(icu::Locale::getDefault().getLanguage(), platform->GetLocaleLanguage().GetAsUTF8());
}

// A user id that the user database does not know gives an empty name (in a child process that
// gives up root for such an id).
TEST_F(PlatformTest, UnknownUserGivesEmptyName) {
    if (0 != geteuid())
        GTEST_SKIP() << "needs root to take on an unknown user id";
    uid_t unknown = 54321;
    while (getpwuid(unknown))
        ++unknown;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (0 == child) {
        if (0 != setuid(unknown))
            _exit(2);
        Platform* platform = Platform::InitializePlatform(false);
        _exit(platform->GetCurrentUserName().IsEmpty() && !platform->GetCurrentUserName().IsNull()
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// While the platform exists strings convert through its converters; before and after, ICU
// converts directly. The overlong pair C0 80 shows the road: the transcoder makes one U+FFFD of
// it, ICU two.
TEST_F(PlatformTest, StringsTakeThePlatformRoadWhileItExists) {
    const Bytes overlong = {'a', 0xC0, 0x80};
    EXPECT_EQ(u"a\uFFFD\uFFFD", ToUnits(Utf8(overlong)));
    Platform::InitializePlatform(false);
    EXPECT_EQ(u"a\uFFFD", ToUnits(Utf8(overlong)));

    // Both directions agree with ICU on valid text, and the edges keep their meaning.
    std::mt19937 random(3);
    for (int round = 0; round < 20; ++round) {
        const Units text = RandomText(random, random() % 40);
        const Bytes utf8 = IcuEncode(text, ENC_UTF8);
        const quarn_wstring string = Utf8(utf8);
        EXPECT_EQ(text, ToUnits(string));
        EXPECT_EQ(std::string(utf8.begin(), utf8.end()), string.GetAsAnsiString(ENC_UTF8));
        const Bytes utf32 = IcuEncode(text, ENC_UTF32_LE);
        const std::wstring wide = string.GetAsPlatformWString();
        ASSERT_EQ(utf32.size(), wide.size() * sizeof(wchar_t));
        EXPECT_EQ(0, std::memcmp(utf32.data(), wide.data(), utf32.size()));
        EXPECT_EQ(text, ToUnits(quarn_wstring(wide)));
    }
    EXPECT_EQ("?", quarn_wstring(L"\u20AC").GetAsAnsiString(ENC_LATIN1));
    EXPECT_TRUE(quarn_wstring(static_cast<const char*>(nullptr)).IsNull());
    EXPECT_FALSE(quarn_wstring("", 0).IsNull());
    EXPECT_EQ(u"ab", ToUnits(quarn_wstring("ab\0c", -3)));
    EXPECT_EQ("", quarn_wstring().GetAsAnsiString(ENC_UTF8));
    // A bad length is an error on this road as on the other.
    EXPECT_EQ("InvalidArgument", ThrownKey([] { quarn_wstring("abc", -2); }));

    Platform::UninitializePlatform();
    EXPECT_EQ(u"a\uFFFD\uFFFD", ToUnits(Utf8(overlong)));
}

// An invisible character that the set lacks (a zero width space, a soft hyphen, a byte order
// mark) is replaced like any other, on either road: the text never shrinks unseen. Stateful
// ISO-2022-JP stays with ICU, which must not leave them out either.
TEST_F(PlatformTest, InvisibleCharactersTheSetLacksAreReplaced) {
    const Units texts[] = {u"\u200B", u"\u200B\uFEFF", u"a\u200Bb", u"\u00AD\u034F\u202E"};
    for (bool withPlatform : {false, true}) {
        if (withPlatform)
            Platform::InitializePlatform(false);
        for (EncodingType encoding : {ENC_ISO_8859_2, ENC_SJIS, ENC_IBM037, ENC_ISO_2022_JP}) {
            for (const Units& text : texts) {
                // ISO-2022-JP holds none of them.
                Units asciiOnly = text;
                for (char16_t& unit : asciiOnly)
                    unit = (unit < 0x80) ? unit : u'?';
                const Bytes expected = (ENC_ISO_2022_JP == encoding)
                                           ? IcuEncode(asciiOnly, encoding)
                                           : NarrowEncode(text, encoding);
                const quarn_wstring string(reinterpret_cast<const unsigned char*>(text.data()),
                                           static_cast<int>(text.size() * 2), ENC_UTF16_LE);
                EXPECT_EQ(std::string(expected.begin(), expected.end()),
                          string.GetAsAnsiString(encoding))
                    << Name(encoding) << " platform " << withPlatform;
            }
        }
    }
}
