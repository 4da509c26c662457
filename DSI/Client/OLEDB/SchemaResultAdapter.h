// The base of the adapters that present a catalog result to an OLE DB host: it owns the wrapped
// result and forwards to it; each adapter replaces some column descriptions and computes their
// values from the wrapped ones.
#ifndef QUARN_DSI_CLIENT_OLEDB_SCHEMARESULTADAPTER_H
#define QUARN_DSI_CLIENT_OLEDB_SCHEMARESULTADAPTER_H

#include "DSI/IResult.h"
#include "Support/AutoPtr.h"

namespace Quarn {
namespace DSI {

class SchemaResultAdapter : public IResult {
public:
    ~SchemaResultAdapter() override;

    /// Throws InvalidOperationException (SI_ERR_INVALID_OPR).
    std::uint64_t BulkFetch(std::uint64_t in_rowCount,
                            const std::vector<IBulkProcessor*>& in_processors) override;
    void CloseCursor() override;
    bool GetDataNeeded(std::uint16_t in_column) override;
    void MarkCell(std::uint16_t in_column) override;
    DSIResultType GetResultType() override;
    bool HasRowCount() override;
    using IResult::GetRowCount;
    bool GetRowCount(std::uint64_t& out_rowCount) override;
    bool IsBulkFetchSupported(std::set<std::uint32_t>& io_columns) override;
    void SetCursorType(DSICursorType in_cursorType) override;
    void SetFetchRowsetSize(std::uint64_t in_rowsetSize) override;
    bool Move(DSIDirection in_direction, std::int64_t in_offset) override;

    /// Takes the result (deleting one held before) and builds what the adapter presents.
    virtual void TakeResult(Support::AutoPtr<IResult> in_result) = 0;

protected:
    SchemaResultAdapter();

    /// Deletes a different result held before.
    void SetWrappedResult(Support::AutoPtr<IResult> in_result);
    IResult& GetWrappedResult() const;

private:
    SchemaResultAdapter(const SchemaResultAdapter&) = delete;
    SchemaResultAdapter& operator=(const SchemaResultAdapter&) = delete;

    Support::AutoPtr<IResult> m_result;
};

}
}

#endif
