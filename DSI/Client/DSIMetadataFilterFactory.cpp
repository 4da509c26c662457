/*
 * Builds the filters for one catalog function call. The table ID selects a fixed row of steps, and
 * FilterCreator walks the steps and the arguments side by side. Each step asks the connection's
 * filter factory for a filter on one column tag, or makes none. The filters gather in a private
 * list and reach the caller's list only after the last step, so a throw on the way leaves the
 * caller's list as it was.
 */
#include "DSI/DSIMetadataFilterFactory.h"

#include "DSI/IConnection.h"
#include "DSI/IEnvironment.h"
#include "DSI/IMetadataFilterFactory.h"
#include "MetadataArguments.h"
#include "Support/AutoVector.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::quarn_wstring;
using Support::Variant;

namespace {

// How one argument becomes a filter. With the metadata-id flag set, the pattern, ordinary, catalog
// and schema kinds end in an identifier filter, save for an empty catalog or schema name. Value
// lists and small integers ignore the flag.
enum StepKind
{
    // The catalog of SQLTables: a pattern for ODBC 3 applications through ODBC, else ordinary.
    CATALOG_BY_VERSION,
    CATALOG_OR_SCHEMA_ORDINARY,
    CATALOG_OR_SCHEMA_PATTERN,
    PATTERN,
    ORDINARY,
    VALUE_LIST,
    SMALL_INT,
    // The data type of SQLGetTypeInfo: 0 asks for every type and makes no filter.
    SMALL_INT_UNLESS_ZERO,
    // Uses up an argument without making a filter, so that the later steps stay in line with
    // theirs.
    SKIP
};

struct Step {
    StepKind m_kind;
    DSIOutputMetadataColumnTag m_tag;
};

struct TableSteps {
    // Points at a static array and owns nothing, so the struct can be copied and returned freely;
    // null when the count is 0.
    const Step* m_steps;
    std::size_t m_count;
};

// The block returns from the enclosing function, so a case needs no break. The array is static
// because TableSteps keeps just a pointer to it. The macro is variadic because braces do not stop
// the preprocessor from splitting at commas.
#define QUARN_STEPS(...)                                                                           \
    {                                                                                              \
        static const Step steps[] = {__VA_ARGS__};                                                 \
        return TableSteps{steps, sizeof(steps) / sizeof(steps[0])};                                \
    }

const Step CATALOG{CATALOG_OR_SCHEMA_ORDINARY, DSI_TABLE_CAT_TAG};
const Step SCHEMA_PATTERN{CATALOG_OR_SCHEMA_PATTERN, DSI_TABLE_SCHEM_TAG};
const Step SCHEMA_ORDINARY{CATALOG_OR_SCHEMA_ORDINARY, DSI_TABLE_SCHEM_TAG};
// The tag is a filler, as SKIP does not read it.
const Step SKIPPED{SKIP, DSI_TABLE_CAT_TAG};

// The steps of each catalog function, one per argument in the ODBC function's order.
TableSteps GetSteps(DSIMetadataTableID in_tableId)
{
    switch (in_tableId)
    {
    case DSI_TABLES_METADATA:
        QUARN_STEPS({CATALOG_BY_VERSION, DSI_TABLE_CAT_TAG}, SCHEMA_PATTERN,
                    {PATTERN, DSI_TABLE_NAME_TAG}, {VALUE_LIST, DSI_TABLE_TYPE_TAG});
    case DSI_TABLE_PRIVILEGES_METADATA:
        QUARN_STEPS(CATALOG, SCHEMA_PATTERN, {PATTERN, DSI_TABLE_NAME_TAG});
    case DSI_COLUMNS_METADATA:
    case DSI_PSEUDO_COLUMNS_JDBC41_METADATA:
        QUARN_STEPS(CATALOG, SCHEMA_PATTERN, {PATTERN, DSI_TABLE_NAME_TAG},
                    {PATTERN, DSI_COLUMN_NAME_TAG});
    case DSI_COLUMN_PRIVILEGES_METADATA:
        // Unlike in the table privileges, schema and table name are ordinary values here; the
        // column name alone is a pattern.
        QUARN_STEPS(CATALOG, SCHEMA_ORDINARY, {ORDINARY, DSI_TABLE_NAME_TAG},
                    {PATTERN, DSI_COLUMN_NAME_TAG});
    case DSI_FOREIGN_KEYS_METADATA:
        // The first three arguments name the primary key table, the last three the foreign key
        // table.
        QUARN_STEPS(
            {CATALOG_OR_SCHEMA_ORDINARY, DSI_PKTABLE_CAT_TAG},
            {CATALOG_OR_SCHEMA_ORDINARY, DSI_PKTABLE_SCHEM_TAG}, {ORDINARY, DSI_PKTABLE_NAME_TAG},
            {CATALOG_OR_SCHEMA_ORDINARY, DSI_FKTABLE_CAT_TAG},
            {CATALOG_OR_SCHEMA_ORDINARY, DSI_FKTABLE_SCHEM_TAG}, {ORDINARY, DSI_FKTABLE_NAME_TAG});
    case DSI_PRIMARY_KEYS_METADATA:
        // The PKTABLE tags are used here, as in the first half of the foreign keys, not the
        // general table tags.
        QUARN_STEPS({CATALOG_OR_SCHEMA_ORDINARY, DSI_PKTABLE_CAT_TAG},
                    {CATALOG_OR_SCHEMA_ORDINARY, DSI_PKTABLE_SCHEM_TAG},
                    {ORDINARY, DSI_PKTABLE_NAME_TAG});
    case DSI_SPECIAL_COLUMNS_METADATA:
        // The identifier type comes first and the nullable option last; both are passed over, but
        // they still take up a step.
        QUARN_STEPS(SKIPPED, CATALOG, SCHEMA_ORDINARY, {ORDINARY, DSI_TABLE_NAME_TAG},
                    {SMALL_INT, DSI_SCOPE_TAG}, SKIPPED);
    case DSI_STATISTICS_METADATA:
        // The uniqueness and reserved arguments at the end make no filter.
        QUARN_STEPS(CATALOG, SCHEMA_ORDINARY, {ORDINARY, DSI_TABLE_NAME_TAG}, SKIPPED, SKIPPED);
    case DSI_PROCEDURES_METADATA:
    case DSI_FUNCTIONS_JDBC4_METADATA:
        QUARN_STEPS(CATALOG, SCHEMA_PATTERN, {PATTERN, DSI_PROCEDURE_NAME_TAG});
    case DSI_PROCEDURE_COLUMNS_METADATA:
    case DSI_FUNCTION_COLUMNS_JDBC4_METADATA:
        QUARN_STEPS(CATALOG, SCHEMA_PATTERN, {PATTERN, DSI_PROCEDURE_NAME_TAG},
                    {PATTERN, DSI_COLUMN_NAME_TAG});
    case DSI_TYPE_INFO_METADATA:
        QUARN_STEPS({SMALL_INT_UNLESS_ZERO, DSI_DATA_TYPE_TAG});
    case DSI_CATALOG_SCHEMA_ONLY_METADATA:
        QUARN_STEPS(CATALOG, SCHEMA_PATTERN);
    default:
        // Catalogs, schemas and table types only: no argument is read.
        return TableSteps{nullptr, 0};
    }
}

#undef QUARN_STEPS

// Walks the arguments, one step each, into a private list that is handed over only when every
// step succeeded.
class FilterCreator {
public:
    // Escape and quote are held by reference and the arguments through iterators, so all three
    // must outlive this object.
    FilterCreator(const std::vector<Variant>& in_arguments, DSIMetadataTableID in_tableId,
                  const quarn_wstring& in_escape, const quarn_wstring& in_identifierQuote,
                  bool in_isMetadataId, IConnection* in_connection)
        : m_tableId(in_tableId),
          m_escape(in_escape),
          m_identifierQuote(in_identifierQuote),
          m_connection(in_connection),
          m_apiKind(0),
          m_odbcVersion(0),
          m_factory(nullptr),
          m_isMetadataId(in_isMetadataId),
          m_next(in_arguments.begin()),
          m_end(in_arguments.end())
    {
        IEnvironment* environment = in_connection->GetParentEnvironment();
        m_apiKind = environment->GetProperty(DSI_ENV_API_KIND)->GetInt32Value();
        m_odbcVersion = environment->GetProperty(DSI_ENV_ODBC_VERSION)->GetInt32Value();
        m_factory = in_connection->GetMetadataFilterFactory();
    }

