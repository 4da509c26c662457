#include "DataProcessing/FixedWidthCellConverter.h"

#include "DSI/IConnection.h"
#include "DataProcessing/OutputDataSourceAdaptor.h"

namespace Quarn {
namespace ODBC {

FixedWidthCellConverter::FixedWidthCellConverter(DSI::IConnection& in_connection,
                                                 DSI::IResult* in_result, DiagManager* in_diagMgr,
                                                 std::uint16_t in_column)
    : FixedWidthCellConverter(
          in_connection,
          new ResultSetAdaptor(*in_connection.GetSqlDataFactory(), in_result, in_column),
          in_diagMgr, in_column)
{
}

FixedWidthCellConverter::FixedWidthCellConverter(DSI::IConnection& in_connection,
                                                 ResultSetAdaptor* in_cells,
                                                 DiagManager* in_diagMgr, std::uint16_t in_column)
    : OutputDataFixedWidthConverter(in_connection,
                                    Support::AutoPtr<OutputDataSourceAdaptor>(in_cells), in_diagMgr,
                                    in_column, in_cells)
{
}
}
}
