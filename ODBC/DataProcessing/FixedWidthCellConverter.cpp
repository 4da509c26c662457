/*
 * Gives the inherited per-value conversion its source, an adaptor that reads one column of the
 * result.
 */
#include "DataProcessing/FixedWidthCellConverter.h"

#include "DSI/IConnection.h"
#include "DataProcessing/OutputDataSourceAdaptor.h"

namespace Quarn {
namespace ODBC {

// The adaptor is a ResultSetAdaptor, so the base's dynamic_cast finds it and lent cells can be
// converted in place.
FixedWidthCellConverter::FixedWidthCellConverter(DSI::IConnection& in_connection,
                                                 DSI::IResult* in_result, DiagManager* in_diagMgr,
                                                 std::uint16_t in_column)
    : OutputDataFixedWidthConverter(in_connection,
                                    Support::AutoPtr<OutputDataSourceAdaptor>(new ResultSetAdaptor(
                                        *in_connection.GetSqlDataFactory(), in_result, in_column)),
                                    in_diagMgr, in_column)
{
}

}
}
