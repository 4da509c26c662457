/*
 * Describes how a data conversion failed or lost data, and turns that into a posted warning, a
 * posted error or an exception. Results for the known outcomes are built once on first use and
 * shared: the MAKE_ functions give out pointers to them, and their counterparts return an owned
 * copy. Check is where a result takes effect: it switches on the conversion state, posts to the
 * listener or throws, and returns true for an error and false for a warning. The diagnostic state
 * comes from MapConversionStateToDiagState, unless the result carries its own SQLState or leaves
 * the decision to CheckCustom.
 */
#include "Support/TypedDataWrapper/ConversionResult.h"

#include "Exceptions/UsageErrors.h"
#include "Support/AsciiWString.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/IWarningListener.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/NeverDestroyed.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <array>
#include <vector>

namespace Quarn {
namespace Support {

namespace {

const char RESULT_PATH[] = "TypedDataWrapper/ConversionResult";

// Native error code of a preformatted text.
const std::int32_t PREFORMATTED_NATIVE_ERROR = -1;

// Each shared result is made on its first use: a shortage fails that conversion alone, never the
// library's loading. None is ever destroyed: a conversion at process exit finds its result.

// Three results indexed by the overflow or fractional specifier.
using OverflowResults = std::array<ConversionResult, 3>;

// A function-local static is built once even if several threads arrive together. When building it
// throws, it stays unbuilt and the next call tries again. The accessors below rely on the same
// rule.
const ConversionResult& DATETIME_FIELD_OVERFLOW()
{
    static const NeverDestroyed<ConversionResult> s_result(
        MakeAsciiWString("DatetimeFieldOverflow"), SUPPORT_ERROR, CONV_DATETIME_FIELD_OVERFLOW);
    return s_result.Get();
}
// The warning form of truncation: Check posts it and returns false. STRING_TRUNCATION_ERR has a
// conversion state of its own, which Check treats as an error.
const ConversionResult& STRING_TRUNCATION()
{
    static const NeverDestroyed<ConversionResult> s_result(MakeAsciiWString("StrRightTrunc"),
                                                           SUPPORT_ERROR, CONV_STRING_TRUNCATION);
    return s_result.Get();
}
const ConversionResult& CHARACTER_REPLACED()
{
    static const NeverDestroyed<ConversionResult> s_result(
        MakeAsciiWString("CharReplacedInConversion"), SUPPORT_ERROR, CONV_CHARACTER_REPLACED);
    return s_result.Get();
}
const ConversionResult& STRING_TRUNCATION_ERR()
{
    static const NeverDestroyed<ConversionResult> s_result(
        MakeAsciiWString("StrRightTruncErr"), SUPPORT_ERROR, CONV_STRING_TRUNCATION_ERROR);
    return s_result.Get();
}
// Has its own message but shares CONV_INTERVAL_FIELD_OVERFLOW, so it is reported under the same
// diagnostic state as an interval overflow. INVALID_FRACTIONAL_PRECISION does likewise.
const ConversionResult& INVALID_LEADING_PRECISION()
{
    static const NeverDestroyed<ConversionResult> s_result(
        MakeAsciiWString("InvalidLeadingPrecision"), SUPPORT_ERROR, CONV_INTERVAL_FIELD_OVERFLOW);
    return s_result.Get();
}
const ConversionResult& INVALID_FRACTIONAL_PRECISION()
{
    static const NeverDestroyed<ConversionResult> s_result(
        MakeAsciiWString("InvalidFractionalPrecision"), SUPPORT_ERROR,
        CONV_INTERVAL_FIELD_OVERFLOW);
    return s_result.Get();
}
const ConversionResult& INVALID_CHAR_VAL_FOR_CAST_RES()
{
    static const NeverDestroyed<ConversionResult> s_result(
        MakeAsciiWString("InvalidCharValForCast"), SUPPORT_ERROR, CONV_INVALID_CHAR_VAL_FOR_CAST);
    return s_result.Get();
}
const ConversionResult& INVALID_MULTI_FIELD_INTERVAL_CONVERSION_RES()
{
    static const NeverDestroyed<ConversionResult> s_result(
        MakeAsciiWString("InvalidMultiFieldIntervalConversion"), SUPPORT_ERROR,
        CONV_INVALID_MULTI_FIELD_INTERVAL);
    return s_result.Get();
}
const ConversionResult& INDICATOR_VAR_NOT_SUPPLIED()
{
    // The component is ODBC_ERROR here, while the other shared results use SUPPORT_ERROR.
    // Component and key are passed on together when the error is raised, so they must be changed
    // together.
    static const NeverDestroyed<ConversionResult> s_result(
        MakeAsciiWString("NullIndPtrNotSupplied"), ODBC_ERROR, CONV_INDICATOR_VAR_NOT_SUPPLIED);
    return s_result.Get();
}

// The three entries share key and state and differ in the specifier alone. SelectOverflow uses the
// specifier as the index, so the entries must stay in the order of the enumerator values: too
// large, too small, unspecified.
const OverflowResults& NUMERIC_OUT_OF_RANGE()
{
    static const NeverDestroyed<OverflowResults> s_results(MADE_BY, [] {
        return OverflowResults{{{MakeAsciiWString("NumericValOutOfRange"), SUPPORT_ERROR,
                                 CONV_NUMERIC_OUT_OF_RANGE, OVERFLOW_TOO_LARGE},
                                {MakeAsciiWString("NumericValOutOfRange"), SUPPORT_ERROR,
                                 CONV_NUMERIC_OUT_OF_RANGE, OVERFLOW_TOO_SMALL},
                                {MakeAsciiWString("NumericValOutOfRange"), SUPPORT_ERROR,
                                 CONV_NUMERIC_OUT_OF_RANGE, OVERFLOW_UNSPECIFIED}}};
    });
    return s_results.Get();
}
const OverflowResults& INTERVAL_FIELD_OVERFLOW()
{
    static const NeverDestroyed<OverflowResults> s_results(MADE_BY, [] {
        return OverflowResults{{{MakeAsciiWString("IntervalFieldOverflow"), SUPPORT_ERROR,
                                 CONV_INTERVAL_FIELD_OVERFLOW, OVERFLOW_TOO_LARGE},
                                {MakeAsciiWString("IntervalFieldOverflow"), SUPPORT_ERROR,
                                 CONV_INTERVAL_FIELD_OVERFLOW, OVERFLOW_TOO_SMALL},
                                {MakeAsciiWString("IntervalFieldOverflow"), SUPPORT_ERROR,
                                 CONV_INTERVAL_FIELD_OVERFLOW, OVERFLOW_UNSPECIFIED}}};
    });
    return s_results.Get();
}
// Indexed by the fractional specifier: rounded up, rounded down, unspecified. The overflow
// specifier is given as unspecified because the constructor takes it ahead of the fractional one.
const OverflowResults& FRACTIONAL_TRUNCATION()
{
    static const NeverDestroyed<OverflowResults> s_results(MADE_BY, [] {
        return OverflowResults{
            {{MakeAsciiWString("FractionalTrunc"), SUPPORT_ERROR, CONV_FRACTIONAL_TRUNCATION,
              OVERFLOW_UNSPECIFIED, FRACTIONAL_ROUNDED_UP},
             {MakeAsciiWString("FractionalTrunc"), SUPPORT_ERROR, CONV_FRACTIONAL_TRUNCATION,
              OVERFLOW_UNSPECIFIED, FRACTIONAL_ROUNDED_DOWN},
             {MakeAsciiWString("FractionalTrunc"), SUPPORT_ERROR, CONV_FRACTIONAL_TRUNCATION,
              OVERFLOW_UNSPECIFIED, FRACTIONAL_UNSPECIFIED}}};
    });
    return s_results.Get();
}

const ConversionResult& SelectOverflow(const OverflowResults& in_results,
                                       TypeConversionOverflowSpecifier in_overflowInfo)
{
    // operator[] of std::array does not check its index, so a value cast from outside the
    // enumeration has to be stopped here. Both ends of the test assume that the three specifiers
    // are consecutive.
    if ((in_overflowInfo < OVERFLOW_TOO_LARGE) || (in_overflowInfo > OVERFLOW_UNSPECIFIED))
        Impl::ThrowInvalidArgumentParam("in_overflowInfo", RESULT_PATH, __LINE__);
    return in_results[in_overflowInfo];
}

const ConversionResult&
SelectFractional(TypeConversionFractionalTruncationSpecifier in_fractionalTruncationInfo)
{
    // The same guard as in SelectOverflow, but made before the table is touched, so a bad
    // specifier does not cause the results to be built.
    if ((in_fractionalTruncationInfo < FRACTIONAL_ROUNDED_UP) ||
        (in_fractionalTruncationInfo > FRACTIONAL_UNSPECIFIED))
    {
        Impl::ThrowInvalidArgumentParam("in_fractionalTruncationInfo", RESULT_PATH, __LINE__);
    }
    return FRACTIONAL_TRUNCATION()[in_fractionalTruncationInfo];
}

// The shared result stays as it is; the caller owns the clone and may keep or drop it freely.
AutoPtr<ConversionResult> Copy(const ConversionResult& in_result)
{
    return in_result.Clone();
}

// Several conversion states may share one diagnostic state, so the mapping cannot be reversed.
// CONV_CUSTOM_STATE, CONV_CUSTOM_CHECK and CONV_NO_DIAG_STATE have no case, because Check deals
// with them before it would map. A new conversion state needs a case here unless Check handles it
// in the same way.
DiagState MapConversionStateToDiagState(ConversionState in_state)
{
    switch (in_state)
    {
    case CONV_LOGIC_ERROR:
    case CONV_INVALID_DATA:
        return DIAG_GENERAL_ERROR;
    case CONV_INVALID_DATETIME_FORMAT:
    case CONV_INVALID_DATETIME_VALUE:
        return DIAG_INVALID_DATETIME_FORMAT;
    case CONV_DATETIME_FIELD_OVERFLOW:
        return DIAG_DATETIME_FIELD_OVERFLOW;
    case CONV_NUMERIC_OUT_OF_RANGE:
        return DIAG_NUMERIC_VAL_OUT_OF_RANGE;
    case CONV_INVALID_MULTI_FIELD_INTERVAL:
        return DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION;
    // This state and the next two are the ones Check posts as warnings, apart from fractional
    // truncation further down.
    case CONV_STRING_TRUNCATION:
        return DIAG_STR_RIGHT_TRUNC_WARNING;
    case CONV_CHARACTER_REPLACED:
        return DIAG_GENERAL_WARNING;
    case CONV_STRING_TRUNCATION_ERROR:
        return DIAG_STR_RIGHT_TRUNC_ERR;
    case CONV_FRACTIONAL_TRUNCATION:
        return DIAG_FRACTIONAL_TRUNC;
    case CONV_INTERVAL_FIELD_OVERFLOW:
        return DIAG_INTERVAL_FIELD_OVERFLOW;
    case CONV_INVALID_CHAR_VAL_FOR_CAST:
        return DIAG_INVALID_CHAR_VAL_FOR_CAST;
    case CONV_OUT_OF_MEMORY:
        return DIAG_MEM_MGMT_ERR;
    case CONV_INDICATOR_VAR_NOT_SUPPLIED:
        return DIAG_INDICATOR_VAR_REQUIRED;
    default:
        QUARN_INVALID_ENUM(in_state);
    }
}

// "Unknown" stands for a row or column that was not given.
std::vector<quarn_wstring> RowAndColumnParameters(std::int32_t in_column, std::int64_t in_row)
{
    // Column comes first and row second, the reverse of the order in which the listener and the
    // exception take them. Column 3 with row 0 gives "3" and "Unknown".
    return std::vector<quarn_wstring>{
        (0 == in_column) ? MakeAsciiWString("Unknown")
                         : NumberConverter::ConvertInt32ToWString(in_column),
        (0 == in_row) ? MakeAsciiWString("Unknown")
                      : NumberConverter::ConvertInt64ToWString(in_row)};
}

// Throws or posts an error of the result under the state (a DiagState or a SQLState).
template <typename State>
void ProcessError(const ConversionResult& in_result, const State& in_state,
                  IWarningListener& in_listener, std::int32_t in_column, std::int64_t in_row,
                  bool in_throwOnError)
{
    // For a preformatted result messageKey holds the finished text and not a key. It therefore
    // goes to the calls that take text, with a fixed native error code and without the component
    // id.
    if (in_result.isPreformatted)
    {
        if (in_throwOnError)
        {
            QUARN_THROW(ErrorException(true, in_state, PREFORMATTED_NATIVE_ERROR,
                                       in_result.messageKey, in_row, in_column));
        }
        in_listener.PostPreformattedError(in_state, PREFORMATTED_NATIVE_ERROR, in_result.messageKey,
                                          in_row, in_column);
        return;
    }
    // With in_throwOnError the listener hears nothing from here; the exception carries the state,
    // key, row and column instead.
    if (in_throwOnError)
    {
        QUARN_THROW(ErrorException(in_state, in_result.componentId, in_result.messageKey, in_row,
                                   in_column));
    }
    in_listener.PostError(in_state, in_result.componentId, in_result.messageKey, in_row, in_column);
}

// The out-of-range error names its column and row.
template <typename State>
void ProcessOutOfRange(const ConversionResult& in_result, const State& in_state,
                       IWarningListener& in_listener, std::int32_t in_column, std::int64_t in_row,
                       bool in_throwOnError)
{
    // The parameters go along with the key for the message to use. There is no branch for
    // preformatted text, so callers must not bring such a result here; Check tests for it before
    // passing on a custom state.
    const std::vector<quarn_wstring> parameters = RowAndColumnParameters(in_column, in_row);
    if (in_throwOnError)
    {
        QUARN_THROW(ErrorException(in_state, in_result.componentId, in_result.messageKey,
                                   parameters, in_row, in_column));
    }
    in_listener.PostError(in_state, in_result.componentId, in_result.messageKey, parameters, in_row,
                          in_column);
}

}

// For results with a known conversion state. The text is always a message key here, and sqlState
// keeps its default because Check derives the diagnostic state from conversionState.
ConversionResult::ConversionResult(
    const quarn_wstring& in_messageKey, std::int32_t in_componentId,
    ConversionState in_conversionState, TypeConversionOverflowSpecifier in_overflowInfo,
    TypeConversionFractionalTruncationSpecifier in_fractionalTruncationInfo)
    : messageKey(in_messageKey),
      isPreformatted(false),
      componentId(in_componentId),
      conversionState(in_conversionState),
      overflowInfo(in_overflowInfo),
      fractionalTruncationInfo(in_fractionalTruncationInfo)
{
}

// For results that bring their own SQLState. The state is fixed to CONV_CUSTOM_STATE, which makes
// Check use sqlState directly, and both specifiers stay unspecified. With preformatted text the
// component id is stored, but ProcessError does not pass it on.
ConversionResult::ConversionResult(const SQLState& in_sqlState,
                                   const quarn_wstring& in_messageKeyOrText, bool in_isPreformatted,
                                   std::int32_t in_componentId)
    : messageKey(in_messageKeyOrText),
      isPreformatted(in_isPreformatted),
      componentId(in_componentId),
      conversionState(CONV_CUSTOM_STATE),
      overflowInfo(OVERFLOW_UNSPECIFIED),
      fractionalTruncationInfo(FRACTIONAL_UNSPECIFIED),
      sqlState(in_sqlState)
{
}

// The copy has exactly the type ConversionResult, whatever the dynamic type of this object.
AutoPtr<ConversionResult> ConversionResult::Clone() const
{
    return AutoPtr<ConversionResult>(new ConversionResult(*this));
}

// Reached when Check meets CONV_CUSTOM_CHECK on an object whose class does not supply its own
// version. That is a programming error, so it aborts and does not report through the listener.
bool ConversionResult::CheckCustom(IWarningListener&, std::int32_t, std::int64_t, bool) const
{
    Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "%s",
                       "A custom-check conversion result must override CheckCustom.");
}

// True means an error that was posted, false a warning. With in_throwOnError, errors leave as
// exceptions instead of a return value, but warnings are still posted. CheckCustom follows its own
// rule for the result.
bool ConversionResult::Check(IWarningListener& in_listener, std::int32_t in_column,
                             std::int64_t in_row, bool in_throwOnError) const
{
    switch (conversionState)
    {
    case CONV_NUMERIC_OUT_OF_RANGE:
        ProcessOutOfRange(*this, DIAG_NUMERIC_VAL_OUT_OF_RANGE, in_listener, in_column, in_row,
                          in_throwOnError);
        return true;
    case CONV_CUSTOM_STATE:
        // A custom SQLState may be paired with the standard out-of-range key, whose message gets
        // row and column parameters. The preformatted test comes first because finished text takes
        // no parameters, even if it happened to equal the key.
        if (!isPreformatted && (messageKey == MakeAsciiWString("NumericValOutOfRange")))
            ProcessOutOfRange(*this, sqlState, in_listener, in_column, in_row, in_throwOnError);
        else
            ProcessError(*this, sqlState, in_listener, in_column, in_row, in_throwOnError);
        return true;
    case CONV_CUSTOM_CHECK:
        return CheckCustom(in_listener, in_column, in_row, in_throwOnError);
    case CONV_STRING_TRUNCATION:
    case CONV_FRACTIONAL_TRUNCATION:
    case CONV_CHARACTER_REPLACED:
    {
        // in_throwOnError plays no part for these three states: the data was delivered in altered
        // form, so the caller is told and may go on.
        const DiagState state = MapConversionStateToDiagState(conversionState);
        if (isPreformatted)
        {
            in_listener.PostPreformattedWarning(state, PREFORMATTED_NATIVE_ERROR, messageKey,
                                                in_row, in_column);
        }
        else
        {
            in_listener.PostWarning(state, componentId, messageKey, in_row, in_column);
        }
        return false;
    }
    // Nothing can be posted for this state, as it has no diagnostic state, so this throws whatever
    // in_throwOnError says.
    case CONV_NO_DIAG_STATE:
        QUARN_THROW(SupportException(SupportError(SI_ERR_DATA_CONV_ALG_ERROR)));
    default:
        // The remaining states are errors. A state without a mapping ends in the invalid-enum
        // branch of MapConversionStateToDiagState before anything is posted.
        ProcessError(*this, MapConversionStateToDiagState(conversionState), in_listener, in_column,
                     in_row, in_throwOnError);
        return true;
    }
}

// Tells whether Check would post this result as a warning by key, without posting it. The list of
// states must stay in step with the warning cases in Check. out_state is written only when the
// answer is true.
bool ConversionResult::IsKeyedWarning(DiagState& out_state) const
{
    switch (conversionState)
    {
    case CONV_STRING_TRUNCATION:
    case CONV_FRACTIONAL_TRUNCATION:
    case CONV_CHARACTER_REPLACED:
        // Preformatted text has no key, so it does not count as a keyed warning although Check
        // would still post it.
        if (isPreformatted)
            return false;
        out_state = MapConversionStateToDiagState(conversionState);
        return true;
    default:
        return false;
    }
}

// Returns a pointer to the shared result and allocates nothing once the table exists. The caller
// must not delete it; it stays valid until the process ends. The other MAKE_ functions follow the
// same rule.
const ConversionResult*
ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(TypeConversionOverflowSpecifier in_overflowInfo)
{
    return &SelectOverflow(NUMERIC_OUT_OF_RANGE(), in_overflowInfo);
}

const ConversionResult*
ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(TypeConversionOverflowSpecifier in_overflowInfo)
{
    return &SelectOverflow(INTERVAL_FIELD_OVERFLOW(), in_overflowInfo);
}

// Unlike the overflow variants, the table is fetched inside SelectFractional, after the specifier
// has been checked.
const ConversionResult* ConversionResult::MAKE_FRACTIONAL_TRUNCATION(
    TypeConversionFractionalTruncationSpecifier in_fractionalTruncationInfo)
{
    return &SelectFractional(in_fractionalTruncationInfo);
}

const ConversionResult* ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW()
{
    return &DATETIME_FIELD_OVERFLOW();
}

const ConversionResult* ConversionResult::MAKE_CHARACTER_REPLACED()
{
    return &CHARACTER_REPLACED();
}

const ConversionResult* ConversionResult::MAKE_STRING_TRUNCATION()
{
    return &STRING_TRUNCATION();
}

const ConversionResult* ConversionResult::MAKE_STRING_TRUNCATION_ERR()
{
    return &STRING_TRUNCATION_ERR();
}

const ConversionResult* ConversionResult::MAKE_INVALID_LEADING_PRECISION()
{
    return &INVALID_LEADING_PRECISION();
}

const ConversionResult* ConversionResult::MAKE_INVALID_FRACTIONAL_PRECISION()
{
    return &INVALID_FRACTIONAL_PRECISION();
}

const ConversionResult* ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST()
{
    return &INVALID_CHAR_VAL_FOR_CAST_RES();
}

const ConversionResult* ConversionResult::MAKE_INDICATOR_VAR_NOT_SUPPLIED()
{
    return &INDICATOR_VAR_NOT_SUPPLIED();
}

// Allocates a new copy on each call, for callers that need to own their result;
// MAKE_NUMERIC_OUT_OF_RANGE gives the shared one without a copy. An invalid specifier throws
// before anything is cloned.
AutoPtr<ConversionResult>
ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(TypeConversionOverflowSpecifier in_overflowInfo)
{
    return Copy(SelectOverflow(NUMERIC_OUT_OF_RANGE(), in_overflowInfo));
}

AutoPtr<ConversionResult> ConversionResult::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(
    TypeConversionOverflowSpecifier in_overflowInfo)
{
    return Copy(SelectOverflow(INTERVAL_FIELD_OVERFLOW(), in_overflowInfo));
}

AutoPtr<ConversionResult> ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(
    TypeConversionFractionalTruncationSpecifier in_fractionalTruncationInfo)
{
    return Copy(SelectFractional(in_fractionalTruncationInfo));
}

AutoPtr<ConversionResult> ConversionResult::DATETIME_FIELD_OVERFLOW_CONV_RESULT()
{
    return Copy(DATETIME_FIELD_OVERFLOW());
}

AutoPtr<ConversionResult> ConversionResult::STRING_TRUNCATION_CONV_RESULT()
{
    return Copy(STRING_TRUNCATION());
}

AutoPtr<ConversionResult> ConversionResult::INVALID_LEADING_PRECISION_CONV_RESULT()
{
    return Copy(INVALID_LEADING_PRECISION());
}

// Also returns an owned copy, though its name lacks the usual suffix. The shared accessor ends in
// _RES because, inside this member, the plain name would find the member itself and call it again
// without end.
AutoPtr<ConversionResult> ConversionResult::INVALID_CHAR_VAL_FOR_CAST()
{
    return Copy(INVALID_CHAR_VAL_FOR_CAST_RES());
}

// Uses a _RES accessor for the same reason. Check reports this result as an error under the
// restricted data type attribute state.
AutoPtr<ConversionResult> ConversionResult::INVALID_MULTI_FIELD_INTERVAL_CONVERSION()
{
    return Copy(INVALID_MULTI_FIELD_INTERVAL_CONVERSION_RES());
}

}
}
