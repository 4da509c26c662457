#include "DSII/DRDoubleToCConverters.h"

#include "DSII/DRConstants.h"
#include "Support/EncodingInfo.h"
#include "Support/ILogger.h"
#include "Support/InfNanStrings.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/quarn_wstring.h"

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace Quarn {
namespace Orvan {

using Support::AutoPtr;
using Support::ConversionResult;

namespace {

// The application's buffer: its octet length, used only up to the signed range.
std::int64_t CapacityOf(const Support::SqlCData& in_target)
{
    const std::uint64_t octets = in_target.GetMetadata()->GetOctetLength();
    return (octets > static_cast<std::uint64_t>(INT64_MAX)) ? INT64_MAX
                                                            : static_cast<std::int64_t>(octets);
}

// One code unit of an ASCII character in an encoding of in_unit bytes, in its byte order.
void WriteUnit(unsigned char* out_unit, char in_char, int in_unit, bool in_isBigEndian)
{
    std::memset(out_unit, 0, in_unit);
    out_unit[in_isBigEndian ? in_unit - 1 : 0] = static_cast<unsigned char>(in_char);
}

// The value's text into the target, one code unit of in_unit bytes a character: as many whole
// characters as leave room for the terminator, which is always written when there is room
// for it. The converted length is the whole text's, in bytes; a cut is 01004.
AutoPtr<ConversionResult> WriteDoubleText(Support::SqlData& in_source, Support::SqlCData& io_target,
                                          int in_unit, bool in_isBigEndian)
{
    if (in_source.IsNull())
    {
        io_target.SetNull(true);
        return AutoPtr<ConversionResult>();
    }
    io_target.SetNull(false);
    double value = 0;
    std::memcpy(&value, in_source.GetBuffer(), sizeof(value));
    const std::string text = FormatDoubleText(value);
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    io_target.SetConvertedLength(length * in_unit);
    unsigned char* data = io_target.GetData();
    if (nullptr == data)
        return AutoPtr<ConversionResult>();
    unsigned char* out = data + io_target.GetOffset();
    const std::int64_t room = CapacityOf(io_target) / in_unit;
    if (room <= 0)
        return ConversionResult::MAKE_STRING_TRUNCATION()->Clone();
    const std::int64_t count = (length < room) ? length : room - 1;
    for (std::int64_t i = 0; i < count; ++i)
        WriteUnit(out + i * in_unit, text[static_cast<std::size_t>(i)], in_unit, in_isBigEndian);
    WriteUnit(out + count * in_unit, '\0', in_unit, in_isBigEndian);
    if (count < length)
        return ConversionResult::MAKE_STRING_TRUNCATION()->Clone();
    return AutoPtr<ConversionResult>();
}

}

std::string FormatDoubleText(double in_value)
{
    if (std::isnan(in_value))
        return Support::NAN_STR;
    if (std::isinf(in_value))
        return (in_value > 0) ? Support::POS_INF_STR : Support::NEG_INF_STR;
    // The classic locale keeps "." as the decimal point whatever the process's locale is.
    std::ostringstream stream;
    // A write that runs short of memory throws rather than leave a number cut short.
    stream.exceptions(std::ios::badbit);
    stream.imbue(std::locale::classic());
    stream.precision(16);
    stream << in_value;
    return stream.str();
}

DRDoubleToCCharConverter::DRDoubleToCCharConverter(Support::ILogger* in_log)
    : m_log(in_log)
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, "DRDoubleToCCharConverter",
                                   "DRDoubleToCCharConverter");
}

AutoPtr<ConversionResult> DRDoubleToCCharConverter::Convert(Support::SqlData& in_source,
                                                            Support::SqlCData& io_target)
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, "DRDoubleToCCharConverter", "Convert");
    return WriteDoubleText(in_source, io_target, 1, false);
}

DRDoubleToCWCharConverter::DRDoubleToCWCharConverter(Support::ILogger* in_log)
    : DRDoubleToCWCharConverter(in_log, Support::quarn_wstring::s_driverManagerEncoding)
{
}

DRDoubleToCWCharConverter::DRDoubleToCWCharConverter(Support::ILogger* in_log,
                                                     Support::EncodingType in_encoding)
    : m_log(in_log),
      m_encoding(in_encoding)
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, "DRDoubleToCWCharConverter",
                                   "DRDoubleToCWCharConverter");
}

AutoPtr<ConversionResult> DRDoubleToCWCharConverter::Convert(Support::SqlData& in_source,
                                                             Support::SqlCData& io_target)
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, "DRDoubleToCWCharConverter", "Convert");
    const bool isBigEndian =
        (Support::ENC_UTF16_BE == m_encoding) || (Support::ENC_UTF32_BE == m_encoding);
    return WriteDoubleText(in_source, io_target,
                           Support::EncodingInfo::GetNumBytesInCodeUnit(m_encoding), isBigEndian);
}

}
}
