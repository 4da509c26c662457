// Small pieces that the execution and its results share.
#ifndef QUARN_ODBC_EXECUTIONSUPPORT_H
#define QUARN_ODBC_EXECUTIONSUPPORT_H

#include <cstdint>

namespace Quarn {
namespace Support {
class CriticalSection;
}
namespace ODBC {

class IQueryManagerOwner;

// Holds the statement's APD lock, then its IPD lock, for a scope.
class DescriptorLocks {
public:
    explicit DescriptorLocks(IQueryManagerOwner& in_statement);
    ~DescriptorLocks();

    DescriptorLocks(const DescriptorLocks&) = delete;
    DescriptorLocks& operator=(const DescriptorLocks&) = delete;

private:
    Support::CriticalSection& m_apd;
    Support::CriticalSection& m_ipd;
};

// Stores in_value in SQL_ATTR_PARAMS_PROCESSED_PTR when the application gave one.
void StoreParamsProcessed(IQueryManagerOwner& in_statement, std::uint64_t in_value);

}
}

#endif
