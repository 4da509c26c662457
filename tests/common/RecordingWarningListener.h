// An IWarningListener that keeps every post, for tests that check what a layer reports.
#ifndef QUARN_TESTS_COMMON_RECORDINGWARNINGLISTENER_H
#define QUARN_TESTS_COMMON_RECORDINGWARNINGLISTENER_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/IWarningListener.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QuarnTest {

// One post. For a DiagState post m_sqlState holds the state's ODBC 3.x SQLSTATE, so both forms
// compare alike; m_diagState is DIAG_INVALID for an SQLState post.
struct PostedDiagnostic {
  // True for posts through PostError and PostPreformattedError, false for the warning forms.
  bool m_isError = false;
  // Set by RecordPreformatted alone; it tells whether m_keyOrText is finished text or came in
  // through Record directly.
  bool m_isPreformatted = false;
  Quarn::Support::DiagState m_diagState = Quarn::Support::DIAG_INVALID;
  std::string m_sqlState;
  // Stays 0 for a preformatted post, whose caller passes no component.
  std::int32_t m_componentId = 0;
  // Filled for preformatted posts only; keyed posts and exceptions leave it 0.
  std::int32_t m_nativeErrorCode = 0;
  // The key, or the text of a preformatted post.
  std::string m_keyOrText;
  // The message parameters as UTF-8, in the order given; empty when the overload used takes none.
  std::vector<std::string> m_params;
  // Row and column are kept as the caller or the exception gave them, with no range check.
  std::int64_t m_row = 0;
  std::int32_t m_column = 0;
};

// Every posting overload ends in Record, directly or through RecordPreformatted or
// RecordException, and Record appends one entry to m_posts. Nothing is filtered or merged, so the
// same diagnostic posted twice gives two entries. A new overload should take the same path to keep
// the entries comparable.
class RecordingWarningListener : public Quarn::Support::IWarningListener {
public:
  using DiagState = Quarn::Support::DiagState;
  using SQLState = Quarn::Support::SQLState;
  using ErrorException = Quarn::Support::ErrorException;
  using quarn_wstring = Quarn::Support::quarn_wstring;
  using Params = std::vector<quarn_wstring>;

  // Entries in order of arrival, for tests to read and clear directly. A later post may reallocate
  // the vector, so a reference to an entry must not be held across one.
  std::vector<PostedDiagnostic> m_posts;

  // The locale is only stored and handed back; it has no influence on what is recorded.
  const std::string& GetLocale() const override { return m_locale; }
  void SetLocale(const std::string& in_locale) override { m_locale = in_locale; }

