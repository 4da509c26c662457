// The restriction map a source receives: per catalog function, with the DSI layer filtering the
// rows or not, and hostile names passed on byte for byte.
#include "CatalogEngineTestSupport.h"

#include "DSI/DSIMetadataFilterFactory.h"
#include "DSI/DSIMetadataRestrictionGenerator.h"
#include "Support/Variant.h"

#include <map>

using namespace Quarn::DSI;
using MetadataTest::A;
using MetadataTest::CatalogFixture;
using MetadataTest::FilterListGuard;
using MetadataTest::S;
using MetadataTest::U;
using Quarn::Support::Variant;
using Quarn::Support::quarn_wstring;

namespace {

// A marker of its own lets an expected map tell a tag present with a NULL value from a tag that is
// absent, as in {1, NUL} against an empty map.
const char* const NUL = "<NULL>";

// The map as tag -> UTF-8 text, NULL values shown as <NULL>.
typedef std::map<int, std::string> Map;

class MetadataRestrictionTest : public CatalogFixture {
protected:
  // Runs the two steps in order: the factory turns the arguments into filters, then the generator
  // reads both the arguments and the filters into the restrictions. The filters die with the guard
  // when this returns, so the result is a map of plain copied strings that depends on nothing
  // local.
  Map Restrict(DSIMetadataTableID in_table, const std::vector<Variant>& in_arguments,
               bool in_isMetadataId, bool in_isDSIFiltering) {
    DSIMetadataFilterList filters;
    // Declared before the factory call, so filters already in the list are deleted even when the
    // factory or the generator throws.
    FilterListGuard guard(filters);
    // The backslash and the double quote passed here are the characters the cases rely on, as in
    // s\_x and "Cat". Changing them changes which arguments count as patterns or quoted
    // identifiers.
    DSIMetadataFilterFactory::PopulateDSIMetadataFilterList(
        in_arguments, in_table, U("\\"), U("\""), in_isMetadataId, true, filters, &m_connection);
    DSIMetadataRestrictions restrictions;
    DSIMetadataRestrictionGenerator generator(restrictions, in_isDSIFiltering);
    generator.PopulateDSIInputFilterMap(in_table, in_arguments, filters);
    Map out;
    // The NULL check comes first, so text is only asked of values that have some.
    for (const auto& entry : restrictions)
      out[entry.first] = entry.second.IsNull() ? NUL : entry.second.GetAsUTF8();
    return out;
  }
};

TEST_F(MetadataRestrictionTest, EachCatalogFunctionFillsItsMap) {
  struct Case {
    const char* m_name;
    DSIMetadataTableID m_table;
    // In the parameter order of the catalog function, which is not always the order of the tags.
    std::vector<Variant> m_arguments;
    bool m_isMetadataId;
    bool m_isDSIFiltering;
    // Compared as a whole, so an extra tag fails a case just as a missing or wrong one does.
    Map m_expected;
  };
  // Position and tag can differ. For special columns, arguments 0, 4 and 5 are 1, 2 and 0, and
  // they land under tags 67, 65 and 68, while the names in between take tags 0 to 2. For foreign
  // keys, an empty string gives a NULL entry (tags 29 and 35), whereas the null second argument
  // gives no entry at all. A type of 0 likewise leaves the map empty, but -9 is kept under tag 15.
  const std::vector<Case> cases = {
      {"tables, driver filters", DSI_TABLES_METADATA, {A("c%"), A("s_"), A("t"), A(" 'TABLE', ")},
       false, false, {{0, "c%"}, {1, "s_"}, {2, "t"}, {3, " 'TABLE', "}}},
      {"tables, DSI filters: wildcards and lists stay with the filters", DSI_TABLES_METADATA,
       {A("c%"), A("s_"), A("t"), A("TABLE")}, false, true, {{2, "t"}}},
      {"tables, DSI filters: an escape is a search pattern", DSI_TABLES_METADATA,
       {A("c"), A("s\\_x"), A("t"), A(nullptr)}, false, true, {{0, "c"}, {2, "t"}}},
      {"tables, NULL arguments leave no entry", DSI_TABLES_METADATA,
       {A(nullptr), A(nullptr), A(nullptr), A(nullptr)}, false, false, {}},
      {"tables, empty schema is NULL either way", DSI_TABLES_METADATA,
       {A(nullptr), A(""), A("t"), A(nullptr)}, false, true, {{1, NUL}, {2, "t"}}},
      {"tables, identifiers lose their quotes", DSI_TABLES_METADATA,
       {A("\"Cat\""), A("sch  "), A("\"t%\""), A("V")}, true, true,
       {{0, "Cat"}, {1, "sch"}, {2, "t%"}}},
      {"schemas only: the catalog, even NULL", DSI_SCHEMA_ONLY_METADATA,
       {A(nullptr), A("%"), A(""), A("")}, false, false, {{0, NUL}}},
      {"schemas only: the catalog as given", DSI_SCHEMA_ONLY_METADATA,
       {A("c%"), A("%"), A(""), A("")}, false, true, {{0, "c%"}}},
      {"catalogs only", DSI_CATALOG_ONLY_METADATA, {A("%"), A(""), A(""), A("")}, false, false, {}},
      {"table types only", DSI_TABLE_TYPE_ONLY_METADATA, {A(""), A(""), A(""), A("%")}, false,
       false, {}},
      {"columns", DSI_COLUMNS_METADATA, {A("c"), A("s"), A("t%"), A("k_")}, false, false,
       {{0, "c"}, {1, "s"}, {2, "t%"}, {10, "k_"}}},
      {"special columns", DSI_SPECIAL_COLUMNS_METADATA, {S(1), A("c"), A("s"), A("t"), S(2), S(0)},
       false, true, {{0, "c"}, {1, "s"}, {2, "t"}, {65, "2"}, {67, "1"}, {68, "0"}}},
      {"statistics", DSI_STATISTICS_METADATA, {A(nullptr), A(nullptr), A("t"), S(1), S(0)}, false,
       false, {{2, "t"}, {69, "1"}, {70, "0"}}},
      {"type info, one type", DSI_TYPE_INFO_METADATA, {S(-9)}, false, true, {{15, "-9"}}},
      {"type info, all types", DSI_TYPE_INFO_METADATA, {S(0)}, false, false, {}},
      {"foreign keys", DSI_FOREIGN_KEYS_METADATA,
       {A(""), A(nullptr), A("p"), A("x"), A(""), A("f")}, false, true,
       {{29, NUL}, {31, "p"}, {34, "x"}, {35, NUL}, {36, "f"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.m_expected, Restrict(c.m_table, c.m_arguments, c.m_isMetadataId, c.m_isDSIFiltering))
        << c.m_name;
}

// The same name goes into the four arguments at once, so the table type list is covered too: "a,b"
// must come back whole there, not split at the comma.
TEST_F(MetadataRestrictionTest, HostileNamesReachTheMapUnchanged) {
  const std::vector<std::string> names = {
      // Backslashes doubled: a single one would be a bad escape in the patterns (22025).
      "a'b", "'; DROP TABLE t; --", "C:\\\\dir\\\\", "%", "_", "\xF0\x9D\x94\x98\xF0\x9F\x98\x80",
      "\"quoted\"", "tab\tnew\nline", "a,b"};
  for (const std::string& name : names) {
    // DSI filtering is off, because with it on, names such as "%" would be held back from the map
    // and there would be nothing to compare.
    const Map map = Restrict(DSI_TABLES_METADATA,
                             {A(name.c_str()), A(name.c_str()), A(name.c_str()), A(name.c_str())},
                             false, false);
    // Nothing is unescaped on the way: the path with doubled backslashes is expected with both of
    // them still there.
    const Map expected = {{0, name}, {1, name}, {2, name}, {3, name}};
    EXPECT_EQ(expected, map) << name;
  }
}

TEST_F(MetadataRestrictionTest, ShortArgumentListsAndMissingFiltersAreRefused) {
  DSIMetadataRestrictions restrictions;
  DSIMetadataRestrictionGenerator generator(restrictions, false);
  struct Case {
    DSIMetadataTableID m_table;
    std::vector<Variant> m_arguments;
  };
  // The last two lists are one argument short: special columns gets five where the filled case
  // above passes six, and statistics gets four instead of five. Schemas only gets none.
  const std::vector<Case> cases = {
      {DSI_SCHEMA_ONLY_METADATA, {}},
      {DSI_SPECIAL_COLUMNS_METADATA, {S(1), A("c"), A("s"), A("t"), S(2)}},
      {DSI_STATISTICS_METADATA, {A("c"), A("s"), A("t"), S(1)}},
  };
  for (const Case& c : cases) {
    // The filter list is empty here, so the refusal can only come from the number of arguments.
    const DSICoreTest::ThrownError error = DSICoreTest::CatchError(
        [&] { generator.PopulateDSIInputFilterMap(c.m_table, c.m_arguments, {}); });
    EXPECT_EQ("CatFnTooFewFilters", error.m_key) << c.m_table;
  }
  // The list holds one null filter. The arguments are empty as well, yet the error named is the
  // one about the filter.
  const DSICoreTest::ThrownError error = DSICoreTest::CatchError([&] {
    generator.PopulateDSIInputFilterMap(DSI_TABLES_METADATA, {}, DSIMetadataFilterList{nullptr});
  });
  EXPECT_EQ("InvalidFilterInMetadataRestrictionGenerator", error.m_key);
  EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, error.m_state);
  EXPECT_EQ(2, error.m_component);
  // The cast gives the null pointer a concrete filter type, so that overload resolution has one
  // Visit to pick. A direct visit must report the same key as the list did.
  EXPECT_EQ("InvalidFilterInMetadataRestrictionGenerator",
            DSICoreTest::CatchError([&] { generator.Visit(static_cast<const VLMetadataFilter*>(nullptr)); }).m_key);
}

}  // namespace
