// Every key a conversion result carries has a text in the shipped catalogue that takes exactly
// the parameters its check supplies. The source scan of the catalogue check cannot see these
// keys, which are stored in result objects rather than passed at a throw site.
#include "FakeDriverBase.h"
#include "DSI/DSIMessageSource.h"
#include "RecordingWarningListener.h"
#include "Support/QuarnSettingReader.h"
#include "Support/TypedDataWrapper/ConversionResult.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Quarn::DSI;
using namespace Quarn::Support;

// Runs the conversion results through Check, collects what they post and loads each posted key
// from the real message files. Posting first means that component, key and parameters come from
// the production path and not from a copy in the test. A text passes if its load sets a code, no
// placeholder is left and every parameter appears in it.
TEST(ConversionResultKeysTest, EveryResultKeyHasACatalogueText) {
  setenv("QUARN_RESULT_KEYS_TEST_INI", "/nonexistent/result-keys-test.ini", 1);
  // A reader set up earlier in the process must go first, so that the settings named here take
  // effect.
  QuarnSettingReader::Finalize();
  QuarnSettingReader::InitializeInstance(quarn_wstring("result-keys-test.ini"),
                                         quarn_wstring("QUARN_RESULT_KEYS_TEST_INI"),
                                         quarn_wstring("Driver"));
  QuarnTest::RegisteredFakeDriver driver(quarn_wstring(QUARN_MESSAGES_DIR));

  using R = ConversionResult;
  // This factory returns an owned copy, so the owner must outlive the raw pointer in the array.
  AutoPtr<ConversionResult> multiField = R::INVALID_MULTI_FIELD_INTERVAL_CONVERSION();
  const ConversionResult* results[] = {
      R::MAKE_DATETIME_FIELD_OVERFLOW(),
      R::MAKE_STRING_TRUNCATION(),
      R::MAKE_STRING_TRUNCATION_ERR(),
      R::MAKE_INVALID_LEADING_PRECISION(),
      R::MAKE_INVALID_FRACTIONAL_PRECISION(),
      R::MAKE_INVALID_CHAR_VAL_FOR_CAST(),
      R::MAKE_INDICATOR_VAR_NOT_SUPPLIED(),
      R::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE),
      R::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_TOO_SMALL),
      R::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_UP),
      multiField.Get(),
  };
  QuarnTest::RecordingWarningListener listener;
  for (const ConversionResult* result : results) {
    // Passing false makes errors post too; a throw would end the loop.
    result->Check(listener, 2, 5, false);
  }
  // One post per result; a silent one would otherwise leave its key unchecked.
  ASSERT_EQ(sizeof(results) / sizeof(results[0]), listener.m_posts.size());

  SharedPtr<DSIMessageSource> source(new DSIMessageSource(true));
  for (const QuarnTest::PostedDiagnostic& post : listener.m_posts) {
    SCOPED_TRACE(post.m_keyOrText);
    std::vector<quarn_wstring> params;
    for (const std::string& param : post.m_params) {
      params.push_back(quarn_wstring(param));
    }
    quarn_wstring text;
    // Start value that shows whether the load filled it in.
    std::int32_t code = -1;
    ASSERT_NO_THROW(source->LoadMessage("en-US", quarn_wstring(post.m_keyOrText),
                                        post.m_componentId, params, text, code));
    EXPECT_NE(-1, code);
    // Too few parameters would leave a placeholder, while the loop below catches a text that
    // ignores one.
    EXPECT_EQ(std::string::npos, text.GetAsUTF8().find('%')) << text.GetAsUTF8();
    for (const std::string& param : post.m_params) {
      EXPECT_NE(std::string::npos, text.GetAsUTF8().find(param)) << text.GetAsUTF8();
    }
  }
}
