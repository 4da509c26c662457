// SQLColumns from INFORMATION_SCHEMA.COLUMNS, for servers without metadata calls: the names as
// the server stores them, the type columns computed from the server's type name and the
// settings StringColumnLength and CastAnyToVarchar.
#ifndef QUARN_DSII_DRCOLUMNSMETADATASOURCE_H
#define QUARN_DSII_DRCOLUMNSMETADATASOURCE_H

#include "DataEngine/Metadata/DRQueryMetadataSource.h"

namespace Quarn {
namespace Orvan {

class DRColumnsMetadataSource : public DRQueryMetadataSource {
public:
    // With the metadata-ID flag the arguments are matched as identifiers. in_isODBC3 chooses
    // the date and time codes 91 to 93 over 9 to 11.
    DRColumnsMetadataSource(const DRMetadataContext& in_context,
                            const DSI::DSIMetadataRestrictions& in_restrictions,
                            bool in_isMetadataId, bool in_isODBC3);
    ~DRColumnsMetadataSource() override;

    // Every type-dependent cell is computed from the current row's own type, whatever cells
    // were read before.
    bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                     std::int64_t in_offset, std::int64_t in_maxSize) override;

    // The query for the settings and the call's arguments.
    static std::string MakeQuery(const std::string& in_castAnyToVarchar,
                                 const std::vector<std::string>& in_conditions);

private:
    // The SQL type of the current row's DATA_TYPE (0 when unknown).
    std::int16_t RowType();

    // BUFFER_LENGTH or CHAR_OCTET_LENGTH (in_what "Buffer" or "Octet") of the current row, a
    // character column of in_type: the bytes of its COLUMN_SIZE characters; NULL without one.
    bool WriteCharacterOctets(std::int16_t in_type, const char* in_what, Support::SqlData* io_data);

    // The length of a character or binary column from the listing's column in_column, as its
    // result columns describe it; NULL as NULL.
    bool WriteLength(std::uint16_t in_column, Support::SqlData* io_data);

    bool m_isODBC3;
    std::int16_t m_rowType;
    std::uint64_t m_rowTypeRow;
};

}
}

#endif
