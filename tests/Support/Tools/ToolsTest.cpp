// The C tools: BUF, bounded copy and formatting, environment, error names, atod (against
// strtod where their rules agree), identifiers, sockets and the step channel.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Support/QuarnTrace.h"
#include "Support/Tools/CRTFunctions.h"
#include "Support/Tools/atod.h"
#include "Support/Tools/buf.h"
#include "Support/Tools/enum.h"
#include "Support/Tools/sock.h"
#include "Support/Tools/step.h"
#include "Support/Tools/uuid.h"

namespace {

// Returns the unread part of a BUF. Bytes before get are already consumed, those from get up to
// put are content, and those from put up to size are free room.
std::string Content(const BUF& in_buf)
{
    return std::string(reinterpret_cast<const char*>(in_buf.data + in_buf.get),
                       static_cast<size_t>(in_buf.put - in_buf.get));
}

// Owns both ends of a connected pair and closes them at the end of the test, also when an
// assertion leaves it early. A descriptor of -1 is one the destructor must leave alone.
class SocketPair
{
public:
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0); }
    ~SocketPair()
    {
        for (int fd : m_fds)
            if (fd != -1)
                close(fd);
    }
    int Ours() const { return m_fds[0]; }
    int Peer() const { return m_fds[1]; }
    void ClosePeer()
    {
        close(m_fds[1]);
        // Without this the destructor would close the number a second time, and by then it may
        // belong to another file.
        m_fds[1] = -1;
    }
    // Closes nothing. Call it once the code under test has closed our end, so that the destructor
    // does not close it again.
    void ForgetOurs() { m_fds[0] = -1; }

private:
    int m_fds[2] = {-1, -1};
};

} // namespace

TEST(Buf, FitMovesStackContentToAHeapBlock)
{
    unsigned char local[buf_local_max];
    BUF buf;
    buf_init(&buf, local, sizeof local, BUF_STACK);
    std::string text(4000, 'x');
    text[0] = 'a';
    text[3999] = 'z';
    buf_append(&buf, text.data(), text.size());
    // The append fits the local array, so the move checked below is the work of _buf_fit alone.
    EXPECT_EQ(buf.data, local);

    _buf_fit(&buf, 200);
    EXPECT_NE(buf.data, local);
    // 4000 bytes of content and 200 free ones need 4200, and the next power of two is 8192.
    EXPECT_EQ(buf.size, 8192u);
    EXPECT_EQ(buf.flags & BUF_STACK, 0u);
    EXPECT_EQ(Content(buf), text);
    buf_free(&buf);
}

TEST(Buf, FitPacksConsumedBytesAway)
{
    BUF buf;
    buf_init(&buf, nullptr, 0, 0);
    buf_append(&buf, "0123456789", 10);
    // Consuming six bytes only moves get, so the content starts at offset 6 until _buf_fit moves
    // it to the front.
    buf_lose(&buf, 6);
    _buf_fit(&buf, 30);  // 4 content bytes + 30 free: the next power of two is 64
    EXPECT_EQ(buf.get, 0u);
    EXPECT_EQ(Content(buf), "6789");
    EXPECT_EQ(buf.size, 64u);
    EXPECT_EQ(buf_pack(&buf), &buf);
    buf_free(&buf);
}

TEST(Buf, PrintfGrowsForLongTextAndAppends)
{
    unsigned char local[16];
    BUF buf;
    buf_init(&buf, local, sizeof local, BUF_STACK);
    buf_printf(&buf, "%s=%d;", "a", 1);
    std::string longText(5000, 'q');
    // The first text fits the 16 local bytes and this one does not, so the BUF has to grow in the
    // middle of a format call and keep the "a=1;" already written. The empty text after it must
    // add nothing, not even a terminator.
    buf_printf(&buf, "[%s]", longText.c_str());
    buf_printf(&buf, "%s", "");
    EXPECT_EQ(Content(buf), "a=1;[" + longText + "]");
    buf_free(&buf);
}

