// The rows of SQLGetTypeInfo: a fixed list of the Raziv types, kept to the requested SQL type.
// Nothing is asked of the server.
#ifndef QUARN_DSII_DRTYPEINFOMETADATASOURCE_H
#define QUARN_DSII_DRTYPEINFOMETADATASOURCE_H

#include "DSI/DSIMetadataSource.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {
class ILogger;
}

namespace Orvan {

struct Settings;

class DRTypeInfoMetadataSource : public DSI::DSIMetadataSource {
public:
    // One listed type. A NULL string stands for a NULL cell; -1 in the fields that may be NULL.
    struct SQLTypeInfo {
        Support::quarn_wstring m_typeName;
        std::int16_t m_dataType;
        std::int32_t m_columnSize;
        Support::quarn_wstring m_literalPrefix;
        Support::quarn_wstring m_literalSuffix;
        Support::quarn_wstring m_createParams;
        std::int16_t m_nullable;
        std::int16_t m_caseSensitive;
        std::int16_t m_searchable;
        std::int16_t m_unsignedAttribute;
        std::int16_t m_fixedPrecScale;
        std::int16_t m_autoUniqueValue;
        std::int16_t m_minimumScale;
        std::int16_t m_maximumScale;
        std::int16_t m_intervalPrecision;
    };

    // The DATA_TYPE restriction picks the rows (all when absent); text that is not a 32-bit
    // decimal number throws the number conversion error, and a number that is neither an ODBC
    // SQL type nor a listed one throws DIAG_INVALID_SQL_DATA_TYPE (HY004). in_isODBC3 gives the date and time
    // rows their ODBC 3 codes, else their ODBC 2 ones. in_log is borrowed; no setting changes the
    // rows.
    DRTypeInfoMetadataSource(const DSI::DSIMetadataRestrictions& in_restrictions,
                             Support::ILogger* in_log, bool in_isODBC3,
                             const Settings& in_settings);
    ~DRTypeInfoMetadataSource() override;

    // Rewinds: the next Move starts at the first row again.
    void CloseCursor() override;

    // The current row's cell; true when more of a text cell remains after the part written.
    // A tag outside the type-information columns throws BadColumnException.
    bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                     std::int64_t in_offset, std::int64_t in_maxSize) override;

    // The next row, whatever the direction and offset; false past the last.
    bool Move(DSI::DSIDirection in_direction, std::int64_t in_offset) override;

private:
    void InitializeData(bool in_isODBC3);

    std::vector<SQLTypeInfo> m_typeInfos;
    std::vector<SQLTypeInfo>::const_iterator m_current;
    Support::ILogger* m_log;
    bool m_hasStarted;
};

}
}

#endif
