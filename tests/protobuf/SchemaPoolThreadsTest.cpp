// The driver's schema pool and the string-field check are first used by several threads at once
// (the listener threads of several connections): each gets the descriptions of its own types.

#include "WireBytes.h"

#include "SchemaPool.h"
#include "TextFieldCheck.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RazivProtocolTest {
namespace {

std::mutex s_linesLock;
std::vector<std::string> s_lines;

void Collect(const std::string& in_message)
{
    std::lock_guard<std::mutex> hold(s_linesLock);
    s_lines.push_back(in_message);
}

TEST(SchemaPoolThreadsTest, FirstUsesFromManyThreadsFindTheirOwnTypes)
{
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 20;
    // Each thread alternates two types whose invalid text is reported by different names.
    const Bytes schemaBytes = Wire({0x1A, 0x01, 0xFF});
    const Bytes saslBytes = Wire({0x0A, 0x01, 0xFF});
    std::atomic<int> ready{0};
    std::atomic<int> wrongText{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back([&] {
            exec::user::SchemaMetadata schema;
            exec::shared::SaslMessage sasl;
            schema.set_owner("o");
            ready.fetch_add(1);
            while (ready.load() < THREADS)
                std::this_thread::yield();
            for (int round = 0; round < ROUNDS; ++round)
            {
                Raziv::checkTextFields(schema, schemaBytes.data(), schemaBytes.size(),
                                       Raziv::TextFieldUse::PARSING, &Collect);
                Raziv::checkTextFields(sasl, saslBytes.data(), saslBytes.size(),
                                       Raziv::TextFieldUse::PARSING, &Collect);
                if (Raziv::textForm(schema) != "owner: \"o\"\n")
                    wrongText.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(0, wrongText.load());
    ASSERT_EQ(2u * THREADS * ROUNDS, s_lines.size());
    size_t owners = 0;
    size_t mechanisms = 0;
    for (const std::string& line : s_lines)
    {
        owners += line.find("'exec.user.SchemaMetadata.owner'") != std::string::npos;
        mechanisms += line.find("'exec.shared.SaslMessage.mechanism'") != std::string::npos;
    }
    EXPECT_EQ(size_t{THREADS * ROUNDS}, owners);
    EXPECT_EQ(size_t{THREADS * ROUNDS}, mechanisms);
}

} // namespace
} // namespace RazivProtocolTest