TEST(BufDeathTest, ContractViolationsStopTheProcess)
{
    unsigned char storage[8];
    BUF buf;
    buf_init(&buf, storage, sizeof storage, BUF_MAPPED);
    // Each death statement runs in a child process, so the BUF here keeps get and put at 0 for the
    // next one. Nine bytes exceed the size of 8, and losing one byte fails because there is no
    // content.
    EXPECT_DEATH(_buf_fit(&buf, 9), "_buf_fit:[0-9]+: failed: !buf_mapped\\(my\\)");
    EXPECT_DEATH(buf_gain(&buf, 9), "buf_gain:[0-9]+: failed: my->put \\+ n <= my->size");
    EXPECT_DEATH(buf_lose(&buf, 1), "buf_lose:[0-9]+: failed: my->get \\+ n <= my->put");
    char dst[4];
    EXPECT_DEATH(bytecopy(dst, sizeof dst, "12345", 5), "bytecopy:[0-9]+: failed: srclen <= dstsize");

    // A formatting failure that is not a lack of room stops instead of growing without end: the
    // C locale cannot write this wide character.
    BUF heap;
    buf_init(&heap, nullptr, 0, 0);
    EXPECT_DEATH(buf_printf(&heap, "%ls", L"\u00e9"), "buf_vprintf:[0-9]+: failed: ret >= 0");
}

TEST(TraceDeathTest, LockingTheTraceFileNeedsTheSharedFileLock)
{
    // When the lock exists the checked condition holds, and the call would not stop the process.
    if (quarn_trace_lock)
        GTEST_SKIP() << "the trace of this run is a file shared by processes";
    EXPECT_DEATH(quarn_trace_lock_file(1), "quarn_trace_lock_file:[0-9]+: failed: quarn_trace_lock");
}

