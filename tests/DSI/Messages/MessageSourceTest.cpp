/*
 * Checks the message source that exceptions get their texts from: it replaces numbered
 * placeholders such as %1%, finds texts and native codes in message files per locale, and reacts
 * when the messages path setting changes. The fixture gives each test a temporary directory, a
 * registered fake driver and a fresh settings reader. Substitution is checked through a static
 * call and the driver's log; the other tests go through a source they create. A test that sets
 * another path must call UseSettingsFile before it creates a source, because that call drops the
 * settings listeners.
 */
#include "DSI/DSIMessageSource.h"
#include "MessageTestSupport.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnSettingReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn::DSI;
using namespace Quarn::Support;
using namespace MessageTest;

namespace {

// Writes no message file, so a test that looks up texts must write its own. m_dir comes first
// because m_driver is built from its path.
class MessageSourceTest : public testing::Test {
protected:
    MessageSourceTest() : m_driver(m_dir.Path())
    {
        UseSettingsFile(m_dir, "");
    }

    TempDir m_dir;
    FakeDriver m_driver;
};

std::vector<quarn_wstring> Params(std::initializer_list<const char*> in_texts)
{
    std::vector<quarn_wstring> parameters;
    for (const char* text : in_texts)
        parameters.push_back(quarn_wstring(text));
    return parameters;
}

}

