// The routines that read and copy text, shared by the SQL-to-C and the C-to-SQL conversions:
// copying and transcoding character data, and parsing text as an integer, an exact or
// approximate number, a bit or a GUID. Parsers take a for-parameter flag where the two
// directions differ (true when converting a parameter, false when fetching).
//
// Only the space (0x20) counts as a blank around a value. Wide text is narrowed code unit by
// code unit first; a unit of 256 or above makes it invalid (22018). "INFINITY", "-INFINITY"
// and "NaN" are compared ignoring case, a leading part of at least 3 characters (4 for the
// negative word) counting as the word. Parsing ignores the host's locale.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_STRINGTYPESCONVERSION_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_STRINGTYPESCONVERSION_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/TDWType.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quarn {
namespace Support {

class IConversionListener;
class IWStreamConverter;
class TDWExactNumericType;
class TDWGuid;
class TDWTimestamp;

class StringTypesConversion {
public:
    /// The special word the whole text spells.
    enum SpecialWord
    {
        NOT_SPECIAL,
        POSITIVE_INFINITY,
        NEGATIVE_INFINITY,
        NOT_A_NUMBER
    };
    static SpecialWord MatchSpecialWord(const char* in_text, std::size_t in_length);

    /// Moves the bounds past leading and trailing spaces.
    static void TrimSpaces(const char*& io_text, std::size_t& io_length);

    /// Wide text narrowed to one byte per code unit (its least significant byte); a trailing
    /// partial unit is ignored.
    class NarrowText {
    public:
        /// False when a unit is 256 or above, or the text is too long to narrow (2^31 bytes or
        /// more); the caller then posts 22018.
        bool Narrow(const void* in_source, std::int64_t in_length, EncodingType in_encoding);
        const char* Data() const { return m_text.data(); }
        std::size_t Length() const { return m_text.size(); }

    private:
        std::string m_text;
    };

    /// Copies text whose encoding both sides share, cut at a code unit of U bytes.
    /// io_length receives the full source length, also after a cut. With in_terminate one zero
    /// code unit follows what was copied. When the text (and terminator) does not fit:
    /// in_truncationIsError posts 22001, copies nothing and leaves io_length at the capacity;
    /// otherwise the leading units that fit are copied and 01004 is posted (a capacity below
    /// one unit writes nothing at all). A null target only reports the length.
    template <unsigned U>
    static void CharIdenticalHelper(const void* in_source, std::int64_t in_sourceLength,
                                    void* in_target, std::int64_t& io_length,
                                    std::int64_t in_capacity, IConversionListener& in_listener,
                                    bool in_terminate, bool in_truncationIsError);

    /// Transcodes text through a stream converter that io_converter caches between calls.
    /// out_written receives the bytes written (without terminator), out_needed, when not null,
    /// the bytes the whole text takes in the target encoding. Text that does not fit posts
    /// 01004, or 22001 with in_truncationIsError (then out_needed is not computed). Invalid
    /// source text makes the stream converter throw.
    static void ConvertCharHelper(const void* in_source, std::int64_t in_sourceLength,
                                  EncodingType in_sourceEncoding, void* in_target,
                                  std::int64_t in_capacity, EncodingType in_targetEncoding,
                                  std::int64_t* out_written, std::int64_t* out_needed,
                                  bool in_terminate, bool in_truncationIsError,
                                  AutoPtr<IWStreamConverter>& io_converter,
                                  IConversionListener& in_listener);

    /// Text to an integer of type T (the eight C integer types): the integer part, cut toward
    /// zero, is stored; a lost non-zero fraction posts 22001 for a parameter, 01S07 when
    /// fetching. Returns false after posting an error.
    template <typename T>
    static bool StringToInteger(const char* in_text, std::int64_t in_length, bool in_isParameter,
                                T& out_result, IConversionListener& in_listener);

    /// The same for wide text: narrowed, then StringToInteger (fetching). io_length becomes
    /// sizeof(T) when the narrowing succeeded.
    template <typename T>
    static void ConvertWCharToCNum(const void* in_source, std::int64_t in_sourceLength,
                                   void* in_target, std::int64_t& io_length,
                                   EncodingType in_encoding, IConversionListener& in_listener);

    /// Parses exact-number text; on failure posts 22018 (22003 for a number of too many
    /// digits) and returns false. out_first and out_last, when not null, receive the bounds of
    /// the trimmed text.
    static bool DoConvertCharToSqlExactNumeric(const char* in_text, std::int64_t in_length,
                                               TDWExactNumericType& out_value,
                                               IConversionListener& in_listener,
                                               const char** out_first = nullptr,
                                               const char** out_last = nullptr);

    /// Wide text into a SQL_NUMERIC_STRUCT at the given precision and scale (null target:
    /// parsed and checked only).
    static void ConvertWCharToExactNum(const void* in_source, std::int64_t in_sourceLength,
                                       std::int16_t in_sqlPrecision, EncodingType in_encoding,
                                       void* in_target, std::int16_t in_cPrecision,
                                       std::int16_t in_cScale, IConversionListener& in_listener);

