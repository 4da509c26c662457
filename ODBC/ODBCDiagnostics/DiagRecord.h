// One record of a diagnostics area.
#ifndef QUARN_ODBC_DIAGRECORD_H
#define QUARN_ODBC_DIAGRECORD_H

#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/SQLState.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace ODBC {

class DiagRecord {
public:
    DiagRecord();

    // With in_copyText the text is copied into the record; otherwise the record refers to
    // in_text, which must outlive its use (the area's cached truncation text).
    void InitializeRecord(std::int64_t in_row, std::int32_t in_column,
                          Support::DiagState in_diagState, const Support::SQLState& in_sqlState,
                          std::int32_t in_nativeError, const Support::quarn_wstring& in_text,
                          bool in_copyText);

    // Errors of a transaction first, then other errors, no-data records, then warnings.
    void UpdateRank();

    // Row ascending (no row first), then rank descending.
    static bool RecordCompare(const DiagRecord* in_left, const DiagRecord* in_right);

    static std::int32_t GetSqlStateRank(const Support::SQLState& in_sqlState,
                                        Support::DiagState in_diagState);

    const Support::quarn_wstring& GetText() const { return *m_text; }
    std::int64_t GetRowNumber() const { return m_rowNumber; }
    std::int32_t GetColumnNumber() const { return m_columnNumber; }
    Support::DiagState GetDiagState() const { return m_diagState; }
    const Support::SQLState& GetSQLState() const { return m_sqlState; }
    std::int32_t GetNativeError() const { return m_nativeError; }

private:
    Support::quarn_wstring m_ownText;
    const Support::quarn_wstring* m_text;
    std::int64_t m_rowNumber;
    std::int32_t m_columnNumber;
    Support::DiagState m_diagState;
    Support::SQLState m_sqlState;
    std::int32_t m_rank;
    std::int32_t m_nativeError;
};

}
}

#endif
