/*
 * Checks how DSIMessageManager turns a locale, a message key and a component id into a text and a
 * native error code, using real XML files in a temporary directory. The fixture writes a small
 * en-US file and registers a fake driver located in that directory; the tests then create their
 * own managers, so no cache carries over. A lookup finds the component's package in a file and
 * returns a prefixed text, or a fallback text with code -1. Several tests rewrite a file between
 * two lookups to tell a cached answer from a fresh read.
 */
#include "DSI/DSIMessageManager.h"
#include "MessageTestSupport.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/QuarnSettingReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn::DSI;
using namespace Quarn::Support;
using namespace MessageTest;

namespace {

// The opening shared by the fallback texts. The key with its closing quote, the parameters if
// given, the component id and the reason come after it, so expected texts are built by appending
// from the key onwards.
const std::string FALLBACK = "[DSI] An error occurred while attempting to retrieve the error "
                             "message for key '";

class MessageManagerTest : public testing::Test {
protected:
    MessageManagerTest() : m_driver(m_dir.Path())
    {
        // No messages path setting: the messages directory is the driver's location.
        UseSettingsFile(m_dir, "");
        // Component 2 has no package here, so a lookup for it reads the whole file without a
        // match. Second comes after SupportKey in package 3, so finding it needs a read past the
        // first entry.
        m_dir.Write("en-US/ODBCMessages.xml",
                    "<Messages>"
                    "<Package ID=\"1\" DefaultComponent=\"ODBC\">" +
                        Error("OdbcKey", 11, "odbc text") +
                        "</Package>"
                        "<Package ID=\"3\" DefaultComponent=\"Support\">" +
                        Error("SupportKey", 33, "support text") + Error("Second", 34, "second") +
                        "</Package></Messages>");
    }

    // Runs one lookup and returns text and code as a pair, so one comparison covers both. With a
    // null in_parameters the fallback text leaves out the part about message parameters.
    std::pair<std::string, int> Get(DSIMessageManager& io_manager, const std::string& in_key,
                                    int in_component, const std::string& in_locale = "en-US",
                                    const std::vector<quarn_wstring>* in_parameters = nullptr)
    {
        quarn_wstring text;
        // Starts at a value other than -1, so a -1 in the result must have been set by the lookup.
        std::int32_t code = 0;
        io_manager.GetErrorMessage(in_locale, quarn_wstring(in_key), in_component, text, code,
                                   in_parameters);
        return std::make_pair(text.GetAsUTF8(), code);
    }

    // Must stay declared before m_driver: members are built in this order, and m_driver takes its
    // path from m_dir. On destruction the driver is unregistered first and the directory is
    // removed after it.
    TempDir m_dir;
    FakeDriver m_driver;
};

}

TEST_F(MessageManagerTest, SdkComponentsShareTheOdbcFile)
{
    DSIMessageManager manager(true);
    manager.SetVendorName(quarn_wstring("Acme"));
    EXPECT_EQ(std::make_pair(std::string("[Acme][ODBC] (11) odbc text"), 11),
              Get(manager, "OdbcKey", ODBC_ERROR));
    EXPECT_EQ(std::make_pair(std::string("[Acme][Support] (33) support text"), 33),
              Get(manager, "SupportKey", SUPPORT_ERROR));
    // The package of component 2 is absent: read to the end, not found.
    const std::pair<std::string, int> missing = Get(manager, "SupportKey", DSI_ERROR);
    EXPECT_EQ(-1, missing.second);
    EXPECT_EQ("[Acme]" + FALLBACK + "SupportKey' and component ID 2: Message not found in file \"" +
                  m_dir.Path() + "en-US/ODBCMessages.xml\"",
              missing.first);
}

TEST_F(MessageManagerTest, WithoutVendorFlagTextsAreBare)
{
    DSIMessageManager manager(false);
    manager.SetVendorName(quarn_wstring("Acme"));
    EXPECT_EQ("[Support] (33) support text", Get(manager, "SupportKey", SUPPORT_ERROR).first);
    EXPECT_EQ(FALLBACK + "K' and component ID 42: Invalid source component ID: 42",
              Get(manager, "K", 42).first);
}

