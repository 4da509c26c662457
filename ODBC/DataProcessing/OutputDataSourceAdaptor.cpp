/*
 * Feeds output values to the strategies, from a result's column or from an output parameter. Both
 * adaptors hand out a pointer to a value object, which ResultSetAdaptor owns and refills on each
 * read and OutputParamAdaptor merely borrows. m_hasMoreData goes with that value and, for a
 * parameter, also bars a second read.
 */
#include "DataProcessing/OutputDataSourceAdaptor.h"

#include "DSI/IColumn.h"
#include "DSI/IColumns.h"
#include "DSI/IResult.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

namespace Quarn {
namespace ODBC {

namespace {

Support::AutoPtr<Support::SqlData> MakeColumnData(Support::SqlDataFactory& in_factory,
                                                  DSI::IResult* in_result, std::uint16_t in_column)
{
    DSI::IColumns* columns = (nullptr == in_result) ? nullptr : in_result->GetSelectColumns();
    // Columns count from 1, so 0 is refused here; in_column - 1 would otherwise index before the
    // first column.
    if ((nullptr == columns) || (0 == in_column) || (in_column > columns->GetColumnCount()))
        QUARN_THROW(ODBCInternalException(Support::quarn_wstring("InvalidSrcData")));
    return in_factory.CreateNewSqlData(columns->GetColumn(in_column - 1)->GetMetadata());
}

}

OutputDataSourceAdaptor::OutputDataSourceAdaptor(Support::SqlData* in_data, std::uint16_t in_column)
    : m_sqlData(nullptr),
      m_metadata(nullptr),
      m_column(in_column),
      m_hasMoreData(true)
{
    SetSqlData(in_data);
}

OutputDataSourceAdaptor::~OutputDataSourceAdaptor() {}

void OutputDataSourceAdaptor::SetSqlData(Support::SqlData* in_data)
{
    if (nullptr == in_data)
        QUARN_THROW(ODBCInternalException(Support::quarn_wstring("InvalidSrcData")));
    // Value and metadata change together, so GetMetadata describes the current value.
    m_sqlData = in_data;
    m_metadata = in_data->GetMetadata();
}

// Delegates so that the column is checked and its value made before the base class is constructed.
ResultSetAdaptor::ResultSetAdaptor(Support::SqlDataFactory& in_factory, DSI::IResult* in_result,
                                   std::uint16_t in_column)
    : ResultSetAdaptor(MakeColumnData(in_factory, in_result, in_column), in_result, in_column)
{
}

// The base class is initialised before m_ownedData, so it takes the raw pointer before in_data is
// moved from.
ResultSetAdaptor::ResultSetAdaptor(Support::AutoPtr<Support::SqlData> in_data,
                                   DSI::IResult* in_result, std::uint16_t in_column)
    : OutputDataSourceAdaptor(in_data.Get(), in_column),
      m_ownedData(std::move(in_data)),
      m_result(in_result),
      m_columnIndex(static_cast<std::uint16_t>(in_column - 1))
{
}

ResultSetAdaptor::~ResultSetAdaptor() {}

void ResultSetAdaptor::ResetSqlData(Support::SqlData*)
{
    QUARN_THROW(ODBCInternalException(Support::quarn_wstring("InvalidSrcData")));
}

OutputParamAdaptor::OutputParamAdaptor(Support::SqlData* in_data, std::uint16_t in_parameter)
    : OutputDataSourceAdaptor(in_data, in_parameter)
{
}

// Offset and size are ignored: the value comes back whole, and the caller must keep track of what
// does not fit. Reading again needs the flag set, by ResetSqlData or SetHasMoreData.
Support::SqlData* OutputParamAdaptor::GetData(std::int64_t, std::int64_t)
{
    if (!m_hasMoreData)
        QUARN_THROW(ODBCInternalException(Support::quarn_wstring("NoMoreDataToGet")));
    m_hasMoreData = false;
    return m_sqlData;
}

void OutputParamAdaptor::ResetSqlData(Support::SqlData* in_data)
{
    SetSqlData(in_data);
    m_hasMoreData = true;
}

}
}
