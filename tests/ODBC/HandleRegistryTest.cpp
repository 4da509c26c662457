#include "Driver/HandleMaps.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace Quarn::ODBC;
using namespace Quarn::Support;

namespace {

void* H(std::uintptr_t in_value)
{
    return reinterpret_cast<void*>(in_value);
}

// Objects the maps only store and hand back; never dereferenced.
template <typename T>
T* Object(int& in_slot)
{
    return reinterpret_cast<T*>(&in_slot);
}

struct Registry {
    HandleGenerator<void*> m_generator;
    EnvironmentHandleMap m_environments{m_generator};
    ConnectionHandleMap m_connections{m_generator};
    StatementHandleMap m_statements{m_generator};
    AppDescriptorHandleMap m_appDescriptors{m_generator};
    ImplDescriptorHandleMap m_implDescriptors{m_generator};
};

}

TEST(HandleRegistryTest, ValuesAreSharedAcrossKindsAndReusedOldestFirst) {
    Registry registry;
    int env = 0, conn = 0, stmt = 0, desc[4] = {};
    EXPECT_EQ(H(1), registry.m_environments.AddEnvironment(Object<Environment>(env)));
    EXPECT_EQ(H(2), registry.m_connections.AddConnection(Object<Connection>(conn)));
    void* statement = registry.m_statements.GenerateStatementHandle();
    EXPECT_EQ(H(3), statement);
    for (std::uintptr_t i = 0; i < 4; ++i)
        EXPECT_EQ(H(4 + i), registry.m_appDescriptors.GenerateDescriptorHandle());
    registry.m_statements.AddStatement(statement, Object<Statement>(stmt));
    registry.m_implDescriptors.AddDescriptor(H(4), Object<Descriptor>(desc[0]));
    registry.m_appDescriptors.AddDescriptor(H(6), Object<AppDescriptor>(desc[2]));

    // Each value maps in its own map only; null and never-held values map to nothing.
    EXPECT_EQ(Object<Connection>(conn), registry.m_connections.MapConnectionHandle(H(2)));
    EXPECT_EQ(nullptr, registry.m_statements.MapStatementHandle(H(2)));
    EXPECT_EQ(nullptr, registry.m_environments.MapEnvironmentHandle(H(3)));
    EXPECT_EQ(Object<Descriptor>(desc[0]), registry.m_implDescriptors.MapDescriptorHandle(H(4)));
    EXPECT_EQ(nullptr, registry.m_appDescriptors.MapDescriptorHandle(H(4)));
    EXPECT_EQ(nullptr, registry.m_statements.MapStatementHandle(nullptr));
    EXPECT_EQ(nullptr, registry.m_statements.MapStatementHandle(H(1000000)));

    // Freed 2 then 3 (3 through a look-up map, 5 never registered): reissued in that order
    // to any kind, then the next fresh value.
    registry.m_connections.RemoveConnection(H(2));
    registry.m_statements.RemoveStatement(statement);
    registry.m_appDescriptors.RemoveDescriptor(H(5));
    EXPECT_EQ(nullptr, registry.m_connections.MapConnectionHandle(H(2)));
    EXPECT_EQ(H(2), registry.m_statements.GenerateStatementHandle());
    EXPECT_EQ(H(3), registry.m_environments.AddEnvironment(Object<Environment>(env)));
    EXPECT_EQ(H(5), registry.m_appDescriptors.GenerateDescriptorHandle());
    EXPECT_EQ(H(8), registry.m_appDescriptors.GenerateDescriptorHandle());
    EXPECT_EQ(Object<Environment>(env), registry.m_environments.MapEnvironmentHandle(H(3)));
}

TEST(HandleRegistryTest, ExhaustedRangeRefusesWithHY014) {
    HandleGenerator<void*> generator(H(1), H(3));
    ConnectionHandleMap connections(generator);
    int conn = 0;
    for (int i = 0; i < 3; ++i)
        connections.AddConnection(Object<Connection>(conn));
    try
    {
        connections.AddConnection(Object<Connection>(conn));
        FAIL() << "no refusal";
    }
    catch (const ErrorException& e)
    {
        EXPECT_STREQ("HY014", SQLState(e.GetStateKey()).c_str());
        EXPECT_EQ(ODBC_ERROR, e.GetComponentId());
        EXPECT_EQ("TooManyHandles", e.GetMessageKeyOrText().GetAsUTF8());
    }
    // A freed value is issued again; the range's last value is usable.
    connections.RemoveConnection(H(3));
    EXPECT_EQ(H(3), connections.AddConnection(Object<Connection>(conn)));

    // The full range ends at all bits set.
    HandleGenerator<void*> top(H(~std::uintptr_t(0) - 1), H(~std::uintptr_t(0)));
    EXPECT_EQ(H(~std::uintptr_t(0) - 1), top.GenerateHandle());
    EXPECT_EQ(H(~std::uintptr_t(0)), top.GenerateHandle());
    EXPECT_EQ(nullptr, top.GenerateHandle());
    top.RemoveHandle(H(~std::uintptr_t(0)));
    EXPECT_EQ(H(~std::uintptr_t(0)), top.GenerateHandle());
}

// Threads allocate, look up and free at once; every look-up sees its own object.
TEST(HandleRegistryTest, ConcurrentUse) {
    Registry registry;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    int objects[4] = {};
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
            {
                void* handle = registry.m_connections.AddConnection(Object<Connection>(objects[t]));
                if (registry.m_connections.MapConnectionHandle(handle) !=
                    Object<Connection>(objects[t]))
                    ++mismatches;
                if (nullptr != registry.m_statements.MapStatementHandle(handle))
                    ++mismatches;
                registry.m_connections.RemoveConnection(handle);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, mismatches);
    // At most one value per thread was ever in use at once.
    void* next = registry.m_statements.GenerateStatementHandle();
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(next), 4u);
}

// What the calls rely on: an acceptor runs while its object is still registered, so a removal
// (after which the owner deletes the object) waits until every running acceptor is done, and a
// look-up that starts while a removal waits finds nothing once the removal is through.
TEST(HandleRegistryTest, RemovalWaitsForRunningAcceptors) {
    Registry registry;
    int slot = 0;
    Statement* object = Object<Statement>(slot);
    void* handle = registry.m_statements.GenerateStatementHandle();
    registry.m_statements.AddStatement(handle, object);

    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    std::atomic<bool> removed{false};
    std::atomic<int> acceptedAfterRemoval{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
    {
        readers.emplace_back([&] {
            registry.m_statements.MapStatementHandleIf(handle, [&](Statement&) {
                ++inside;
                while (!release)
                    std::this_thread::yield();
                if (removed)
                    ++acceptedAfterRemoval;
                --inside;
                return true;
            });
        });
    }
    while (3 != inside)
        std::this_thread::yield();
    std::thread remover([&] {
        registry.m_statements.RemoveStatement(handle);
        removed = true;
    });
    // The removal waits for the readers inside; only once it does is a look-up a latecomer.
    while (!registry.m_statements.IsChanging())
        std::this_thread::yield();
    EXPECT_FALSE(removed);
    // Look-ups that arrive meanwhile wait behind the removal, then miss.
    std::atomic<int> late{0};
    std::thread latecomer([&] {
        if (nullptr == registry.m_statements.MapStatementHandleIf(
                           handle, [](Statement&) { return true; }))
            ++late;
    });
    release = true;
    for (std::thread& reader : readers)
        reader.join();
    remover.join();
    latecomer.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(0, acceptedAfterRemoval);
    EXPECT_EQ(0, inside);
    EXPECT_EQ(1, late);
}
