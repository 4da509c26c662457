// Checking conversion results against a warning listener: which post or exception each shared
// result makes, with its row and column, and the custom, preformatted and bulk forms.
#include "RecordingWarningListener.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/MultiRowsConversionListener.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Quarn::Support;
using QuarnTest::PostedDiagnostic;
using QuarnTest::RecordingWarningListener;

namespace {

// Checks conversion results against a recording listener, in both ways a result can surface: as a
// post or as an ErrorException. A table of shared results is run through Check with and without
// throwing; further tests cover the factories, results with custom states or finished texts, and a
// subclass that decides for itself. The last parts cover who frees a result after a check and how
// the bulk listener collects row numbers. Check takes the column before the row, whereas posts to
// the listener take the row first.
struct SharedCase {
  const char* m_name;
  // A function object instead of a pointer, because the factories that take a specifier need it
  // bound in a lambda.
  std::function<const ConversionResult*()> m_make;
  bool m_isError;
  const char* m_sqlState;
  std::int32_t m_componentId;
  const char* m_key;
  // The out-of-range error names its column and row.
  bool m_hasRowAndColumn;
};

const ConversionResult* Shared(AutoPtr<ConversionResult> (*in_make)()) {
  // The copying factories' results live for the test process.
  static std::vector<AutoPtr<ConversionResult>> s_kept;
  // Growing the vector moves the owners, not the results on the heap, so pointers handed out
  // earlier stay valid.
  s_kept.push_back(in_make());
  return s_kept.back().Get();
}

// The fixed results are listed directly; those that take a specifier are added once for each of
// its values. The indicator result is the one with component 1, the others use 3.
std::vector<SharedCase> SharedCases() {
  using R = ConversionResult;
  std::vector<SharedCase> cases = {
      {"datetime overflow", R::MAKE_DATETIME_FIELD_OVERFLOW, true, "22008", 3,
       "DatetimeFieldOverflow", false},
      {"string truncation", R::MAKE_STRING_TRUNCATION, false, "01004", 3, "StrRightTrunc", false},
      {"string truncation error", R::MAKE_STRING_TRUNCATION_ERR, true, "22001", 3,
       "StrRightTruncErr", false},
      {"leading precision", R::MAKE_INVALID_LEADING_PRECISION, true, "22015", 3,
       "InvalidLeadingPrecision", false},
      {"fractional precision", R::MAKE_INVALID_FRACTIONAL_PRECISION, true, "22015", 3,
       "InvalidFractionalPrecision", false},
      {"char value for cast", R::MAKE_INVALID_CHAR_VAL_FOR_CAST, true, "22018", 3,
       "InvalidCharValForCast", false},
      {"multi-field interval", [] { return Shared(R::INVALID_MULTI_FIELD_INTERVAL_CONVERSION); },
       true, "07006", 3, "InvalidMultiFieldIntervalConversion", false},
      {"indicator", R::MAKE_INDICATOR_VAR_NOT_SUPPLIED, true, "22002", 1, "NullIndPtrNotSupplied",
       false},
  };
  // Runs through the specifiers 0 to 2, the whole accepted range; 3 and -1 are refused in a later
  // test. State and key are the same for all three, so a specifier does not change the diagnostic.
  for (int spec = 0; spec < 3; ++spec) {
    const auto overflow = static_cast<TypeConversionOverflowSpecifier>(spec);
    const auto fraction = static_cast<TypeConversionFractionalTruncationSpecifier>(spec);
    // The lambda must capture by value, since it is called long after the loop variable has gone.
    cases.push_back({"numeric out of range", [=] { return R::MAKE_NUMERIC_OUT_OF_RANGE(overflow); },
                     true, "22003", 3, "NumericValOutOfRange", true});
    cases.push_back({"interval overflow", [=] { return R::MAKE_INTERVAL_FIELD_OVERFLOW(overflow); },
                     true, "22015", 3, "IntervalFieldOverflow", false});
    cases.push_back({"fractional truncation",
                     [=] { return R::MAKE_FRACTIONAL_TRUNCATION(fraction); }, false, "01S07", 3,
                     "FractionalTrunc", false});
  }
  return cases;
}

std::vector<std::string> Texts(const std::vector<quarn_wstring>& in_texts) {
  std::vector<std::string> texts;
  for (const quarn_wstring& text : in_texts) {
    texts.push_back(text.GetAsUTF8());
  }
  return texts;
}

// A result whose class decides, recording that it was asked.
class DecidingResult : public ConversionResult {
public:
  // The custom-check state is what makes Check hand the decision to CheckCustom. The optional flag
  // lets a test see the moment of deletion.
  DecidingResult(bool in_answer, bool* out_destroyed = nullptr)
      : ConversionResult(quarn_wstring("Decided"), 3, CONV_CUSTOM_CHECK),
        m_answer(in_answer),
        m_destroyed(out_destroyed) {}
  ~DecidingResult() override {
    if (m_destroyed) {
      *m_destroyed = true;
    }
  }
  // The unnamed last argument asks for a throw on error. It is ignored, which shows that the
  // subclass's answer reaches the caller unchanged.
  bool CheckCustom(IWarningListener& in_listener, std::int32_t in_column, std::int64_t in_row,
                   bool) const override {
    in_listener.PostWarning(DIAG_GENERAL_WARNING, 3, quarn_wstring("Decided"), in_row,
                            in_column);
    return m_answer;
  }

private:
  bool m_answer;
  // Not owned; the flag has to outlive the result, because the destructor writes to it.
  bool* m_destroyed;
};

}  // namespace