TEST_F(MessageManagerTest, FallbackTexts)
{
    DSIMessageManager manager(true);
    manager.SetVendorName(quarn_wstring("Acme"));

    const std::vector<quarn_wstring> parameters = {quarn_wstring("a"), quarn_wstring("it's")};
    const std::pair<std::string, int> invalid =
        Get(manager, "K", 42, "en-US", &parameters);
    EXPECT_EQ("[Acme]" + FALLBACK +
                  "K' with message parameters ['a', 'it's'] and component ID 42: Invalid source "
                  "component ID: 42",
              invalid.first);
    EXPECT_EQ(-1, invalid.second);

    // No fall-back to en-US for a locale whose files do not exist.
    EXPECT_EQ("[Acme]" + FALLBACK +
                  "SupportKey' and component ID 3: Could not open error message files - Check "
                  "that \"" +
                  m_dir.Path() + "fr-FR/ODBCMessages.xml\" or \"" + m_dir.Path() +
                  "ODBCMessages_fr-FR.xml\" exists and are accessible.",
              Get(manager, "SupportKey", SUPPORT_ERROR, "fr-FR").first);

    // A malformed file: the reason is the failure.
    m_dir.Write("en-US/SQLEngineMessages.xml", "<Messages><Package");
    EXPECT_EQ("[Acme]" + FALLBACK +
                  "K' and component ID 4: XML_Parse() failed while parsing error message file.",
              Get(manager, "K", SQLENGINE_ERROR).first);
    // The failure also goes to the driver's log, once, as an error. The null parameter list is
    // printed there as empty brackets, while the returned text leaves it out.
    EXPECT_EQ(1, m_driver.Log().Count(LOG_ERROR, "Exception caught - in_locale='en-US' "
                                                 "in_messageID='K' in_messageParameters=[] "
                                                 "in_sourceComponentID=4 : XML_Parse() failed"));
}

TEST_F(MessageManagerTest, MissingKeysAfterAFullReadAreNotInTheFile)
{
    DSIMessageManager manager(false);
    const std::string notInFile = "Message not found in file \"" + m_dir.Path() +
                                  "en-US/ODBCMessages.xml\"";
    // The first lookup reads the file to its end. The second has nothing left to read and must
    // still give the same reason.
    for (const char* key : {"Absent1", "Absent2"})
    {
        const std::string text = Get(manager, key, SUPPORT_ERROR).first;
        EXPECT_NE(std::string::npos, text.find(notInFile)) << text;
    }
    // Everything read before stays available.
    EXPECT_EQ(34, Get(manager, "Second", SUPPORT_ERROR).second);
}

TEST_F(MessageManagerTest, RegisteredDriverFile)
{
    DSIMessageManager manager(true);
    manager.SetVendorName(quarn_wstring("Acme"));
    m_dir.Write("en-US/DriverMessages.xml",
                MessageFile(Error("DrvKey", 5, "driver text"), 101, "Driver"));
    // The name is given without locale or extension; the lookup turns it into
    // en-US/DriverMessages.xml. The braces list single ids, here 101 and 110, not a range.
    manager.RegisterMessages(quarn_wstring("DriverMessages"), {101, 110});
    EXPECT_EQ("[Acme][Driver] (5) driver text", Get(manager, "DrvKey", 101).first);

    try
    {
        // Ids are taken in order: 120 is accepted, then 3 fails because it already belongs to the
        // SDK's messages. With 3 in front, 120 would not be registered and the check after this
        // block would fail.
        manager.RegisterMessages(quarn_wstring("Other"), {120, 3});
        FAIL() << "no exception";
    }
    catch (const DSIException& e)
    {
        EXPECT_EQ(DSI_ERROR, e.GetComponentId());
        EXPECT_EQ(quarn_wstring("DuplicateComponentErr"), e.GetDiagnostic().GetMessageKey());
        ASSERT_EQ(3u, e.GetMessageParams().size());
    }
    // The id before the duplicate stays registered; registering it again throws too.
    EXPECT_THROW(manager.RegisterMessages(quarn_wstring("Other"), {120}), DSIException);
    EXPECT_THROW(manager.RegisterMessages(quarn_wstring("DriverMessages"), {101}), DSIException);

    // Starting over keeps the registrations.
    manager.SetVendorName(quarn_wstring("Other"));
    EXPECT_EQ("[Other][Driver] (5) driver text", Get(manager, "DrvKey", 101).first);
}

