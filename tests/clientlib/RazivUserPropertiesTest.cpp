/*
 * Checks how connection properties are stored, defaulted, looked up and iterated, and pins the
 * table of known property names with their flags. Each test fills its own object, so they share no
 * state and can run in any order.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "raziv/RazivUserProperties.h"

namespace {

using Raziv::RazivUserProperties;

TEST(UserProperties, FirstValueWinsAndDefaultsFillEmptyValues) {
  RazivUserProperties props;
  props.setProperty("schema", "a");
  props.setProperty("schema", "b");
  props.setProperty("empty", "");
  props.setProperty("kept", "x");

  // A default fills a name that is missing or holds an empty value, and leaves a non-empty value
  // alone.
  props.setDefaultProperty("empty", "filled");
  props.setDefaultProperty("kept", "other");
  props.setDefaultProperty("missing", "inserted");

  const std::pair<const char*, const char*> expected[] = {
      {"schema", "a"}, {"empty", "filled"}, {"kept", "x"}, {"missing", "inserted"}};
  for (const auto& e : expected) {
    // A lookup that finds nothing leaves this marker in place, so a lost property shows up as
    // "unset" in the failure.
    std::string value = "unset";
    EXPECT_EQ(props.getProp(e.first, value), e.second) << e.first;
  }
  // Six calls named new or known properties, but only four distinct names were used: the second
  // "schema" and the filled defaults add no entry.
  EXPECT_EQ(props.size(), 4u);
}

TEST(UserProperties, PresenceAndLookupOfMissingNames) {
  RazivUserProperties props;
  props.setProperty("service_host", "");
  // Presence depends on the name alone: an empty value still counts as set.
  EXPECT_TRUE(props.isPropSet("service_host"));
  EXPECT_FALSE(props.isPropSet("auth"));

  std::string value = "caller default";
  std::string& result = props.getProp("auth", value);
  // For a missing name the result refers to the caller's own string, so that string must outlive
  // any use of the reference.
  EXPECT_EQ(&result, &value);
  EXPECT_EQ(value, "caller default");
  EXPECT_EQ(props.size(), 1u) << "a lookup must not insert the name";

  std::string error = "untouched";
  EXPECT_TRUE(props.validate(error));
  EXPECT_EQ(error, "untouched");
}

// Upper case sorts before lower case: 'T' is 0x54, 'a' is 0x61 and 'u' is 0x75. The names are
// inserted in another order, so insertion order would fail here.
TEST(UserProperties, IterationFollowsByteOrderOfNames) {
  RazivUserProperties props;
  props.setProperty("userName", "u");
  props.setProperty("TLSProtocol", "tlsv12");
  props.setProperty("auth", "plain");
  std::vector<std::string> names;
  for (const auto& entry : props) {
    names.push_back(entry.first);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"TLSProtocol", "auth", "userName"}));
}

TEST(UserProperties, KnownNamesAndTheirFlags) {
  const std::pair<const char*, uint32_t> expected[] = {
      {"userName", 0x45},
      {"password", 0x09},
      {"schema", 0x41},
      {"impersonation_target", 0x41},
      {"auth", 0x40},
      {"service_name", 0x40},
      {"service_host", 0x40},
      {"enableTLS", 0x82},
      {"TLSProtocol", 0x42},
      {"certFilePath", 0x62},
      {"hostnameOverride", 0x42},
      {"disableHostVerification", 0x82},
      {"disableCertVerification", 0x82},
      {"useSystemTrustStore", 0x82},
      {"CustomSSLCtxOptions", 0x42},
      {"sasl_encrypt", 0x40},
  };
  const auto& table = RazivUserProperties::USER_PROPERTIES();
  // The equal size catches a name added to the table, while the loop below catches one that was
  // removed or whose flags changed.
  EXPECT_EQ(table.size(), std::size(expected));
  for (const auto& e : expected) {
    const auto found = table.find(e.first);
    ASSERT_NE(found, table.end()) << e.first;
    EXPECT_EQ(found->second, e.second) << e.first;
  }
}

}  // namespace
