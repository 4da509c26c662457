// The AdvancedProperties syntax, the split between driver keys and server-side settings, and
// the record's defaults that other code relies on.
#include "DSII/AdvancedProperties.h"
#include "DSII/Settings.h"
#include "DriverSupport/DSCatalogStripUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using Quarn::Orvan::ExtractServerSideSettings;
using Quarn::Orvan::ParseKeyValuesFromAdvancedProperties;
using Quarn::Support::quarn_wstring;

namespace {

// Keeps the order in which the parsed result is walked, so the expected lists must follow that
// order too.
typedef std::vector<std::pair<std::string, std::string>> Pairs;

Pairs Parsed(const std::string& in_text)
{
    Pairs pairs;
    for (const auto& entry : ParseKeyValuesFromAdvancedProperties(in_text))
        pairs.emplace_back(entry.first.GetAsUTF8(), entry.second.GetStringValue());
    return pairs;
}

TEST(AdvancedProperties, ParsesEntriesAsTheSyntaxSays)
{
    // A key runs to the next '=', even across a ';', so "lead;in=v" has the key "lead;in", while a
    // tail without '=' is dropped. A value runs to the next ';' and may hold '='. White space
    // around both is trimmed, empty ones are allowed, and of keys differing only in case the first
    // stays.
    const struct
    {
        const char* m_text;
        Pairs m_expected;
    } cases[] = {
        {" HandshakeTimeout \t= 10 ;QueryTimeout=0", {{"HandshakeTimeout", "10"}, {"QueryTimeout", "0"}}},
        {"QueryTimeout=1;querytimeout=2", {{"QueryTimeout", "1"}}},
        {"a=b=c;d=e", {{"a", "b=c"}, {"d", "e"}}},
        {"x=1;dangling", {{"x", "1"}}},
        {"lead;in=v", {{"lead;in", "v"}}},
        {"=;k=", {{"", ""}, {"k", ""}}},
        {"", {}},
        {"\v\f\r\nk\n=\tv\r", {{"k", "v"}}},
        {"name=Zo\xC3\xAB", {{"name", "Zo\xC3\xAB"}}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.m_expected, Parsed(test.m_text)) << test.m_text;
}

TEST(AdvancedProperties, ServerReceivesOnlyTheKeysTheDriverDoesNotUse)
{
    Quarn::Orvan::Settings settings;
    // Must be gone afterwards: the extraction replaces the map and does not add to it.
    settings.m_serverSideSettings["stale"] = "gone";
    // Three of the seven keys are held back as the driver's own, "querytimeout" despite its lower
    // case. The other four pass with their spelling kept.
    ExtractServerSideSettings(
        ParseKeyValuesFromAdvancedProperties(
            "querytimeout=5;StringColumnLength=1024;CustomServerVersion=1.16.0;"
            "planner.width=a=b;NonZeroNameMaxLen=1;Mixed.Case=1;"
            "useLegacyBinaryAndCharacterRetrievalBehavior=1"),
        settings);
    const std::map<std::string, std::string> expected = {{"CustomServerVersion", "1.16.0"},
                                                         {"Mixed.Case", "1"},
                                                         {"StringColumnLength", "1024"},
                                                         {"planner.width", "a=b"}};
    EXPECT_EQ(expected, settings.m_serverSideSettings);

    ExtractServerSideSettings(Quarn::DriverSupport::DSSettingsMap(), settings);
    EXPECT_TRUE(settings.m_serverSideSettings.empty());
}

TEST(SettingsRecord, DefaultStripPatternIsTheOneForRaziv)
{
    const std::string expected =
        " ([Rr][Aa][Zz][Ii][Vv]\\.|\"[Rr][Aa][Zz][Ii][Vv]\"\\.|`[Rr][Aa][Zz][Ii][Vv]`\\.|"
        "\\[[Rr][Aa][Zz][Ii][Vv]\\]\\.)";
    // Guards the literal against a slip: four spellings of 20 characters make 80, and the
    // punctuation 22.
    EXPECT_EQ(102u, expected.size());
    const Quarn::Orvan::Settings settings;
    EXPECT_EQ(expected, settings.m_catalogStripPattern);
    // The default and the generator must agree, so a change to either needs the other.
    EXPECT_EQ(expected, Quarn::DriverSupport::DSCatalogStripUtil::GenerateCatalogPatterns(
                            {quarn_wstring("RAZIV")}, nullptr)
                            .GetAsUTF8());
    EXPECT_EQ(std::string::npos, settings.m_trustedCerts.find("//"));
    // 11 is the length of "cacerts.pem".
    EXPECT_EQ("cacerts.pem", settings.m_trustedCerts.substr(settings.m_trustedCerts.size() - 11));
}

}