    void Run(const TableSteps& in_steps)
    {
        for (std::size_t i = 0; i < in_steps.m_count; ++i)
            Apply(in_steps.m_steps[i]);
    }

    void HandOver(DSIMetadataFilterList& io_filters)
    {
        // Room is made first, so that push_back does not have to allocate after Detach has given
        // up ownership; a throw at that point would leak the filter.
        io_filters.reserve(io_filters.size() + m_filters.size());
        for (std::size_t i = 0; i < m_filters.size(); ++i)
            io_filters.push_back(m_filters.Detach(i));
        // The filters belong to io_filters by now, so clearing the private list deletes none of
        // them.
        m_filters.DeleteClear();
    }

private:
    const Variant& PeekNextFilterValue() const
    {
        // Too few arguments are an error; arguments beyond the last step are left unread.
        if (m_next == m_end)
        {
            QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"CatFnTooFewFilters",
                                     std::vector<quarn_wstring>()));
        }
        return *m_next;
    }

    void Apply(const Step& in_step)
    {
        // Fetched before the switch, so that even a SKIP step requires its argument to be there.
        // The helpers below peek at the same one again, since m_next has not moved yet.
        const Variant& argument = PeekNextFilterValue();
        switch (in_step.m_kind)
        {
        case CATALOG_BY_VERSION:
            // With m_apiKind 0, versions 3 and 380 both give a pattern, and version 2 an ordinary
            // value. Any other API kind gives an ordinary value whatever the version.
            AddCatalogOrSchemaFilter(in_step.m_tag, (0 == m_apiKind) && (2 != m_odbcVersion));
            break;
        case CATALOG_OR_SCHEMA_ORDINARY:
            AddCatalogOrSchemaFilter(in_step.m_tag, false);
            break;
        case CATALOG_OR_SCHEMA_PATTERN:
            AddCatalogOrSchemaFilter(in_step.m_tag, true);
            break;
        case PATTERN:
            AddPatternFilter(in_step.m_tag);
            break;
        case ORDINARY:
            AddOrdinaryFilter(in_step.m_tag);
            break;
        case VALUE_LIST:
            // The metadata-id flag is not consulted: a list of table types is not an identifier.
            Add(m_factory->CreateValueListFilter(argument.GetWStringValue(), m_escape,
                                                 m_identifierQuote, m_tableId, in_step.m_tag,
                                                 true));
            break;
        case SMALL_INT:
            AddSmallIntFilter(in_step.m_tag);
            break;
        case SMALL_INT_UNLESS_ZERO:
            if (0 != argument.GetInt16Value())
                AddSmallIntFilter(in_step.m_tag);
            break;
        case SKIP:
            break;
        }
        // The one place that moves on, once per step and after the filter is made, so a helper
        // must not advance by itself.
        ++m_next;
    }

    void AddCatalogOrSchemaFilter(DSIOutputMetadataColumnTag in_tag, bool in_asPattern)
    {
        // A null name fails the test below and goes on to the pattern or ordinary filter as a null
        // value; only a name that is present but empty is special.
        const quarn_wstring& value = PeekNextFilterValue().GetWStringValue();
        // An empty name selects the rows without one, whatever the metadata-id flag says.
        if (!value.IsNull() && value.IsEmpty())
            Add(m_factory->CreateIsNullOrEmptyFilter(*m_connection, m_tableId, in_tag, true));
        else if (in_asPattern)
            AddPatternFilter(in_tag);
        else
            AddOrdinaryFilter(in_tag);
    }

    void AddPatternFilter(DSIOutputMetadataColumnTag in_tag)
    {
        // Under the metadata-id flag the argument is an identifier, so wildcards lose their
        // meaning and quoting starts to count.
        if (m_isMetadataId)
        {
            AddIdentifierFilter(in_tag);
            return;
        }
        // The last argument asks for a wide filter, as do the other text filters made here.
        Add(m_factory->CreatePatternValueFilter(PeekNextFilterValue().GetWStringValue(), m_escape,
                                                m_identifierQuote, m_tableId, in_tag, true));
    }

    void AddOrdinaryFilter(DSIOutputMetadataColumnTag in_tag)
    {
        if (m_isMetadataId)
        {
            AddIdentifierFilter(in_tag);
            return;
        }
        Add(m_factory->CreateOrdinaryFilter(PeekNextFilterValue().GetWStringValue(), m_escape,
                                            m_identifierQuote, m_tableId, in_tag, true));
    }

    void AddIdentifierFilter(DSIOutputMetadataColumnTag in_tag)
    {
        Add(m_factory->CreateIdentifierFilter(PeekNextFilterValue().GetWStringValue(), m_escape,
                                              m_identifierQuote, m_tableId, in_tag, true));
    }

    void AddSmallIntFilter(DSIOutputMetadataColumnTag in_tag)
    {
        Add(m_factory->CreateSmallIntFilter(m_tableId, in_tag,
                                            PeekNextFilterValue().GetInt16Value()));
    }

    // The private list owns the filter from here on, so the filters made so far are not lost track
    // of if a later step throws.
    void Add(AutoPtr<DSIMetadataFilter> in_filter) { m_filters.TakeOwnership(in_filter.Detach()); }

    DSIMetadataTableID m_tableId;
    const quarn_wstring& m_escape;
    const quarn_wstring& m_identifierQuote;
    IConnection* m_connection;
    std::int32_t m_apiKind;
    std::int32_t m_odbcVersion;
    IMetadataFilterFactory* m_factory;
    bool m_isMetadataId;
    // The argument that belongs to the current step.
    std::vector<Variant>::const_iterator m_next;
    std::vector<Variant>::const_iterator m_end;
    Support::AutoVector<DSIMetadataFilter> m_filters;
};

}

// New filters are added behind those already in io_filters, which is not cleared. The unnamed flag
// has no effect.
void DSIMetadataFilterFactory::PopulateDSIMetadataFilterList(
    const std::vector<Variant>& in_arguments, DSIMetadataTableID in_tableId,
    const quarn_wstring& in_escape, const quarn_wstring& in_identifierQuote, bool in_isMetadataId,
    bool, DSIMetadataFilterList& io_filters, IConnection* in_parentConnection)
{
    QUARN_ASSERT(in_parentConnection);
    FilterCreator creator(in_arguments, in_tableId, in_escape, in_identifierQuote, in_isMetadataId,
                          in_parentConnection);
    // Checked before the lookup, because GetSteps treats an unknown ID like a table without
    // arguments and would yield no filters.
    CheckMetadataTableID(in_tableId);
    creator.Run(GetSteps(in_tableId));
    creator.HandOver(io_filters);
}

}
}
