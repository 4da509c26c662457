/*
 * Describes one result column of a catalog function by adding a column tag and a derived column ID
 * to the type and column metadata of DSIColumn. ReplaceMetadata exchanges that metadata
 * afterwards, which the column factory uses to install what a metadata source overrides.
 */
#include "DSI/DSIOutputMetadataColumn.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <string>
#include <utility>

namespace Quarn {
namespace DSI {

DSIOutputMetadataColumn::DSIOutputMetadataColumn(Support::SqlTypeMetadata* in_metadata,
                                                 DSIColumnMetadata* in_columnMetadata,
                                                 DSIOutputMetadataColumnTag in_columnTag,
                                                 DSIDerivedMetadataColumnID in_derivedColumnID)
    : DSIColumn(in_metadata, in_columnMetadata),
      m_columnTag(in_columnTag),
      m_derivedColumnID(in_derivedColumnID)
{
}

DSIOutputMetadataColumn::~DSIOutputMetadataColumn() {}

// Takes ownership of both arguments; a null one keeps the present metadata of that kind. The
// collation check comes before either swap, so a refused call leaves the column unchanged.
void DSIOutputMetadataColumn::ReplaceMetadata(
    Support::AutoPtr<Support::SqlTypeMetadata> in_metadata,
    Support::AutoPtr<DSIColumnMetadata> in_columnMetadata)
{
    QUARN_ASSERT(!m_metadata.IsNull() && !m_dsiColumnMetadata.IsNull());
    // Every column hands out its collation; one without would fail far from its cause.
    if (!in_columnMetadata.IsNull() && in_columnMetadata->m_collation.IsNull())
    {
        QUARN_THROW(
            Support::InvalidArgumentException(Support::SupportError(Support::SI_ERR_INVALID_ARG),
                                              Support::LocalizableStringVecBuilder(2)
                                                  .AddParameter(__FILE__)
                                                  .AddParameter(std::to_string(__LINE__))
                                                  .GetParameters()));
    }
    // After the swap the parameter holds the old metadata and frees it when it goes out of scope.
    // Pointers to the old object are invalid from then on.
    if (!in_metadata.IsNull())
        std::swap(m_metadata, in_metadata);
    if (!in_columnMetadata.IsNull())
        std::swap(m_dsiColumnMetadata, in_columnMetadata);
}

}
}