    /// Text to a bit: "0", "1", or a number that lies in [0, 2).
    static void ConvertCharToBit(const char* in_text, std::int64_t in_length,
                                 unsigned char& out_bit, IConversionListener& in_listener);
    static void ConvertWCharToBit(const void* in_source, std::int64_t in_sourceLength,
                                  unsigned char& out_bit, EncodingType in_encoding,
                                  IConversionListener& in_listener);

    /// What a numeric literal read as an approximate number is.
    enum class LiteralReading
    {
        VALUE,
        NOT_A_NUMBER,
        BEYOND
    };

    /// A numeric literal (an optional sign, digits with at most one point, at least one digit,
    /// an optional exponent; no blanks, no words) as the nearest double, or float (widened) when
    /// in_isDouble is false, ties to even, in one rounding: below the smallest subnormal a zero
    /// of its sign, BEYOND the largest finite value. out_value is set for a VALUE only.
    static LiteralReading ReadApproxLiteral(const char* in_text, std::size_t in_length,
                                            bool in_isDouble, double& out_value);

    /// Text to a float (in_isDouble false) or a double, stored into a present target of at
    /// least that size; io_length is not changed.
    static void ConvertCharToApproxNum(const char* in_text, std::int64_t in_length, void* in_target,
                                       std::int64_t& io_length, IConversionListener& in_listener,
                                       bool in_isDouble);
    static void ConvertWCharToApproxNum(const void* in_source, std::int64_t in_sourceLength,
                                        void* in_target, std::int64_t& io_length,
                                        EncodingType in_encoding, IConversionListener& in_listener,
                                        bool in_isDouble);

    /// Text (plain, braced, or the {guid '...'} escape) to a GUID holder; failures are 22018.
    /// io_length becomes 20 on success.
    static void ConvertCharToSqlGuid(const char* in_text, std::int64_t in_length, TDWGuid* out_guid,
                                     std::int64_t& io_length, IConversionListener& in_listener);
    /// Wide text to a SQLGUID target (may be null); io_length becomes 16 once narrowed.
    static void ConvertWCharToGuid(const void* in_source, std::int64_t in_sourceLength,
                                   void* in_target, std::int64_t& io_length,
                                   EncodingType in_encoding, IConversionListener& in_listener);

    /// Text (or a {d '...'} or {ts '...'} escape, whose brace must be the very first byte) to a
    /// date. Empty text and a bad escape post 22018; a time of day that is lost posts 01S07
    /// when fetching, 22008 for a parameter.
    static void StringToDate(const char* in_text, std::size_t in_length, bool in_isParameter,
                             std::int16_t& out_year, std::uint16_t& out_month,
                             std::uint16_t& out_day, IConversionListener& in_listener);

    /// Text (or a {t '...'} or {ts '...'} escape) to a time of day with a fraction of
    /// nanoseconds. Fraction digits beyond the precision (0 to 9) are cut with 01S07 when
    /// fetching, reported as 22008 for a parameter.
    static void StringToTime(const char* in_text, std::size_t in_length, bool in_isParameter,
                             std::int16_t in_precision, std::uint16_t& out_hour,
                             std::uint16_t& out_minute, std::uint16_t& out_second,
                             std::uint32_t& out_fraction, IConversionListener& in_listener);

    /// Text (or a {ts '...'} escape) to a timestamp, with the fraction rule of StringToTime.
    static void StringToTimestamp(const char* in_text, std::size_t in_length, bool in_isParameter,
                                  std::int16_t in_precision, TDWTimestamp* out_timestamp,
                                  IConversionListener& in_listener);

    /// Copies a parsed GUID into an SQLGUID target (Data1..Data4, 16 bytes).
    static void WriteSqlGuid(const TDWGuid& in_guid, void* out_target);

    // Parameter text only.

    /// Exact-number text at the scale of a NUMERIC (S = TDW_SQL_NUMERIC: the precision holds
    /// too) or DECIMAL (only the scale holds) target. A lost non-zero digit or a value beyond
    /// the target posts 22003 by sign; false after any posted error.
    template <TDWType S>
    static bool ConvertCCharToSqlExactNumeric(const char* in_text, std::uint64_t in_length,
                                              std::int16_t in_precision, std::int16_t in_scale,
                                              TDWExactNumericType& out_value,
                                              IConversionListener& in_listener);

    /// Hexadecimal digit pairs (after an optional "0x" and without trailing blanks) to bytes,
    /// at most io_length (in) of them; an odd last digit is ignored. Any other character,
    /// a blank included, posts 22018. More pairs than fit post 01004 and give minus the bytes
    /// written, or the whole count with in_fullLength. A null target only checks the digits.
    static void ConvertHexaStringToBinary(const char* in_text, std::int64_t in_length,
                                          void* in_target, std::int64_t& io_length,
                                          bool in_fullLength, IConversionListener& in_listener);
};

}
}

#endif
