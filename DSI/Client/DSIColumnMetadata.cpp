/*
 * Holds the descriptive properties of a column, with defaults, copying and comparison. Columns
 * made without a collation share a single binary collation, created under a lock on first request.
 */
#include "DSI/DSIColumnMetadata.h"

#include "DSI/DSIBinaryCollation.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace DSI {

using Support::SharedPtr;

namespace {

// Made on first use rather than by a static initialiser, whose order across the library's
// files is unspecified. The lock and the handle live for the process.
Support::CriticalSection& DefaultCollationLock()
{
    // Allocated and never deleted, so code that runs during process exit can still take the lock.
    static Support::CriticalSection* s_lock =
        new Support::ForkGuardedCriticalSection("default collation");
    return *s_lock;
}

SharedPtr<ICollation>& DefaultCollationHandle()
{
    static SharedPtr<ICollation>* s_handle = new SharedPtr<ICollation>();
    return *s_handle;
}

}

SharedPtr<ICollation> DSIColumnMetadata::GetDefaultCollation()
{
    // The lock covers both the null test and the creation, so two threads cannot each make a
    // default.
    Support::CriticalSectionGuard guard(DefaultCollationLock());
    SharedPtr<ICollation>& handle = DefaultCollationHandle();
    if (handle.IsNull())
        handle = new DSIBinaryCollation();
    // The returned copy is made before the guard is released, so the shared handle is never read
    // unlocked.
    return handle;
}

// A null argument is replaced by the default, so the collation is set after construction.
// DSIColumn depends on this.
DSIColumnMetadata::DSIColumnMetadata(const SharedPtr<ICollation>& in_collation)
    : m_collation(in_collation.IsNull() ? GetDefaultCollation() : in_collation),
      m_name(L""),
      m_tableName(L""),
      m_schemaName(L""),
      m_catalogName(L""),
      m_nullable(2),
      m_searchable(3),
      m_updatable(0),
      m_collatingCoercibility(2),
      m_columnLength(0),
      m_autoUnique(false),
      m_caseSensitive(false),
      m_unnamed(true),
      m_sortable(true)
{
}

// The caller owns the copy. A derived class needs its own version, since this one creates only the
// base type.
DSIColumnMetadata* DSIColumnMetadata::Clone() const
{
    return new DSIColumnMetadata(*this);
}

bool DSIColumnMetadata::operator==(const DSIColumnMetadata& in_metadata) const
{
    QUARN_ASSERT(GetType() >= 0 && GetType() <= QUARN_RESERVED_TYPE_UPPER &&
                 in_metadata.GetType() >= 0 && in_metadata.GetType() <= QUARN_RESERVED_TYPE_UPPER);
    // The types are compared first because they are the cheapest way to tell two columns apart.
    if (GetType() != in_metadata.GetType())
        return false;
    // Handles without a collation only come from code that cleared the field after
    // construction; two of them are alike.
    if (m_collation.IsNull() || in_metadata.m_collation.IsNull())
    {
        // One missing collation makes the columns differ; if both are missing, the remaining
        // fields decide.
        if (m_collation.IsNull() != in_metadata.m_collation.IsNull())
            return false;
    }
    else if (!m_collation->IsEqual(*in_metadata.m_collation))
    {
        // The collations are compared by IsEqual, not by address, so separate instances of the
        // same collation do not make columns differ.
        return false;
    }
    return m_label == in_metadata.m_label && m_baseName == in_metadata.m_baseName &&
           m_name == in_metadata.m_name && m_baseTableName == in_metadata.m_baseTableName &&
           m_tableName == in_metadata.m_tableName && m_schemaName == in_metadata.m_schemaName &&
           m_catalogName == in_metadata.m_catalogName && m_nullable == in_metadata.m_nullable &&
           m_searchable == in_metadata.m_searchable && m_updatable == in_metadata.m_updatable &&
           m_collatingCoercibility == in_metadata.m_collatingCoercibility &&
           m_columnLength == in_metadata.m_columnLength &&
           m_autoUnique == in_metadata.m_autoUnique &&
           m_caseSensitive == in_metadata.m_caseSensitive && m_unnamed == in_metadata.m_unnamed &&
           m_sortable == in_metadata.m_sortable;
}

}
}