TEST(Format, SprintfNeverWritesPastTheSize)
{
    struct Case
    {
        const char* text;
        size_t size;
        int result;
        const char* written;
    };
    // The size includes the terminator: with 4, "abc" just fits, while "abcd" is cut to three
    // characters and reported as -1.
    const Case cases[] = {
        {"abcd", 4, -1, "abc"},
        {"abc", 4, 3, "abc"},
        {"", 1, 0, ""},
        {"abc", 1, -1, ""},
    };
    for (const Case& c : cases)
    {
        char buffer[8];
        // The fill makes a stray write visible: the byte at index size must still be '#'.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(quarn_sprintf(buffer, c.size, "%s", c.text), c.result) << c.text;
        EXPECT_STREQ(buffer, c.written) << c.text;
        EXPECT_EQ(buffer[c.size], '#') << c.text;
        EXPECT_EQ(Quarn::quarn_sprintf(buffer, c.size, "%s", c.text), c.result);
    }
    // With a size of 0 there is no room even for a terminator, so the buffer must stay as it is.
    char untouched[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(quarn_sprintf(untouched, 0, "%s", "x"), -1);
    EXPECT_EQ(untouched[0], '#');
}

TEST(Format, VsnprintfHonoursTheMaximumLength)
{
    struct Case
    {
        size_t size;
        size_t maxlen;
        const char* text;
        int result;
        const char* written;
    };
    // The maximum counts characters without the terminator. With 3, "abc" fits and "abcd" is cut
    // to "abc" with -1, although the buffer has room for more.
    const Case cases[] = {
        {8, 3, "abc", 3, "abc"},
        {8, 3, "abcd", -1, "abc"},
        {8, 8, "a", -1, "########"},  // a maximum not below the size writes nothing
    };
    for (const Case& c : cases)
    {
        char buffer[9] = "########";
        // The function takes a va_list, which only a variadic function can build, hence this
        // wrapper.
        auto call = [&](const char* fmt, ...) {
            va_list args;
            va_start(args, fmt);
            int r = Quarn::quarn_vsnprintf(buffer, c.size, c.maxlen, fmt, args);
            va_end(args);
            return r;
        };
        EXPECT_EQ(call("%s", c.text), c.result) << c.text;
        // The length is capped at 8.
        EXPECT_EQ(std::string(buffer, strnlen(buffer, 8)), c.written) << c.text;
    }
}

TEST(CopyDeathTest, StrncpyCopiesExactlyOrStops)
{
    char dst[10];
    std::memset(dst, '#', sizeof dst);
    // An explicit length of 10 fills the array and leaves no terminator, so the check below builds
    // its string by length.
    Quarn::quarn_strncpy(dst, sizeof dst, "0123456789", 10);
    EXPECT_EQ(std::string(dst, 10), "0123456789");

    std::memset(dst, '#', sizeof dst);
    // A length of -1 copies up to and including the terminator, here four bytes. The same length
    // with ten digits needs eleven bytes and must stop the process.
    Quarn::quarn_strncpy(dst, sizeof dst, "abc", static_cast<size_t>(-1));
    EXPECT_STREQ(dst, "abc");  // the terminator came along
    EXPECT_EQ(dst[4], '#');

    EXPECT_DEATH(Quarn::quarn_strncpy(dst, sizeof dst, "0123456789", static_cast<size_t>(-1)),
                 "bytecopy:[0-9]+: failed: srclen <= dstsize");
}

TEST(Environment, GetenvGivesValueAndLength)
{
    setenv("QUARN_TOOLS_TEST_VARIABLE", "value", 1);
    char* value = nullptr;
    // Starts at a value neither outcome produces, so a length left unwritten would be noticed.
    size_t length = 99;
    EXPECT_STREQ(Quarn::quarn_getenv(&value, &length, "QUARN_TOOLS_TEST_VARIABLE"), "value");
    EXPECT_STREQ(value, "value");
    EXPECT_EQ(length, 5u);

    unsetenv("QUARN_TOOLS_TEST_VARIABLE");
    EXPECT_EQ(Quarn::quarn_getenv(&value, &length, "QUARN_TOOLS_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(length, 0u);
    // The length pointer is optional.
    EXPECT_EQ(Quarn::quarn_getenv(&value, nullptr, "QUARN_TOOLS_TEST_VARIABLE"), nullptr);
}

TEST(ErrName, NamesLinuxErrorNumbers)
{
    struct Case
    {
        int number;
        const char* name;
    };
    // A number is also accepted negated or raised by 10000. INT_MIN has no positive counterpart in
    // an int, so it checks that the negation is handled at the edge.
    const Case cases[] = {
        {EINTR, "EINTR"},         {-EINTR, "EINTR"},     {10000 + EINTR, "EINTR"},
        {0, ""},                  {ENOENT, "ENOENT"},    {ECONNREFUSED, "ECONNREFUSED"},
        {EAGAIN, "EAGAIN"},       {4000, "Eunknown"},    {INT_MIN, "Eunknown"},
        {INT_MAX, "Eunknown"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(errname(c.number), c.name) << c.number;
}

TEST(Atod, ParsesTheLeadingNumber)
{
    struct Case
    {
        const char* text;
        double value;
        unsigned length;
    };
    // The length counts leading blanks, so "  -12.5e1" uses 9. UINT_MAX marks malformed text, yet
    // the value read so far is still returned: "1e" gives 1.0. Trailing text is no error, and
    // "12abc" simply ends after 2.
    const Case cases[] = {
        {"  -12.5e1", -125.0, 9},
        {"1.", 1.0, 2},
        {".", 0.0, UINT_MAX},
        {"1e", 1.0, UINT_MAX},
        {"+.5", 0.5, 3},
        {"0", 0.0, 1},
        {"007", 7.0, 3},
        {"12abc", 12.0, 2},
        {"-", 0.0, UINT_MAX},
        {"x", 0.0, UINT_MAX},
        {"1e400", HUGE_VAL, 5},
        {"-1e400", -HUGE_VAL, 6},
        {"1e-400", 0.0, 6},
        {"1e99999", HUGE_VAL, 7},  // every exponent digit belongs to the number
        {"1.7976931348623157e308", 1.7976931348623157e308, 22},
        {"10000000000000000000000", 1e22, 23},
        {"20000000000000000000000", 2e22, 23},
        {"0.000001", 1e-6, 8},
        {"4.9e-324", 4.9e-324, 8},
    };
    for (const Case& c : cases)
    {
        // The length goes in as the number of characters available and comes back as the number
        // used, so it is set anew for each case.
        unsigned length = static_cast<unsigned>(std::strlen(c.text));
        EXPECT_EQ(atod(c.text, &length), c.value) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
        EXPECT_EQ(atod(c.text, nullptr), c.value) << c.text;
    }
}

TEST(Atod, LengthBoundsTheTextRead)
{
    unsigned length = 0;
    EXPECT_EQ(atod("123", &length), 0.0);
    EXPECT_EQ(length, 0u);

    const char notTerminated[] = {'4', '2', '7'};
    // The array has no terminator, so only the length keeps the 7 from being read.
    length = 2;
    EXPECT_EQ(atod(notTerminated, &length), 42.0);
    EXPECT_EQ(length, 2u);

    std::string digits(2000, '1');
    length = 2000;
    // 2000 digits are far beyond the largest double. The length used is expected to be less than
    // the 2000 offered.
    EXPECT_TRUE(std::isinf(atod(digits.c_str(), &length)));
    EXPECT_EQ(length, 1279u);
}

TEST(Atod, AgreesWithStrtod)
{
    std::mt19937_64 random(1234);
    auto digits = [&](size_t count) {
        std::string text;
        for (size_t k = 0; k < count; ++k)
            text += static_cast<char>('0' + random() % 10);
        return text;
    };
    for (int i = 0; i < 20000; ++i)
    {
        // Minus, plus and no sign each come up about a third of the time.
        std::string text = random() % 3 == 0 ? "-" : random() % 2 ? "+" : "";
        bool exact = random() % 3 == 0;
        if (exact)
        {
            // Integers below 2^53 are exact on both sides, whatever the notation.
            uint64_t value = random() % (1ULL << 53);
            int exponent = 0;
            // Trailing zeros may move into the exponent without changing the value: 1200 can
            // become 120e1 or 12e2. The test for zero keeps 0 from collecting an exponent.
            while (value && value % 10 == 0 && random() % 2)
            {
                value /= 10;
                ++exponent;
            }
            text += std::to_string(value);
            // An exponent other than 0 has to be written or the value would change; a 0 is written
            // only half the time, which also covers "e0".
            if (exponent || random() % 2)
                text += (random() % 2 ? "e" : "E") + std::to_string(exponent);
        }
        else
        {
            size_t integerDigits = random() % 25;
            text += digits(integerDigits);
            // Without integer digits the fraction is compulsory, so the text holds at least one
            // digit.
            if (integerDigits == 0 || random() % 2)
                text += "." + digits(1 + random() % 20);
            // The exponent runs from -290 to 289. Together with up to 24 integer or 20 fraction
            // digits this reaches both infinity and subnormal numbers.
            if (random() % 2)
                text += "e" + std::to_string(static_cast<int>(random() % 580) - 290);
        }
        char* end = nullptr;
        double expected = std::strtod(text.c_str(), &end);
        unsigned length = static_cast<unsigned>(text.size());
        double value = atod(text.c_str(), &length);
        ASSERT_EQ(length, static_cast<unsigned>(end - text.c_str())) << text;
        // The nearest double, as glibc's correctly rounded strtod finds it.
        ASSERT_EQ(value, expected) << text;
    }
}

TEST(Uuid, SeedStaysCounterRisesOnEveryThread)
{
    double first[2];
    double second[2];
    uuid_gen(first);
    uuid_gen(second);
    EXPECT_GT(first[0], 1.6e9);
    // The seed is shared by both calls and only the counter moves. The exact step of 1 can be
    // expected because no other thread generates identifiers yet.
    EXPECT_EQ(first[0], second[0]);
    EXPECT_EQ(second[1], first[1] + 1.0);

    constexpr int THREADS = 4;
    constexpr int CALLS = 2000;
    // One list per thread, created before the threads start, so they append without a lock and no
    // list moves under them.
    std::vector<std::vector<double>> counters(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&counters, t] {
            for (int i = 0; i < CALLS; ++i)
            {
                double id[2];
                uuid_gen(id);
                counters[t].push_back(id[1]);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // The set drops duplicates, so it reaches 8000 entries only if no counter was handed out
    // twice.
    std::set<double> unique;
    for (const std::vector<double>& list : counters)
        unique.insert(list.begin(), list.end());
    EXPECT_EQ(unique.size(), static_cast<size_t>(THREADS * CALLS));
}

TEST(Sock, ReportsDataWouldBlockAndEndOfStream)
{
    SocketPair pair;
    char buffer[16];
    EXPECT_EQ(sock_send(pair.Peer(), "hello", 5), 5);
    EXPECT_EQ(sock_recv(pair.Ours(), buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    // The wait is 1000 microseconds; without a limit the receive on the empty socket would block
    // forever. -2 sets this case apart from an error and from the 0 that marks the end of the
    // stream.
    struct timeval shortWait = {0, 1000};
    setsockopt(pair.Ours(), SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
    EXPECT_EQ(sock_recv(pair.Ours(), buffer, sizeof buffer), -2);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);

    pair.ClosePeer();
    EXPECT_EQ(sock_recv(pair.Ours(), buffer, sizeof buffer), 0);
    // A send to a closed peer fails without killing the process by SIGPIPE.
    EXPECT_EQ(sock_send(pair.Ours(), "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);

    // Closing -1 must be harmless.
    sock_close(-1);
    sock_close(pair.Ours());
    pair.ForgetOurs();
}

TEST(Step, SendsPrefixAndNameUntilTheAnswerIsNotZero)
{
    SocketPair pair;
    const char prefix[] = "ab";
    // The prefix is stored directly behind the struct's fixed part, so the block is enlarged by
    // its length including the terminator.
    QuarnStep* step = static_cast<QuarnStep*>(std::malloc(sizeof(QuarnStep) + sizeof prefix));
    step->socket = pair.Ours();
    std::memcpy(step->prefix, prefix, sizeof prefix);

    auto received = [&pair] {
        char buffer[1100];
        // Does not wait, so an empty result shows that nothing was sent instead of hanging the
        // test.
        ssize_t n = recv(pair.Peer(), buffer, sizeof buffer, MSG_DONTWAIT);
        return n <= 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
    };

    // The answers are queued before the steps: each step reads exactly one byte.
    ASSERT_EQ(send(pair.Peer(), "\0", 1, 0), 1);
    step_at(step, "GetConnectionLock_SQLExecute");
    // The message is the prefix, the name and a terminating zero byte, which is compared too.
    EXPECT_EQ(received(), std::string("abGetConnectionLock_SQLExecute", 30) + '\0');
    EXPECT_EQ(step->socket, pair.Ours());

    ASSERT_EQ(send(pair.Peer(), "\1", 1, 0), 1);
    step_at(step, "FreeConnectionLock_SQLExecute");
    EXPECT_EQ(received(), std::string("abFreeConnectionLock_SQLExecute", 31) + '\0');
    EXPECT_EQ(step->socket, -1);  // closed by the non-zero answer
    pair.ForgetOurs();

    // A socket of -1 turns the step into a no-op, and so does a null step.
    step_at(step, "SetCancelable_SQLExecDirect");
    EXPECT_EQ(received(), "");
    step_at(nullptr, "x");
    std::free(step);
}

TEST(StepDeathTest, AMessageLongerThanTheChannelAllowsStops)
{
    // 990 prefix characters and 10 of the name make 1000, or 1001 with the terminator.
    std::string prefix(990, 'p');
    QuarnStep* step = static_cast<QuarnStep*>(std::malloc(sizeof(QuarnStep) + prefix.size() + 1));
    // Any value but -1 will do: the step must count as connected to get as far as building its
    // message.
    step->socket = 0;
    std::memcpy(step->prefix, prefix.c_str(), prefix.size() + 1);
    EXPECT_DEATH(step_at(step, "0123456789"), "bytecopy:[0-9]+: failed: srclen <= dstsize");
    std::free(step);
}
