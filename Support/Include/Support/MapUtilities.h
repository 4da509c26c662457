// Helpers over the owning map.
#ifndef QUARN_SUPPORT_MAPUTILITIES_H
#define QUARN_SUPPORT_MAPUTILITIES_H

#include "Support/AutoPtr.h"
#include "Support/AutoValueMap.h"

namespace Quarn {
namespace Support {

class MapUtilities {
public:
    // Stores the value under the key, the map owning it. The value the key held before, if
    // any, is handed back so that the caller decides when it dies; otherwise the result is
    // empty.
    template <typename TKey, typename TValue, typename TCompare, typename TDeallocator>
    static AutoPtr<TValue, TDeallocator>
    InsertOrUpdate(AutoValueMap<TKey, TValue, TCompare, TDeallocator>& io_map, const TKey& in_key,
                   AutoPtr<TValue, TDeallocator> in_value)
    {
        return AutoPtr<TValue, TDeallocator>(io_map.Exchange(in_key, in_value.Detach()));
    }

private:
    MapUtilities() = delete;
};

}
}

#endif
