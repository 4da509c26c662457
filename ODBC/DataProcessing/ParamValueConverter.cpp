/*
 * Turns one bound C value into the SqlData of a parameter source. ConvertInputParamValue first
 * sorts out NULL, default and data-at-execution values; the last two return before any conversion.
 * For other values it measures the source bytes, sizes a character or binary target from that
 * count, and then runs the parameter's converter, passing its outcome to the warning listener. The
 * order matters, because measuring also replaces SQL_C_DEFAULT with the real C type that the
 * sizing step switches on. Converters are cached by parameter number across parameter sets until
 * Reset.
 */
#include "DataProcessing/ParamValueConverter.h"

#include "Descriptor/DataParamSource.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Quarn {
namespace ODBC {

using Support::EncodingInfo;
using Support::quarn_wstring;

namespace {

// These are the types whose byte count varies per value: as a source they are measured, and as a
// target they are sized before conversion.
bool IsTextOrBinary(const Support::TypeMetadata& in_metadata)
{
    return in_metadata.IsBinaryType() || in_metadata.IsCharacterType() ||
           in_metadata.IsWideCharacterType();
}

bool IsText(const Support::TypeMetadata& in_metadata)
{
    return in_metadata.IsCharacterType() || in_metadata.IsWideCharacterType();
}

}

ParamValueConverter::ParamValueConverter(Support::IWarningListener* in_listener,
                                         Support::SqlConverterFactory& in_converterFactory,
                                         Support::TypeConversionInfo& in_typeConversionInfo)
    : m_listener(in_listener),
      m_converterFactory(&in_converterFactory),
      m_typeConversionInfo(&in_typeConversionInfo)
{
}

ParamValueConverter::ParamValueConverter(ParamValueConverter& io_other)
    : m_converters(std::move(io_other.m_converters)),
      m_listener(io_other.m_listener),
      m_converterFactory(io_other.m_converterFactory),
      m_typeConversionInfo(io_other.m_typeConversionInfo)
{
    // The borrowed pointers were copied, not taken, so io_other can still build new converters on
    // demand.
    io_other.m_converters.clear();
}

ParamValueConverter::~ParamValueConverter() {}

void ParamValueConverter::ThrowInvalidUseOfNullPointerException(std::int64_t in_paramSet,
                                                                std::uint16_t in_param)
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_NULL_PTR, Support::ODBC_ERROR,
                                        quarn_wstring("InvalidNullPointerInputParamConv"),
                                        in_paramSet, in_param));
}

std::int64_t ParamValueConverter::GetLengthOfSourceData(const void* in_data,
                                                        const std::int64_t* in_length,
                                                        std::int64_t in_paramSet,
                                                        std::uint16_t in_param)
{
    // A null length pointer counts as SQL_NTS, which needs data to scan. An explicit length must
    // not be negative, and may come without data only when it is 0: a length of 0 with a null
    // pointer gives 0, while 5 with a null pointer throws.
    if ((nullptr != in_length) && (SQL_NTS != *in_length))
    {
        if ((0 <= *in_length) && ((0 == *in_length) || (nullptr != in_data)))
            return *in_length;
    }
    else if (nullptr != in_data)
    {
        return SQL_NTS;
    }
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH,
                                        Support::ODBC_ERROR, quarn_wstring("InvalidStrOrBuffLen"),
                                        in_paramSet, in_param));
}

