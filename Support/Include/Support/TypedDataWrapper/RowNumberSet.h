// The distinct row numbers of a rowset that had a diagnostic, in ascending order. A bulk
// conversion posts them row after row, so that each new one is appended without allocating
// once the set has grown to the rowset: a std::set took a node for every row.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_ROWNUMBERSET_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_ROWNUMBERSET_H

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {

class RowNumberSet {
public:
    using const_iterator = std::vector<std::uint64_t>::const_iterator;

    void insert(std::uint64_t in_row)
    {
        if (m_rows.empty() || (m_rows.back() < in_row))
        {
            m_rows.push_back(in_row);
            return;
        }
        const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), in_row);
        if (*at != in_row)
            m_rows.insert(at, in_row);
    }

    std::size_t count(std::uint64_t in_row) const
    {
        return std::binary_search(m_rows.begin(), m_rows.end(), in_row) ? 1 : 0;
    }

    // Keeps the room for the next rowset.
    void clear() { m_rows.clear(); }

    bool empty() const { return m_rows.empty(); }
    const_iterator begin() const { return m_rows.begin(); }
    const_iterator end() const { return m_rows.end(); }

private:
    std::vector<std::uint64_t> m_rows;
};

}
}

#endif