TEST_F(MessageSourceTest, ParameterSubstitution)
{
    // Each row gives a text, its parameters, the expected result and the number of log lines by
    // kind. With two parameters, %3% is out of range, stays as it stands and leaves both unused,
    // hence 1 and 2. In %0%1% the first two characters are kept and the next percent sign opens
    // %1%, so parameter a gives %0a.
    const struct {
        const char* m_message;
        // A parameter that itself holds %2% is copied as it is: replaced text is not scanned
        // again.
        std::vector<quarn_wstring> m_parameters;
        const char* m_expected;
        int m_multiple;
        // Numbers count from 1, so %1% is the first parameter. Negative ones are out of range too,
        // down to -9223372036854775808, the least signed 64-bit value, from which one cannot be
        // subtracted for a zero-based index without overflow.
        int m_outOfRange;
        int m_unused;
        // Text after a percent sign that forms no number is logged as an error and kept. In "50%
        // of %1%" the second sign still opens %1%, so x is filled in.
        int m_badNumbers;
    } cases[] = {
        {"Value %1% of %2%", Params({"a", "b"}), "Value a of b", 0, 0, 0, 0},
        {"%2% %1%", Params({"a", "b"}), "b a", 0, 0, 0, 0},
        {"%1% and %1%", Params({"a"}), "a and a", 1, 0, 0, 0},
        {"%3%", Params({"a", "b"}), "%3%", 0, 1, 2, 0},
        {"%0%1%", Params({"a"}), "%0a", 0, 0, 0, 0},
        {"50% of %1%", Params({"x"}), "50% of x", 0, 0, 0, 1},
        {"100%", Params({}), "100%", 0, 0, 0, 1},
        {"%1%", Params({"%2% stays"}), "%2% stays", 0, 0, 0, 0},
        {"%1% %2%", Params({}), "%1% %2%", 0, 2, 0, 0},
        {"%-5% %1%", Params({"a"}), "%-5% a", 0, 1, 0, 0},
        {"%-9223372036854775808%", Params({"a"}), "%-9223372036854775808%", 0, 1, 1, 0},
        {"", Params({}), "", 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        // A fresh driver for each row registers itself over the fixture's, so the counts below
        // start at zero. Its destructor leaves no driver registered, so code added after the loop
        // would not log to m_driver.
        FakeDriver driver(m_dir.Path());
        EXPECT_EQ(std::string(c.m_expected),
                  DSIMessageSource::GetParameterizedMessage(quarn_wstring(c.m_message),
                                                            c.m_parameters)
                      .GetAsUTF8())
            << c.m_message;
        RecordingLogger& log = driver.Log();
        EXPECT_EQ(c.m_multiple, log.Count(LOG_WARNING, "has been used multiple times in error "
                                                       "                            message"))
            << c.m_message;
        EXPECT_EQ(c.m_outOfRange, log.Count(LOG_WARNING, "is out of range")) << c.m_message;
        EXPECT_EQ(c.m_unused, log.Count(LOG_WARNING, "has not been used")) << c.m_message;
        EXPECT_EQ(c.m_badNumbers, log.Count(LOG_ERROR, "")) << c.m_message;
    }
}

TEST_F(MessageSourceTest, WarningsNameZeroBasedIndexesAndTheLogId)
{
    // %3% asks for index 2, %1% uses index 0 twice and nothing uses index 1, so each kind of
    // warning appears once. The warnings name the message by its leading prefix and code, not by
    // the whole text.
    DSIMessageSource::GetParameterizedMessage(quarn_wstring("[Q][S] (7) %3% %1% %1%"),
                                              Params({"a", "b"}));
    RecordingLogger& log = m_driver.Log();
    EXPECT_EQ(1, log.Count(LOG_WARNING, "The parameter with index = 2 is out of range in error "
                                        "message [Q][S] (7)\n."));
    EXPECT_EQ(1, log.Count(LOG_WARNING, "The parameter with index = 0 has been used multiple "
                                        "times in error                             message "
                                        "[Q][S] (7)\n."));
    EXPECT_EQ(1, log.Count(LOG_WARNING, "The parameter with index = 1 has not been used in "
                                        "error message [Q][S] (7)\n."));
}

TEST_F(MessageSourceTest, LoadMessageFromFiles)
{
    m_dir.Write("en-US/ODBCMessages.xml",
                MessageFile(Error("Pair", 12, "Value %1% of %2%") +
                            Error("Minus", -1, "kept %1%")));
    m_dir.Write("de-DE/ODBCMessages.xml", MessageFile(Error("Pair", 13, "Wert %1% von %2%")));
    SharedPtr<DSIMessageSource> source(new DSIMessageSource(true));

    quarn_wstring text;
    std::int32_t code = 0;
    source->LoadMessage("en-US", quarn_wstring("Pair"), SUPPORT_ERROR, Params({"a", "b"}), text,
                        code);
    EXPECT_EQ("[Quarn][Support] (12) Value a of b", text.GetAsUTF8());
    EXPECT_EQ(12, code);

    source->LoadMessage("de-DE", quarn_wstring("Pair"), SUPPORT_ERROR, text);
    EXPECT_EQ("[Quarn][Support] (13) Wert %1% von %2%", text.GetAsUTF8());
    // The native error code is always taken from en-US.
    EXPECT_EQ(12, source->GetNativeErrorCode(quarn_wstring("Pair"), SUPPORT_ERROR));

    // A stored code of -1 and a fallback text are never substituted.
    source->LoadMessage("en-US", quarn_wstring("Minus"), SUPPORT_ERROR, Params({"a"}), text);
    EXPECT_EQ("[Quarn][Support] (-1) kept %1%", text.GetAsUTF8());
    source->LoadMessage("en-US", quarn_wstring("Absent %1%"), SUPPORT_ERROR, Params({"a"}), text,
                        code);
    EXPECT_EQ(-1, code);
    EXPECT_NE(std::string::npos, text.GetAsUTF8().find("for key 'Absent %1%' with message "
                                                       "parameters ['a']"));

    source->SetVendorName(quarn_wstring("Radado"));
    source->RegisterMessages("DriverMessages", 101);
    // Written after the registration: the file only has to exist by the first lookup that needs
    // it.
    m_dir.Write("en-US/DriverMessages.xml", MessageFile(Error("D", 1, "d %1%"), 101, "Raziv"));
    source->LoadMessage("en-US", quarn_wstring("D"), 101, Params({"x"}), text);
    EXPECT_EQ("[Radado][Raziv] (1) d x", text.GetAsUTF8());
    EXPECT_THROW(source->RegisterMessages("Again", 101), ErrorException);
}

TEST_F(MessageSourceTest, ExceptionTextsResolveThroughTheSource)
{
    m_dir.Write("en-US/ODBCMessages.xml",
                MessageFile(Error("GetFileErr", 5, "Cannot read %1%: %2%.")));
    SharedPtr<DSIMessageSource> source(new DSIMessageSource(true));
    const ErrorException error(DIAG_GENERAL_ERROR, SUPPORT_ERROR, quarn_wstring("GetFileErr"),
                               Params({"/x", "denied"}));
    EXPECT_EQ("[Quarn][Support] (5) Cannot read /x: denied.",
              error.GetMessageText(source, "en-US").GetAsUTF8());
}

// The first settings load happens inside a lookup and changes the messages path; the listener
// must not pull the reader out from under that lookup.
TEST_F(MessageSourceTest, MessagesPathChangeDuringALookup)
{
    UseSettingsFile(m_dir, "ERRORMESSAGESPATH=custom\n");
    // The two files differ in code and text, so the answer shows whether the path from the
    // settings was already in force.
    m_dir.Write("custom/en-US/ODBCMessages.xml", MessageFile(Error("K", 1, "custom text")));
    m_dir.Write("en-US/ODBCMessages.xml", MessageFile(Error("K", 2, "default text")));
    SharedPtr<DSIMessageSource> source(new DSIMessageSource(true));

    quarn_wstring text;
    source->LoadMessage("en-US", quarn_wstring("K"), SUPPORT_ERROR, text);
    EXPECT_EQ("[Quarn][Support] (1) custom text", text.GetAsUTF8());
    source->LoadMessage("en-US", quarn_wstring("K"), SUPPORT_ERROR, text);
    EXPECT_EQ("[Quarn][Support] (1) custom text", text.GetAsUTF8());
}

TEST_F(MessageSourceTest, SettingChangeMarksTheCacheStale)
{
    m_dir.Write("en-US/ODBCMessages.xml", MessageFile(Error("K", 1, "first")));
    SharedPtr<DSIMessageSource> source(new DSIMessageSource(true));
    quarn_wstring text;
    source->LoadMessage("en-US", quarn_wstring("K"), SUPPORT_ERROR, text);
    EXPECT_EQ("[Quarn][Support] (1) first", text.GetAsUTF8());

    m_dir.Write("en-US/ODBCMessages.xml", MessageFile(Error("K", 2, "second")));
    // Calls the listener directly. The settings themselves stay the same, so the next lookup reads
    // the default directory again and not "elsewhere".
    source->OnSettingChanged("ERRORMESSAGESPATH", "", "elsewhere");
    source->LoadMessage("en-US", quarn_wstring("K"), SUPPORT_ERROR, text);
    EXPECT_EQ("[Quarn][Support] (2) second", text.GetAsUTF8());
}

// Lookups hold the message locks and then take the settings lock; the listener runs under the
// settings lock. Many threads racing through the first settings load must not deadlock (the
// thread sanitizer reports any lock-order inversion).
TEST_F(MessageSourceTest, FirstSettingsLoadRacingWithLookups)
{
    UseSettingsFile(m_dir, "ERRORMESSAGESPATH=custom\n");
    m_dir.Write("custom/en-US/ODBCMessages.xml", MessageFile(Error("K", 1, "custom text")));
    SharedPtr<DSIMessageSource> source(new DSIMessageSource(true));

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&source, t] {
            for (int i = 0; i < 20; ++i)
            {
                // Each thread switches between lookups and bare settings reads. At i = 0, threads
                // 0 and 2 begin with a lookup and 1 and 3 with a read, so the first load can be
                // started from either side.
                if (0 == (i + t) % 2)
                {
                    quarn_wstring text;
                    source->LoadMessage("en-US", quarn_wstring("K"), SUPPORT_ERROR, text);
                }
                else
                {
                    QuarnSettingReader::GetErrorMessagesPaths({"/"});
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    quarn_wstring text;
    source->LoadMessage("en-US", quarn_wstring("K"), SUPPORT_ERROR, text);
    EXPECT_EQ("[Quarn][Support] (1) custom text", text.GetAsUTF8());
}

// A source listens to the messages path while it lives: the first settings load, which
// changes the path, makes the next lookup read the files afresh. A source already gone must
// not be told.
TEST_F(MessageSourceTest, ListensToTheMessagesPathWhileItLives)
{
    UseSettingsFile(m_dir, "ERRORMESSAGESPATH=custom\n");
    m_dir.Write("custom/en-US/ODBCMessages.xml", MessageFile(Error("K", 1, "custom text")));
    {
        // Created and destroyed before the settings are loaded, so its listener must be gone when
        // that load reports the new path.
        SharedPtr<DSIMessageSource> gone(new DSIMessageSource(true));
    }
    SharedPtr<DSIMessageSource> source(new DSIMessageSource(true));

    quarn_wstring text;
    source->LoadMessage("en-US", quarn_wstring("K"), SUPPORT_ERROR, text);
    EXPECT_EQ("[Quarn][Support] (1) custom text", text.GetAsUTF8());

    // A cached text would hide this rewrite; the path change reported during the first lookup is
    // what makes the second one read the file again.
    m_dir.Write("custom/en-US/ODBCMessages.xml", MessageFile(Error("K", 2, "changed text")));
    source->LoadMessage("en-US", quarn_wstring("K"), SUPPORT_ERROR, text);
    EXPECT_EQ("[Quarn][Support] (2) changed text", text.GetAsUTF8());
}
