/*
 * Turns the text of an interval literal, such as INTERVAL '5 10' DAY(3) TO SECOND(2), bare or in
 * braces, into an IntervalData record. Parse() resets the caller's record, gives the text to the
 * scanner through ScannerInput, and a LiteralReader then pulls tokens one at a time and fills in
 * sign, value, type and precisions. The text between the quotes is stored without being checked
 * against the fields. The reader reports failure as a pointer to a static message, null meaning
 * success, and Parse() turns that into its result and one entry in m_errorMessages. Scanner and
 * messages belong to the parser, so its parses must not overlap.
 */
#include "Support/IntervalParser/IntervalParser.h"

#include "IntervalParser/IntervalScanner.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <new>

namespace Quarn {
namespace Support {

namespace {

// Built once: a parse runs for every interval value a converter reads from text.
const quarn_wstring& SuccessMessage()
{
    static const NeverDestroyed<quarn_wstring> s_message("SUCCESS");
    return s_message.Get();
}

// Returns a reference to a static object, so LiteralReader can keep its address and hand it out
// without anyone owning it.
const quarn_wstring& SyntaxErrorMessage()
{
    static const NeverDestroyed<quarn_wstring> s_message("syntax error");
    return s_message.Get();
}

const quarn_wstring& PrecisionErrorMessage()
{
    static const NeverDestroyed<quarn_wstring> s_message("precision out of range");
    return s_message.Get();
}

// SECOND is kept apart because it alone can carry a fractional precision and so follows its own
// grammar.
bool IsNonSecondField(IntervalTokenType in_type)
{
    return (TOKEN_YEAR == in_type) || (TOKEN_MONTH == in_type) || (TOKEN_DAY == in_type) ||
           (TOKEN_HOUR == in_type) || (TOKEN_MINUTE == in_type);
}

IntervalType SingleFieldType(IntervalTokenType in_field)
{
    switch (in_field)
    {
    case TOKEN_YEAR:
        return INTERVAL_YEAR;
    case TOKEN_MONTH:
        return INTERVAL_MONTH;
    case TOKEN_DAY:
        return INTERVAL_DAY;
    case TOKEN_HOUR:
        return INTERVAL_HOUR;
    case TOKEN_MINUTE:
        return INTERVAL_MINUTE;
    case TOKEN_SECOND:
        return INTERVAL_SECOND;
    default:
        QUARN_INVALID_ENUM(in_field);
    }
}

/// START TO END; a pair that names no interval (MONTH TO YEAR, DAY TO DAY) is not an error.
IntervalType FieldPairType(IntervalTokenType in_start, IntervalTokenType in_end)
{
    switch (in_start)
    {
    case TOKEN_YEAR:
        return (TOKEN_MONTH == in_end) ? INTERVAL_YEAR_TO_MONTH : INTERVAL_INVALID;
    case TOKEN_DAY:
        switch (in_end)
        {
        case TOKEN_HOUR:
            return INTERVAL_DAY_TO_HOUR;
        case TOKEN_MINUTE:
            return INTERVAL_DAY_TO_MINUTE;
        case TOKEN_SECOND:
            return INTERVAL_DAY_TO_SECOND;
        default:
            return INTERVAL_INVALID;
        }
    case TOKEN_HOUR:
        switch (in_end)
        {
        case TOKEN_MINUTE:
            return INTERVAL_HOUR_TO_MINUTE;
        case TOKEN_SECOND:
            return INTERVAL_HOUR_TO_SECOND;
        default:
            return INTERVAL_INVALID;
        }
    case TOKEN_MINUTE:
        return (TOKEN_SECOND == in_end) ? INTERVAL_MINUTE_TO_SECOND : INTERVAL_INVALID;
    default:
        return INTERVAL_INVALID;
    }
}

/// Reads the tokens of one literal into the record. Each step reads a further token only
/// where the literal may still go on; the literal is accepted the moment it is complete, so
/// nothing after it is read.
class LiteralReader {
public:
    LiteralReader(IntervalScanner& in_scanner, IntervalData& io_data)
        : m_scanner(in_scanner),
          m_data(io_data),
          m_error(nullptr)
    {
    }