bool ParamValueConverter::ConvertInputParamValue(const std::int64_t* in_octetLength,
                                                 const std::int64_t* in_indicator,
                                                 Support::SqlCData& io_cData,
                                                 std::int64_t in_paramSet, std::uint16_t in_param,
                                                 DataParamSource& io_source)
{
    const bool isDefault = (nullptr != in_octetLength) && (SQL_DEFAULT_PARAM == *in_octetLength);
    // Values of -100 and below come from SQL_LEN_DATA_AT_EXEC, which encodes an announced length:
    // 20 bytes arrive as -120.
    const bool isDataAtExec = (nullptr != in_octetLength) &&
                              ((SQL_DATA_AT_EXEC == *in_octetLength) || (*in_octetLength < -99));
    Support::SqlData& target = *io_source.GetSqlData();

    // A null data pointer counts as NULL only when an indicator is bound; without one it reaches
    // the null pointer exception below. Default and data-at-execution values are exempt, since
    // they need no data here. SQL_NULL_DATA in the indicator wins over both of them.
    const bool isNull = (nullptr != in_indicator) &&
                        ((SQL_NULL_DATA == *in_indicator) ||
                         ((nullptr == io_cData.GetData()) && !isDefault && !isDataAtExec));
    io_cData.SetNull(isNull);
    if (isNull)
    {
        // A NULL skips measuring and sizing but still goes through the converter, which carries it
        // to the target.
        io_cData.SetLength(0);
    }
    else
    {
        if (isDefault)
        {
            // The source is only marked; its SqlData is not written.
            io_source.SetInputDefaultValue(true);
            return true;
        }
        // Returns before the target is sized or written, because the value has yet to be sent.
        if (isDataAtExec)
            return false;
        if (nullptr == io_cData.GetData())
            ThrowInvalidUseOfNullPointerException(in_paramSet, in_param);

        const unsigned char* source = io_cData.GetData() + io_cData.GetOffset();
        // A local copy, because MeasureSource may replace SQL_C_DEFAULT in it; the metadata keeps
        // the type the application bound.
        std::int16_t cType = io_cData.GetMetadata()->GetSqlCType();
        const std::int64_t length =
            MeasureSource(source, cType, in_octetLength, io_cData, target, in_paramSet, in_param);
        io_cData.SetLength(length);
        if (IsTextOrBinary(*target.GetMetadata()))
            AllocateTargetBuffer(io_cData, cType, length, target);
    }

    Support::ICToSqlConverter& converter = GetConverter(in_param, io_cData, target);
    // A null result means there is nothing to report; otherwise it is posted against this
    // parameter and set.
    Support::AutoPtr<Support::ConversionResult> result = converter.Convert(io_cData, target);
    if (!result.IsNull())
    {
        Support::ConversionUtilities::CheckConversionResult(
            m_listener, result.Detach(), static_cast<std::int16_t>(in_param), in_paramSet);
    }
    return true;
}

std::int64_t ParamValueConverter::MeasureSource(const unsigned char* in_source,
                                                std::int16_t& io_cType,
                                                const std::int64_t* in_octetLength,
                                                Support::SqlCData& io_cData,
                                                const Support::SqlData& in_target,
                                                std::int64_t in_paramSet, std::uint16_t in_param)
{
    Support::SqlCTypeMetadata& cMetadata = *io_cData.GetMetadata();
    if (SQL_C_DEFAULT == io_cType)
    {
        // The default C type of the parameter's SQL type stands in.
        const Support::SqlTypeMetadata& tMetadata = *in_target.GetMetadata();
        io_cType = Support::TypeConversionInfo::GetSqlTypeForTDWType(
            m_typeConversionInfo->GetCDefaultType(tMetadata.GetTDWType()));
        // A default C type that is a character type, as ODBC gives SQL_DECIMAL, falls through to
        // the string measuring below even though the target is not text.
        if (!IsTextOrBinary(tMetadata) && (SQL_C_CHAR != io_cType) && (SQL_C_WCHAR != io_cType))
        {
            if (tMetadata.IsIntervalType())
            {
                // Only precisions still at their defaults are filled from the target, so those the
                // application set on the descriptor stay.
                if (cMetadata.IsLengthOrIntervalPrecisionDefault())
                    cMetadata.SetLengthOrIntervalPrecision(
                        tMetadata.GetLengthOrIntervalPrecision());
                if (cMetadata.IsPrecisionDefault())
                {
                    cMetadata.SetPrecision(tMetadata.GetPrecision());
                    cMetadata.SetScale(tMetadata.GetScale());
                }
            }
            // The default C type mirrors the SQL type here, so the target's own length serves and
            // the application's length is not read.
            return in_target.GetLength();
        }
    }
    else if (!IsTextOrBinary(cMetadata))
    {
        // For types that are neither text nor binary the size follows from the C type, so
        // in_octetLength is ignored.
        return static_cast<std::int64_t>(cMetadata.IsFixedLength()
                                             ? cMetadata.GetOctetLength()
                                             : cMetadata.GetLengthOrIntervalPrecision());
    }

    const std::int64_t length =
        GetLengthOfSourceData(in_source, in_octetLength, in_paramSet, in_param);
    if (SQL_NTS != length)
        return length;
    // Only null-terminated data gets here, and its length has to be found by scanning.
    switch (io_cType)
    {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
        return static_cast<std::int64_t>(
            EncodingInfo::GetNullTerminatedStringLength(in_source, cMetadata.GetEncoding()));
    case SQL_C_BINARY:
        // A binary value without a length ends at its first zero byte: 41 42 00 43 measures 2.
        return static_cast<std::int64_t>(std::strlen(reinterpret_cast<const char*>(in_source)));
    default:
        QUARN_THROW(ODBCInternalException(quarn_wstring("DataConvError")));
    }
}

