/*
 * Runs DSIXmlMessageReader against real files in a temporary directory and checks what it puts
 * into the message map. A lookup reports two things: the return value says whether a message file
 * could be read, and the out flag whether the wanted key was in it. The reader parses only as far
 * as the wanted message, stores what it passes on the way, and goes on from there at the next
 * lookup. The tests therefore depend on the order of their lookups, and ask for a key no package
 * has when they need the whole file read. Damaged files surface as std::runtime_error.
 */
#include "DSI/DSIMessageCache.h"
#include "DSI/DSIXmlMessageReader.h"
#include "MessageTestSupport.h"
#include "Support/QuarnSettingReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sys/stat.h>
#include <stdexcept>
#include <string>

using namespace Quarn::DSI;
using namespace Quarn::Support;
using namespace MessageTest;

namespace {

// The map belongs to the fixture and not to a reader, so texts stored by one reader stay visible
// to the next one in the same test.
class XmlMessageReaderTest : public testing::Test {
protected:
    XmlMessageReaderTest() : m_driver(m_dir.Path())
    {
        // No messages path setting: the messages directory is the driver's location.
        UseSettingsFile(m_dir, "");
    }

    // Looks in_key of in_component up through a fresh or the given reader.
    bool Lookup(DSIXmlMessageReader& io_reader, const std::string& in_key, int in_component,
                bool& out_found, const quarn_wstring* in_prefix = nullptr)
    {
        return io_reader.GetErrorMessage(quarn_wstring(in_key), in_component, in_prefix,
                                         m_messages, out_found);
    }

    // The cached text, or "<none>".
    std::string Text(int in_component, const std::string& in_key,
                     const std::string& in_locale = "en-US")
    {
        const KeyMessageMap& keys = m_messages[in_locale][in_component];
        const KeyMessageMap::const_iterator it = keys.find(quarn_wstring(in_key));
        return (keys.end() == it) ? std::string("<none>") : it->second.first.GetAsUTF8();
    }

    int Code(int in_component, const std::string& in_key)
    {
        // Unlike Text, this adds a missing key, so call it only for a key that a lookup has
        // already stored.
        return m_messages["en-US"][in_component][quarn_wstring(in_key)].second;
    }

    // Expects the lookup to throw std::runtime_error with in_text.
    void ExpectFailure(const std::string& in_content, const std::string& in_text)
    {
        // Each call overwrites the same file and makes its own reader, so no parse position
        // carries over from the case before.
        m_dir.Write("en-US/Test.xml", in_content);
        DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
        bool found = false;
        try
        {
            Lookup(reader, "A", 3, found);
            ADD_FAILURE() << "no failure for: " << in_content;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(in_text, e.what()) << in_content;
        }
        // The next lookup reads the file anew, and fails again while it is damaged.
        try
        {
            Lookup(reader, "A", 3, found);
            ADD_FAILURE() << "no second failure for: " << in_content;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(in_text, e.what()) << in_content;
        }
    }

    // Must stay declared before m_driver, whose initializer takes this directory's path: members
    // are built in order of declaration.
    TempDir m_dir;
    FakeDriver m_driver;
    LocaleMessageMap m_messages;
};

// A file of exactly in_size bytes whose padding is a comment before the root.
std::string PaddedFile(const std::string& in_body, std::size_t in_size)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!--";
    const std::string tail = "-->\n";
    // The fixed parts take 43 + 4 bytes, so in_size must be at least 47 plus the body; below that
    // the unsigned subtraction wraps and the string cannot be built. The filler is 'x' because XML
    // forbids "--" inside a comment.
    std::string padding(in_size - head.size() - tail.size() - in_body.size(), 'x');
    return head + padding + tail + in_body;
}

}

