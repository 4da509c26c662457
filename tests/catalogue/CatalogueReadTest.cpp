// The shipped catalogue reads with the driver's own reader, and its texts fill their
// placeholders.
#include "FakeDriverBase.h"
#include "DSI/DSIMessageSource.h"
#include "DSI/DSIXmlMessageReader.h"
#include "Support/QuarnSettingReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

// Gives each test a registered fake driver and freshly initialised settings. Members are
// initialised before the constructor's body runs, so the driver is already registered when the
// settings are set up.
class CatalogueReadTest : public testing::Test {
protected:
    CatalogueReadTest()
    {
        // No settings file: the messages directory is the driver's location.
        setenv("QUARN_CATALOGUE_TEST_INI", "/nonexistent/catalogue-test.ini", 1);
        // The fixture is built anew for each test, so the settings of the previous test are
        // dropped before they are initialised again.
        QuarnSettingReader::Finalize();
        QuarnSettingReader::InitializeInstance(quarn_wstring("catalogue-test.ini"),
                                               quarn_wstring("QUARN_CATALOGUE_TEST_INI"),
                                               quarn_wstring("Driver"));
    }

    // The directory is a macro that has to be defined for the build, and it decides which
    // catalogue files these tests read.
    QuarnTest::RegisteredFakeDriver m_driver{quarn_wstring(QUARN_MESSAGES_DIR)};
};

}

TEST_F(CatalogueReadTest, EveryMessageReads)
{
    DSIXmlMessageReader reader(quarn_wstring("ODBCMessages"), "en-US");
    LocaleMessageMap messages;
    bool found = true;
    // Asks for a key that does not exist: the call still succeeds, reports the miss through found,
    // and leaves the texts it read in messages, which the loops below walk.
    ASSERT_TRUE(reader.GetErrorMessage(quarn_wstring("NoSuchKey"), 3, nullptr, messages, found));
    EXPECT_FALSE(found);

    std::size_t count = 0;
    // The map goes from locale to component to message key, and the text is the first half of the
    // stored pair. The subscript would create an empty entry for an absent locale, so the loop
    // alone would then pass without checking anything.
    for (const auto& component : messages["en-US"])
    {
        for (const auto& message : component.second)
        {
            const std::string text = message.second.first.GetAsUTF8();
            // A text opens with its bracketed source and then the code in parentheses, as in
            // "[Radado][Support] (" followed by the number.
            EXPECT_EQ('[', text[0]) << text;
            EXPECT_NE(std::string::npos, text.find("] (")) << text;
            ++count;
        }
    }
    // Fails when little or nothing was read, which the checks inside the loop cannot notice.
    EXPECT_LT(100u, count);
}

TEST_F(CatalogueReadTest, TextsFillTheirParameters)
{
    SharedPtr<DSIMessageSource> source(new DSIMessageSource(true));
    source->SetVendorName(quarn_wstring("Radado"));
    quarn_wstring text;
    std::int32_t code = 0;
    // The component number selects the second bracket: 3 gives [Support] here, and 2 gives [DSI]
    // in the call below. The parameter 12x lands between the quotes of the text.
    source->LoadMessage("en-US", quarn_wstring("StrToNumConvFailed"), 3,
                        std::vector<quarn_wstring>(1, quarn_wstring("12x")), text, code);
    EXPECT_NE(-1, code);
    // The code is taken from the call itself, so renumbering the catalogue does not break this
    // test, but the text and the returned code have to agree.
    EXPECT_EQ("[Radado][Support] (" + std::to_string(code) +
                  ") The text '12x' is not a valid number.",
              text.GetAsUTF8());

    source->LoadMessage("en-US", quarn_wstring("DuplicateComponentErr"), 2,
                        {quarn_wstring("101"), quarn_wstring("New"), quarn_wstring("Old")}, text,
                        code);
    EXPECT_NE(-1, code);
    EXPECT_NE(std::string::npos, text.GetAsUTF8().find("[Radado][DSI] (")) << text.GetAsUTF8();
    EXPECT_NE(std::string::npos, text.GetAsUTF8().find("101")) << text.GetAsUTF8();
}

// Errors raised with the source file and line of the check keep both for the logs: the text an
// application reads names neither, but still the argument or operation that failed.
TEST_F(CatalogueReadTest, ErrorsOfAFailedCheckNameNoSourceFile)
{
    const quarn_wstring file("DSI/Client/DSIColumn.cpp");
    const quarn_wstring line("28");
    // Parameters fill the placeholders by position, so their order must match the catalogue text.
    // It is not uniform: NumberCastError takes the line before the file, the others the file
    // before the line.
    const struct {
        const char* m_key;
        std::vector<quarn_wstring> m_parameters;
        const char* m_named;
    } cases[] = {
        {"InvalidArgument", {file, line}, "Invalid argument"},
        {"InvalidArgumentParam", {quarn_wstring("in_overflowInfo"), file, line}, "in_overflowInfo"},
        {"InvalidOperation", {quarn_wstring("DSIMetadataFilter::Clone"), file, line},
         "DSIMetadataFilter::Clone"},
        {"NumberCastError",
         {quarn_wstring("4294967296"), quarn_wstring("unsigned long"), quarn_wstring("int"),
          quarn_wstring("due to being outside the bound of the new type."),
          quarn_wstring("GetLength"), line, file},
         "4294967296"},
    };
    SharedPtr<DSIMessageSource> source(new DSIMessageSource(true));
    for (const auto& c : cases)
    {
        quarn_wstring text;
        // Starts at -1, so a call that never sets the code fails the check below.
        std::int32_t code = -1;
        source->LoadMessage("en-US", quarn_wstring(c.m_key), 3, c.m_parameters, text, code);
        const std::string message = text.GetAsUTF8();
        EXPECT_NE(-1, code) << c.m_key;
        EXPECT_EQ(std::string::npos, message.find(".cpp")) << message;
        // This searches for the bare letters, so a catalogue text for one of these keys may not
        // contain a word such as "outline" either.
        EXPECT_EQ(std::string::npos, message.find("line")) << message;
        EXPECT_NE(std::string::npos, message.find(c.m_named)) << message;
    }
}