// An id of the SDK's range mapped to a file of its own gets no reader: only what another
// file already cached answers, and in another locale the en-US copy stands in.
TEST_F(MessageManagerTest, SdkRangeIdWithoutReader)
{
    m_dir.Write("en-US/ODBCMessages.xml",
                "<Messages><Package ID=\"3\" DefaultComponent=\"Support\">" +
                    Error("SupportKey", 33, "support text") +
                    "</Package><Package ID=\"6\" DefaultComponent=\"Six\">" +
                    Error("SixKey", 66, "six text") + "</Package></Messages>");
    m_dir.Write("en-US/SixMessages.xml", MessageFile(Error("Other", 1, "unread"), 6, "Six"));
    m_dir.Write("fr-FR/SixMessages.xml", MessageFile(Error("Other", 1, "unread"), 6, "Six"));
    DSIMessageManager manager(false);
    // Reading the SDK file to its end caches its package 6 under en-US.
    EXPECT_EQ(-1, Get(manager, "Absent", SUPPORT_ERROR).second);
    // Has to come after the lookup above, which put the entries of package 6 into the cache.
    manager.RegisterMessages(quarn_wstring("SixMessages"), {6});

    const std::string none = "No message found for the given MessageID/Component combination.";
    EXPECT_EQ(std::make_pair(std::string("[Six] (66) six text"), 66), Get(manager, "SixKey", 6));
    EXPECT_EQ(std::make_pair(std::string("[Six] (66) six text"), 66),
              Get(manager, "SixKey", 6, "fr-FR"));
    // Other stands on disk in both locales, yet neither file is read for it: the reason speaks of
    // the combination of key and component, not of a file.
    for (const char* locale : {"en-US", "fr-FR"})
    {
        const std::pair<std::string, int> other = Get(manager, "Other", 6, locale);
        EXPECT_EQ(FALLBACK + "Other' and component ID 6: " + none, other.first) << locale;
        EXPECT_EQ(-1, other.second) << locale;
    }
}

TEST_F(MessageManagerTest, VendorNameChangeRereadsTheFiles)
{
    DSIMessageManager manager(true);
    manager.SetVendorName(quarn_wstring("Acme"));
    EXPECT_EQ("[Acme][Support] (33) support text", Get(manager, "SupportKey", 3).first);

    m_dir.Write("en-US/ODBCMessages.xml",
                MessageFile(Error("SupportKey", 35, "changed text")));
    // Setting the same name again is no change and keeps the cache, so the old text with code 33
    // still comes back.
    manager.SetVendorName(quarn_wstring("Acme"));
    EXPECT_EQ("[Acme][Support] (33) support text", Get(manager, "SupportKey", 3).first);

    manager.SetVendorName(quarn_wstring("Other"));
    EXPECT_EQ("[Other][Support] (35) changed text", Get(manager, "SupportKey", 3).first);
}

TEST_F(MessageManagerTest, StaleCacheIsReloadedByTheNextLookup)
{
    DSIMessageManager manager(false);
    EXPECT_EQ("[Support] (33) support text", Get(manager, "SupportKey", 3).first);
    m_dir.Write("en-US/ODBCMessages.xml",
                MessageFile(Error("SupportKey", 35, "changed text")));
    EXPECT_EQ("[Support] (33) support text", Get(manager, "SupportKey", 3).first);
    manager.MarkCacheStale();
    EXPECT_EQ("[Support] (35) changed text", Get(manager, "SupportKey", 3).first);
}

// Holds every free descriptor of the process (under a lowered soft limit) until destroyed.
class DescriptorsExhausted {
public:
    // Saves the limit, lowers it, then opens /dev/null until open fails. Since open hands out the
    // lowest free number, the loop fills each gap below the limit, and a later open in the process
    // fails while the object lives.
    DescriptorsExhausted()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        // Keeps the loop to at most 256 descriptors. The minimum leaves a smaller soft limit as it
        // is, for example 100 stays 100, so the limit is lowered or kept but not raised.
        lowered.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY))
            m_held.push_back(fd);
    }
    ~DescriptorsExhausted()
    {
        for (int fd : m_held)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved{};
    std::vector<int> m_held;
};