TEST_F(XmlMessageReaderTest, CandidatePathsPreferTheLocaleDirectory)
{
    DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
    // With true each path comes in double quotes, which is also the form GetActualPath returns
    // further down.
    const std::vector<quarn_wstring> quoted = reader.GetCandidatePaths(true);
    ASSERT_EQ(2u, quoted.size());
    EXPECT_EQ("\"" + m_dir.Path() + "en-US/Test.xml\"", quoted[0].GetAsUTF8());
    EXPECT_EQ("\"" + m_dir.Path() + "Test_en-US.xml\"", quoted[1].GetAsUTF8());

    // Both candidates hold key A with different codes, so the code in the cached text tells which
    // file was read.
    m_dir.Write("en-US/Test.xml", MessageFile(Error("A", 1, "from directory")));
    m_dir.Write("Test_en-US.xml", MessageFile(Error("A", 2, "from suffix")));
    bool found = false;
    ASSERT_TRUE(Lookup(reader, "A", 3, found));
    EXPECT_TRUE(found);
    EXPECT_EQ("[Support] (1) from directory", Text(3, "A"));
    ASSERT_NE(nullptr, reader.GetActualPath());
    EXPECT_EQ(quoted[0], *reader.GetActualPath());

    // Only the suffix form exists for this locale, so the second candidate serves, and its text is
    // filed under fr-FR.
    DSIXmlMessageReader second(quarn_wstring("Test"), "fr-FR");
    m_dir.Write("Test_fr-FR.xml", MessageFile(Error("A", 2, "from suffix")));
    ASSERT_TRUE(Lookup(second, "A", 3, found));
    EXPECT_EQ("[Support] (2) from suffix", Text(3, "A", "fr-FR"));
}

TEST_F(XmlMessageReaderTest, QuotedPathDoublesQuotes)
{
    // The paths follow this driver's location instead of the fixture's. Nothing is opened, so the
    // directory need not exist.
    FakeDriver driver("/tmp/a\"b/");
    DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
    EXPECT_EQ("\"/tmp/a\"\"b/en-US/Test.xml\"", reader.GetCandidatePaths(true)[0].GetAsUTF8());
    EXPECT_EQ("/tmp/a\"b/en-US/Test.xml", reader.GetCandidatePaths(false)[0].GetAsUTF8());
}