TEST(ConversionResultTest, SharedResultsPostOrThrowWithRowAndColumn) {
  struct Place {
    std::int32_t m_column;
    std::int64_t m_row;
    const char* m_columnText;
    const char* m_rowText;
  };
  // Row or column 0 stands for "not known": the message parameters then say "Unknown", while the
  // post and the exception still carry the number 0.
  const Place places[] = {{2, 5, "2", "5"}, {0, 0, "Unknown", "Unknown"}};
  for (const SharedCase& c : SharedCases()) {
    for (const Place& place : places) {
      for (bool throwOnError : {false, true}) {
        SCOPED_TRACE(std::string(c.m_name) + " row " + place.m_rowText +
                     (throwOnError ? " throwing" : " posting"));
        const ConversionResult* result = c.m_make();
        // Only the numeric out-of-range result passes parameters, column first and row second.
        const std::vector<std::string> params =
            c.m_hasRowAndColumn ? std::vector<std::string>{place.m_columnText, place.m_rowText}
                                : std::vector<std::string>();
        RecordingWarningListener listener;
        // Warnings never throw, so asking for a throw changes nothing for them and they go on to
        // the posting checks.
        if (c.m_isError && throwOnError) {
          try {
            result->Check(listener, place.m_column, place.m_row, true);
            ADD_FAILURE() << "no exception";
          } catch (const ErrorException& e) {
            EXPECT_EQ(c.m_sqlState, std::string(SQLState(e.GetStateKey()).c_str()));
            EXPECT_EQ(c.m_componentId, e.GetComponentId());
            EXPECT_EQ(c.m_key, e.GetMessageKeyOrText().GetAsUTF8());
            EXPECT_EQ(params, Texts(e.GetMessageParams()));
            EXPECT_EQ(place.m_row, e.GetRowNumber());
            EXPECT_EQ(place.m_column, e.GetColumnNumber());
          }
          // An error surfaces once: when it is thrown, nothing may have been posted as well.
          EXPECT_TRUE(listener.m_posts.empty());
          continue;
        }
        // The return value tells errors from warnings, true for an error, so a caller that does
        // not throw can still stop.
        EXPECT_EQ(c.m_isError, result->Check(listener, place.m_column, place.m_row,
                                             throwOnError));
        ASSERT_EQ(1u, listener.m_posts.size());
        const PostedDiagnostic& post = listener.m_posts[0];
        EXPECT_EQ(c.m_isError, post.m_isError);
        EXPECT_FALSE(post.m_isPreformatted);
        EXPECT_EQ(c.m_sqlState, post.m_sqlState);
        EXPECT_NE(DIAG_INVALID, post.m_diagState);
        EXPECT_EQ(c.m_componentId, post.m_componentId);
        EXPECT_EQ(c.m_key, post.m_keyOrText);
        EXPECT_EQ(params, post.m_params);
        EXPECT_EQ(place.m_row, post.m_row);
        EXPECT_EQ(place.m_column, post.m_column);
      }
    }
  }
}