// A file that could not be opened is tried again at the next lookup: the failure says its
// reason while it lasts and no longer.
TEST_F(MessageManagerTest, AFileOpenedWithoutAFreeDescriptorIsTriedAgain)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own checks need descriptors of their own";
#endif
    DSIMessageManager manager(false);
    {
        // The manager outlives this block, so the second lookup uses the same object that failed.
        // The closing brace frees the descriptors before that lookup runs.
        DescriptorsExhausted exhausted;
        const std::string text = Get(manager, "SupportKey", SUPPORT_ERROR).first;
        EXPECT_NE(std::string::npos, text.find("Could not open error message files")) << text;
    }
    EXPECT_EQ(std::make_pair(std::string("[Support] (33) support text"), 33),
              Get(manager, "SupportKey", SUPPORT_ERROR));
}

// A file that could not be read is read anew at the next lookup, once mended.
TEST_F(MessageManagerTest, ADamagedFileMendedOnDiskIsReadAgain)
{
    DSIMessageManager manager(false);
    m_dir.Write("en-US/SQLEngineMessages.xml", "<Messages><Package");
    const std::string damaged = Get(manager, "K", SQLENGINE_ERROR).first;
    EXPECT_NE(std::string::npos, damaged.find("XML_Parse() failed")) << damaged;
    EXPECT_NE(std::string::npos, Get(manager, "K", SQLENGINE_ERROR).first.find("XML_Parse()"));
    // No MarkCacheStale call follows the rewrite: the earlier failure alone must make the next
    // lookup open the file again.
    m_dir.Write("en-US/SQLEngineMessages.xml",
                MessageFile(Error("K", 44, "engine text"), 4, "SQLEngine"));
    EXPECT_EQ(std::make_pair(std::string("[SQLEngine] (44) engine text"), 44),
              Get(manager, "K", SQLENGINE_ERROR));
}

TEST_F(MessageManagerTest, FormatMessageParameters)
{
    EXPECT_EQ(quarn_wstring("[]"), DSIMessageManager::FormatMessageParameters(nullptr));
    // Values are wrapped in single quotes without escaping those inside, so 'q' comes out with two
    // on each side.
    const std::vector<quarn_wstring> parameters = {quarn_wstring("x"), quarn_wstring("'q'"),
                                                   quarn_wstring("")};
    EXPECT_EQ(quarn_wstring("['x', ''q'', '']"),
              DSIMessageManager::FormatMessageParameters(&parameters));
}

TEST_F(MessageManagerTest, ConcurrentLookupsWhileTheCacheGoesStale)
{
    std::string errors;
    for (int i = 0; i < 200; ++i)
        errors += Error("K" + std::to_string(i), i, "text " + std::to_string(i));
    m_dir.Write("en-US/ODBCMessages.xml", MessageFile(errors));

    DSIMessageManager manager(true);
    manager.SetVendorName(quarn_wstring("Acme"));
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&manager, &wrong, t] {
            for (int round = 0; round < 3; ++round)
            {
                // Thread t starts at key t and goes up in steps of 3, so threads 0, 1 and 2
                // together cover the 200 keys. Thread 3 takes 3, 6, 9 and so on, which thread 0
                // also reads, so some keys are asked for by two threads.
                for (int i = t; i < 200; i += 3)
                {
                    quarn_wstring text;
                    std::int32_t code = 0;
                    manager.GetErrorMessage("en-US", quarn_wstring("K" + std::to_string(i)), 3,
                                            text, code);
                    // For i = 0 the starting code already matches, so the text has to be compared
                    // as well.
                    if ((code != i) ||
                        (text.GetAsUTF8() != "[Acme][Support] (" + std::to_string(i) +
                                                 ") text " + std::to_string(i)))
                    {
                        ++wrong;
                    }
                }
            }
        });
    }
    threads.emplace_back([&manager] {
        for (int i = 0; i < 20; ++i)
        {
            // Marks the cache stale 20 times while the readers run. The file on disk stays the
            // same, so a reload in the middle of a round must not change an answer.
            manager.MarkCacheStale();
            std::this_thread::yield();
        }
    });
    // The threads hold references to manager and wrong, so they must end before either goes out of
    // scope and before the count is read.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
}