    /// Null on acceptance, else the failure message.
    const quarn_wstring* Read()
    {
        IntervalToken token = m_scanner.Next();
        // Blanks alone are accepted without a literal.
        if (TOKEN_END == token.m_type)
            return nullptr;

        // An opening brace makes the closing one mandatory; the flag carries that demand past the
        // qualifier.
        const bool isEscape = (TOKEN_LEFT_BRACE == token.m_type);
        if (isEscape)
            token = m_scanner.Next();
        if (TOKEN_INTERVAL != token.m_type)
            return SyntaxError();

        token = m_scanner.Next();
        // The sign stands between INTERVAL and the quoted value. A plus and no sign both give 0,
        // and a sign inside the quotes stays part of the value.
        m_data.m_sign = (TOKEN_MINUS == token.m_type) ? 1 : 0;
        if ((TOKEN_PLUS == token.m_type) || (TOKEN_MINUS == token.m_type))
            token = m_scanner.Next();

        if (TOKEN_VALUE != token.m_type)
            return SyntaxError();
        // The token's length counts both quotes, so it is at least 2 and the subtraction cannot
        // wrap. Doubled quotes inside stay doubled: 'a''b' is 6 characters long and stores the 4
        // of a''b.
        m_data.m_value.assign(token.m_text + 1, token.m_length - 2);

        // The token after the qualifier, when the qualifier had to read it to know it ended.
        IntervalToken lookahead;
        bool hasLookahead = false;
        if (!ReadQualifier(lookahead, hasLookahead))
            return m_error;

        if (isEscape)
        {
            // In {INTERVAL '5' DAY} the brace was already read while looking for a precision or
            // TO, but in {INTERVAL '5' DAY(3) TO HOUR} it is still unread. Reading again in the
            // first case would skip it.
            if (!hasLookahead)
                lookahead = m_scanner.Next();
            if (TOKEN_RIGHT_BRACE != lookahead.m_type)
                return SyntaxError();
        }
        return nullptr;
    }

private:
    // On true the type and both precisions are set, and out_lookahead means something only if
    // out_hasLookahead is true. On false m_error is set, and the record may be partly filled.
    bool ReadQualifier(IntervalToken& out_lookahead, bool& out_hasLookahead)
    {
        const IntervalToken field = m_scanner.Next();
        if (TOKEN_SECOND == field.m_type)
            return ReadSecondsQualifier(out_lookahead, out_hasLookahead);
        if (!IsNonSecondField(field.m_type))
            return SyntaxError(), false;

        // The leading field, with its optional (precision).
        IntervalToken token = m_scanner.Next();
        if (TOKEN_LEFT_PAREN == token.m_type)
        {
            std::int64_t leading = 0;
            // The precision is stored only after its closing parenthesis, so a missing one is
            // reported as a syntax error even when the number is also out of range.
            if (!ReadPrecision(leading) || !Expect(TOKEN_RIGHT_PAREN) || !StoreLeading(leading))
                return false;
            token = m_scanner.Next();
        }
        else
            SetLeading(2, false);
        // Holds for every qualifier without SECOND; the TO SECOND branch below overwrites it.
        SetFractional(0, false);

        if (TOKEN_TO != token.m_type)
        {
            m_data.m_type = SingleFieldType(field.m_type);
            // This token belongs to whatever follows the literal, and the scanner has already
            // moved past it, so it is passed back for the brace check.
            out_lookahead = token;
            out_hasLookahead = true;
            return true;
        }

        const IntervalToken endField = m_scanner.Next();
        if (IsNonSecondField(endField.m_type))
        {
            // An impossible pair still counts as success, so a caller has to look for
            // INTERVAL_INVALID in the type: MONTH TO YEAR parses and gives just that.
            m_data.m_type = FieldPairType(field.m_type, endField.m_type);
            out_hasLookahead = false;
            return true;
        }
        if (TOKEN_SECOND != endField.m_type)
            return SyntaxError(), false;

        // SECOND as the end field takes only a fractional precision.
        token = m_scanner.Next();
        if (TOKEN_LEFT_PAREN == token.m_type)
        {
            std::int64_t fractional = 0;
            if (!ReadPrecision(fractional) || !Expect(TOKEN_RIGHT_PAREN) ||
                !StoreFractional(fractional))
                return false;
            out_hasLookahead = false;
        }
        else
        {
            // Six fraction digits are the default wherever SECOND appears without a fractional
            // precision; the false flag tells this from a written 6.
            SetFractional(6, false);
            out_lookahead = token;
            out_hasLookahead = true;
        }
        m_data.m_type = FieldPairType(field.m_type, TOKEN_SECOND);
        return true;
    }

    /// SECOND alone: (leading) or (leading, fractional), or neither.
    bool ReadSecondsQualifier(IntervalToken& out_lookahead, bool& out_hasLookahead)
    {
        const IntervalToken token = m_scanner.Next();
        if (TOKEN_LEFT_PAREN != token.m_type)
        {
            // The defaults for a bare SECOND are 2 leading and 6 fraction digits, both marked as
            // not set by the text.
            SetLeading(2, false);
            SetFractional(6, false);
            out_lookahead = token;
            out_hasLookahead = true;
            m_data.m_type = INTERVAL_SECOND;
            return true;
        }

        std::int64_t leading = 0;
        if (!ReadPrecision(leading))
            return false;
        const IntervalToken separator = m_scanner.Next();
        if (TOKEN_RIGHT_PAREN == separator.m_type)
        {
            if (!StoreLeading(leading))
                return false;
            // One number is the leading precision: SECOND(3) gives 3 and the default 6, while
            // SECOND(3, 2) gives 3 and 2.
            SetFractional(6, false);
        }
        else if (TOKEN_COMMA == separator.m_type)
        {
            std::int64_t fractional = 0;
            // The whole list is read before either number is stored, so syntax errors win over
            // range errors, and the leading number is checked before the fractional one.
            if (!ReadPrecision(fractional) || !Expect(TOKEN_RIGHT_PAREN) ||
                !StoreLeading(leading) || !StoreFractional(fractional))
                return false;
        }
        else
            return SyntaxError(), false;

        out_hasLookahead = false;
        m_data.m_type = INTERVAL_SECOND;
        return true;
    }

