/*
 * Connects the statement's fetch calls to a cursor that is created on the first fetch of a result.
 * FetchRowset makes the cursor if needed, passes a changed rowset size to the DSI statement and
 * then lets the cursor fill the ARD's bindings. CloseCursor ends this cycle, and the next fetch
 * starts a new one on whatever GetCurrentResult then returns. Derived classes supply the result
 * and the cancellation; the defaults here suit a manager with one result and no parameters.
 */
#include "QueryManager/QueryManager.h"

#include "Cursor/ForwardOnlyCursor.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "DSI/DSIStmtPropertyKey.h"
#include "DSI/IStatement.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "QueryManager/IQueryManagerOwner.h"
#include "Support/AttributeData.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

namespace {

// The rowset size the DSI statement holds now.
std::uint64_t ReadRowsetSize(IQueryManagerOwner& in_statement)
{
    Support::AttributeData* value =
        in_statement.GetDSIStatement()->GetProperty(DSI::DSI_STMT_ROWSET_SIZE);
    return (nullptr == value) ? 1 : value->GetUIntNativeValue();
}

// Whether the cursor may skip columns that are neither bound nor asked for: only when the
// driver does not let SQLGetData read columns in any order.
bool RetrievesOnlyNeededColumns()
{
    DSI::IDriver* driver = DSI::DSIDriverSingleton::GetDSIDriver();
    if (nullptr == driver)
        return false;
    // Drivers store the 16-bit flag signed or unsigned.
    Support::AttributeData* value = driver->GetProperty(DSI::DSI_DRIVER_RETRIEVE_DATA_ANY_ORDER);
    // Without a driver or a value the answer is false, the cautious choice: the cursor then does
    // not skip columns that SQLGetData may ask for later.
    if (nullptr == value)
        return false;
    switch (value->GetType())
    {
    case Support::ATTR_INT16:
        return 1 != value->GetInt16Value();
    case Support::ATTR_UINT16:
        return 1 != value->GetUInt16Value();
    default:
        return 1 != value->GetInt32Value();
    }
}

}

QueryManager::QueryManager(IQueryManagerOwner* in_statement)
    : m_statement(in_statement),
      m_rowsetSize(ReadRowsetSize(*in_statement))
{
}

QueryManager::~QueryManager() {}

void QueryManager::NotifyDoneWithResults() {}

bool QueryManager::MoveToNextResult()
{
    return false;
}

std::uint16_t QueryManager::GetNumParams()
{
    return 0;
}

void QueryManager::InitializeCursor()
{
    DSI::IResult* result = GetCurrentResult();
    if (nullptr == result)
        QUARN_THROW(ODBCInternalException(Support::quarn_wstring("NoMoreDataToFetch")));
    // Tested before the cursor is made, so a statement set to another cursor type fails here with
    // no cursor left behind.
    if (SQL_CURSOR_FORWARD_ONLY != m_statement->GetCursorType())
        QUARN_THROW(ODBCInternalException(Support::quarn_wstring("InvalidCursorType")));
    QUARN_ASSERT(m_cursor.IsNull());
    m_cursor.Attach(new ForwardOnlyCursor(*m_statement, result, &m_statement->GetDiagManager(),
                                          SQL_UB_VARIABLE == m_statement->GetUseBookmarks(),
                                          RetrievesOnlyNeededColumns()));
}

std::int16_t QueryManager::FetchRowset(std::int16_t in_orientation, std::int64_t in_offset,
                                       std::uint64_t in_rowsetSize, std::uint16_t* out_rowStatus,
                                       std::uint64_t* out_rowsFetched)
{
    AppDescriptor& ard = *m_statement->GetARD();
    if (m_cursor.IsNull())
        InitializeCursor();
    // The property is written only when the size changes, so repeated fetches of the same size
    // leave the DSI statement alone.
    if (in_rowsetSize != m_rowsetSize)
    {
        DSI::IStatement& statement = *m_statement->GetDSIStatement();
        Support::AutoPtr<Support::AttributeData> value(
            Support::AttributeData::MakeNewUIntNativeAttributeData(in_rowsetSize));
        Support::AttributeData* similar =
            statement.GetNewSimilarValue(DSI::DSI_STMT_ROWSET_SIZE, value.Get());
        // The DSI statement may offer a substitute value. It is adopted only if it is a different
        // object, because attaching the pointer that the AutoPtr already holds would confuse its
        // ownership.
        if ((nullptr != similar) && (similar != value.Get()))
            value.Attach(similar);
        // Remembers the requested size, not the substitute. If 100 is asked for and 50 is put in
        // its place, the next fetch with 100 still matches and does not set the property again.
        m_rowsetSize = in_rowsetSize;
        // Detach gives up ownership, so the value must not be used here after this call.
        statement.SetProperty(DSI::DSI_STMT_ROWSET_SIZE, value.Detach());
    }
    return m_cursor->FetchRowset(in_orientation, in_offset, in_rowsetSize, ard, out_rowStatus,
                                 out_rowsFetched);
}

bool QueryManager::IsNextRowsetAtHand(std::uint64_t in_rowsetSize)
{
    return !m_cursor.IsNull() && m_cursor->IsNextRowsetAtHand(in_rowsetSize);
}

std::uint64_t QueryManager::GetCursorRow()
{
    QUARN_ASSERT(!m_cursor.IsNull());
    return m_cursor->GetCurrentRow();
}

bool QueryManager::IsCursorOnValidRow() const
{
    return !m_cursor.IsNull() && m_cursor->IsOnValidRow();
}

// Works without a cursor too, in which case it just resets the IRD. Row queries afterwards report
// no valid row until a fetch creates a new cursor.
void QueryManager::CloseCursor()
{
    m_statement->GetIRD()->Reset();
    m_cursor = nullptr;
}

void QueryManager::CancelOperation(bool in_isFromOtherThread)
{
    DoCancelOperation(in_isFromOtherThread);
}

}
}
