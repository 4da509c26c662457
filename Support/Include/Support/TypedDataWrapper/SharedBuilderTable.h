// A converter registry's view of one builder table. Every registry starts from the same
// standard table, built once per process and never written afterwards; a registry that writes
// a cell (a driver or a test taking over pairs) gets its own copy first, so no other registry
// sees the change.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SHAREDBUILDERTABLE_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SHAREDBUILDERTABLE_H

#include "Support/TypedDataWrapper/TDWType.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace Quarn {
namespace Support {

template <typename Builder>
class SharedBuilderTable {
public:
    typedef Builder Row[TDW_TYPE_COUNT];
    typedef Row Table[TDW_TYPE_COUNT];

    /// in_shared is borrowed and must outlive the view.
    explicit SharedBuilderTable(const Table& in_shared)
        : m_cells(&in_shared)
    {
    }

    SharedBuilderTable(const SharedBuilderTable&) = delete;
    SharedBuilderTable& operator=(const SharedBuilderTable&) = delete;

    /// Reads a row of whichever table the view stands on.
    const Row& operator[](std::size_t in_source) const { return (*m_cells)[in_source]; }

    /// A row to write: the first call copies the shared table into the view's own.
    Row& operator[](std::size_t in_source) { return OwnTable()[in_source]; }

    /// The builder of a pair, for readers that must not make a copy by accident.
    Builder Get(std::size_t in_source, std::size_t in_target) const
    {
        return (*m_cells)[in_source][in_target];
    }

private:
    // Wrapped so that it is allocated as one object.
    struct OwnCells {
        Table m_table;
    };

    Table& OwnTable()
    {
        if (!m_own)
        {
            m_own.reset(new OwnCells);
            std::copy(&(*m_cells)[0][0], &(*m_cells)[0][0] + TDW_TYPE_COUNT * TDW_TYPE_COUNT,
                      &m_own->m_table[0][0]);
            m_cells = &m_own->m_table;
        }
        return m_own->m_table;
    }

    const Table* m_cells;
    std::unique_ptr<OwnCells> m_own;
};

}
}

#endif
