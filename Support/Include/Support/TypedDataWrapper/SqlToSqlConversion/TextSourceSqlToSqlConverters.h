// SQL-to-SQL converters whose source is text: into the integer types, decimals, REAL, FLOAT
// and DOUBLE, BIT and GUID through the shared text parsers, and text into text of another
// encoding. Wide text is narrowed code unit by code unit first; a unit beyond one byte is
// 22018.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_TEXTSOURCESQLTOSQLCONVERTERS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_TEXTSOURCESQLTOSQLCONVERTERS_H

#include "Support/IWStreamConverter.h"
#include "Support/TypedDataWrapper/ConverterTables.h"
#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

#include <string>
#include <type_traits>

namespace Quarn {
namespace Support {

class IConversionListener;

/// The narrow text of a source value: its bytes, or its wide text narrowed. False (22018) when
/// a wide code unit does not fit in a byte.
class SourceText {
public:
    SourceText(SqlData& in_source, bool in_isWide);
    bool IsValid() const { return m_isValid; }
    const char* Data() const { return m_data; }
    std::size_t Length() const { return m_length; }

private:
    std::string m_narrowed;
    const char* m_data;
    std::size_t m_length;
    bool m_isValid;
};

/// Names BIT, whose value type is UTINYINT's, among the parsed types.
struct BitTag {};

/// Parses the text into the target's value: T is an integer type, float, double, BitTag,
/// TDWExactNumericType or TDWGuid. A lost fraction is a warning here.
template <typename T>
AutoPtr<ConversionResult> ParseTextInto(const SourceText& in_text, SqlData& io_target);

template <typename T, bool IS_WIDE>
class TextToValueCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        using Value = std::conditional_t<std::is_same<T, BitTag>::value, unsigned char, T>;
        if (!StartFixedTarget<Value>(in_source, io_target))
            return AutoPtr<ConversionResult>();
        const SourceText text(in_source, IS_WIDE);
        if (!text.IsValid())
            return ConversionResult::INVALID_CHAR_VAL_FOR_CAST();
        return ParseTextInto<T>(text, io_target);
    }
};

template <typename T>
using CharToNumCvt = TextToValueCvt<T, false>;
template <typename T>
using WCharToNumCvt = TextToValueCvt<T, true>;
template <typename T>
using CharToApproxNumCvt = TextToValueCvt<T, false>;
template <typename T>
using WCharToApproxNumCvt = TextToValueCvt<T, true>;
template <typename S>
using CharToExactNumCvt = TextToValueCvt<TDWExactNumericType, std::is_same<S, wchar_t*>::value>;
template <typename S>
using CharToBitCvt = TextToValueCvt<BitTag, std::is_same<S, wchar_t*>::value>;
template <typename S>
using CharToGuidCvt = TextToValueCvt<TDWGuid, std::is_same<S, wchar_t*>::value>;

/// Text into text of another encoding, through a stream transcoder kept between calls; a
/// target that grants less keeps the characters that fit (01004). One thread at a time.
class TranscodeTextCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override;

private:
    AutoPtr<IWStreamConverter> m_converter;
};

using CharToCharCvt = TranscodeTextCvt;
using WCharToWCharCvt = TranscodeTextCvt;

/// The builder of every text-to-text cell: a byte copy between equal encodings, else the
/// transcoder.
AutoPtr<ISqlToSqlConverter> SqlToSqlIdentCharCvtBuilder(const SqlTypeMetadata& in_source,
                                                        const SqlTypeMetadata& in_target);

}
}

#endif
