/*
 * Checks the reference count of UnsafeSharedObject through Counted, which reports its destruction
 * in a counter owned by the test. A new object starts without holders, and the Release that drops
 * the last one deletes it.
 */
#include "Support/UnsafeSharedObject.h"

#include <gtest/gtest.h>

using Quarn::Support::UnsafeSharedObject;

namespace {

class Counted : public UnsafeSharedObject
{
public:
    explicit Counted(int& io_destroyed) : m_destroyed(io_destroyed) {}
    ~Counted() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

} // namespace

TEST(UnsafeSharedObject, LastReleaseDeletes)
{
    int destroyed = 0;
    Counted* object = new Counted(destroyed);
    object->Retain();
    object->Retain();
    object->Release();
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(1, object->GetRefCount());
    object->Release();
    EXPECT_EQ(1, destroyed);

    Counted* held = new Counted(destroyed);
    held->Retain();
    Counted copy(*held);
    EXPECT_EQ(0, copy.GetRefCount()) << "a copy has no holders";
    held->Release();
    // The copy lives until the end of the scope, so 2 counts only the two released objects.
    EXPECT_EQ(2, destroyed);
}

TEST(UnsafeSharedObjectDeathTest, HeldObjectMustNotBeDestroyed)
{
    int destroyed = 0;
    EXPECT_DEATH(
        {
            Counted object(destroyed);
            object.Retain();
        },
        "!m_refCount");
}
