// Character sources: copied or transcoded into character buffers, and read as numbers, bits
// and GUIDs. Wide sources are narrowed first; their functors hold the source encoding.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_CHARACTERALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_CHARACTERALGORITHMS_H

#include "Support/AutoPtr.h"
#include "Support/IWStreamConverter.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/StringTypesConversion.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <cstring>

namespace Quarn {
namespace Support {

/// Copies text whose encoding both sides share; U is the code-unit size.
template <unsigned char U>
class CharToCharIdentEncCvtFunctor {
public:
    // Only the capacity is taken from the context: it stays fixed for the functor's life, while
    // the source, target and io_length arrive with each call.
    explicit CharToCharIdentEncCvtFunctor(const SqlToCBuildContext& in_context)
        : m_capacity(in_context.capacity)
    {
    }
    // No encoding is passed on, only the code-unit size U, so this functor fits only when source
    // and target already use the same encoding; otherwise the units would be copied unchanged and
    // misread. The helper gets both the per-call io_length and the fixed capacity.
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        StringTypesConversion::CharIdenticalHelper<U>(
            in_source, in_sourceLength, in_target, io_length, m_capacity, in_listener, true, false);
    }

private:
    std::int64_t m_capacity;
};

/// Transcodes text between two encodings; keeps its stream converter between values.
class CharToFromWCharCvtFunctor {
public:
    // Delegates to the constructor below, so a functor built from metadata and one built from two
    // bare encodings start in the same state.
    explicit CharToFromWCharCvtFunctor(const SqlToCBuildContext& in_context)
        : CharToFromWCharCvtFunctor(in_context.source.GetEncoding(),
                                    in_context.target.GetEncoding())
    {
    }
    // No stream converter is made here. The member is only handed to ConvertCharHelper on each
    // call, so construction costs no more than storing two encodings.
    CharToFromWCharCvtFunctor(EncodingType in_sourceEncoding, EncodingType in_targetEncoding)
        : m_sourceEncoding(in_sourceEncoding),
          m_targetEncoding(in_targetEncoding)
    {
    }
    // On entry io_length is the room in the target; on return it is the length the helper says is
    // needed. Each call passes the same m_converter, so one functor object must not be run by two
    // threads at once.
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        std::int64_t written = 0;
        // Starting at zero matters: if the helper returns without setting it, the reported length
        // is 0 and not an indeterminate number.
        std::int64_t needed = 0;
        StringTypesConversion::ConvertCharHelper(in_source, in_sourceLength, m_sourceEncoding,
                                                 in_target, io_length, m_targetEncoding, &written,
                                                 &needed, true, false, m_converter, in_listener);
        // The needed count is reported, not the written one, so the two can differ when the target
        // is too small for the text.
        io_length = needed;
    }

    EncodingType GetSourceEncoding() const { return m_sourceEncoding; }
    EncodingType GetTargetEncoding() const { return m_targetEncoding; }

private:
    EncodingType m_sourceEncoding;
    EncodingType m_targetEncoding;
    AutoPtr<IWStreamConverter> m_converter;
};

/// The source encoding, held by the functors of wide sources only.
template <TDWType S, bool = IsWideCharSqlType(S)>
class SqlToCSourceText {
public:
    // Narrow sources keep no state, yet both constructors exist so that derived functors can
    // inherit the same pair for narrow and wide sources alike.
    explicit SqlToCSourceText(const SqlToCBuildContext&) {}
    /// The parameter direction's functors name the encoding of their application text.
    explicit SqlToCSourceText(EncodingType) {}

    /// Narrow text is read in place.
    bool ReadText(const void* in_source, std::int64_t in_sourceLength,
                  StringTypesConversion::NarrowText&, const char*& out_text,
                  std::size_t& out_length, IConversionListener&) const
    {
        // The result aliases the source buffer and lives only as long as it does. Nothing here
        // adds a terminator, so readers must go by out_length.
        out_text = static_cast<const char*>(in_source);
        // A negative length counts as empty text. Cast directly, -1 would become the largest
        // size_t and send the parser far past the buffer.
        out_length = (in_sourceLength < 0) ? 0 : static_cast<std::size_t>(in_sourceLength);
        return true;
    }
};

// Selected through the defaulted bool argument when S is a wide type, so derived functors name
// only SqlToCSourceText<S> and get the right form.
template <TDWType S>
class SqlToCSourceText<S, true> {
public:
    explicit SqlToCSourceText(const SqlToCBuildContext& in_context)
        : m_sourceEncoding(in_context.source.GetEncoding())
    {
    }
    explicit SqlToCSourceText(EncodingType in_encoding)
        : m_sourceEncoding(in_encoding)
    {
    }

