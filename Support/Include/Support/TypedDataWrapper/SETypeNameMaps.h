// SQL type names to ODBC SQL type codes, looked up ignoring ASCII letter case in every locale.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SETYPENAMEMAPS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SETYPENAMEMAPS_H

#include "Support/quarn_wstring.h"

#include <cstdint>
#include <map>

namespace Quarn {
namespace SQLEngine {

class SETypeNameMaps {
public:
    typedef std::map<Support::quarn_wstring, int16_t,
                     Support::quarn_wstring::CaseInsensitiveComparator>
        TypeNameMap;

    /// Fills both maps; the first value of a key stays.
    SETypeNameMaps();
    ~SETypeNameMaps();

    /// "SQL_INTEGER" and the other ODBC type names (39 keys).
    const TypeNameMap& GetODBCTypeNames() const { return m_odbcTypeNames; }

    /// "INTEGER", "DOUBLE PRECISION" and the other SQL-92 type names (37 keys).
    const TypeNameMap& GetSQL92TypeNames() const { return m_sql92TypeNames; }

    /// The process's maps, built on first use (a failed build throws and is tried again).
    static const SETypeNameMaps& Instance();

private:
    SETypeNameMaps(const SETypeNameMaps&) = delete;
    SETypeNameMaps& operator=(const SETypeNameMaps&) = delete;

    TypeNameMap m_odbcTypeNames{Support::quarn_wstring::CaseInsensitiveComparator(
        Support::quarn_wstring::CI_BEHAVIOUR_ASCII)};
    TypeNameMap m_sql92TypeNames{Support::quarn_wstring::CaseInsensitiveComparator(
        Support::quarn_wstring::CI_BEHAVIOUR_ASCII)};
};

}
}

#endif
