/*
 * Checks how ini text turns into sections, keys and values, and in which places a file is looked
 * for. Each test writes its own file into a temporary directory, loads it through a reader and
 * compares the outcome as a plain map of UTF-8 strings, which ToEntries builds. LoadSection
 * bundles writing, loading and converting for the tests that need one section of one file. Errors
 * are compared as the text ThrownBy returns, which is "no exception" when the call went through.
 */
#include "../Files/FileTestSupport.h"

#include "Support/ConfigurationReader.h"
#include "Support/IniFileConfigurationReader.h"
#include "Support/TextFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

using namespace Quarn::Support;
using QuarnTest::TempDirectory;
using QuarnTest::ThrownBy;
using QuarnTest::WriteBytes;

namespace {

using Entries = std::map<std::string, std::string>;

// The result compares keys byte by byte, so an expected key has to match the stored spelling: a
// key stored as KEY is not equal to one expected as Key.
Entries ToEntries(const ConfigurationSectionMap& in_section)
{
    Entries entries;
    for (const auto& entry : in_section)
        entries[entry.first.GetAsUTF8()] = entry.second.GetStringValue();
    return entries;
}

// Loads section in_section (none for nullptr) of a file holding in_content.
std::string LoadSection(const std::string& in_content, const char* in_section, Entries& out_entries,
                        bool in_keepKeyCase = false)
{
    TempDirectory dir;
    WriteBytes(dir / "test.ini", in_content);
    ConfigurationSectionMap section;
    // The name can be built even for nullptr, but it is then not used: the pointer passed to the
    // load decides whether a section is asked for, not this text.
    const quarn_wstring name(in_section ? in_section : "");
    // A throwing load leaves the lambda before EXPECT_TRUE sees a result, so a parse error shows
    // up only in the returned text and the caller has to compare it.
    const std::string thrown = ThrownBy([&] {
        IniFileConfigurationReader reader(in_keepKeyCase);
        EXPECT_TRUE(reader.LoadConfiguration(section, quarn_wstring(dir.Path()),
                                             quarn_wstring("test.ini"),
                                             in_section ? &name : nullptr));
    });
    // Done after a throw as well, so out_entries never keeps what an earlier call left in it and
    // tests can reuse one map.
    out_entries = ToEntries(section);
    return thrown;
}

} // namespace

