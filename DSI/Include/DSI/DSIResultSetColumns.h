// The columns of a result, found by position or by name.
#ifndef QUARN_DSI_DSIRESULTSETCOLUMNS_H
#define QUARN_DSI_DSIRESULTSETCOLUMNS_H

#include "DSI/IColumns.h"
#include "Support/quarn_wstring.h"

#include <string>
#include <vector>

namespace Quarn {
namespace DSI {

class IColumn;

class DSIResultSetColumns : public IColumns {
public:
    // A list that owns its columns deletes them when it is destroyed.
    explicit DSIResultSetColumns(bool in_ownsColumns = true);

    ~DSIResultSetColumns() override;

    DSIResultSetColumns(const DSIResultSetColumns&) = delete;
    DSIResultSetColumns& operator=(const DSIResultSetColumns&) = delete;

    IColumn* GetColumn(std::uint16_t in_index) const override;
    std::uint16_t GetColumnCount() const override;
    void LogColumns(Support::ILogger* in_log) const override;

    // The first column whose name equals in_name exactly; none throws BadColumnException
    // ("InvalidColumnName"). A narrow name is in the application's ANSI encoding.
    virtual IColumn* GetColumn(const std::string& in_name) const;
    virtual IColumn* GetColumn(const Support::quarn_wstring& in_name) const;
    virtual std::uint16_t GetColumnIndex(const std::string& in_name) const;
    virtual std::uint16_t GetColumnIndex(const Support::quarn_wstring& in_name) const;

    // Appends the column. When the list cannot take it (append failure, or no 16-bit index
    // left) the list deletes it if it owns its columns, and throws.
    void AddColumn(IColumn* in_newColumn);

    // Empties the list, deleting the columns if it owns them; the list itself stays, so whoever
    // holds it sees the columns added afterwards.
    void RemoveAllColumns();

private:
    std::vector<IColumn*> m_columns;
    bool m_ownsColumns;
};

}
}

#endif
