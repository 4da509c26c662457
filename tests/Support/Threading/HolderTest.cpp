/*
 * Checks when the owning holders free their objects: the single-object and array pointers, the
 * vector and the map. Each test object appends its id to a shared log as it is destroyed, so
 * comparing the log with a list of ids shows which objects were freed and in what order. The
 * fixture empties that log before each of its tests, and some tests empty it again between stages.
 */
#include "Support/AutoArrayPtr.h"
#include "Support/AutoPtr.h"
#include "Support/AutoValueMap.h"
#include "Support/AutoVector.h"
#include "Support/MapUtilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quarn::Support;

namespace {

// Records the ids of destroyed objects, in order.
std::vector<int> g_destroyed;

class Base
{
public:
    explicit Base(int in_id = 0) : m_id(in_id) {}
    // Virtual because a Derived moved into an AutoPtr<Base> is deleted through a Base pointer.
    virtual ~Base() { g_destroyed.push_back(m_id); }
    int m_id;
};

class Derived : public Base
{
public:
    using Base::Base;
};

class HolderTest : public ::testing::Test
{
protected:
    void SetUp() override { g_destroyed.clear(); }
};

} // namespace

TEST_F(HolderTest, AutoPtrOwnsUntilDetachedAndMovesToABase)
{
    {
        AutoPtr<Derived> derived(new Derived(1));
        AutoPtr<Base> base(std::move(derived));
        EXPECT_TRUE(derived.IsNull());
        ASSERT_FALSE(base.IsNull());
        EXPECT_EQ(1, base->m_id);

        base.Attach(new Base(2));
        EXPECT_EQ(std::vector<int>{1}, g_destroyed);

        // Attaching the object already held must not free it.
        base.Attach(base.Get());
        EXPECT_EQ(std::vector<int>{1}, g_destroyed);

        // Detach gives up ownership without freeing, so the explicit delete is what logs id 2.
        Base* detached = base.Detach();
        EXPECT_TRUE(base.IsNull());
        delete detached;

        AutoPtr<Base> target(new Base(3));
        // The assignment frees object 3 at once, while object 4 lives until target leaves the
        // scope.
        target = AutoPtr<Base>(new Base(4));
        EXPECT_EQ((std::vector<int>{1, 2, 3}), g_destroyed);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), g_destroyed);

    g_destroyed.clear();
    Base stackObject(5);
    {
        // The object lives on the stack, so a holder that deleted it would be undefined behaviour;
        // NonDeleter leaves it alone.
        AutoPtr<Base, NonDeleter<Base>> lent(&stackObject);
    }
    EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(HolderTest, AutoArrayPtrDestroysElementsLastToFirst)
{
    {
        AutoArrayPtr<Base> array(3);
        EXPECT_EQ(3u, array.GetLength());
        for (int i = 0; i < 3; ++i)
            array[i].m_id = i + 1;
    }
    EXPECT_EQ((std::vector<int>{3, 2, 1}), g_destroyed);

    g_destroyed.clear();
    AutoArrayPtr<Base> source(new Base[2], 2);
    AutoArrayPtr<Base> target(std::move(source));
    EXPECT_TRUE(source.IsNull());
    EXPECT_EQ(0u, source.GetLength());
    EXPECT_EQ(2u, target.GetLength());
    // Holds only while target is alive: its two elements, both with the default id 0, are logged
    // after this check.
    EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(HolderTest, AutoVectorFreesWhatFallsAway)
{
    AutoVector<Base> vector;
    for (int i = 1; i <= 4; ++i)
        vector.TakeOwnership(new Base(i));

    vector.DeleteResize(2);
    EXPECT_EQ((std::vector<int>{4, 3}), g_destroyed);
    ASSERT_EQ(2u, vector.size());

    vector.DeleteResize(4);
    EXPECT_EQ(nullptr, vector[3]);
    // Growing from 4 to 5 opens exactly one slot, index 4, which takes the fill object.
    vector.DeleteResize(5, new Base(9));
    EXPECT_EQ(9, vector[4]->m_id);

    // A fill object that is not placed is still owned, and freed.
    vector.DeleteResize(5, new Base(10));
    EXPECT_EQ((std::vector<int>{4, 3, 10}), g_destroyed);

    g_destroyed.clear();
    vector.DeleteErase(0);
    EXPECT_EQ(std::vector<int>{1}, g_destroyed);

    AutoVector<Base> moved(std::move(vector));
    EXPECT_TRUE(vector.empty());
    g_destroyed.clear();
    moved.DeleteClear();
    // After the erase the vector held 2, null, null, 9; clearing runs from the back, and the null
    // slots log nothing.
    EXPECT_EQ((std::vector<int>{9, 2}), g_destroyed);
}

TEST(AutoVectorDeathTest, OneFillObjectCannotFillTwoSlots)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AutoVector<Base> vector;
    // Growing from 0 to 2 would put one pointer into two owning slots and free it twice, so the
    // call must end in an assertion.
    EXPECT_DEATH(vector.DeleteResize(2, new Base(1)), "Assertion Failed");
}

