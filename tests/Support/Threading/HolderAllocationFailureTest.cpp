// The owning containers take ownership even when storing the pointer runs out of memory: the
// object handed over is freed before the failure propagates. The program replaces the global
// allocator so that one chosen allocation fails.
#include "Support/AutoValueMap.h"
#include "Support/AutoVector.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/quarn_wstring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include <sqlext.h>

namespace {

// Allocations that may still succeed before one fails; negative: none fails.
std::atomic<int> g_allocationsBeforeFailure(-1);

} // namespace

void* operator new(std::size_t in_size)
{
    int left = g_allocationsBeforeFailure.load();
    while (left >= 0 && !g_allocationsBeforeFailure.compare_exchange_weak(left, left - 1))
    {
    }
    if (0 == left)
        throw std::bad_alloc();
    if (void* memory = std::malloc(in_size ? in_size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* in_memory) noexcept
{
    std::free(in_memory);
}

void operator delete(void* in_memory, std::size_t) noexcept
{
    std::free(in_memory);
}

using namespace Quarn::Support;

namespace {

int g_freed = 0;

struct Element
{
};

// Counts what the containers free, without allocating.
struct CountingDeallocator
{
    static void Free(Element* in_element)
    {
        if (in_element)
            ++g_freed;
        delete in_element;
    }
};

} // namespace

TEST(HolderAllocationFailureTest, HandedOverObjectIsFreedWhenItCannotBeStored)
{
    typedef AutoVector<Element, CountingDeallocator> Vector;
    typedef AutoValueMap<int, Element, std::less<int>, CountingDeallocator> Map;

    struct Case
    {
        const char* m_name;
        std::function<void(Vector&, Map&, Element*)> m_store;
        std::function<std::size_t(const Vector&, const Map&)> m_size;
    };
    const Case cases[] = {
        {"AutoVector::TakeOwnership",
         [](Vector& io_vector, Map&, Element* in_element) { io_vector.TakeOwnership(in_element); },
         [](const Vector& in_vector, const Map&) { return in_vector.size(); }},
        {"AutoVector::DeleteResize",
         [](Vector& io_vector, Map&, Element* in_element) { io_vector.DeleteResize(1, in_element); },
         [](const Vector& in_vector, const Map&) { return in_vector.size(); }},
        {"AutoValueMap::TakeOwnership",
         [](Vector&, Map& io_map, Element* in_element) { io_map.TakeOwnership(1, in_element); },
         [](const Vector&, const Map& in_map) { return in_map.size(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        Vector vector;
        Map map;
        g_freed = 0;
        Element* element = new Element();
        g_allocationsBeforeFailure = 0;
        EXPECT_THROW(c.m_store(vector, map, element), std::bad_alloc);
        g_allocationsBeforeFailure = -1;
        EXPECT_EQ(1, g_freed) << "the object handed over was lost";
        EXPECT_EQ(0u, c.m_size(vector, map));

        // The container still works once memory is back.
        c.m_store(vector, map, new Element());
        EXPECT_EQ(1u, c.m_size(vector, map));
    }
}

// A view given back to a pool with no room to keep it is freed, and nothing leaves the call:
// descriptors' and cursors' destructors give their views back.
TEST(HolderAllocationFailureTest, ViewGivenBackWithoutRoomIsFreed)
{
    quarn_wstring::s_appCharEncoding = ENC_UTF8;
    SingletonWrapperT<SqlDataTypeUtilities>::SetInstance(new SqlDataTypeUtilities());
    SingletonWrapperT<SqlCDataTypeUtilities>::SetInstance(new SqlCDataTypeUtilities());
    {
        SqlCTypeMetadataFactory factory;
        SqlCDataPool pool(factory);
        AutoPtr<SqlCData> view = pool.Get(SQL_C_CHAR);
        g_allocationsBeforeFailure = 0;
        EXPECT_NO_THROW(pool.Release(view));
        g_allocationsBeforeFailure = -1;
        EXPECT_TRUE(view.IsNull());

        // The pool still works once memory is back.
        AutoPtr<SqlCData> again = pool.Get(SQL_C_SLONG);
        ASSERT_FALSE(again.IsNull());
        pool.Release(again);
    }
    SingletonWrapperT<SqlCDataTypeUtilities>::DestroyInstance();
    SingletonWrapperT<SqlDataTypeUtilities>::DestroyInstance();
}
