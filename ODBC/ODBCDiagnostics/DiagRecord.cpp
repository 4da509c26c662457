/*
 * Fills one diagnostic record and orders records for reading. InitializeRecord stores the values
 * but leaves the rank alone, so a refilled record keeps its old rank until UpdateRank runs.
 * RecordCompare reads that stored rank, so UpdateRank has to come before any sort.
 */
#include "ODBCDiagnostics/DiagRecord.h"

#include "ODBCDiagnostics/StateUtilities.h"

#include <cstring>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Failures that concern the transaction rank above other errors.
bool IsTransactionState(DiagState in_state)
{
    switch (in_state)
    {
    case DIAG_CONN_FAILURE_IN_TRANS:
    case DIAG_INVALID_TRANS_STATE:
    case DIAG_TRANS_STATE:
    case DIAG_TRANS_STILL_ACTIVE:
    case DIAG_TRANS_ROLLED_BACK:
    case DIAG_SERIALIZATION_FAILURE:
    case DIAG_CONSTRAINT_VIOLATION_ROLLBACK:
    case DIAG_STMT_COMPLETION_UNDETERMINED:
    case DIAG_INVALID_TRANSACTION_OPCODE:
        return true;
    default:
        return false;
    }
}

}

DiagRecord::DiagRecord()
    : m_ownText(L""),
      m_text(&m_ownText),
      m_rowNumber(-1),
      m_columnNumber(-1),
      m_diagState(DIAG_GENERAL_ERROR),
      m_rank(0),
      m_nativeError(-1)
{
}

void DiagRecord::InitializeRecord(std::int64_t in_row, std::int32_t in_column,
                                  DiagState in_diagState, const SQLState& in_sqlState,
                                  std::int32_t in_nativeError, const quarn_wstring& in_text,
                                  bool in_copyText)
{
    // The text comes first: if the copy throws, row, state and native code are still the old ones.
    if (in_copyText)
    {
        m_ownText = in_text;
        m_text = &m_ownText;
    }
    else
    {
        m_text = &in_text;
    }
    m_rowNumber = in_row;
    m_columnNumber = in_column;
    m_diagState = in_diagState;
    m_sqlState = in_sqlState;
    m_nativeError = in_nativeError;
}

void DiagRecord::UpdateRank()
{
    m_rank = GetSqlStateRank(m_sqlState, m_diagState);
}

// Row -1, meaning no row, sorts before row 1. Records equal in row and rank compare false both
// ways, as a strict weak ordering needs.
bool DiagRecord::RecordCompare(const DiagRecord* in_left, const DiagRecord* in_right)
{
    if (in_left->m_rowNumber != in_right->m_rowNumber)
        return in_left->m_rowNumber < in_right->m_rowNumber;
    return in_left->m_rank > in_right->m_rank;
}

std::int32_t DiagRecord::GetSqlStateRank(const SQLState& in_sqlState, DiagState in_diagState)
{
    const bool isODBCSpecific = StateUtilities::IsStateODBCSpecific(in_diagState);
    if ((0 == std::strncmp(in_sqlState.c_str(), "01", 2)) && !isODBCSpecific)
        return 1;
    if (0 == std::strncmp(in_sqlState.c_str(), "02", 2))
        return 100;
    // A transaction state gives 251, or 250 when ODBC-specific; other errors give 201 or 200. The
    // gap of 50 keeps the transaction group on top, and the extra 1 only decides within a group.
    const std::int32_t base = IsTransactionState(in_diagState) ? 250 : 200;
    return isODBCSpecific ? base : base + 1;
}

}
}
