/*
 * Translates the arguments and filters of one catalog call into a map from column tag to the text
 * that restricts that column. PopulateDSIInputFilterMap drives the work: each filter calls back
 * through Accept into the Visit overload for its own class, and then a few table-specific
 * arguments are written straight from their positions. The map belongs to the caller and is held
 * by pointer, so it must outlive the generator. Nothing here clears it, and a later write under
 * the same tag replaces an earlier one.
 */
#include "DSI/DSIMetadataRestrictionGenerator.h"

#include "DSI/DSIMetadataFilters.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace DSI {

using Support::quarn_wstring;
using Support::Variant;

namespace {

// Takes an untyped pointer so that one check serves the different filter classes.
void CheckFilter(const void* in_filter)
{
    if (nullptr == in_filter)
    {
        QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR,
                                 L"InvalidFilterInMetadataRestrictionGenerator",
                                 std::vector<quarn_wstring>()));
    }
}

// Returns a reference into the caller's vector, valid only as long as that vector is. Index 5, for
// example, needs at least six arguments; with five it throws.
const Variant& Argument(const std::vector<Variant>& in_arguments, std::size_t in_index)
{
    if (in_index >= in_arguments.size())
    {
        QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"CatFnTooFewFilters",
                                 std::vector<quarn_wstring>()));
    }
    return in_arguments[in_index];
}

}

DSIMetadataRestrictionGenerator::DSIMetadataRestrictionGenerator(
    DSIMetadataRestrictions& io_restrictions, bool in_isDSIFilteringRows)
    : m_restrictions(&io_restrictions),
      m_isDSIFilteringRows(in_isDSIFilteringRows)
{
}

// If a filter or an argument is refused halfway, the entries written before the exception stay in
// the map.
void DSIMetadataRestrictionGenerator::PopulateDSIInputFilterMap(
    DSIMetadataTableID in_tableId, const std::vector<Variant>& in_arguments,
    const DSIMetadataFilterList& in_filters)
{
    for (const DSIMetadataFilter* filter : in_filters)
    {
        CheckFilter(filter);
        // Accept passes the filter back under its concrete type, which is what selects the Visit
        // overload.
        filter->Accept(this);
    }
    switch (in_tableId)
    {
    // A list of schemas is restricted by catalog, taken from the first argument. The value is
    // stored without the null test that the string visitors make.
    case DSI_SCHEMA_ONLY_METADATA:
        (*m_restrictions)[DSI_TABLE_CAT_TAG] = Argument(in_arguments, 0).GetWStringValue();
        break;
    // Needs six arguments. With fewer, the identifier type is already stored when the second call
    // throws.
    case DSI_SPECIAL_COLUMNS_METADATA:
        SetUInt16Argument(DSI_IDENTIFIER_TYPE_RESTRICTION_TAG, in_arguments, 0);
        SetUInt16Argument(DSI_NULLABLE_RESTRICTION_TAG, in_arguments, 5);
        break;
    case DSI_STATISTICS_METADATA:
        SetUInt16Argument(DSI_UNIQUE_RESTRICTION_TAG, in_arguments, 3);
        SetUInt16Argument(DSI_RESERVED_RESTRICTION_TAG, in_arguments, 4);
        break;
    default:
        break;
    }
}

// The map holds strings, so the number is stored as text.
void DSIMetadataRestrictionGenerator::SetUInt16Argument(DSIOutputMetadataColumnTag in_tag,
                                                        const std::vector<Variant>& in_arguments,
                                                        std::size_t in_index)
{
    (*m_restrictions)[in_tag] = Support::NumberConverter::ConvertUInt16ToWString(
        Argument(in_arguments, in_index).GetUInt16Value());
}

// A null value means no restriction and leaves the tag out of the map, while an empty string is
// still entered.
void DSIMetadataRestrictionGenerator::Visit(const IDMetadataFilter* in_filter)
{
    CheckFilter(in_filter);
    quarn_wstring value;
    in_filter->GetStringFilterValue(value);
    if (!value.IsNull())
        (*m_restrictions)[in_filter->GetTag()] = value;
}

// There is no value to fetch: the tag is always entered, with a default-constructed string.
void DSIMetadataRestrictionGenerator::Visit(const IsNullOrEmptyMetadataFilter* in_filter)
{
    CheckFilter(in_filter);
    (*m_restrictions)[in_filter->GetTag()] = quarn_wstring();
}

void DSIMetadataRestrictionGenerator::Visit(const OAMetadataFilter* in_filter)
{
    CheckFilter(in_filter);
    quarn_wstring value;
    in_filter->GetStringFilterValue(value);
    if (!value.IsNull())
        (*m_restrictions)[in_filter->GetTag()] = value;
}

// With m_isDSIFilteringRows set, SALES is entered but SALES% is not; without it, both are.
void DSIMetadataRestrictionGenerator::Visit(const PVMetadataFilter* in_filter)
{
    CheckFilter(in_filter);
    quarn_wstring value;
    in_filter->GetStringFilterValue(value);
    // Rows the filters judge need no exact restriction; a wildcard could not be looked up.
    if (!value.IsNull() && (!m_isDSIFilteringRows || !in_filter->HasSearchPattern()))
        (*m_restrictions)[in_filter->GetTag()] = value;
}

void DSIMetadataRestrictionGenerator::Visit(const SmallIntMetadataFilter* in_filter)
{
    CheckFilter(in_filter);
    (*m_restrictions)[in_filter->GetTag()] =
        Support::NumberConverter::ConvertInt16ToWString(in_filter->GetInt16FilterValue());
}

// With m_isDSIFilteringRows set this filter adds nothing, whatever its value, unlike
// PVMetadataFilter, which still passes on a value without a search pattern.
void DSIMetadataRestrictionGenerator::Visit(const VLMetadataFilter* in_filter)
{
    CheckFilter(in_filter);
    if (m_isDSIFilteringRows)
        return;
    quarn_wstring value;
    in_filter->GetStringFilterValue(value);
    if (!value.IsNull())
        (*m_restrictions)[in_filter->GetTag()] = value;
}

}
}