  // The state is passed twice: as it is for m_diagState, and converted to an SQLState for the text
  // in m_sqlState.
  void PostError(DiagState in_state, std::int32_t in_component, const quarn_wstring& in_key,
                 const Params& in_params, std::int64_t in_row, std::int32_t in_column) override {
    Record(true, in_state, SQLState(in_state), in_component, in_key, in_params, in_row, in_column);
  }
  // Without parameters an empty list is recorded, so this post looks the same as one made with an
  // explicit empty list.
  void PostError(DiagState in_state, std::int32_t in_component, const quarn_wstring& in_key,
                 std::int64_t in_row, std::int32_t in_column) override {
    Record(true, in_state, SQLState(in_state), in_component, in_key, Params(), in_row, in_column);
  }
  // An SQLState isn't mapped back to a DiagState; DIAG_INVALID stands in its place, and the
  // SQLSTATE is kept as the caller gave it.
  void PostError(const SQLState& in_state, std::int32_t in_component, const quarn_wstring& in_key,
                 const Params& in_params, std::int64_t in_row, std::int32_t in_column) override {
    Record(true, Quarn::Support::DIAG_INVALID, in_state, in_component, in_key, in_params, in_row,
           in_column);
  }
  void PostError(const SQLState& in_state, std::int32_t in_component, const quarn_wstring& in_key,
                 std::int64_t in_row, std::int32_t in_column) override {
    Record(true, Quarn::Support::DIAG_INVALID, in_state, in_component, in_key, Params(), in_row,
           in_column);
  }
  // The exception supplies its own state here, along with the component, key, parameters, row and
  // column.
  void PostError(ErrorException& in_exception) override {
    RecordException(true, in_exception.GetStateKey(), in_exception);
  }
  // The text arrives finished, so there is a native error code in place of a component and
  // parameters.
  void PostPreformattedError(DiagState in_state, std::int32_t in_nativeErrorCode,
                             const quarn_wstring& in_text, std::int64_t in_row,
                             std::int32_t in_column) override {
    RecordPreformatted(true, in_state, SQLState(in_state), in_nativeErrorCode, in_text, in_row,
                       in_column);
  }
  void PostPreformattedError(const SQLState& in_state, std::int32_t in_nativeErrorCode,
                             const quarn_wstring& in_text, std::int64_t in_row,
                             std::int32_t in_column) override {
    RecordPreformatted(true, Quarn::Support::DIAG_INVALID, in_state, in_nativeErrorCode, in_text,
                       in_row, in_column);
  }
  // Recorded like a preformatted error except for the false flag.
  void PostPreformattedWarning(DiagState in_state, std::int32_t in_nativeErrorCode,
                               const quarn_wstring& in_text, std::int64_t in_row,
                               std::int32_t in_column) override {
    RecordPreformatted(false, in_state, SQLState(in_state), in_nativeErrorCode, in_text, in_row,
                       in_column);
  }
  void PostPreformattedWarning(const SQLState& in_state, std::int32_t in_nativeErrorCode,
                               const quarn_wstring& in_text, std::int64_t in_row,
                               std::int32_t in_column) override {
    RecordPreformatted(false, Quarn::Support::DIAG_INVALID, in_state, in_nativeErrorCode, in_text,
                       in_row, in_column);
  }
  // Warnings take the same route as errors, so a test can tell the two apart by m_isError alone.
  void PostWarning(DiagState in_state, std::int32_t in_component, const quarn_wstring& in_key,
                   std::int64_t in_row, std::int32_t in_column) override {
    Record(false, in_state, SQLState(in_state), in_component, in_key, Params(), in_row, in_column);
  }
  void PostWarning(const SQLState& in_state, std::int32_t in_component,
                   const quarn_wstring& in_key, std::int64_t in_row,
                   std::int32_t in_column) override {
    Record(false, Quarn::Support::DIAG_INVALID, in_state, in_component, in_key, Params(), in_row,
           in_column);
  }
  void PostWarning(DiagState in_state, std::int32_t in_component, const quarn_wstring& in_key,
                   const Params& in_params, std::int64_t in_row,
                   std::int32_t in_column) override {
    Record(false, in_state, SQLState(in_state), in_component, in_key, in_params, in_row,
           in_column);
  }
  void PostWarning(const SQLState& in_state, std::int32_t in_component,
                   const quarn_wstring& in_key, const Params& in_params, std::int64_t in_row,
                   std::int32_t in_column) override {
    Record(false, Quarn::Support::DIAG_INVALID, in_state, in_component, in_key, in_params, in_row,
           in_column);
  }
  // in_state goes into m_diagState instead of the exception's own state key, but a custom state in
  // the exception still decides m_sqlState.
  void PostWarning(ErrorException& in_exception, DiagState in_state) override {
    RecordException(false, in_state, in_exception);
  }
  void PostWarning(ErrorException& in_exception, const SQLState&) override {
    RecordException(false, Quarn::Support::DIAG_INVALID, in_exception);
  }

private:
  // Builds the entry from its defaults, so m_isPreformatted and m_nativeErrorCode remain false and
  // 0 unless RecordPreformatted sets them afterwards.
  void Record(bool in_isError, DiagState in_diagState, const SQLState& in_sqlState,
              std::int32_t in_component, const quarn_wstring& in_key, const Params& in_params,
              std::int64_t in_row, std::int32_t in_column) {
    PostedDiagnostic post;
    post.m_isError = in_isError;
    post.m_diagState = in_diagState;
    // Assigning to a std::string copies the characters, so the entry doesn't depend on the
    // caller's SQLState, which is often a temporary.
    post.m_sqlState = in_sqlState.c_str();
    post.m_componentId = in_component;
    // Wide strings are turned into UTF-8 so that tests can compare them with plain literals.
    post.m_keyOrText = in_key.GetAsUTF8();
    for (const quarn_wstring& param : in_params) {
      post.m_params.push_back(param.GetAsUTF8());
    }
    post.m_row = in_row;
    post.m_column = in_column;
    m_posts.push_back(post);
  }

  void RecordPreformatted(bool in_isError, DiagState in_diagState, const SQLState& in_sqlState,
                          std::int32_t in_nativeErrorCode, const quarn_wstring& in_text,
                          std::int64_t in_row, std::int32_t in_column) {
    // Record must run first: the two assignments below work on back(), which is the entry it has
    // just pushed. The 0 is the component and the empty list the parameters.
    Record(in_isError, in_diagState, in_sqlState, 0, in_text, Params(), in_row, in_column);
    m_posts.back().m_isPreformatted = true;
    m_posts.back().m_nativeErrorCode = in_nativeErrorCode;
  }

  // A custom state in the exception wins over the one derived from in_state, but only for
  // m_sqlState. With a custom state "08S01", m_sqlState is "08S01" while m_diagState still holds
  // in_state.
  void RecordException(bool in_isError, DiagState in_state, const ErrorException& in_exception) {
    Record(in_isError, in_state,
           in_exception.HasCustomState() ? in_exception.GetCustomState() : SQLState(in_state),
           in_exception.GetComponentId(), in_exception.GetMessageKeyOrText(),
           in_exception.GetMessageParams(), in_exception.GetRowNumber(),
           in_exception.GetColumnNumber());
  }

  // What GetLocale returns until SetLocale replaces it.
  std::string m_locale = "en-US";
};

}  // namespace QuarnTest

#endif
