#include "DataProcessing/OutputDataMultipartStrategy.h"

#include "DSI/DSIConnPropertyKey.h"
#include "DSI/IConnection.h"
#include "DataProcessing/OutputDataConverter.h"
#include "DataProcessing/OutputDataCopyStrategy.h"
#include "DataProcessing/OutputDataSourceAdaptor.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/AttributeData.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/LocalizableDiagnostic.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/quarn_wstring.h"

#include <sqlext.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace Quarn {
namespace ODBC {

OutputDataMultipartStrategy::OutputDataMultipartStrategy(OutputDataMultipartConverter* in_converter,
                                                         OutputDataSourceAdaptor* in_adaptor,
                                                         std::int16_t in_cType,
                                                         bool in_calculateTotalLength)
    : m_converter(in_converter),
      m_adaptor(in_adaptor),
      m_cells(dynamic_cast<ResultSetAdaptor*>(in_adaptor)),
      m_target(nullptr),
      m_cType(in_cType),
      m_offset(0),
      m_hasMoreData(true),
      m_calculateTotalLength(in_calculateTotalLength)
{
}

OutputDataMultipartStrategy::~OutputDataMultipartStrategy() {}

bool OutputDataMultipartStrategy::RestartWithWholeLentCell(std::int64_t* out_length,
                                                           std::int64_t* out_indicator)
{
    static_cast<void>(out_length);
    static_cast<void>(out_indicator);
    return false;
}

void OutputDataMultipartStrategy::ReInitialize()
{
    m_offset = 0;
    m_hasMoreData = true;
    m_adaptor->SetHasMoreData(true);
    ChildReInitialize();
}

std::int64_t OutputDataMultipartStrategy::GetTargetCapacity() const
{
    const std::uint64_t capacity = m_target->GetMetadata()->GetOctetLength();
    const std::uint64_t largest =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>((capacity > largest) ? largest : capacity);
}

unsigned char* OutputDataMultipartStrategy::GetTargetBuffer() const
{
    return m_target->GetData() + m_target->GetOffset();
}

void OutputDataMultipartStrategy::SetNull(std::int64_t* out_indicator)
{
    m_target->SetNull(true);
    m_converter->SetTargetNull(out_indicator);
}

void OutputDataMultipartStrategy::ThrowInvalidSource(const char* in_reason,
                                                     std::int64_t in_maxSize) const
{
    QUARN_TRACE(1, "%s MaxSize=%lld", in_reason, static_cast<long long>(in_maxSize));
    QUARN_THROW(ODBCInternalException(Support::quarn_wstring("InvalidSrcData")));
}

Support::EncodingType
OutputDataMultipartStrategy::GetTargetEncoding(std::int16_t in_cType,
                                               DSI::IConnection& in_connection)
{
    if (SQL_C_CHAR != in_cType)
        return Support::quarn_wstring::s_driverManagerEncoding;
    const Support::AttributeData* encoding =
        in_connection.GetProperty(DSI::DSI_CONN_APP_CHAR_ENCODING);
    return (nullptr == encoding) ? Support::ENC_UTF8
                                 : static_cast<Support::EncodingType>(encoding->GetInt16Value());
}

bool OutputDataMultipartStrategy::CanCopy(const OutputDataSourceAdaptor& in_adaptor,
                                          std::int16_t in_cType, DSI::IConnection& in_connection)
{
    if ((SQL_C_CHAR != in_cType) && (SQL_C_WCHAR != in_cType))
        return false;
    const Support::SqlTypeMetadata& source = in_adaptor.GetMetadata();
    if (!source.IsAnyCharacterType())
        return false;
    const Support::EncodingType target = GetTargetEncoding(in_cType, in_connection);
    return (source.GetEncoding() == target) || ((Support::ENC_US_ASCII == source.GetEncoding()) &&
                                                Support::EncodingInfo::IsAsciiCompatible(target));
}

Support::AutoPtr<OutputDataMultipartStrategy>
OutputDataMultipartStrategy::CreateNewOutputDataCopyStrategy(
    OutputDataMultipartConverter* in_converter, OutputDataSourceAdaptor* in_adaptor,
    std::int16_t in_cType, bool in_calculateTotalLength)
{
    const int unit = (SQL_C_WCHAR == in_cType)
                         ? Support::EncodingInfo::GetNumBytesInCodeUnit(
                               Support::quarn_wstring::s_driverManagerEncoding)
                         : 1;
    OutputDataMultipartStrategy* strategy = nullptr;
    switch (unit)
    {
    case 1:
        strategy = new OutputDataCopyStrategy<1>(in_converter, in_adaptor, in_cType,
                                                 in_calculateTotalLength);
        break;
    case 2:
        strategy = new OutputDataCopyStrategy<2>(in_converter, in_adaptor, in_cType,
                                                 in_calculateTotalLength);
        break;
    case 4:
        strategy = new OutputDataCopyStrategy<4>(in_converter, in_adaptor, in_cType,
                                                 in_calculateTotalLength);
        break;
    default:
    {
        QUARN_THROW(ODBCInternalException(Support::LocalizableDiagnostic(
            Support::ODBC_ERROR, Support::quarn_wstring("UnsupportedCodeUnitSize"),
            std::vector<Support::quarn_wstring>{
                Support::NumberConverter::ConvertInt32ToWString(unit)})));
    }
    }
    return Support::AutoPtr<OutputDataMultipartStrategy>(strategy);
}

}
}