// One line after "[Driver]" and a comment: its key and value, or the parse error on line 3.
TEST(IniFileConfigurationReader, KeyLineRules)
{
    // Quotes come off only as a matching pair and protect the blanks inside them; a single quote
    // sign alone stays as the value. A comment sign ends the value even without a blank before it,
    // so v# comment gives v, and within quotes it makes the line malformed. Only the first equals
    // sign separates: k = a = b gives a = b.
    const struct
    {
        const char* line;
        const char* key;    // nullptr: malformed
        const char* value;
    } cases[] = {
        {"Key=Value", "KEY", "Value"},
        {"  key  =  value  ", "KEY", "value"},
        {"k = \"  a b  \"   ", "K", "  a b  "},
        {"k = '  a b  '", "K", "  a b  "},
        {"k=", "K", ""},
        {"k =    ", "K", ""},
        {"k = v ; comment", "K", "v"},
        {"k = v# comment", "K", "v"},
        {"k = a = b", "K", "a = b"},
        {"k=\"", "K", "\""},
        {"k=''", "K", ""},
        {"k=\"a'b\"", "K", "a'b"},
        {"k=v\r", "K", "v"},
        {"mixed Case Key=1", "MIXED CASE KEY", "1"},
        {"k=\"a#b\"", nullptr, nullptr},
        {"k='a\"", nullptr, nullptr},
        {"k=\"a\"b\"", nullptr, nullptr},
        {"k=\"ab", nullptr, nullptr},
        {"=v", nullptr, nullptr},
        {"  = v", nullptr, nullptr},
        {"novalue", nullptr, nullptr},
        {"[unclosed", nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        TempDirectory dir;
        const std::string path = dir / "test.ini";
        // The comment line counts too, which puts the tested line at number 3. The entry behind it
        // shows that a good line does not disturb the next one.
        WriteBytes(path, std::string("[Driver]\n# comment\n") + c.line + "\nafter=1\n");
        ConfigurationSectionMap section;
        // This entry tells the two outcomes apart: a successful load replaces the whole map, so
        // OLD disappears, while a failed one leaves the map as it was.
        section[quarn_wstring("OLD")] = Variant(std::string("kept on failure"));
        const quarn_wstring name("Driver");
        // With false the reader stores keys in capitals, which is why the table expects K for k.
        IniFileConfigurationReader reader(false);
        const std::string thrown = ThrownBy([&] {
            reader.LoadConfiguration(section, quarn_wstring(dir.Path()), quarn_wstring("test.ini"),
                                     &name);
        });
        if (nullptr == c.key)
        {
            EXPECT_EQ("IniParseError(" + path + ", 3)", thrown);
            EXPECT_EQ((Entries{{"OLD", "kept on failure"}}), ToEntries(section));
        }
        else
        {
            EXPECT_EQ("no exception", thrown);
            EXPECT_EQ((Entries{{c.key, c.value}, {"AFTER", "1"}}), ToEntries(section));
        }
    }
}

// Section names match without regard to case, and sections whose names match are read as one.
TEST(IniFileConfigurationReader, Sections)
{
    // For Driver, a=1 is stored as A and then replaced by A=2, the next two sections are skipped,
    // and [driver] adds b=3 without its comment. That leaves A=2 and B=3.
    const std::string content =
        "top=before any header\n"
        "[Driver]\n"
        "a=1\n"
        "A=2\n"
        "[ Driver ]\n"
        "a=blank section\n"
        "[Other]\n"
        "a=other\n"
        "[driver]\n"
        "b=3 ; same section, other case\n";
    Entries entries;
    EXPECT_EQ("no exception", LoadSection(content, "Driver", entries));
    EXPECT_EQ((Entries{{"A", "2"}, {"B", "3"}}), entries);

    // No section name means the lines before the first header, not the whole file.
    EXPECT_EQ("no exception", LoadSection(content, nullptr, entries));
    EXPECT_EQ((Entries{{"TOP", "before any header"}}), entries);

    // Blanks inside the brackets belong to the name, so this finds [ Driver ] but neither [Driver]
    // nor [driver].
    EXPECT_EQ("no exception", LoadSection(content, " driver ", entries));
    EXPECT_EQ((Entries{{"A", "blank section"}}), entries);

    // A section that is not in the file is no error: the load still returns true, as LoadSection
    // checks, and the map is empty.
    EXPECT_EQ("no exception", LoadSection(content, "Missing", entries));
    EXPECT_TRUE(entries.empty());

    // Keeping the case applies to keys only; driver still finds [Driver].
    EXPECT_EQ("no exception", LoadSection("[Driver]\nMixedCase=1\n", "driver", entries, true));
    EXPECT_EQ((Entries{{"MixedCase", "1"}}), entries);
}

// A UTF-8 byte-order mark opens the file as editors on other systems write it: it is read as
// nothing, with either line end, before a header or a key. Only the first line's mark goes.
TEST(IniFileConfigurationReader, ByteOrderMarkAtTheStartIsNothing)
{
    const std::string bom = "\xEF\xBB\xBF";
    const struct
    {
        std::string content;
        Entries expected;
    } cases[] = {
        {bom + "[Driver]\nLogLevel=3\n", {{"LOGLEVEL", "3"}}},
        {bom + "[Driver]\r\nLogLevel=3\r\nLogPath=/tmp\r\n",
         {{"LOGLEVEL", "3"}, {"LOGPATH", "/tmp"}}},
        {bom + "; comment\r\n[Driver]\r\nLogLevel=3\r\n", {{"LOGLEVEL", "3"}}},
        {bom + "\r\n[Driver]\nLogLevel=3", {{"LOGLEVEL", "3"}}},
        {bom + "LogLevel=top\n[Driver]\nLogLevel=3\n", {{"LOGLEVEL", "3"}}},
    };
    // Only the entries of [Driver] are expected, so in the last case LogLevel=top, which stands
    // before the header, must not appear.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.content);
        Entries entries;
        EXPECT_EQ("no exception", LoadSection(c.content, "Driver", entries));
        EXPECT_EQ(c.expected, entries);
    }
    Entries top;
    EXPECT_EQ("no exception", LoadSection(bom + "LogLevel=top\r\n", nullptr, top));
    EXPECT_EQ((Entries{{"LOGLEVEL", "top"}}), top) << "the key keeps no mark";

    // A mark anywhere else is text, and a line of it alone is no entry.
    Entries entries;
    // The full text goes on with the path of a temporary directory that LoadSection does not hand
    // out, so only the 13 characters of the error's name are compared.
    EXPECT_EQ("IniParseError", LoadSection("[Driver]\n" + bom + "\n", "Driver", entries)
                                   .substr(0, 13));
}

