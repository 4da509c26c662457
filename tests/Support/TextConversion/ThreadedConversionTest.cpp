#include "Support/IODBCStringConverter.h"
#include "Support/Platform.h"
#include "Support/WideStringConverter.h"

#include "TextTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Quarn::Support;
using namespace TextTest;

#if defined(__SANITIZE_THREAD__)
// The C library opens and closes its conversion modules (iconv_open, iconv_close) through the
// dynamic loader, whose own lock the thread sanitizer does not see: the loader's allocations and
// frees on two threads are not a race.
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:ld-linux-x86-64.so.2\n"
           "race:_dl_close_worker\n";
}
#endif

// Many threads convert through the same pools at once; each call holds its own converter, and
// the pool ends with no more converters than calls ever ran together.
TEST(ThreadedConversionTest, PoolsServeManyThreads) {
    WideStringConverter converter;
    const int THREADS = 8;
    std::mt19937 random(99);
    std::vector<Units> texts;
    for (int i = 0; i < 16; ++i)
        texts.push_back(RandomText(random, 20 + i));
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const Units& text = texts[(t + i) % texts.size()];
                const EncodingType encoding = (i % 2) ? ENC_SJIS : ENC_EUC_KR;
                const Bytes bytes = NarrowEncode(text, encoding);
                quarn_wstring decoded;
                converter.ConvertToWString(bytes.data(), static_cast<int>(bytes.size()), encoding,
                                           decoded);
                Bytes back(static_cast<std::size_t>(
                    converter.GetUpperBoundLengthAsEncoding(decoded, encoding)));
                bool truncated = false;
                back.resize(static_cast<std::size_t>(converter.ConvertFromWString(
                    decoded, back.data(), static_cast<int>(back.size()), encoding, truncated)));
                if (NarrowDecode(bytes, encoding) != ToUnits(decoded) || back != bytes || truncated)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    for (EncodingType encoding : {ENC_SJIS, ENC_EUC_KR}) {
        EXPECT_GE(converter.GetPool(encoding).GetIdleCount(), 1u);
        EXPECT_LE(converter.GetPool(encoding).GetIdleCount(), static_cast<std::size_t>(THREADS));
    }
}

// Threads share the platform's one ODBC string converter and its lock.
TEST(ThreadedConversionTest, PlatformSharesOneODBCConverter) {
    quarn_wstring::s_driverManagerEncoding = ENC_UTF16_LE;
    Platform* platform = Platform::InitializePlatform(false);
    IODBCStringConverter* seen[2] = {nullptr, nullptr};
    std::thread first([&] { seen[0] = platform->GetODBCStringConverter(); });
    std::thread second([&] { seen[1] = platform->GetODBCStringConverter(); });
    first.join();
    second.join();
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0], seen[1]);

    // Results of one thread alone, then the same calls from four threads at once; truncating
    // calls (which leave the converter to be reset) mix with whole ones.
    const quarn_wstring texts[] = {
        quarn_wstring(reinterpret_cast<const unsigned char*>("\xC3\xA9\xF0\x9F\x98\x80 long text"),
                      -3, ENC_UTF8),
        quarn_wstring(L"ab")};
    const int lengths[] = {64, 7};
    Bytes expected[2][2];
    for (int t = 0; t < 2; ++t) {
        for (int l = 0; l < 2; ++l) {
            unsigned char buffer[64];
            bool truncated = false;
            const int written = seen[0]->ConvertWStringToSQLWCHARString(
                texts[t], buffer, lengths[l], true, truncated);
            expected[t][l] = Bytes(buffer, buffer + written);
        }
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures(0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const int l = (i % 3) ? 0 : 1;
                unsigned char buffer[64];
                bool truncated = false;
                const int written = seen[0]->ConvertWStringToSQLWCHARString(
                    texts[t % 2], buffer, lengths[l], true, truncated);
                if (Bytes(buffer, buffer + written) != expected[t % 2][l])
                    ++failures;
                if (seen[0]->GetLengthAsSQLWCHARString(texts[t % 2], true) !=
                    static_cast<int>(expected[t % 2][0].size()))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    Platform::UninitializePlatform();
}
