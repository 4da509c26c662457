// The capability object over the built-in description and over others, and the row
// collections, without a server.
#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "RazivClientImpl.h"
#include "RazivContainerCollection.h"
#include "RazivMetadata.h"
#include "RazivMetadataRecords.h"

namespace {

using Raziv::meta::RazivMetadata;
using namespace common;

// The client is never connected. Metadata objects are built over it and client() returns this same
// object, so it is a fixture member, which outlives the metadata local to each test.
class CapabilityTest : public testing::Test {
 protected:
  Raziv::RazivClientImpl m_client;
};

// Supported conversions are exact, directed pairs, and none follows from the types being equal:
// VARCHAR to VARCHAR is supported, TINYINT to TINYINT is not. The size checks pin 633 entries in
// both the message and the lookup set, so a change to the defaults must update both numbers.
TEST_F(CapabilityTest, DefaultConversionSet) {
  const RazivMetadata metadata(m_client, RazivMetadata::defaultServerMeta());
  EXPECT_EQ(RazivMetadata::defaultServerMeta().convert_support_size(), 633);
  EXPECT_EQ(RazivMetadata::defaultConvertSupport().size(), 633u);
  struct Case {
    MinorType from;
    MinorType to;
    bool supported;
  };
  const Case cases[] = {
      {VARCHAR, VARCHAR, true},      {VARBINARY, VARBINARY, true}, {BIT, TINYINT, true},
      {DM_UNKNOWN, TINYINT, true},   {MONEY, VARDECIMAL, true},    {UINT8, INTERVALDAY, true},
      {VAR16CHAR, VAR16CHAR, false}, {INT, TINYINT, false},        {TINYINT, TINYINT, false},
      {INT, SMALLINT, false},        {TIMETZ, VARCHAR, false},     {VARCHAR, FIXEDCHAR, false},
      {LIST, VARCHAR, false},        {VARCHAR, MONEY, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(metadata.isConvertSupported(c.from, c.to), c.supported)
        << MinorType_Name(c.from) << " to " << MinorType_Name(c.to);
  }
  // The pair's hash and equality look at both codes, in order.
  const Raziv::meta::ConvertSupportHasher hash;
  const Raziv::meta::ConvertSupportEqualTo equal;
  EXPECT_EQ(hash(Raziv::meta::ConvertSupport(INT, BIGINT)),
            hash(Raziv::meta::ConvertSupport(INT, BIGINT)));
  // Only equality is checked for the swapped pair. Different pairs may share a hash value, so
  // unequal hashes cannot be demanded, while equal pairs must hash alike for a lookup to find
  // them.
  EXPECT_FALSE(equal(Raziv::meta::ConvertSupport(INT, BIGINT),
                     Raziv::meta::ConvertSupport(BIGINT, INT)));
}

TEST_F(CapabilityTest, DefaultKeywordsAreDistinctAndByteSorted) {
  const RazivMetadata metadata(m_client, RazivMetadata::defaultServerMeta());
  const std::vector<std::string>& keywords = metadata.getSQLKeywords();
  ASSERT_EQ(keywords.size(), 146u);
  // The predicate looks for neighbours that are not strictly rising, so one pass covers both order
  // and duplicates: for two equal words a < b is false, the predicate is true and the search stops
  // early. Reaching end() proves the list sorted without repeats.
  EXPECT_TRUE(std::adjacent_find(keywords.begin(), keywords.end(),
                                 [](const std::string& a, const std::string& b) {
                                   return !(a < b);
                                 }) == keywords.end());
  EXPECT_EQ(keywords.front(), "ABS");
  EXPECT_EQ(keywords.back(), "WITHOUT");
}

// Sets the built-in description against one with no field set. Unset fields must read as false, 0,
// empty, or the NONE or UNKNOWN constant, and must not be filled in from the built-in values:
// VARCHAR to VARCHAR, supported by default, is refused by the empty one.
TEST_F(CapabilityTest, GettersOverDefaultAndEmptyDescriptions) {
  const RazivMetadata byDefault(m_client, RazivMetadata::defaultServerMeta());
  const RazivMetadata empty(m_client, exec::user::ServerMeta());

  EXPECT_EQ(byDefault.getConnectorName(), "Darovi Zevud U++ Vavuda");
  EXPECT_EQ(byDefault.getConnectorVersion(), "1.19.0");
  EXPECT_EQ(byDefault.getConnectorMinorVersion(), 19u);
  EXPECT_EQ(&byDefault.client(), &m_client);

  EXPECT_FALSE(byDefault.areAllTableSelectable());
  EXPECT_TRUE(byDefault.isCatalogAtStart());
  EXPECT_TRUE(byDefault.isBlobIncludedInMaxRowSize());
  EXPECT_EQ(byDefault.getCatalogSeparator(), ".");
  EXPECT_EQ(byDefault.getCatalogTerm(), "catalog");
  EXPECT_EQ(byDefault.getIdentifierQuoteString(), "`");
  EXPECT_EQ(byDefault.getSearchEscapeString(), "\\");
  EXPECT_EQ(byDefault.getSpecialCharacters(), "");
  EXPECT_TRUE(RazivMetadata::defaultServerMeta().has_special_characters());
  EXPECT_EQ(byDefault.getMaxColumnNameLength(), 1024u);
  EXPECT_EQ(byDefault.getMaxColumnsInGroupBy(), 0u);
  EXPECT_EQ(byDefault.getMaxStatementLength(), 0u);
  EXPECT_EQ(byDefault.getGroupBySupport(), Raziv::meta::GB_UNRELATED);
  EXPECT_EQ(byDefault.getCorrelationNames(), Raziv::meta::CN_ANY_NAMES);
  EXPECT_EQ(byDefault.getIdentifierCase(), Raziv::meta::IC_STORES_MIXED);
  EXPECT_EQ(byDefault.getNullCollation(), Raziv::meta::NC_AT_END);
  // The expected flag words all leave bit 0 clear: 0x1FFFE has bits 1 to 16 set, 0xE bits 1 to 3,
  // 0x2E bits 1, 2, 3 and 5, and 0x6 bits 1 and 2.
  EXPECT_EQ(byDefault.getDateTimeLiteralsSupport(), 0x1FFFEu);
  EXPECT_EQ(byDefault.getOuterJoinSupport(), 0xEu);
  EXPECT_EQ(byDefault.getSubQuerySupport(), 0x2Eu);
  EXPECT_EQ(byDefault.getUnionSupport(), 0x6u);
  EXPECT_EQ(byDefault.getCollateSupport(), 0u);
  EXPECT_TRUE(byDefault.isUnrelatedColumnsInOrderBySupported());
  EXPECT_EQ(byDefault.getNumericFunctions().size(), 6u);
  EXPECT_EQ(byDefault.getStringFunctions().size(), 9u);
  EXPECT_EQ(byDefault.getDateTimeFunctions().size(), 4u);
  EXPECT_TRUE(byDefault.getSystemFunctions().empty());
  EXPECT_FALSE(byDefault.isTransactionSupported());
  EXPECT_FALSE(byDefault.isSelectForUpdateSupported());

  EXPECT_FALSE(empty.isCatalogAtStart());
  EXPECT_EQ(empty.getIdentifierQuoteString(), "");
  EXPECT_EQ(empty.getSearchEscapeString(), "");
  EXPECT_EQ(empty.getMaxColumnNameLength(), 0u);
  EXPECT_EQ(empty.getCorrelationNames(), Raziv::meta::CN_NONE);
  EXPECT_EQ(empty.getGroupBySupport(), Raziv::meta::GB_NONE);
  EXPECT_EQ(empty.getIdentifierCase(), Raziv::meta::IC_UNKNOWN);
  EXPECT_EQ(empty.getQuotedIdentifierCase(), Raziv::meta::IC_UNKNOWN);
  EXPECT_EQ(empty.getNullCollation(), Raziv::meta::NC_UNKNOWN);
  EXPECT_EQ(empty.getOuterJoinSupport(), 0u);
  EXPECT_TRUE(empty.getSQLKeywords().empty());
  EXPECT_FALSE(empty.isConvertSupported(VARCHAR, VARCHAR));
  // No handshake yet: the server's identity is empty.
  EXPECT_EQ(empty.getServerName(), "");
  EXPECT_EQ(empty.getServerMajorVersion(), 0u);
}

// DL_UNKNOWN must contribute no bit, and DL_DATE given twice must equal DL_DATE given once, which
// holds if values are combined by OR but not if they are summed. The doubled INT to BIGINT pair is
// likewise accepted and still works in that direction only.
TEST_F(CapabilityTest, FlagsIgnoreUnknownAndRepeatedValues) {
  exec::user::ServerMeta message;
  message.add_date_time_literals_support(exec::user::DL_UNKNOWN);
  message.add_date_time_literals_support(exec::user::DL_DATE);
  message.add_date_time_literals_support(exec::user::DL_DATE);
  message.add_order_by_support(exec::user::OB_EXPRESSION);
  message.add_collate_support(exec::user::CS_GROUP_BY);
  message.add_union_support(exec::user::U_UNION_ALL);
  message.set_group_by_support(exec::user::GB_NONE);
  message.add_convert_support()->CopyFrom(Raziv::meta::ConvertSupport(INT, BIGINT));
  message.add_convert_support()->CopyFrom(Raziv::meta::ConvertSupport(INT, BIGINT));
  const RazivMetadata metadata(m_client, message);
  EXPECT_EQ(metadata.getDateTimeLiteralsSupport(), Raziv::meta::DL_DATE);
  EXPECT_FALSE(metadata.isUnrelatedColumnsInOrderBySupported());
  EXPECT_EQ(metadata.getCollateSupport(), Raziv::meta::C_GROUPBY);
  EXPECT_EQ(metadata.getUnionSupport(), Raziv::meta::U_UNION_ALL);
  EXPECT_EQ(metadata.getGroupBySupport(), Raziv::meta::GB_NONE);
  EXPECT_TRUE(metadata.isConvertSupported(INT, BIGINT));
  EXPECT_FALSE(metadata.isConvertSupported(BIGINT, INT));

  // The enum needs its own compound operator, because the built-in | yields an integer that does
  // not convert back to an unscoped enum. The result equals the default description's union
  // support, 0x6.
  Raziv::meta::_UnionSupport flags = Raziv::meta::U_UNION;
  flags |= Raziv::meta::U_UNION_ALL;
  EXPECT_EQ(flags, 0x6u);
}

// A field set to an empty string counts as present, while an unset one reads as the same empty
// string, so only the has methods tell them apart. The size of -1 tests the widening to 64 bits: a
// step through an unsigned 32-bit value would give 4294967295.
TEST(MetadataRowsTest, PresenceAndWidening) {
  exec::user::ColumnMetadata record;
  record.set_column_name("");
  record.set_column_size(-1);
  record.set_numeric_scale(-1);
  record.set_date_time_precision(3);
  const Raziv::meta::RazivColumnMetadata row(record);
  EXPECT_TRUE(row.hasColumnName());
  EXPECT_FALSE(row.hasTableName());
  EXPECT_EQ(row.getTableName(), "");
  EXPECT_EQ(row.getColumnSize(), int64_t{-1});
  EXPECT_EQ(row.getNumericScale(), -1);
  EXPECT_FALSE(row.hasNullable());
  EXPECT_FALSE(row.isNullable());

  exec::user::SchemaMetadata schema;
  schema.set_mutable_("maybe");
  EXPECT_EQ(Raziv::meta::RazivSchemaMetadata(schema).getMutable(), "maybe");
}

// Reads a RazivVector through its RazivCollection interface while empty, filled and cleared. An
// iterator shares its position with its copies, but each begin() call starts anew, so the loop
// still sees "a" first after the earlier iterator has moved on.
TEST(MetadataRowsTest, IteratorsShareTheirPosition) {
  exec::user::GetCatalogsResp response;
  for (const char* name : {"a", "b", "c"}) {
    response.add_catalogs()->set_catalog_name(name);
  }
  Raziv::RazivVector<Raziv::meta::CatalogMetadata, Raziv::meta::RazivCatalogMetadata> rows;
  const Raziv::RazivCollection<Raziv::meta::CatalogMetadata>& collection = rows;
  EXPECT_TRUE(collection.begin() == collection.end());

  rows.reserve(3);
  for (const auto& record : response.catalogs()) {
    rows.push_back(Raziv::meta::RazivCatalogMetadata(record));
  }
  auto first = collection.begin();
  auto copy = first;
  ++copy;
  EXPECT_EQ(first->getCatalogName(), "b");  // copies move together
  std::vector<std::string> names;
  for (auto it = collection.begin(); it != collection.end(); ++it) {
    names.push_back(it->getCatalogName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

  // A position converted from a mutable one is of another kind than a constant one.
  auto& impl = *rows;
  boost::shared_ptr<Raziv::impl::RazivIteratorImpl<const Raziv::meta::CatalogMetadata>>
      converted = *impl.begin();
  // as_const selects the const begin() and end(), whose positions are of one kind and can be
  // compared.
  const auto& constImpl = std::as_const(impl);
  // A mismatch throws and does not count as unequal, so both positions of a comparison must be
  // obtained the same way.
  EXPECT_THROW((void)(*constImpl.begin() == *converted), std::bad_cast);
  EXPECT_NO_THROW((void)(*constImpl.begin() == *constImpl.end()));

  rows.clear();
  EXPECT_TRUE(collection.begin() == collection.end());
}

}  // namespace