    /// The source as narrow text, narrowed into io_buffer; false after posting 22018.
    bool ReadText(const void* in_source, std::int64_t in_sourceLength,
                  StringTypesConversion::NarrowText& io_buffer, const char*& out_text,
                  std::size_t& out_length, IConversionListener& in_listener) const
    {
        if (!io_buffer.Narrow(in_source, in_sourceLength, m_sourceEncoding))
        {
            // The outputs stay unset on this path. Callers must return on false without parsing,
            // and need not post anything themselves.
            in_listener.Post(*ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return false;
        }
        // The text belongs to io_buffer, so the caller has to keep that buffer alive, and not
        // narrow into it again, until parsing is done.
        out_text = io_buffer.Data();
        out_length = io_buffer.Length();
        return true;
    }

protected:
    // Protected because several derived functors hand it straight to a wide helper. They write
    // this->m_sourceEncoding since the base depends on S and an unqualified name would not be
    // looked up there.
    EncodingType m_sourceEncoding;
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::CHAR_TO_INTEGER, S, T> : public SqlToCSourceText<S> {
public:
    using SqlToCSourceText<S>::SqlToCSourceText;
    using Integer = typename CValueOf<T>::Type;
    // The two paths divide the work differently: the wide helper receives the target and io_length
    // and fills both, while the narrow path parses into a local value and then sets length and
    // target here.
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        if constexpr (IsWideCharSqlType(S))
        {
            StringTypesConversion::ConvertWCharToCNum<Integer>(in_source, in_sourceLength,
                                                               in_target, io_length,
                                                               this->m_sourceEncoding, in_listener);
        }
        else
        {
            io_length = sizeof(Integer);
            // Starts at 0 so that the write below never copies an indeterminate integer, should
            // the parser post a diagnostic without setting a value.
            Integer value = 0;
            StringTypesConversion::StringToInteger<Integer>(
                static_cast<const char*>(in_source), in_sourceLength, false, value, in_listener);
            WriteValue(in_target, value);
        }
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::CHAR_TO_APPROX, S, T> : public SqlToCSourceText<S> {
public:
    using SqlToCSourceText<S>::SqlToCSourceText;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        // Any T other than TDW_C_DOUBLE is handled as a four-byte float. With io_length at 4, a
        // float target is used, but a double needs 8 and its target becomes null.
        constexpr bool IS_DOUBLE = (TDW_C_DOUBLE == T);
        // The value is written only into a buffer that holds it.
        void* target =
            (io_length >= static_cast<std::int64_t>(IS_DOUBLE ? 8 : 4)) ? in_target : nullptr;
        // The helper runs even when the target was replaced by null, so short room does not skip
        // the parsing. The helper is then responsible for io_length.
        if constexpr (IsWideCharSqlType(S))
            StringTypesConversion::ConvertWCharToApproxNum(in_source, in_sourceLength, target,
                                                           io_length, this->m_sourceEncoding,
                                                           in_listener, IS_DOUBLE);
        else
            StringTypesConversion::ConvertCharToApproxNum(static_cast<const char*>(in_source),
                                                          in_sourceLength, target, io_length,
                                                          in_listener, IS_DOUBLE);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::CHAR_TO_BIT, S, T> : public SqlToCSourceText<S> {
public:
    using SqlToCSourceText<S>::SqlToCSourceText;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        // The length is one byte whether or not there is a target and whatever the text holds.
        io_length = 1;
        // The helpers take the bit by reference, so a null target still needs a real byte to bind
        // to. The text is converted and checked as usual, and the result is dropped with this
        // local.
        unsigned char scratch = 0;
        unsigned char& bit =
            (nullptr == in_target) ? scratch : *static_cast<unsigned char*>(in_target);
        if constexpr (IsWideCharSqlType(S))
            StringTypesConversion::ConvertWCharToBit(in_source, in_sourceLength, bit,
                                                     this->m_sourceEncoding, in_listener);
        else
            StringTypesConversion::ConvertCharToBit(static_cast<const char*>(in_source),
                                                    in_sourceLength, bit, in_listener);
    }
};

/// SQLGUID is of fixed size: the structure is written whole whatever length was bound.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::CHAR_TO_GUID, S, T> : public SqlToCSourceText<S> {
public:
    using SqlToCSourceText<S>::SqlToCSourceText;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        // The wide helper takes the target and io_length itself; the narrow path below parses into
        // a holder first and decides here whether to write.
        if constexpr (IsWideCharSqlType(S))
        {
            StringTypesConversion::ConvertWCharToGuid(in_source, in_sourceLength, in_target,
                                                      io_length, this->m_sourceEncoding,
                                                      in_listener);
        }
        else
        {
            TDWGuid guid;
            // The parser's length output is discarded: the length reported is that of the C
            // structure, not one that depends on the text.
            std::int64_t ignored = 0;
            StringTypesConversion::ConvertCharToSqlGuid(
                static_cast<const char*>(in_source), in_sourceLength, &guid, ignored, in_listener);
            // The structure's fields take 4 + 2 + 2 + 8 = 16 bytes. This is reported even when the
            // holder is not set after parsing, in which case the target keeps its old bytes.
            io_length = 16;
            if (guid.m_isSet && (nullptr != in_target))
                StringTypesConversion::WriteSqlGuid(guid, in_target);
        }
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::CHAR_TO_NUMERIC, S, T> : public SqlToCSourceText<S> {
public:
    // Written out instead of inherited because precision and scale come from the metadata. This
    // functor therefore cannot be built from an encoding alone, unlike the integer, bit and GUID
    // ones.
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext& in_context)
        : SqlToCSourceText<S>(in_context),
          m_sqlPrecision(in_context.source.GetPrecision()),
          m_cScale(in_context.target.GetScale()),
          m_cPrecision(in_context.target.GetPrecision())
    {
    }
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        // SQL_NUMERIC_STRUCT takes 19 bytes: one each for precision, scale and sign, then a
        // 16-byte magnitude. It is set first, so it is reported for rejected text too.
        io_length = 19;
        if constexpr (IsWideCharSqlType(S))
        {
            StringTypesConversion::ConvertWCharToExactNum(
                in_source, in_sourceLength, m_sqlPrecision, this->m_sourceEncoding, in_target,
                m_cPrecision, m_cScale, in_listener);
        }
        else
        {
            TDWExactNumericType value;
            // Parsing gives an exact value with the text's own digits; only then is it fitted to
            // the target's precision and scale. When parsing fails the second step is skipped, so
            // the target is not written and no second diagnostic follows.
            if (StringTypesConversion::DoConvertCharToSqlExactNumeric(
                    static_cast<const char*>(in_source), in_sourceLength, value, in_listener))
                NumericTypesConversion::ConvertToExactNumeric(&value, in_target, m_cPrecision,
                                                              m_cScale, in_listener);
        }
    }

private:
    // Used by the wide path only; the narrow path parses without regard to the declared source
    // precision.
    std::int16_t m_sqlPrecision;
    std::int16_t m_cScale;
    std::int16_t m_cPrecision;
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::CHAR_TO_DATE, S, T> : public SqlToCSourceText<S> {
public:
    using SqlToCSourceText<S>::SqlToCSourceText;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        // Set before the text is read, so the length is reported even when narrowing fails and the
        // function returns early.
        io_length = sizeof(TDWDate);
        // Must outlive the parsing below: for a wide source the text pointer leads into this
        // buffer. For a narrow source it stays unused.
        StringTypesConversion::NarrowText buffer;
        const char* text = nullptr;
        std::size_t length = 0;
        if (!this->ReadText(in_source, in_sourceLength, buffer, text, length, in_listener))
            return;
        TDWDate date;
        StringTypesConversion::StringToDate(text, length, false, date.m_year, date.m_month,
                                            date.m_day, in_listener);
        // The holder can be copied out as it is because TDWDate has the layout of SQL_DATE_STRUCT,
        // which the date-to-date conversion asserts at compile time.
        WriteValue(in_target, date);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::CHAR_TO_TIME, S, T> : public SqlToCSourceText<S> {
public:
    using SqlToCSourceText<S>::SqlToCSourceText;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = SIZE;
        StringTypesConversion::NarrowText buffer;
        const char* text = nullptr;
        std::size_t length = 0;
        if (!this->ReadText(in_source, in_sourceLength, buffer, text, length, in_listener))
            return;
        // The time structure has no fraction: any fraction digit is lost.
        std::uint16_t fields[3] = {0, 0, 0};
        // The parser is asked for 0 fraction digits but still needs somewhere to put a fraction.
        // This value is not copied to the target.
        std::uint32_t fraction = 0;
        StringTypesConversion::StringToTime(text, length, false, 0, fields[0], fields[1], fields[2],
                                            fraction, in_listener);
        // The array is the structure's image: 13:45:30 leaves 13, 45 and 30 as three consecutive
        // 16-bit values.
        if (nullptr != in_target)
            std::memcpy(in_target, fields, SIZE);
    }

private:
    // Three 16-bit fields of 2 bytes each. TDWTime cannot give this size, since it carries a
    // fraction as well.
    static constexpr std::int64_t SIZE = 6;
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::CHAR_TO_TIMESTAMP, S, T> : public SqlToCSourceText<S> {
public:
    // Needs the target's metadata for the precision, so it takes a full context and does not
    // inherit the encoding-only constructor.
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext& in_context)
        : SqlToCSourceText<S>(in_context),
          // A descriptor's precision beyond nanoseconds keeps nanoseconds.
          m_cPrecision(ClampTimePrecision(in_context.target.GetPrecision()))
    {
    }
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = sizeof(TDWTimestamp);
        StringTypesConversion::NarrowText buffer;
        const char* text = nullptr;
        std::size_t length = 0;
        if (!this->ReadText(in_source, in_sourceLength, buffer, text, length, in_listener))
            return;
        TDWTimestamp timestamp;
        // The fraction is limited by the target's precision, not the source's: a text column has
        // no fraction precision of its own to apply.
        StringTypesConversion::StringToTimestamp(text, length, false, m_cPrecision, &timestamp,
                                                 in_listener);
        WriteValue(in_target, timestamp);
    }

private:
    // Already clamped to the digits a nanosecond count can hold, so the call operator uses it
    // without another check.
    std::int16_t m_cPrecision;
};

/// The converter of a character-to-character cell: the identity copy when both sides share
/// an encoding, else the transcoder.
AutoPtr<ISqlToCConverter> SqlToCIdentCharCvtBuilder(const SqlTypeMetadata& in_source,
                                                    const SqlCTypeMetadata& in_target);

}
}

#endif