void ParamValueConverter::AllocateTargetBuffer(const Support::SqlCData& in_cData,
                                               std::int16_t in_cType, std::int64_t in_length,
                                               Support::SqlData& io_target)
{
    const Support::SqlCTypeMetadata& cMetadata = *in_cData.GetMetadata();
    const Support::SqlTypeMetadata& tMetadata = *io_target.GetMetadata();
    const Support::EncodingType cEncoding = cMetadata.GetEncoding();
    const Support::EncodingType tEncoding = tMetadata.GetEncoding();
    // A negative length would become a huge number once unsigned, so it is raised to 0 first.
    const std::uint64_t length = static_cast<std::uint64_t>(std::max<std::int64_t>(in_length, 0));
    // Text bound for a binary target is read as hexadecimal, two digits per byte. "A1B2" gives 2
    // bytes either way: 4 / 2 with one-byte code units, 8 / 4 with two-byte ones.
    const std::uint64_t textPerByte = 2u * EncodingInfo::GetNumBytesInCodeUnit(cEncoding);
    const auto converted = [&]() -> std::uint64_t {
        return EncodingInfo::GetMaxBytesAfterConversion(static_cast<std::size_t>(length), cEncoding,
                                                        tEncoding);
    };

    std::uint64_t columnSize = tMetadata.GetLengthOrIntervalPrecision();
    std::uint64_t capacity = 0;
    // A column size of 0 sets no limit here, so the source length alone decides.
    if ((0 == columnSize) && cMetadata.IsBinaryType())
    {
        capacity = length;
    }
    else if ((0 == columnSize) && IsText(cMetadata))
    {
        capacity = tMetadata.IsBinaryType() ? length / textPerByte : converted();
    }
    else
    {
        // Wide column sizes are scaled to bytes to compare with the byte counts below: 10 units of
        // 2 bytes give 20. A product too large for 64 bits is held at the maximum instead of
        // wrapping to a small size.
        if (tMetadata.IsWideCharacterType())
        {
            const std::uint64_t unit = EncodingInfo::GetNumBytesInCodeUnit(tEncoding);
            columnSize = (columnSize > std::numeric_limits<std::uint64_t>::max() / unit)
                             ? std::numeric_limits<std::uint64_t>::max()
                             : columnSize * unit;
        }
        switch (in_cType)
        {
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
            // The worst case after conversion, capped by the column: with a 20-byte column, 12
            // converted bytes reserve 12 and 50 reserve 20. A source that is too long is not
            // refused here.
            capacity =
                std::min(columnSize, tMetadata.IsBinaryType() ? length / textPerByte : converted());
            break;
        case SQL_C_BINARY:
            capacity = std::min(columnSize, length);
            break;
        default:
            // Other C types do not reveal how long their text or bytes will be, so the full column
            // is reserved.
            capacity = columnSize;
            break;
        }
    }
    // SetLength takes 32 bits; without this check a capacity of 4294967296 would be cast to 0.
    if (capacity > std::numeric_limits<std::uint32_t>::max())
        QUARN_THROW(std::bad_alloc());
    io_target.SetLength(static_cast<std::uint32_t>(capacity));
}

// Parameter numbers start at 1, so in_param must not be 0. The data and target are used only to
// create the converter; later sets of the same execution get the cached one whatever is passed.
Support::ICToSqlConverter& ParamValueConverter::GetConverter(std::uint16_t in_param,
                                                             Support::SqlCData& in_cData,
                                                             Support::SqlData& in_target)
{
    // Parameters may come in any order: if 3 is the first, slots 1 and 2 are made too and stay
    // empty.
    if (m_converters.size() < in_param)
        m_converters.resize(in_param);
    Support::AutoPtr<Support::ICToSqlConverter>& entry = m_converters[in_param - 1];
    if (entry.IsNull())
        entry = m_converterFactory->CreateNewCToSqlConverter(in_cData, in_target, m_listener);
    return *entry;
}

void ParamValueConverter::Reset()
{
    // The slots remain and only their converters go, so GetConverter creates new ones for the
    // current types. References it returned earlier are no longer valid.
    for (Support::AutoPtr<Support::ICToSqlConverter>& entry : m_converters)
        entry = nullptr;
}

}
}
