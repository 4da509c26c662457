// The statement's query manager: one per prepared or executed text or catalog call. It owns
// the cursor over the current result and moves rowsets into the statement's ARD bindings.
#ifndef QUARN_ODBC_QUERYMANAGER_H
#define QUARN_ODBC_QUERYMANAGER_H

#include "Cursor/Cursor.h"
#include "Support/AutoPtr.h"
#include "Support/QuarnAbort.h"

#include <cstdint>

namespace Quarn {
namespace DSI {
class IColumns;
class IResult;
}
namespace ODBC {

class AppDescriptor;
class Cursor;
class QueryExecutor;
class IQueryManagerOwner;

// Locks: runs under the statement lock its caller holds; CancelOperation may come from another
// thread and takes no statement lock.
class QueryManager {
public:
    explicit QueryManager(IQueryManagerOwner* in_statement);

    virtual ~QueryManager();

    QueryManager(const QueryManager&) = delete;
    QueryManager& operator=(const QueryManager&) = delete;

    // A catalog manager has none and throws.
    virtual QueryExecutor* GetQueryExecutor() = 0;

    virtual void NotifyDoneWithResults();

    // Lent; null when there is none.
    virtual DSI::IResult* GetCurrentResult() = 0;

    // False when there is no further result.
    virtual bool MoveToNextResult();

    virtual std::uint16_t GetNumParams();

    // Lent; null when the prepared text yields no result set.
    virtual DSI::IColumns* GetPrepareMetadata() = 0;

    // Creates the forward-only cursor on the current result.
    void InitializeCursor();

    // The cursor's code: SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA or SQL_ERROR.
    std::int16_t FetchRowset(std::int16_t in_orientation, std::int64_t in_offset,
                             std::uint64_t in_rowsetSize, std::uint16_t* out_rowStatus,
                             std::uint64_t* out_rowsFetched);

    // in_ard: the statement's ARD, which the caller holds at hand. Inline: SQLGetData's short
    // road pays it on every cell, where a call costs as much as the forwarding.
    void GetData(const GetDataArguments& in_arguments, AppDescriptor& in_ard)
    {
        QUARN_ASSERT(!m_cursor.IsNull());
        m_cursor->GetData(in_arguments, in_ard);
    }

    std::uint64_t GetCursorRow();

    // Whether fetching the next rowset of in_rowsetSize rows needs nothing from the server
    // (Cursor::IsNextRowsetAtHand); false without a cursor.
    bool IsNextRowsetAtHand(std::uint64_t in_rowsetSize);
    bool IsCursorOnValidRow() const;

    // Resets the IRD and deletes the cursor.
    void CloseCursor();

    // in_isFromOtherThread: a running function is being cancelled from another thread.
    void CancelOperation(bool in_isFromOtherThread);

protected:
    virtual void DoCancelOperation(bool in_isFromOtherThread) = 0;

    // Null until first needed and after CloseCursor.
    Support::AutoPtr<Cursor> m_cursor;

    // Borrowed: the owning statement.
    IQueryManagerOwner* m_statement;

    // The rowset size last handed to the DSI statement.
    std::uint64_t m_rowsetSize;
};

}
}

#endif
