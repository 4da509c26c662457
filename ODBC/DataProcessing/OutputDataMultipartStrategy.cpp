/*
 * Holds what the strategies share: the target buffer's bounds, the length limit, NULL and error
 * reporting, and the choice of a copy strategy. With a limit set, ConvertLimited runs the
 * subclass's Convert on a buffer that GetTargetCapacity makes look smaller, then corrects the
 * lengths reported. m_delivered carries the bytes already given out from part to part, and
 * ReInitialize clears it with the rest of the value's state. SetTarget must come before a part is
 * converted, since capacity and buffer are asked of the target on each use.
 */
#include "DataProcessing/OutputDataMultipartStrategy.h"

#include "DSI/DSIConnPropertyKey.h"
#include "DataProcessing/ApplicationSlot.h"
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

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace Quarn {
namespace ODBC {

// The cast settles once whether the source is a result's cells; ReadSource then calls the final
// ResultSetAdaptor directly. m_target stays null until SetTarget.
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
      m_calculateTotalLength(in_calculateTotalLength),
      m_lengthLimit(0),
      m_terminatorBytes(0),
      m_delivered(0),
      m_limitEncoding(Support::ENC_UTF8)
{
}

OutputDataMultipartStrategy::~OutputDataMultipartStrategy() {}

// Strategies that do not override this refuse the shortcut and leave both outputs untouched, so
// the caller goes on to ReInitialize and Convert.
bool OutputDataMultipartStrategy::RestartWithWholeLentCell(std::int64_t* out_length,
                                                           std::int64_t* out_indicator)
{
    static_cast<void>(out_length);
    static_cast<void>(out_indicator);
    return false;
}

namespace {

// The length of in_text (in_length bytes, in in_encoding) without a character its end splits.
std::int64_t WholeCharacters(const unsigned char* in_text, std::int64_t in_length,
                             Support::EncodingType in_encoding)
{
    std::int64_t length = in_length;
    if (Support::ENC_UTF8 == in_encoding)
    {
        // Back to the lead byte of the last character, which stays when it is complete.
        std::int64_t lead = length;
        // Stops with lead one past the last byte that is not a continuation byte. For 61 E2 82,
        // lead ends at 2, E2 calls for 3 bytes, and 1 + 3 exceeds 3, so the length becomes 1. If
        // there are only continuation bytes, lead reaches 0 and the length stays.
        while ((lead > 0) && (0x80 == (in_text[lead - 1] & 0xC0)))
            --lead;
        if (lead > 0)
        {
            const unsigned char byte = in_text[lead - 1];
            const std::int64_t size = (byte < 0x80) ? 1 : (byte < 0xE0) ? 2 : (byte < 0xF0) ? 3 : 4;
            if (lead - 1 + size > length)
                length = lead - 1;
        }
    }
    else if ((Support::ENC_UTF16_LE == in_encoding) || (Support::ENC_UTF16_BE == in_encoding))
    {
        // A high surrogate at the end lost its pair.
        if (length >= 2)
        {
            // The high-order byte comes second in little-endian units and first in big-endian
            // ones; D8 to DB mark a high surrogate.
            const unsigned char high =
                (Support::ENC_UTF16_LE == in_encoding) ? in_text[length - 1] : in_text[length - 2];
            if (0xD8 == (high & 0xFC))
                length -= 2;
        }
    }
    return length;
}

}

void OutputDataMultipartStrategy::SetLengthLimit(std::uint64_t in_limit,
                                                 std::int64_t in_terminatorBytes,
                                                 Support::EncodingType in_encoding)
{
    m_limitEncoding = in_encoding;
    // Half the range leaves headroom, so that adding the terminator to the remaining allowance
    // does not overflow.
    const std::uint64_t largest =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2);
    m_lengthLimit = static_cast<std::int64_t>(std::min(in_limit, largest));
    m_terminatorBytes = in_terminatorBytes;
}

// With a limit of 10, a 1-byte terminator and an 8-byte buffer, a long single-byte text goes out
// as 7 bytes with length 10 reported, then as 3 bytes with length 3 and no more data. In the
// second part 3 allowed plus 1 is within 8, so the limit and not the buffer ends the value.
bool OutputDataMultipartStrategy::ConvertLimited(std::int64_t* out_length,
                                                 std::int64_t* out_indicator)
{
    const std::int64_t allowed = std::max<std::int64_t>(0, m_lengthLimit - m_delivered);
    const bool limitBinds = allowed + m_terminatorBytes <= GetBufferCapacity();
    const std::int64_t capacity = GetTargetCapacity();
    std::int64_t indicator = 0;
    std::int64_t length = 0;
    const bool more = Convert(&length, &indicator);
    // Convert's SetNull wrote to the local indicator, so the application's own, which may be
    // missing, is dealt with here.
    if (m_target->IsNull())
    {
        m_converter->SetTargetNull(out_indicator);
        return false;
    }
    if (!more)
    {
        m_delivered += length;
        StoreSlot(out_indicator, indicator);
        StoreSlot(out_length, length);
        return false;
    }
    // The bytes this part wrote: binary data fills the room; text ends at its terminator.
    std::int64_t written = capacity;
    if (0 != m_terminatorBytes)
    {
        const unsigned char* buffer = GetTargetBuffer();
        const std::size_t unit = static_cast<std::size_t>(m_terminatorBytes);
        written = 0;
        // Steps by whole terminator units: 41 00 42 00 00 00 with a 2-byte terminator gives 4,
        // where a search by single bytes would stop at 1.
        while ((written + m_terminatorBytes <= capacity) &&
               !std::all_of(buffer + written, buffer + written + m_terminatorBytes,
                            [](unsigned char in_byte) { return 0 == in_byte; }))
            written += static_cast<std::int64_t>(unit);
    }
    m_delivered += written;
    StoreSlot(out_indicator, indicator);
    if (limitBinds)
    {
        // The value ends at the limit: what the application asked for is all there is, in whole
        // characters.
        if (0 != m_terminatorBytes)
        {
            // Moves the terminator back over a split character. Of 61 E2 82 only 61 stays: written
            // falls from 3 to 1, and m_delivered by 2.
            const std::int64_t whole = WholeCharacters(GetTargetBuffer(), written, m_limitEncoding);
            std::memset(GetTargetBuffer() + whole, 0, static_cast<std::size_t>(m_terminatorBytes));
            m_delivered -= written - whole;
            written = whole;
        }
        // Convert left this true because the source has more; HasMoreData must agree with the
        // false returned here.
        m_hasMoreData = false;
        StoreSlot(out_length, written);
        return false;
    }
    // allowed was taken before this part was counted, so the length includes the bytes just
    // written.
    StoreSlot(out_length, allowed);
    return true;
}

void OutputDataMultipartStrategy::ReInitialize()
{
    m_delivered = 0;
    m_offset = 0;
    m_hasMoreData = true;
    // OutputParamAdaptor throws on a read once its flag is cleared, so the flag must be set again
    // before the value is read anew.
    m_adaptor->SetHasMoreData(true);
    ChildReInitialize();
}

std::int64_t OutputDataMultipartStrategy::GetTargetCapacity() const
{
    const std::int64_t capacity = GetBufferCapacity();
    if (0 == m_lengthLimit)
        return capacity;
    // Once the limit is used up the allowance is 0, but the terminator still has its place.
    const std::int64_t allowed = std::max<std::int64_t>(0, m_lengthLimit - m_delivered);
    return std::min(capacity, allowed + m_terminatorBytes);
}

std::int64_t OutputDataMultipartStrategy::GetBufferCapacity() const
{
    const std::uint64_t capacity = m_target->GetMetadata()->GetOctetLength();
    // An octet length beyond the signed range would turn negative in the cast.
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
    // ConvertLimited tests this flag after Convert to recognise a NULL.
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
    // ASCII text needs no conversion for an ASCII-compatible target, as 41 is the letter A in
    // both. In UTF-16 the same letter takes two bytes, so copying would not do.
    return (source.GetEncoding() == target) || ((Support::ENC_US_ASCII == source.GetEncoding()) &&
                                                Support::EncodingInfo::IsAsciiCompatible(target));
}

Support::AutoPtr<OutputDataMultipartStrategy>
OutputDataMultipartStrategy::CreateNewOutputDataCopyStrategy(
    OutputDataMultipartConverter* in_converter, OutputDataSourceAdaptor* in_adaptor,
    std::int16_t in_cType, bool in_calculateTotalLength)
{
    // SQL_C_CHAR is copied by single bytes whatever its encoding. For wide text the driver
    // manager's encoding decides, and the unit sets the terminator's size and the rounding of the
    // capacity.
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
