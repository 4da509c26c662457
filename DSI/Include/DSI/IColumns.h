// The columns of one result.
#ifndef QUARN_DSI_ICOLUMNS_H
#define QUARN_DSI_ICOLUMNS_H

#include "Support/ILogger.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

class IColumn;

class IColumns {
public:
    virtual ~IColumns() {}

    // Lent; an index at or past the count throws BadColumnException ("InvalidColumnNum").
    virtual IColumn* GetColumn(std::uint16_t in_index) const = 0;
    virtual std::uint16_t GetColumnCount() const = 0;
    virtual void LogColumns(Support::ILogger* in_log) const = 0;
};

}
}

#endif
