#include "DSI/IDataEngine.h"

#include "Support/QuarnAbort.h"

namespace Quarn {
namespace DSI {

Support::AutoPtr<IQueryExecutor> IDataEngine::Prepare(const Support::quarn_wstring&)
{
    // Guards the driver's contract, not user input: every driver prepares.
    quarn_abort(__func__, __FILE__, __LINE__, "%s", "Not implemented");
}

Support::AutoPtr<IQueryExecutor> IDataEngine::Prepare(const Support::quarn_wstring& in_sql, bool)
{
    return Prepare(in_sql);
}

}
}