TEST_F(XmlMessageReaderTest, NoFileGivesFalseAndNoPath)
{
    DSIXmlMessageReader reader(quarn_wstring("Missing"), "en-US");
    // Starts as true to prove that the lookup itself writes false.
    bool found = true;
    EXPECT_FALSE(Lookup(reader, "A", 3, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(nullptr, reader.GetActualPath());
}

// What is not a regular file at a message file's name (a FIFO no one writes to, a directory)
// is passed over at once, never waited on; the next candidate serves.
TEST_F(XmlMessageReaderTest, OnlyRegularFilesAreReadAndNothingElseIsWaitedOn)
{
    // Brings the en-US directory into being: mkfifo and mkdir do not create missing parents.
    m_dir.Write("en-US/placeholder", "");
    ASSERT_EQ(0, ::mkfifo((m_dir.Path() + "en-US/Test.xml").c_str(), 0644));
    ASSERT_EQ(0, ::mkdir((m_dir.Path() + "en-US/Other.xml").c_str(), 0755));
    m_dir.Write("Test_en-US.xml", MessageFile(Error("A", 2, "from suffix")));
    m_dir.Write("Other_en-US.xml", MessageFile(Error("B", 3, "beside a directory")));

    DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
    bool found = false;
    ASSERT_TRUE(Lookup(reader, "A", 3, found));
    EXPECT_TRUE(found);
    EXPECT_EQ("[Support] (2) from suffix", Text(3, "A"));

    DSIXmlMessageReader other(quarn_wstring("Other"), "en-US");
    ASSERT_TRUE(Lookup(other, "B", 3, found));
    EXPECT_TRUE(found);

    // With the suffix file gone only the FIFO is left, which counts as no file at all.
    m_dir.Remove("Test_en-US.xml");
    DSIXmlMessageReader alone(quarn_wstring("Test"), "en-US");
    EXPECT_FALSE(Lookup(alone, "A", 3, found));
    EXPECT_EQ(nullptr, alone.GetActualPath());
}

TEST_F(XmlMessageReaderTest, StoredTextsAndComponents)
{
    // Covers a component override, an empty component, a repeated key, an empty text, and a text
    // mixing an entity, CDATA and UTF-8 sequences of two, three and four bytes. The same key also
    // appears under two package IDs.
    const std::string file =
        "<Messages>\n"
        "<Package ID=\"3\" DefaultComponent=\"Support\">\n"
        "<Error Key=\"Plain\" NativeErrorCode=\"12\">Plain text</Error>\n"
        "<Error Key=\"Named\" NativeErrorCode=\"-4\" Component=\"Files\" Params=\"2\">%1% in "
        "%2%</Error>\n"
        "<Error Key=\"EmptyComponent\" NativeErrorCode=\"5\" Component=\"\">x</Error>\n"
        "<Error Key=\"Spaces\" NativeErrorCode=\"6\">\n  kept &amp; <![CDATA[<raw>]]> \xC3\xA9\xE2\x82\xAC"
        "\xF0\x9F\x98\x80  \n</Error>\n"
        "<Error Key=\"Empty\" NativeErrorCode=\"7\"></Error>\n"
        "<Error Key=\"Plain\" NativeErrorCode=\"99\">Second copy</Error>\n"
        "</Package>\n"
        "<Package ID=\"2\" DefaultComponent=\"DSI\">\n"
        "<Error Key=\"Plain\" NativeErrorCode=\"21\">DSI text</Error>\n"
        "</Package>\n"
        "</Messages>\n";
    m_dir.Write("en-US/Test.xml", file);

    DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
    bool found = true;
    // The prefix goes in front of each text stored during the read, not just in front of the
    // wanted one.
    const quarn_wstring prefix("[Vendor]");
    // A key no package has: the whole file is read once.
    ASSERT_TRUE(Lookup(reader, "Nothing", 3, found, &prefix));
    EXPECT_FALSE(found);

    // The first of two equal keys in a package wins: code 12 stays and the later 99 is ignored.
    EXPECT_EQ("[Vendor][Support] (12) Plain text", Text(3, "Plain"));
    EXPECT_EQ(12, Code(3, "Plain"));
    EXPECT_EQ("[Vendor][Files] (-4) %1% in %2%", Text(3, "Named"));
    // An empty Component attribute is taken as given and does not fall back to the package's
    // default.
    EXPECT_EQ("[Vendor][] (5) x", Text(3, "EmptyComponent"));
    // White space and line breaks around the text are kept, and the pieces around the entity and
    // the CDATA section join into one text.
    EXPECT_EQ("[Vendor][Support] (6) \n  kept & <raw> \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80  \n",
              Text(3, "Spaces"));
    EXPECT_EQ("[Vendor][Support] (7) ", Text(3, "Empty"));
    EXPECT_EQ("[Vendor][DSI] (21) DSI text", Text(2, "Plain"));
    EXPECT_EQ(1, m_driver.Log().Count(LOG_DEBUG, "Message for messagekey 'Empty'"));
}

TEST_F(XmlMessageReaderTest, ParsingStopsAtTheWantedMessageAndResumes)
{
    m_dir.Write("en-US/Test.xml",
                MessageFile(Error("A", 1, "a") + Error("B", 2, "b") + Error("C", 3, "c")));
    DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
    bool found = false;

    ASSERT_TRUE(Lookup(reader, "A", 3, found));
    EXPECT_TRUE(found);
    // B stands right after A in the file, yet is not stored, because the parse stopped at A.
    EXPECT_EQ("<none>", Text(3, "B"));

    ASSERT_TRUE(Lookup(reader, "B", 3, found));
    EXPECT_TRUE(found);
    EXPECT_EQ("[Support] (2) b", Text(3, "B"));
    EXPECT_EQ("<none>", Text(3, "C"));

    // The same key in another component is not the one wanted.
    ASSERT_TRUE(Lookup(reader, "C", 2, found));
    EXPECT_FALSE(found);
    // The search for component 2 ran to the end of the file and stored component 3's C as it
    // passed.
    EXPECT_EQ("[Support] (3) c", Text(3, "C"));
}

TEST_F(XmlMessageReaderTest, MissingKeyAfterAFullReadIsNotInTheFile)
{
    m_dir.Write("en-US/Test.xml", MessageFile(Error("A", 1, "a")));
    DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
    bool found = true;
    ASSERT_TRUE(Lookup(reader, "X", 3, found));
    EXPECT_FALSE(found);

    // The file is not opened again, and the answer stays "read, but not there".
    m_dir.Remove("en-US/Test.xml");
    // Set to true again so that the second miss also has to write false.
    found = true;
    EXPECT_TRUE(Lookup(reader, "Y", 3, found));
    EXPECT_FALSE(found);
    ASSERT_NE(nullptr, reader.GetActualPath());
}

TEST_F(XmlMessageReaderTest, WantedMessageAcrossAChunkBoundary)
{
    // Put the wanted text across byte 8,192 and another message well past it.
    std::string filler;
    // The filler ends less than one message past 8,000 bytes, so the 400 bytes of wanted text
    // start a little below 8,192 and end above it.
    for (int i = 0; filler.size() < 8000; ++i)
        filler += Error("F" + std::to_string(i), i, "filler message number " + std::to_string(i));
    const std::string longText(400, 'w');
    // The last text starts beyond byte 8,400 and is 9,000 long, so it also runs across byte
    // 16,384.
    const std::string file = MessageFile(filler + Error("Wanted", 77, longText) +
                                         Error("After", 78, std::string(9000, 'z')));
    const std::size_t textStart = file.find(longText);
    // These two checks stop the test if a change to the helpers' markup moves the text off the
    // boundary, where it would prove nothing.
    ASSERT_LT(textStart, 8192u);
    ASSERT_GT(textStart + longText.size(), 8192u);
    m_dir.Write("en-US/Test.xml", file);

    DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
    bool found = false;
    ASSERT_TRUE(Lookup(reader, "Wanted", 3, found));
    EXPECT_TRUE(found);
    EXPECT_EQ("[Support] (77) " + longText, Text(3, "Wanted"));
    EXPECT_EQ("<none>", Text(3, "After"));

    // The chunk that completed the wanted text already holds the start of this one, so the rest of
    // that chunk must survive the pause between lookups.
    ASSERT_TRUE(Lookup(reader, "After", 3, found));
    EXPECT_TRUE(found);
    EXPECT_EQ("[Support] (78) " + std::string(9000, 'z'), Text(3, "After"));
}

TEST_F(XmlMessageReaderTest, FilesOfWholeChunksParse)
{
    // At exactly one or two chunks of 8,192 bytes the last read with data is a full one, so the
    // end of the file shows only when a further read brings nothing.
    for (const std::size_t size : {std::size_t(8192), std::size_t(16384)})
    {
        const std::string file = PaddedFile(
            "<Messages><Package ID=\"3\" DefaultComponent=\"Support\">" + Error("A", 1, "a") +
                Error("Z", 2, "z") + "</Package></Messages>\n",
            size);
        ASSERT_EQ(size, file.size());
        m_dir.Write("en-US/Test.xml", file);
        // Without this the A stored in the first round would satisfy the last check of the second.
        m_messages.clear();

        DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
        bool found = false;
        ASSERT_NO_THROW(Lookup(reader, "Z", 3, found)) << size;
        EXPECT_TRUE(found);
        // Z is the last message, so only a key that is not there drives the parse through the
        // closing tags to the end of the file.
        ASSERT_NO_THROW(Lookup(reader, "Missing", 3, found)) << size;
        EXPECT_FALSE(found);
        EXPECT_EQ("[Support] (1) a", Text(3, "A"));
    }
}

TEST_F(XmlMessageReaderTest, MalformedFilesFail)
{
    // A case must not hold a valid A of component 3 ahead of its fault: the parse would stop there
    // and never reach it.
    const char* const parseFailed = "XML_Parse() failed while parsing error message file.";
    ExpectFailure("", "Error message file was empty.");
    ExpectFailure("<Messages></Messages>", "Error message file contained no package tag.");
    ExpectFailure("<Messages><Package ID=\"3\" DefaultComponent=\"S\">", parseFailed);
    ExpectFailure(MessageFile("<Error Key=\"A\" NativeErrorCode=\"1\" Params=\"70000\">a</Error>"),
                  parseFailed);
    ExpectFailure(MessageFile("<Error Key=\"A\" NativeErrorCode=\"x1\">a</Error>"), parseFailed);
    ExpectFailure("<Messages><Package ID=\"3\"><Error Key=\"A\" NativeErrorCode=\"1\">a</Error>"
                  "</Package></Messages>",
                  parseFailed);
    ExpectFailure(MessageFile("<Error NativeErrorCode=\"1\">a</Error>"), parseFailed);
    ExpectFailure(MessageFile("<Error Key=\"A\">a</Error>"), parseFailed);
    ExpectFailure(MessageFile("<Error Key=\"A\" NativeErrorCode=\"1\">a<b/></Error>"), parseFailed);
    // The log check below shows that this file is refused at its end tag.
    ExpectFailure("<Other></Other>", parseFailed);

    // Each failure is logged at each of the two lookups.
    EXPECT_EQ(2, m_driver.Log().Count(LOG_ERROR, "'Package' element with no 'DefaultComponent' "
                                                 "attribute found in file"));
    EXPECT_EQ(2, m_driver.Log().Count(LOG_ERROR, "Unexpected nested element 'b' found under "
                                                 "'Error' element"));
    EXPECT_EQ(2, m_driver.Log().Count(LOG_ERROR, "Unexpected end tag 'Other' occurred on line 1"));
    // The driver's log spans all ten files, each looked up twice, so 6 means three such lines per
    // round.
    EXPECT_EQ(6, m_driver.Log().Count(LOG_ERROR, "Exception occured at line "));
    EXPECT_EQ(2, m_driver.Log().Count(LOG_ERROR, "Error message file '"));
}

TEST_F(XmlMessageReaderTest, MessagesBeforeAFailureStayCached)
{
    // B lacks its NativeErrorCode, so the failure comes after A has been stored.
    m_dir.Write("en-US/Test.xml", MessageFile(Error("A", 1, "a") + "<Error Key=\"B\">b</Error>"));
    DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
    bool found = false;
    EXPECT_THROW(Lookup(reader, "B", 3, found), std::runtime_error);
    EXPECT_EQ("[Support] (1) a", Text(3, "A"));
}

TEST_F(XmlMessageReaderTest, UnknownElementsAreSkippedWhole)
{
    // One hidden message sits in a whole package inside an unknown element, the other in an
    // unknown element inside a known package; neither may be stored.
    m_dir.Write("en-US/Test.xml",
                "<Messages><Notes><Package ID=\"9\" DefaultComponent=\"N\">"
                "<Error Key=\"Hidden\" NativeErrorCode=\"1\">h</Error></Package></Notes>"
                "<Package ID=\"3\" DefaultComponent=\"S\"><Comment><Error Key=\"Hidden\" "
                "NativeErrorCode=\"2\">h</Error></Comment>"
                "<Error Key=\"A\" NativeErrorCode=\"3\">a</Error></Package></Messages>");
    DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
    bool found = false;
    ASSERT_TRUE(Lookup(reader, "Missing", 3, found));
    EXPECT_EQ("[S] (3) a", Text(3, "A"));
    EXPECT_EQ("<none>", Text(3, "Hidden"));
    EXPECT_EQ("<none>", Text(9, "Hidden"));
}

TEST_F(XmlMessageReaderTest, MessageFoundButNotStoredFailsTheLookupAsAShortage)
{
    m_dir.Write("en-US/Test.xml", MessageFile(Error("A", 1, "a") + Error("B", 2, "b")));
    DSIXmlMessageReader reader(quarn_wstring("Test"), "en-US");
    // The cache keeps its own messages, so the fixture's map plays no part here.
    DSIMessageCache cache;
    quarn_wstring text;
    std::int32_t code = 0;
    // Asked under a locale the reader does not file under, the message is found but never
    // stored where the cache looks: as when a shortage leaves the store undone.
    EXPECT_THROW(cache.GetErrorMessage(reader, "fr-FR", quarn_wstring("A"), 3, nullptr, text, code),
                 std::bad_alloc);
    // The reader starts over, and the cache answers on.
    EXPECT_EQ(FOUND,
              cache.GetErrorMessage(reader, "en-US", quarn_wstring("B"), 3, nullptr, text, code));
    EXPECT_EQ("[Support] (2) b", text.GetAsUTF8());
    EXPECT_EQ(FOUND,
              cache.GetErrorMessage(reader, "en-US", quarn_wstring("A"), 3, nullptr, text, code));
    // A was passed before the exception, and must still be served under the reader's own locale.
    EXPECT_EQ("[Support] (1) a", text.GetAsUTF8());
}
