// The one lookup of the property translators: a hit writes the key, a miss leaves it alone.
#ifndef QUARN_DSI_PROPERTIES_KEYMAPLOOKUP_H
#define QUARN_DSI_PROPERTIES_KEYMAPLOOKUP_H

#include <cstdint>
#include <map>

namespace Quarn {
namespace DSI {
namespace Impl {

template <typename Key>
bool LookUpKey(const std::map<std::int32_t, Key>& in_map, std::int32_t in_id, Key& out_key)
{
    const auto found = in_map.find(in_id);
    if (in_map.end() == found)
        return false;
    out_key = found->second;
    return true;
}

}
}
}

#endif
