// The base of the catalog sources that answer from INFORMATION_SCHEMA: runs one query through
// the statement's own prepare-and-execute road and reads the cells of its rows. Every value
// spliced into a query has its single quotes doubled, so that no argument or setting can end
// a literal early.
#ifndef QUARN_DSII_DRQUERYMETADATASOURCE_H
#define QUARN_DSII_DRQUERYMETADATASOURCE_H

#include "DataEngine/Metadata/DRMetadataContext.h"
#include "DSI/DSIMetadataSource.h"
#include "DSI/IQueryExecutor.h"
#include "Support/AutoPtr.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Quarn {
namespace DSI {
class IResult;
}
namespace Support {
class ILogger;
}

namespace Orvan {

class DRQueryMetadataSource : public DSI::DSIMetadataSource {
public:
    ~DRQueryMetadataSource() override;

    void CloseCursor() override;
    // The query's next row; false at the end, and again after it.
    bool Move(DSI::DSIDirection in_direction, std::int64_t in_offset) override;

    // The INFORMATION_SCHEMA column of each argument tag.
    static std::map<DSI::DSIOutputMetadataColumnTag, std::string> CreateTagMap();

    // The text between quotes of a SQL literal holding in_value.
    static std::string Quote(const std::string& in_value);
    // A settings list split at commas, each item trimmed; a trailing comma adds no item.
    static std::vector<std::string> SplitSchemaList(const std::string& in_list);

protected:
    // in_context's statement must be a driver statement with a connected adapter.
    DRQueryMetadataSource(const DRMetadataContext& in_context,
                          const DSI::DSIMetadataRestrictions& in_restrictions);

    // Runs in_query and leaves the cursor before its first row; throws the query's failure.
    void ExecuteQuery(const std::string& in_query, const char* in_className);

    // One condition per tag given in the call, in the order of in_tags: an equality with the
    // metadata-ID flag, else a LIKE with the escape character \.
    std::vector<std::string> Conditions(const std::vector<DSI::DSIOutputMetadataColumnTag>& in_tags,
                                        bool in_isMetadataId) const;

    // Reads column in_column of the current row. False when the cell is NULL.
    bool ReadText(std::uint16_t in_column, std::string& out_text);
    bool ReadNumber(std::uint16_t in_column, std::int64_t& out_number);

    // Writes column in_column of the current row as text, NULL as NULL.
    bool CopyText(std::uint16_t in_column, Support::SqlData* io_data, std::int64_t in_offset,
                  std::int64_t in_maxSize);
    // Writes column in_column of the current row as an integer of type V, NULL as NULL.
    template <typename V>
    bool CopyNumber(std::uint16_t in_column, Support::SqlData* io_data);

    // As CopyText and CopyNumber, for a column the result describes as never NULL: a cell the
    // server left NULL (or, for a number, holding no number) throws DIAG_GENERAL_ERROR
    // "DRMetadataQueryNoValue" naming in_name, rather than giving the application a NULL there.
    bool CopyRequiredText(std::uint16_t in_column, const char* in_name, Support::SqlData* io_data,
                          std::int64_t in_offset, std::int64_t in_maxSize);
    template <typename V>
    bool CopyRequiredNumber(std::uint16_t in_column, const char* in_name,
                            Support::SqlData* io_data);

    // Counts the rows moved to, so that a source can tell a new row from the one it read.
    std::uint64_t RowNumber() const { return m_rowNumber; }

    DRMetadataContext m_context;
    Support::ILogger* m_log;

private:
    // Reads the cell into a value of the result column's own type; false when NULL. The value
    // reads its type through out_type, which must outlive it: a value does not own its type.
    bool Retrieve(std::uint16_t in_column, Support::AutoPtr<Support::SqlTypeMetadata>& out_type,
                  Support::AutoPtr<Support::SqlData>& out_data);

    Support::AutoPtr<DSI::IQueryExecutor> m_executor;
    DSI::IResult* m_result;
    std::uint64_t m_rowNumber;
};

}
}

#endif