    // Consumes the next token whether or not it matches; a mismatch ends the parse, so nothing
    // needs it back.
    bool Expect(IntervalTokenType in_type)
    {
        if (in_type == m_scanner.Next().m_type)
            return true;
        SyntaxError();
        return false;
    }

    bool ReadPrecision(std::int64_t& out_precision)
    {
        const IntervalToken token = m_scanner.Next();
        if (TOKEN_PRECISION != token.m_type)
            return SyntaxError(), false;
        // May be PRECISION_OUT_OF_RANGE, which the Store methods must test before narrowing.
        out_precision = token.m_number;
        return true;
    }

    /// A precision that the record cannot hold fails the literal rather than wrapping to a
    /// small, valid-looking number.
    bool StoreLeading(std::int64_t in_precision)
    {
        if (IntervalScanner::PRECISION_OUT_OF_RANGE == in_precision)
            return PrecisionError();
        // The scanner replaces anything above INT32_MAX with the out-of-range mark, so what gets
        // here fits 32 bits.
        SetLeading(static_cast<std::int32_t>(in_precision), true);
        return true;
    }

    bool StoreFractional(std::int64_t in_precision)
    {
        // The fractional field has only 16 bits, so the scanner's 32-bit limit is not enough:
        // 40000 would pass it and become -25536 in the cast.
        if ((IntervalScanner::PRECISION_OUT_OF_RANGE == in_precision) || (in_precision > INT16_MAX))
            return PrecisionError();
        SetFractional(static_cast<std::int16_t>(in_precision), true);
        return true;
    }

    void SetLeading(std::int32_t in_precision, bool in_isSet)
    {
        m_data.m_leadingPrecision = in_precision;
        m_data.m_isLeadingPrecisionSet = in_isSet;
    }

    void SetFractional(std::int16_t in_precision, bool in_isSet)
    {
        m_data.m_fractionalPrecision = in_precision;
        m_data.m_isFractionalPrecisionSet = in_isSet;
    }

    // Returns the message so that Read() can return it directly; the bool methods discard it and
    // return false, leaving m_error for Read() to pick up.
    const quarn_wstring* SyntaxError()
    {
        m_error = &SyntaxErrorMessage();
        return m_error;
    }

    bool PrecisionError()
    {
        m_error = &PrecisionErrorMessage();
        return false;
    }

    IntervalScanner& m_scanner;
    IntervalData& m_data;
    // Stays null until a step fails; it points to a static message and so outlives the reader.
    const quarn_wstring* m_error;
};

/// Clears the scanner's input when a parse ends, also by an exception.
class ScannerInput {
public:
    ScannerInput(IntervalScanner& io_scanner, const char* in_text)
        : m_scanner(io_scanner)
    {
        m_scanner.SetInput(in_text);
    }

    ~ScannerInput() { m_scanner.ClearInput(); }

private:
    IntervalScanner& m_scanner;
};

}  // namespace

IntervalParser::IntervalParser()
    : m_intervalData(nullptr)
{
    // The non-throwing new lets a failed allocation surface as the ErrorException below instead of
    // std::bad_alloc.
    m_scanner = AutoPtr<IntervalScanner>(new (std::nothrow) IntervalScanner());
    if (m_scanner.IsNull())
    {
        QUARN_THROW(ErrorException(DIAG_GENERAL_ERROR, SUPPORT_ERROR, "GenErr1",
                                   std::vector<quarn_wstring>(1, "Lexer Initialization failed")));
    }
}

IntervalParser::~IntervalParser() {}

bool IntervalParser::Parse(const char* in_intervalString, IntervalData& out_intervalData)
{
    m_errorMessages.clear();
    // The pointer is kept after the call, so GetIntervalData() is usable only while the caller's
    // record lives. The reset that follows keeps values of an earlier parse out of the new result.
    m_intervalData = &out_intervalData;
    *m_intervalData = IntervalData();

    // No text at all is not a literal.
    const quarn_wstring* error = &SyntaxErrorMessage();
    if (nullptr != in_intervalString)
    {
        // The scope ends the scanner's use of the text before the result is handled; the error
        // pointer does not refer to that text and stays valid.
        ScannerInput input(*m_scanner, in_intervalString);
        error = LiteralReader(*m_scanner, *GetIntervalData()).Read();
    }

    if (nullptr != error)
    {
        m_errorMessages.push_back(*error);
        QUARN_ASSERT(m_errorMessages.size() == 1);
        return false;
    }
    QUARN_ASSERT(m_errorMessages.size() == 0);
    // Success leaves a message too, so after a parse the list holds exactly one entry and its
    // presence alone does not mean failure.
    m_errorMessages.push_back(SuccessMessage());
    return true;
}

IntervalData* IntervalParser::GetIntervalData() const
{
    // Requires an earlier Parse() call, since the pointer is null until then.
    QUARN_ASSERT(m_intervalData);
    return m_intervalData;
}

}
}
