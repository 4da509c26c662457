// Where an output value comes from: a result-set cell read in pieces by offset, or an output
// parameter's value, which exists whole.
#ifndef QUARN_ODBC_OUTPUTDATASOURCEADAPTOR_H
#define QUARN_ODBC_OUTPUTDATASOURCEADAPTOR_H

#include "DSI/IResult.h"
#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <cstdint>

namespace Quarn {
namespace Support {
class SqlDataFactory;
class SqlTypeMetadata;
}
namespace ODBC {

class OutputDataSourceAdaptor {
public:
    virtual ~OutputDataSourceAdaptor();

    OutputDataSourceAdaptor(const OutputDataSourceAdaptor&) = delete;
    OutputDataSourceAdaptor& operator=(const OutputDataSourceAdaptor&) = delete;

    // Reads at most in_maxSize bytes (-1: all) from in_offset into the value and returns it;
    // HasMoreData then tells whether bytes remain after them.
    virtual Support::SqlData* GetData(std::int64_t in_offset, std::int64_t in_maxSize) = 0;

    // Points the adaptor at another value (the next parameter set's).
    virtual void ResetSqlData(Support::SqlData* in_data) = 0;

    Support::SqlData* GetSqlData() const { return m_sqlData; }
    const Support::SqlTypeMetadata& GetMetadata() const { return *m_metadata; }
    std::uint16_t GetColumn() const { return m_column; }

    bool HasMoreData() const { return m_hasMoreData; }
    void SetHasMoreData(bool in_hasMoreData) { m_hasMoreData = in_hasMoreData; }

protected:
    // in_column is 1-based.
    OutputDataSourceAdaptor(Support::SqlData* in_data, std::uint16_t in_column);

    void SetSqlData(Support::SqlData* in_data);

    // Never null.
    Support::SqlData* m_sqlData;
    const Support::SqlTypeMetadata* m_metadata;
    std::uint16_t m_column;
    bool m_hasMoreData;
};

// One column of a DSI result; owns the value it reads into.
class ResultSetAdaptor final : public OutputDataSourceAdaptor {
public:
    // in_column is 1-based; the result outlives the adaptor.
    ResultSetAdaptor(Support::SqlDataFactory& in_factory, DSI::IResult* in_result,
                     std::uint16_t in_column);
    ~ResultSetAdaptor() override;

    // Inline: a converter that knows its adaptor reads a cell without a virtual call.
    Support::SqlData* GetData(std::int64_t in_offset, std::int64_t in_maxSize) override
    {
        m_sqlData->SetNull(false);
        m_hasMoreData = m_result->RetrieveData(m_columnIndex, m_sqlData, in_offset, in_maxSize);
        // A value that is not NULL, read after the result lent none: the result reads this
        // column's cells rather than lending them, and is not asked again.
        if (m_isPeekMissed)
        {
            m_isPeekMissed = false;
            m_isNeverLent = !m_sqlData->IsNull();
        }
        return m_sqlData;
    }

    // The cell whole when the result lends it (DSI::IResult::PeekCell), leaving the adaptor
    // as GetData(0, -1) would, with no more data; only the adaptor's own value is not written.
    bool PeekCell(DSI::CellValue& out_cell)
    {
        if (m_isNeverLent)
            return false;
        if (!m_result->PeekCell(m_columnIndex, out_cell))
        {
            m_isPeekMissed = true;
            return false;
        }
        m_hasMoreData = false;
        return true;
    }

    // A result's cell cannot be replaced: ODBCInternalException "InvalidSrcData".
    void ResetSqlData(Support::SqlData* in_data) override;

private:
    ResultSetAdaptor(Support::AutoPtr<Support::SqlData> in_data, DSI::IResult* in_result,
                     std::uint16_t in_column);

    Support::AutoPtr<Support::SqlData> m_ownedData;
    DSI::IResult* m_result;
    std::uint16_t m_columnIndex;
    // The last PeekCell found no cell, and no read followed yet.
    bool m_isPeekMissed = false;
    // A cell of the column was read that the result did not lend.
    bool m_isNeverLent = false;
};

// The value of one output parameter, delivered whole once per value.
class OutputParamAdaptor : public OutputDataSourceAdaptor {
public:
    // The value stays its owner's.
    OutputParamAdaptor(Support::SqlData* in_data, std::uint16_t in_parameter);

    // A second read of the same value: ODBCInternalException "NoMoreDataToGet".
    Support::SqlData* GetData(std::int64_t in_offset, std::int64_t in_maxSize) override;
    void ResetSqlData(Support::SqlData* in_data) override;
};

}
}

#endif
