// The outcome of one value conversion: a warning (string or fractional truncation) or an error
// (overflow, invalid value, ...), each with its message key. Checking a result posts a warning
// to the listener, and throws or posts an error with the row and column of the value.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONRESULT_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONRESULT_H

#include "Support/AutoPtr.h"
#include "Support/Exceptions/SQLState.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class IWarningListener;

enum ConversionState : std::int32_t
{
    CONV_LOGIC_ERROR = 0,
    CONV_INVALID_DATETIME_FORMAT,
    CONV_INVALID_DATETIME_VALUE,
    CONV_DATETIME_FIELD_OVERFLOW,
    CONV_INVALID_DATA,
    CONV_NUMERIC_OUT_OF_RANGE,  // 5: the message takes the column and the row
    CONV_INVALID_MULTI_FIELD_INTERVAL,
    CONV_STRING_TRUNCATION,  // warning
    CONV_STRING_TRUNCATION_ERROR,
    CONV_FRACTIONAL_TRUNCATION,    // warning
    CONV_INTERVAL_FIELD_OVERFLOW,  // 10
    CONV_INVALID_CHAR_VAL_FOR_CAST,
    CONV_OUT_OF_MEMORY,
    CONV_INDICATOR_VAR_NOT_SUPPLIED,
    CONV_NO_DIAG_STATE,      // checking it is an algorithm error
    CONV_CUSTOM_STATE,       // an error with the result's own SQLSTATE
    CONV_CUSTOM_CHECK,       // 16: the result's class decides (CheckCustom)
    CONV_CHARACTER_REPLACED  // warning: a character the target's character set lacks
};

/// Which way an overflow went.
enum TypeConversionOverflowSpecifier : std::int32_t
{
    OVERFLOW_TOO_LARGE = 0,
    OVERFLOW_TOO_SMALL = 1,
    OVERFLOW_UNSPECIFIED = 2
};

/// Which way a fractional truncation went.
enum TypeConversionFractionalTruncationSpecifier : std::int32_t
{
    FRACTIONAL_ROUNDED_UP = 0,
    FRACTIONAL_ROUNDED_DOWN = 1,
    FRACTIONAL_UNSPECIFIED = 2
};

class ConversionResult {
public:
    /// A keyed result; both directions unspecified, no SQLSTATE.
    ConversionResult(const quarn_wstring& in_messageKey, std::int32_t in_componentId,
                     ConversionState in_conversionState,
                     TypeConversionOverflowSpecifier in_overflowInfo = OVERFLOW_UNSPECIFIED,
                     TypeConversionFractionalTruncationSpecifier in_fractionalTruncationInfo =
                         FRACTIONAL_UNSPECIFIED);

    /// A CONV_CUSTOM_STATE result: an error with its own SQLSTATE, keyed or with a finished
    /// text (posted with native error code -1).
    ConversionResult(const SQLState& in_sqlState, const quarn_wstring& in_messageKeyOrText,
                     bool in_isPreformatted, std::int32_t in_componentId);

    ConversionResult(const ConversionResult& in_other) = default;
    virtual ~ConversionResult() = default;

    /// A copy owned by the caller.
    virtual AutoPtr<ConversionResult> Clone() const;

    /// Decides a CONV_CUSTOM_CHECK result; only subclasses carry that kind, so the base stops
    /// the process.
    virtual bool CheckCustom(IWarningListener& in_listener, std::int32_t in_column,
                             std::int64_t in_row, bool in_throwOnError) const;

    /// Posts a warning and returns false; for an error throws ErrorException (with
    /// in_throwOnError) or posts it and returns true. Row and column count from 1; 0 means
    /// not known.
    bool Check(IWarningListener& in_listener, std::int32_t in_column, std::int64_t in_row,
               bool in_throwOnError) const;

    /// Whether Check posts this result as nothing but a warning of its key without
    /// parameters, through PostWarning with out_state: what a listener may post in bulk.
    bool IsKeyedWarning(DiagState& out_state) const;

    /// Shared results, never to be freed. The specifier selects the result; a value outside
    /// the enumeration throws InvalidArgumentException.
    static const ConversionResult*
    MAKE_NUMERIC_OUT_OF_RANGE(TypeConversionOverflowSpecifier in_overflowInfo);
    static const ConversionResult*
    MAKE_INTERVAL_FIELD_OVERFLOW(TypeConversionOverflowSpecifier in_overflowInfo);
    static const ConversionResult* MAKE_FRACTIONAL_TRUNCATION(
        TypeConversionFractionalTruncationSpecifier in_fractionalTruncationInfo);
    static const ConversionResult* MAKE_DATETIME_FIELD_OVERFLOW();
    static const ConversionResult* MAKE_STRING_TRUNCATION();
    static const ConversionResult* MAKE_STRING_TRUNCATION_ERR();
    /// 01000: text was converted whole, but a character the target's character set cannot
    /// hold was replaced by the set's substitution character.
    static const ConversionResult* MAKE_CHARACTER_REPLACED();
    static const ConversionResult* MAKE_INVALID_LEADING_PRECISION();
    static const ConversionResult* MAKE_INVALID_FRACTIONAL_PRECISION();
    static const ConversionResult* MAKE_INVALID_CHAR_VAL_FOR_CAST();
    static const ConversionResult* MAKE_INDICATOR_VAR_NOT_SUPPLIED();

    /// Copies of the shared results, owned by the caller.
    static AutoPtr<ConversionResult>
    NUMERIC_OUT_OF_RANGE_CONV_RESULT(TypeConversionOverflowSpecifier in_overflowInfo);
    static AutoPtr<ConversionResult>
    INTERVAL_FIELD_OVERFLOW_CONV_RESULT(TypeConversionOverflowSpecifier in_overflowInfo);
    static AutoPtr<ConversionResult> FRACTIONAL_TRUNCATION_CONV_RESULT(
        TypeConversionFractionalTruncationSpecifier in_fractionalTruncationInfo);
    static AutoPtr<ConversionResult> DATETIME_FIELD_OVERFLOW_CONV_RESULT();
    static AutoPtr<ConversionResult> STRING_TRUNCATION_CONV_RESULT();
    static AutoPtr<ConversionResult> INVALID_LEADING_PRECISION_CONV_RESULT();
    static AutoPtr<ConversionResult> INVALID_CHAR_VAL_FOR_CAST();
    static AutoPtr<ConversionResult> INVALID_MULTI_FIELD_INTERVAL_CONVERSION();

    /// The message key, or the finished text when isPreformatted is set.
    quarn_wstring messageKey;
    bool isPreformatted;
    std::int32_t componentId;
    ConversionState conversionState;
    TypeConversionOverflowSpecifier overflowInfo;
    TypeConversionFractionalTruncationSpecifier fractionalTruncationInfo;
    /// The SQLSTATE of a CONV_CUSTOM_STATE result; not set otherwise.
    SQLState sqlState;

private:
    ConversionResult& operator=(const ConversionResult&) = delete;
};

}
}

#endif
