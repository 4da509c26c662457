// The kind of SQL statement that produced a result: ODBC's dynamic function code and text.
#ifndef QUARN_DSI_EXECUTEDSQLINFO_H
#define QUARN_DSI_EXECUTEDSQLINFO_H

#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

class ExecutedSQLInfo {
public:
    // Code 0, NULL description.
    ExecutedSQLInfo()
        : m_code(0)
    {
    }

    ExecutedSQLInfo(std::int16_t in_code, Support::quarn_wstring in_description)
        : m_code(in_code),
          m_description(in_description)
    {
    }

    std::int16_t GetCode() const { return m_code; }
    const Support::quarn_wstring& GetDescription() const { return m_description; }

    // The statement kinds, made on first use. UPSERT shares UPDATE WHERE's code; the index
    // codes are negative.
    static const ExecutedSQLInfo& ALTER_DOMAIN();
    static const ExecutedSQLInfo& ALTER_TABLE();
    static const ExecutedSQLInfo& CREATE_ASSERTION();
    static const ExecutedSQLInfo& CREATE_CHARACTER_SET();
    static const ExecutedSQLInfo& CREATE_COLLATION();
    static const ExecutedSQLInfo& CREATE_INDEX();
    static const ExecutedSQLInfo& CREATE_TABLE();
    static const ExecutedSQLInfo& CREATE_VIEW();
    static const ExecutedSQLInfo& SELECT_CURSOR();
    static const ExecutedSQLInfo& DYNAMIC_DELETE_CURSOR();
    static const ExecutedSQLInfo& DELETE_WHERE();
    static const ExecutedSQLInfo& CREATE_DOMAIN();
    static const ExecutedSQLInfo& DROP_ASSERTION();
    static const ExecutedSQLInfo& DROP_CHARACTER_SET();
    static const ExecutedSQLInfo& DROP_COLLATION();
    static const ExecutedSQLInfo& DROP_DOMAIN();
    static const ExecutedSQLInfo& DROP_INDEX();
    static const ExecutedSQLInfo& DROP_SCHEMA();
    static const ExecutedSQLInfo& DROP_TABLE();
    static const ExecutedSQLInfo& DROP_TRANSLATION();
    static const ExecutedSQLInfo& DROP_VIEW();
    static const ExecutedSQLInfo& GRANT();
    static const ExecutedSQLInfo& INSERT();
    static const ExecutedSQLInfo& CALL();
    static const ExecutedSQLInfo& REVOKE();
    static const ExecutedSQLInfo& CREATE_SCHEMA();
    static const ExecutedSQLInfo& CREATE_TRANSLATION();
    static const ExecutedSQLInfo& DYNAMIC_UPDATE_CURSOR();
    static const ExecutedSQLInfo& UPDATE_WHERE();
    static const ExecutedSQLInfo& UPSERT();
    static const ExecutedSQLInfo& UNKNOWN_STATEMENT();

private:
    std::int16_t m_code;
    Support::quarn_wstring m_description;
};

}
}

#endif