TEST(ConversionResultTest, FactoriesShareOrCopyAndCheckTheirSpecifiers) {
  using R = ConversionResult;
  // Comparing pointers, not contents: the MAKE_ form hands out the same object on each call, so
  // its callers must neither change nor free it.
  EXPECT_EQ(R::MAKE_STRING_TRUNCATION(), R::MAKE_STRING_TRUNCATION());
  const ConversionResult* small = R::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL);
  EXPECT_EQ(OVERFLOW_TOO_SMALL, small->overflowInfo);
  // A result carries two specifiers, and the one that does not concern it stays unspecified.
  EXPECT_EQ(FRACTIONAL_UNSPECIFIED, small->fractionalTruncationInfo);
  EXPECT_EQ(FRACTIONAL_ROUNDED_DOWN,
            R::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_DOWN)->fractionalTruncationInfo);
  EXPECT_EQ(OVERFLOW_UNSPECIFIED,
            R::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNSPECIFIED)->overflowInfo);

  // Each copying factory gives a new copy of its shared result.
  struct Copying {
    std::function<AutoPtr<ConversionResult>()> m_copy;
    const ConversionResult* m_shared;
  };
  const Copying copies[] = {
      {[] { return R::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OVERFLOW_TOO_LARGE); },
       R::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE)},
      {[] { return R::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(OVERFLOW_TOO_SMALL); },
       R::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_TOO_SMALL)},
      {[] { return R::FRACTIONAL_TRUNCATION_CONV_RESULT(FRACTIONAL_ROUNDED_UP); },
       R::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_UP)},
      {R::DATETIME_FIELD_OVERFLOW_CONV_RESULT, R::MAKE_DATETIME_FIELD_OVERFLOW()},
      {R::STRING_TRUNCATION_CONV_RESULT, R::MAKE_STRING_TRUNCATION()},
      {R::INVALID_LEADING_PRECISION_CONV_RESULT, R::MAKE_INVALID_LEADING_PRECISION()},
      {R::INVALID_CHAR_VAL_FOR_CAST, R::MAKE_INVALID_CHAR_VAL_FOR_CAST()},
  };
  for (const Copying& c : copies) {
    AutoPtr<ConversionResult> first = c.m_copy();
    AutoPtr<ConversionResult> second = c.m_copy();
    // Two calls must give two objects, both different from the shared one, since each caller owns
    // and frees its own. The fields are then compared one by one.
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_NE(c.m_shared, first.Get());
    EXPECT_EQ(c.m_shared->messageKey, first->messageKey);
    EXPECT_EQ(c.m_shared->componentId, first->componentId);
    EXPECT_EQ(c.m_shared->conversionState, first->conversionState);
    EXPECT_EQ(c.m_shared->overflowInfo, first->overflowInfo);
    EXPECT_EQ(c.m_shared->fractionalTruncationInfo, first->fractionalTruncationInfo);
  }

  // Values just outside the range on both sides, through shared and copying factories alike. They
  // must raise an error, not pick a result that does not exist.
  const std::function<void()> invalid[] = {
      [] { R::MAKE_NUMERIC_OUT_OF_RANGE(static_cast<TypeConversionOverflowSpecifier>(3)); },
      [] { R::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(static_cast<TypeConversionOverflowSpecifier>(-1)); },
      [] {
        R::MAKE_FRACTIONAL_TRUNCATION(
            static_cast<TypeConversionFractionalTruncationSpecifier>(3));
      },
  };
  // Runs parallel to the list above, entry by entry; the first message parameter names the
  // offending argument.
  const char* const names[] = {"in_overflowInfo", "in_overflowInfo",
                               "in_fractionalTruncationInfo"};
  for (int i = 0; i < 3; ++i) {
    try {
      invalid[i]();
      ADD_FAILURE() << "no error for " << names[i];
    } catch (const ErrorException& e) {
      EXPECT_EQ("InvalidArgumentParam", e.GetMessageKeyOrText().GetAsUTF8());
      EXPECT_EQ(names[i], e.GetMessageParams().at(0).GetAsUTF8());
    }
  }
}

