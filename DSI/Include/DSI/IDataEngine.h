// A statement's engine: prepares SQL texts and answers the catalog functions.
#ifndef QUARN_DSI_IDATAENGINE_H
#define QUARN_DSI_IDATAENGINE_H

#include "DSI/IQueryExecutor.h"
#include "DSI/IResult.h"
#include "Support/AutoPtr.h"
#include "Support/Variant.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace DSI {

// The catalog results; the enumerators live with the catalog column lists.
enum DSIMetadataTableID : std::int32_t;

class IDataEngine {
public:
    virtual ~IDataEngine() {}

    // A new result of the catalog function, owned by the caller.
    virtual Support::AutoPtr<IResult> MakeNewMetadataResult(
        DSIMetadataTableID in_tableId, const std::vector<Support::Variant>& in_restrictions,
        const Support::quarn_wstring& in_escapeChar,
        const Support::quarn_wstring& in_identifierQuote, bool in_isMetadataId) = 0;

    // A driver overrides this form; the base stops the process.
    virtual Support::AutoPtr<IQueryExecutor> Prepare(const Support::quarn_wstring& in_sql);

    // Calls the form without the flag.
    virtual Support::AutoPtr<IQueryExecutor> Prepare(const Support::quarn_wstring& in_sql,
                                                     bool in_isDirect);

    virtual void SetDirectExecute() = 0;
};

}
}

#endif