// Unlike the load of a single section, which leaves its target alone on an error, the load of a
// whole file leaves the sections read so far in the map.
TEST(IniFileConfigurationReader, WholeFileKeepsWhatWasReadBeforeAnError)
{
    TempDirectory dir;
    WriteBytes(dir / "f.ini", "[One]\nx=1\n\n[Two]\ny=2\nbroken\nz=3\n");
    ConfigurationFileMap configuration;
    IniFileConfigurationReader reader(false);
    EXPECT_EQ("IniParseError(" + (dir / "f.ini") + ", 6)", ThrownBy([&] {
                  reader.LoadConfiguration(configuration, quarn_wstring(dir.Path()),
                                           quarn_wstring("f.ini"), nullptr);
              }));
    ASSERT_EQ(2u, configuration.size());
    // Sections are looked up without regard to case: one finds [One].
    EXPECT_EQ((Entries{{"X", "1"}}), ToEntries(configuration[quarn_wstring("one")]));
    EXPECT_EQ((Entries{{"Y", "2"}}), ToEntries(configuration[quarn_wstring("TWO")]));
}

// The files are added from the last place searched to the first, so each new file has to win over
// the one already there. In the home directory the name gets a leading dot: app.ini becomes
// .app.ini.
TEST(IniFileConfigurationReader, SearchesTheDirectoryThenTheHomeDirectory)
{
    TempDirectory dir;
    TempDirectory home;
    ::setenv("HOME", home.Path().c_str(), 1);
    const quarn_wstring name("Driver");
    ConfigurationReader reader(false);

    ConfigurationSectionMap section;
    section[quarn_wstring("UNTOUCHED")] = Variant(std::string("1"));
    // When no file is found, the result is false and the caller's map stays as it was.
    EXPECT_FALSE(reader.LoadConfiguration(section, quarn_wstring(dir.Path()),
                                          quarn_wstring("app.ini"), &name));
    EXPECT_EQ((Entries{{"UNTOUCHED", "1"}}), ToEntries(section));

    WriteBytes(home / ".app.ini", "[Driver]\nwhere=home\n");
    EXPECT_TRUE(reader.LoadConfiguration(section, quarn_wstring(dir.Path()),
                                         quarn_wstring("app.ini"), &name));
    // A file that is found replaces the map's content, so UNTOUCHED is gone.
    EXPECT_EQ((Entries{{"WHERE", "home"}}), ToEntries(section));

    WriteBytes(dir / "app.ini", "[Driver]\nwhere=directory\n");
    EXPECT_TRUE(reader.LoadConfiguration(section, quarn_wstring(dir.Path()),
                                         quarn_wstring("app.ini"), &name));
    EXPECT_EQ((Entries{{"WHERE", "directory"}}), ToEntries(section));

    // An empty directory means the driver's own, never the current one: the home file serves.
    ASSERT_EQ(0, ::chdir(dir.Path().c_str()));
    TextFile* file = IniFileConfigurationReader::OpenIniFile(quarn_wstring(""),
                                                             quarn_wstring("app.ini"));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(home / ".app.ini", file->GetName().GetAsUTF8());
    // The caller owns the opened file and has to delete it.
    delete file;
    EXPECT_EQ(nullptr, IniFileConfigurationReader::OpenIniFile(quarn_wstring(""),
                                                               quarn_wstring("")));
}

// The load fills the map with new content but has to keep the comparator the caller built it with;
// under another folding the dotted spelling would not be found.
TEST(IniFileConfigurationReader, SectionMapsFollowTheTargetsCaseBehaviour)
{
    TempDirectory dir;
    WriteBytes(dir / "t.ini", "[Driver]\nfile=1\n");
    const quarn_wstring::CaseInsensitiveComparator turkishFold(
        quarn_wstring::CI_BEHAVIOUR_TURKISH_FOLD);
    ConfigurationSectionMap turkish(turkishFold);
    IniFileConfigurationReader reader(false);
    const quarn_wstring name("Driver");
    ASSERT_TRUE(reader.LoadConfiguration(turkish, quarn_wstring(dir.Path()),
                                         quarn_wstring("t.ini"), &name));
    // Capital I with dot above folds to i only under the Turkish behaviour.
    EXPECT_EQ(1u, turkish.count(quarn_wstring(L"F\u0130LE")));
    // The key file is stored in capitals, and the plain spelling must go on finding it beside the
    // dotted one.
    EXPECT_EQ(1u, turkish.count(quarn_wstring(L"FILE")));
}
