// Removes a known catalog qualifier (catalog.schema.table) from SQL text, leaving string
// literals and quoted identifiers alone. A connection builds the pattern once from its catalog
// names; each SQL text is then cut at separators and each segment holding exactly two dots is
// matched against it.
#ifndef QUARN_DRIVERSUPPORT_DSCATALOGSTRIPUTIL_H
#define QUARN_DRIVERSUPPORT_DSCATALOGSTRIPUTIL_H

#include "Support/quarn_wstring.h"

#include <vector>

namespace Quarn {
namespace Support {
class ILogger;
}

namespace DriverSupport {

class DSCatalogStripUtil {
public:
    // " (" + the partial patterns joined by "|" + ")"; empty for no names.
    static Support::quarn_wstring
    GenerateCatalogPatterns(const std::vector<Support::quarn_wstring>& in_catalogs,
                            Support::ILogger* in_log);

    // The name bare, in double quotes, backquotes or square brackets, any case, then a dot.
    static Support::quarn_wstring GeneratePartialRegex(const Support::quarn_wstring& in_catalog,
                                                       Support::ILogger* in_log);

    static Support::quarn_wstring StripCatalog(const Support::quarn_wstring& in_sql,
                                               const Support::quarn_wstring& in_pattern,
                                               Support::ILogger* in_log);

    // With exactly two dots: a blank goes in front and the first match is removed.
    static void StripCatalogInSegment(Support::quarn_wstring& io_segment,
                                      const Support::quarn_wstring& in_pattern, int in_dotCount,
                                      Support::ILogger* in_log);

    // Whether the code unit ends a segment: white space 9 to 13, space, "(", ",", "<", "=", ">".
    static bool BinarySearch(UChar in_char, Support::ILogger* in_log);

private:
    DSCatalogStripUtil() = delete;
};

}
}

#endif
