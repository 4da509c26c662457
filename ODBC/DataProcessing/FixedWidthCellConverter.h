// Converts one cell of a result column through one per-value SQL-to-C converter: bound columns
// and SQLGetData of types that are not delivered in parts.
#ifndef QUARN_ODBC_FIXEDWIDTHCELLCONVERTER_H
#define QUARN_ODBC_FIXEDWIDTHCELLCONVERTER_H

#include "DataProcessing/OutputDataConverter.h"

namespace Quarn {
namespace ODBC {

class FixedWidthCellConverter : public OutputDataFixedWidthConverter {
public:
    // in_column is 1-based; the result outlives the converter.
    FixedWidthCellConverter(DSI::IConnection& in_connection, DSI::IResult* in_result,
                            DiagManager* in_diagMgr, std::uint16_t in_column);
};

}
}

#endif