// Each result is first posted, then, if it is an error, thrown, and both forms must carry the same
// state, text, parameters and place.
TEST(ConversionResultTest, CustomStatesAndPreformattedTexts) {
  struct Case {
    const char* m_name;
    ConversionResult m_result;
    bool m_isError;
    const char* m_sqlState;
    std::vector<std::string> m_params;
  };
  ConversionResult preformattedWarning(quarn_wstring("Cut short."), 0, CONV_STRING_TRUNCATION);
  // The flag is set after construction because this constructor takes only key, component and
  // state. The table below copies the objects, so it has to be set before that.
  preformattedWarning.isPreformatted = true;
  ConversionResult preformattedError(quarn_wstring("Bad value."), 0, CONV_INVALID_DATA);
  preformattedError.isPreformatted = true;
  // The custom 22003 result gets column 4 and row 9 as parameters, just like the built-in one,
  // although other custom results get none. A preformatted error of the invalid data state is
  // reported as HY000.
  const Case cases[] = {
      {"custom key", ConversionResult(SQLState("HY123"), quarn_wstring("CustomKey"), false, 3),
       true, "HY123", {}},
      {"custom text",
       ConversionResult(SQLState("HY456"), quarn_wstring("Finished text."), true, 0), true,
       "HY456", {}},
      {"custom out of range",
       ConversionResult(SQLState("22003"), quarn_wstring("NumericValOutOfRange"), false, 3),
       true, "22003", {"4", "9"}},
      {"preformatted warning", preformattedWarning, false, "01004", {}},
      {"preformatted error", preformattedError, true, "HY000", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_name);
    const bool isPreformatted = c.m_result.isPreformatted;
    RecordingWarningListener listener;
    EXPECT_EQ(c.m_isError, c.m_result.Check(listener, 4, 9, false));
    ASSERT_EQ(1u, listener.m_posts.size());
    const PostedDiagnostic& post = listener.m_posts[0];
    EXPECT_EQ(c.m_isError, post.m_isError);
    EXPECT_EQ(c.m_sqlState, post.m_sqlState);
    EXPECT_EQ(isPreformatted, post.m_isPreformatted);
    EXPECT_EQ(c.m_result.messageKey.GetAsUTF8(), post.m_keyOrText);
    // A preformatted post carries its finished text with native code -1 and component 0, since no
    // catalogue entry is looked up for it. A keyed post has code 0 and its own component.
    EXPECT_EQ(isPreformatted ? -1 : 0, post.m_nativeErrorCode);
    EXPECT_EQ(isPreformatted ? 0 : c.m_result.componentId, post.m_componentId);
    EXPECT_EQ(c.m_params, post.m_params);
    EXPECT_EQ(9, post.m_row);
    EXPECT_EQ(4, post.m_column);
    if (!c.m_isError) {
      continue;
    }
    try {
      c.m_result.Check(listener, 4, 9, true);
      ADD_FAILURE() << "no exception";
    } catch (const ErrorException& e) {
      // A state such as HY123 travels in the exception as custom text, a standard one as a key
      // that has to be turned into text first. The comparison accepts either form.
      EXPECT_EQ(c.m_sqlState, std::string(e.HasCustomState() ? e.GetCustomState().c_str()
                                                              : SQLState(e.GetStateKey()).c_str()));
      EXPECT_EQ(c.m_result.messageKey.GetAsUTF8(), e.GetMessageKeyOrText().GetAsUTF8());
      EXPECT_EQ(isPreformatted, e.HasPreformattedMessage());
      EXPECT_EQ(c.m_params, Texts(e.GetMessageParams()));
      EXPECT_EQ(9, e.GetRowNumber());
      EXPECT_EQ(4, e.GetColumnNumber());
    }
  }
}

TEST(ConversionResultTest, CustomChecksDecideAndAlgorithmErrorsThrow) {
  RecordingWarningListener listener;
  const DecidingResult yes(true);
  // A throw is requested and the answer is true, yet nothing is thrown: with a custom check, the
  // subclass alone decides.
  EXPECT_TRUE(yes.Check(listener, 1, 2, true));
  EXPECT_EQ(1u, listener.m_posts.size());
  EXPECT_FALSE(DecidingResult(false).Check(listener, 1, 2, true));

  // A result without a diagnostic state is a programming error, not a data error. It throws even
  // though the caller passed false.
  const ConversionResult noState(quarn_wstring("Whatever"), 3, CONV_NO_DIAG_STATE);
  try {
    noState.Check(listener, 1, 2, false);
    ADD_FAILURE() << "no exception";
  } catch (const ErrorException& e) {
    EXPECT_EQ("DataConvAlgorithmError", e.GetMessageKeyOrText().GetAsUTF8());
  }
}