TEST_F(HolderTest, AutoValueMapReplacesAndFreesValues)
{
    {
        AutoValueMap<std::string, Base> map;
        map.TakeOwnership("a", new Base(1));
        map.TakeOwnership("b", new Base(2));
        map.TakeOwnership("a", new Base(3));
        EXPECT_EQ(std::vector<int>{1}, g_destroyed);
        EXPECT_EQ(3, map.Find("a")->m_id);
        EXPECT_EQ(nullptr, map.Find("c"));

        // The same object under its own key stays.
        map.TakeOwnership("a", map.Find("a"));
        EXPECT_EQ(std::vector<int>{1}, g_destroyed);

        EXPECT_TRUE(map.DeleteErase("b"));
        EXPECT_FALSE(map.DeleteErase("b"));
        EXPECT_EQ((std::vector<int>{1, 2}), g_destroyed);
        map.TakeOwnership("c", new Base(4));
    }
    // The map's destructor adds 3 and then 4, the values left under "a" and "c", in key order.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), g_destroyed);
}

TEST_F(HolderTest, AutoValueMapExchangesInPlace)
{
    AutoValueMap<std::string, Base> map;
    EXPECT_EQ(nullptr, map.Exchange("b", new Base(1)));
    EXPECT_EQ(nullptr, map.Exchange("a", new Base(2)));
    EXPECT_EQ(nullptr, map.Exchange("c", new Base(3)));
    // Exchange hands the replaced object back instead of freeing it, so the caller must own it
    // from here on.
    AutoPtr<Base> previous(map.Exchange("b", new Base(4)));
    ASSERT_FALSE(previous.IsNull());
    EXPECT_EQ(1, previous->m_id);
    // The same object under its own key is neither handed back nor freed.
    EXPECT_EQ(nullptr, map.Exchange("b", map.Find("b")));
    EXPECT_TRUE(g_destroyed.empty());
    std::vector<std::string> keys;
    for (const auto& entry : map)
        keys.push_back(entry.first);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), keys);
    EXPECT_EQ(4, map.Find("b")->m_id);
}

TEST_F(HolderTest, InsertOrUpdateHandsBackTheReplacedValue)
{
    AutoValueMap<std::string, Base> map;
    EXPECT_TRUE(MapUtilities::InsertOrUpdate(map, std::string("a"), AutoPtr<Base>(new Base(1))).IsNull());
    {
        AutoPtr<Base> previous =
            MapUtilities::InsertOrUpdate(map, std::string("a"), AutoPtr<Base>(new Base(2)));
        ASSERT_FALSE(previous.IsNull());
        EXPECT_EQ(1, previous->m_id);
        EXPECT_TRUE(g_destroyed.empty());
        EXPECT_EQ(2, map.Find("a")->m_id);
    }
    // Object 1 went with previous at the end of the inner scope; object 2 still belongs to the
    // map.
    EXPECT_EQ(std::vector<int>{1}, g_destroyed);
}
