/*
 * Converts one part of a value per Convert call, on the footing that each source byte becomes a
 * fixed number of target bytes. The buffer's capacity is turned into a source byte count, that
 * much is read at m_offset and converted, and the converted length is turned back into source
 * bytes to move m_offset on. The two size helpers therefore have to agree with each other.
 * m_offset and m_hasMoreData carry the progress from one part to the next.
 */
#include "DataProcessing/OutputDataAnsiBinaryStrategy.h"

#include "DSI/IConnection.h"
#include "DataProcessing/ApplicationSlot.h"
#include "DataProcessing/OutputDataConverter.h"
#include "DataProcessing/OutputDataSourceAdaptor.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Support/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/quarn_wstring.h"

#include <sqlext.h>

#include <algorithm>

namespace Quarn {
namespace ODBC {

OutputDataAnsiBinaryStrategy::OutputDataAnsiBinaryStrategy(
    OutputDataMultipartConverter* in_converter, OutputDataSourceAdaptor* in_adaptor,
    std::int16_t in_cType, bool in_calculateTotalLength)
    : OutputDataMultipartStrategy(in_converter, in_adaptor, in_cType, in_calculateTotalLength),
      m_listener(in_converter->GetDiagManager()),
      m_convertedTargetSize(-1),
      m_cData(new Support::SqlCData(*in_converter->GetConnection().GetSqlCTypeMetadataFactory(),
                                    in_cType))
{
}

OutputDataAnsiBinaryStrategy::~OutputDataAnsiBinaryStrategy() {}

std::int64_t OutputDataAnsiBinaryStrategy::GetSourceCapacity(std::int64_t in_capacity) const
{
    if (!m_adaptor->GetMetadata().IsBinaryType())
        return in_capacity;
    if (SQL_C_WCHAR == m_cType)
    {
        // One code unit is kept for the terminator and each source byte takes two. With 2-byte
        // units, a 10-byte buffer holds (10 - 2) / 4 = 2 source bytes: four digits and the
        // terminator.
        const std::int64_t unit = Support::EncodingInfo::GetNumBytesInCodeUnit(
            Support::quarn_wstring::s_driverManagerEncoding);
        return (in_capacity <= unit) ? 0 : (in_capacity - unit) / (2 * unit);
    }
    // One byte goes to the terminator: 10 bytes hold (10 - 1) / 2 = 4 source bytes, and the odd
    // byte left over stays unused.
    if (SQL_C_CHAR == m_cType)
        return (in_capacity > 0) ? (in_capacity - 1) / 2 : 0;
    return in_capacity;
}

std::int64_t OutputDataAnsiBinaryStrategy::GetTargetBytesPerSourceByte() const
{
    if (!m_adaptor->GetMetadata().IsBinaryType())
        return 1;
    if (SQL_C_WCHAR == m_cType)
        return 2 * Support::EncodingInfo::GetNumBytesInCodeUnit(
                       Support::quarn_wstring::s_driverManagerEncoding);
    return (SQL_C_CHAR == m_cType) ? 2 : 1;
}

// Needs m_offset already moved past the part, or in_consumed would be counted twice. With 2 bytes
// consumed and 5 left, SQL_C_CHAR gives (2 + 5) * 2 = 14.
std::int64_t OutputDataAnsiBinaryStrategy::LengthToEnd(std::int64_t in_consumed)
{
    Support::SqlData* rest = ReadSource(m_offset, -1);
    if (rest->IsNull())
        ThrowInvalidSource("DSII returned NULL data _after_ initial retrieval.", -1);
    return (in_consumed + static_cast<std::int64_t>(rest->GetLength())) *
           GetTargetBytesPerSourceByte();
}

bool OutputDataAnsiBinaryStrategy::Convert(std::int64_t* out_length, std::int64_t* out_indicator)
{
    const std::int64_t capacity = GetTargetCapacity();
    const std::int64_t request = GetSourceCapacity(capacity);

    // The strategy's C type is the buffer's, with SQL_C_DEFAULT already resolved.
    const Support::SqlCTypeMetadata* targetMetadata = m_target->GetMetadata();
    if (m_cData->GetMetadata()->GetSqlCType() != m_cType)
        m_cData->SetSqlCType(m_cType);
    Support::SqlCTypeMetadata* metadata = m_cData->GetMetadata();
    metadata->SetOctetLength(targetMetadata->GetOctetLength());
    // When the buffer's metadata names another C type than m_cType, its encoding belongs to that
    // other type and is not taken over.
    if (targetMetadata->GetSqlCType() == m_cType)
        metadata->SetEncoding(targetMetadata->GetEncoding());
    // m_cData is reused for every part, so what the previous part left in it is cleared first.
    m_cData->SetConvertedLength(0);
    m_cData->SetOffset(0);
    m_cData->SetNull(false);

    Support::SqlData* source = ReadSource(m_offset, request);
    if (source->IsNull())
    {
        // NULL is accepted only at the start of a value; once bytes have been delivered it
        // contradicts them.
        if (0 != m_offset)
            ThrowInvalidSource("DSII returned NULL data _after_ initial retrieval.", request);
        SetNull(out_indicator);
        m_hasMoreData = false;
        return false;
    }

    const std::int64_t targetSize = metadata->IsFixedLength()
                                        ? static_cast<std::int64_t>(metadata->GetFixedOctetLength())
                                        : capacity;
    // The converter is kept between parts and made again when the target size changes, as when a
    // later call brings a buffer of another length.
    if (m_valueConverter.IsNull() || (targetSize != m_convertedTargetSize))
    {
        m_valueConverter =
            m_converter->GetConnection().GetSqlConverterFactory()->CreateNewSqlToCConverter(
                *source, *m_cData, m_listener);
        m_convertedTargetSize = targetSize;
    }
    m_cData->SetData(GetTargetBuffer());
    Support::AutoPtr<Support::ConversionResult> result =
        m_valueConverter->Convert(*source, *m_cData);
    m_cData->DetachBuffer();

    std::int64_t consumed = m_cData->GetConvertedLength() / GetTargetBytesPerSourceByte();
    // A source may hand out more than was asked for, such as a whole value at once; the
    // converter then reports the whole length, but only what fitted was consumed, and the
    // next part starts after it.
    consumed = std::min(consumed, request);
    // With a 10-byte SQL_C_CHAR buffer the request is 4. If the source hands over 20 bytes and 40
    // is reported, consumed is 20 before the limit and 4 after it, so the next part starts 4 bytes
    // on.
    m_offset += consumed;
    // Taken before LengthToEnd reads the source again, so that it tells of this part's read.
    const bool sourceHasMore = m_adaptor->HasMoreData();
    m_hasMoreData = sourceHasMore || (consumed < source->GetLength());

    bool isCutReported = false;
    if (!result.IsNull())
    {
        const Support::ConversionState kind = result->conversionState;
        if ((Support::CONV_STRING_TRUNCATION == kind) ||
            (Support::CONV_STRING_TRUNCATION_ERROR == kind))
        {
            Support::ConversionUtilities::CheckConversionResult(m_listener, result.Detach(), 0, 0);
            isCutReported = true;
        }
    }

    m_target->SetConvertedLength(m_cData->GetConvertedLength());
    StoreSlot<std::int64_t>(out_indicator, 0);
    if (!sourceHasMore)
    {
        // The source delivered all that remains: its length is known, and a cut was reported
        // by the converter.
        StoreSlot(out_length, m_cData->GetConvertedLength());
        // True stands for a cut that the converter has not reported itself, so one cut is not
        // reported twice.
        return m_hasMoreData && !isCutReported;
    }
    // The source cut the part at its capacity. With total lengths on (a value converted once,
    // such as a bound column's) the rest's length is read, as a rowset's converters know it.
    StoreSlot(out_length, m_calculateTotalLength ? LengthToEnd(consumed) : NO_TOTAL_LENGTH);
    return true;
}

}
}