// The base class can have the custom-check state without an override, and checking such a result
// must end the process. The pattern looks for the method's name in the error output. GoogleTest
// runs suites whose names end in DeathTest before the others.
TEST(ConversionResultDeathTest, TheBaseCustomCheckIsNeverReached) {
  const ConversionResult custom(quarn_wstring("Whatever"), 3, CONV_CUSTOM_CHECK);
  RecordingWarningListener listener;
  EXPECT_DEATH(custom.Check(listener, 1, 1, false), "CheckCustom");
}

TEST(ConversionResultTest, CheckingAHeapResultFreesItAlsoWhenItThrows) {
  RecordingWarningListener listener;
  // Set by the result's destructor, so it proves that the check deleted the object it was given.
  bool destroyed = false;
  EXPECT_FALSE(ConversionUtilities::CheckConversionResult(
      &listener, new DecidingResult(false, &destroyed), 1, 1));
  EXPECT_TRUE(destroyed);

  // Detach gives up ownership before the call. The check frees what it receives, so an AutoPtr
  // still holding the result would free it a second time.
  AutoPtr<ConversionResult> error = ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(
      OVERFLOW_TOO_LARGE);
  EXPECT_THROW(ConversionUtilities::CheckConversionResult(&listener, error.Detach(), 3, 7),
               ErrorException);

  // The unsafe form throws too and leaves the result to its owner.
  EXPECT_FALSE(ConversionUtilities::CheckConversionResultUnsafe(
      &listener, ConversionResult::MAKE_STRING_TRUNCATION(), 1, 1));
  // Shared results may be passed to this form because it does not free them; the freeing form
  // would destroy an object that later calls still hand out.
  EXPECT_THROW(ConversionUtilities::CheckConversionResultUnsafe(
                   &listener, ConversionResult::MAKE_STRING_TRUNCATION_ERR(), 1, 1),
               ErrorException);
}

// The row numbers fall out of order and repeat on purpose. Errors and warnings go into separate
// sets, and one row can be in both, as rows 1 and 2 are here.
TEST(MultiRowsConversionListenerTest, RecordsWarningAndErrorRows) {
  RecordingWarningListener warnings;
  std::uint64_t row = 1;
  // The listener keeps a reference to row, so assigning to the variable moves it to another row
  // without a call. The column is given as 0 and reported as 1.
  MultiRowsConversionListener listener(0, row, warnings);
  EXPECT_EQ(&row, listener.GetRowNumberSource());

  listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
  listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
  row = 3;
  listener.Post(*ConversionResult::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_UP));
  // The second warning for row 3 is posted again but adds no second entry to the set.
  listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
  std::uint64_t registered = 4;
  // The original source stays in use: the new variable's value 4 is copied into row, and the
  // listener goes on reading row, not registered.
  listener.RegisterRowNumberSource(registered);
  EXPECT_EQ(4u, row);
  EXPECT_EQ(&row, listener.GetRowNumberSource());
  listener.Post(*ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
  row = 6;
  // Records the row as a warning without posting anything, which is why the three such calls do
  // not add to the six posts counted below.
  listener.OnWarning();
  // A row before the last, once more and anew, keeps each row once and in order.
  row = 3;
  listener.OnWarning();
  row = 2;
  listener.OnWarning();
  listener.Post(*ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());

  const auto rows = [](const RowNumberSet& in_set) {
    return std::vector<std::uint64_t>(in_set.begin(), in_set.end());
  };
  EXPECT_EQ((std::vector<std::uint64_t>{1, 2, 3, 6}), rows(listener.GetWarningRows()));
  EXPECT_EQ((std::vector<std::uint64_t>{1, 2, 4}), rows(listener.GetErrorRows()));
  EXPECT_EQ(1u, listener.GetErrorRows().count(2));
  EXPECT_EQ(0u, listener.GetErrorRows().count(3));
  // Every post went to the warning listener, none was thrown, all for column 1.
  ASSERT_EQ(6u, warnings.m_posts.size());
  for (const PostedDiagnostic& post : warnings.m_posts) {
    EXPECT_EQ(1, post.m_column);
  }
  // Post 1 is the numeric error, with column 1 and row 1 as its parameters. Post 4 is the first
  // datetime error, made after the source had moved to row 4.
  EXPECT_EQ((std::vector<std::string>{"1", "1"}), warnings.m_posts[1].m_params);
  EXPECT_EQ(4, warnings.m_posts[4].m_row);

  // Empties both sets, so the listener can be used for another batch.
  listener.Reset();
  EXPECT_TRUE(listener.GetWarningRows().empty());
  EXPECT_TRUE(listener.GetErrorRows().empty());
}
