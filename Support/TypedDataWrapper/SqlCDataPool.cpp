#include "Support/TypedDataWrapper/SqlCDataPool.h"

#include "Support/QuarnAbort.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"

namespace Quarn {
namespace Support {

SqlCDataPool* SqlCDataPool::s_poolInstance = nullptr;

SqlCDataPool::SqlCDataPool(SqlCTypeMetadataFactory& in_metadataFactory)
    : m_metadataFactory(in_metadataFactory)
{
}

SqlCDataPool::SqlCDataPool()
    : m_metadataFactory(*SingletonWrapperT<SqlCTypeMetadataFactory>::GetInstance())
{
}

AutoPtr<SqlCData> SqlCDataPool::Get(std::int16_t in_sqlCType)
{
    AutoPtr<SqlCData> data;
    {
        CriticalSectionGuard guard(m_lock);
        if (!m_pool.empty())
        {
            // Last in, first out; the emptied slot is dropped.
            data.Attach(m_pool.Detach(m_pool.size() - 1));
            m_pool.DeleteResize(m_pool.size() - 1);
        }
    }
    // Making or re-typing a view happens outside the lock.
    if (data.IsNull())
        return AutoPtr<SqlCData>(new SqlCData(m_metadataFactory, in_sqlCType));
    data->SetSqlCType(in_sqlCType);
    return data;
}

void SqlCDataPool::Release(AutoPtr<SqlCData>& io_data) noexcept
{
    CriticalSectionGuard guard(m_lock);
    if (io_data.IsNull())
    {
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Assertion Failed: %s",
                           "!in_data.IsNull()");
    }
    try
    {
        m_pool.TakeOwnership(io_data.Detach());
    }
    catch (...)
    {
        // No room to keep it idle: the view was freed, and the next Get makes a new one.
    }
}

}
}
