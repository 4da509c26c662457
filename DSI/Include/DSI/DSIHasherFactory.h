// Picks the hasher of a column's values from its SQL type.
#ifndef QUARN_DSI_DSIHASHERFACTORY_H
#define QUARN_DSI_DSIHASHERFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/IHasher.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

class IColumn;

class DSIHasherFactory {
public:
    // A seeded hasher owned by the caller, or null for a column of a custom type.
    static Support::AutoPtr<Support::IHasher> CreateHasher(const IColumn& in_column,
                                                           std::uint32_t in_seed);

private:
    DSIHasherFactory() = delete;
};

}
}

#endif
