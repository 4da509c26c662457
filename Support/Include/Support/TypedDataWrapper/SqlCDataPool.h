// Keeps C data views that are no longer in use and hands them out again, re-typed, instead of
// rebuilding them. Any idle view serves any request; the pool has no size limit.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCDATAPOOL_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCDATAPOOL_H

#include "Support/AutoPtr.h"
#include "Support/AutoVector.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/TypedDataWrapper/SqlCData.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class SqlCTypeMetadataFactory;

class SqlCDataPool {
public:
    /// The process-wide pool, made by the bootstrap; null until then.
    static SqlCDataPool* s_poolInstance;

    explicit SqlCDataPool(SqlCTypeMetadataFactory& in_metadataFactory);

    /// Bound to the process-wide factory, which must be registered.
    SqlCDataPool();

    /// Frees the idle views.
    ~SqlCDataPool() = default;

    /// A view of the C type: the most recently released one, re-typed, or a new one. An
    /// unknown C type throws; a pooled view that fails to re-type is freed.
    AutoPtr<SqlCData> Get(std::int16_t in_sqlCType);

    /// Takes the view back (the holder is left empty), or frees it when there is no room to
    /// keep it; a null view stops the process. Never throws: destructors give views back.
    void Release(AutoPtr<SqlCData>& io_data) noexcept;

private:
    SqlCDataPool(const SqlCDataPool&) = delete;
    SqlCDataPool& operator=(const SqlCDataPool&) = delete;

    AutoVector<SqlCData> m_pool;
    ForkGuardedCriticalSection m_lock{"SqlCDataPool"};
    SqlCTypeMetadataFactory& m_metadataFactory;
};

}
}

#endif
