/*
 * Locks an execution's APD and IPD as a pair, and reports the count of processed parameter sets
 * through a pointer kept in the IPD header.
 */
#include "QueryManager/ExecutionSupport.h"

#include "Descriptor/AppDescriptor.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "QueryManager/IQueryManagerOwner.h"
#include "Support/CriticalSection.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

// Binds both locks once, so the destructor releases the ones taken here even if the statement's
// APD is exchanged meanwhile.
DescriptorLocks::DescriptorLocks(IQueryManagerOwner& in_statement)
    : m_apd(in_statement.GetAPD()->GetCriticalSection()),
      m_ipd(in_statement.GetIPD()->GetCriticalSection())
{
    m_apd.Lock();
    m_ipd.Lock();
}

DescriptorLocks::~DescriptorLocks()
{
    m_ipd.Unlock();
    m_apd.Unlock();
}

void StoreParamsProcessed(IQueryManagerOwner& in_statement, std::uint64_t in_value)
{
    // Stays null, and nothing is written, when the header holds no pointer.
    void* processed = nullptr;
    in_statement.GetIPD()->GetHeaderField(SQL_DESC_ROWS_PROCESSED_PTR, &processed, nullptr);
    if (nullptr != processed)
        *static_cast<SQLULEN*>(processed) = in_value;
}

}
}
