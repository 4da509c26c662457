/*
 * Takes the SQLPutData pieces of one value at a time and hands converted chunks to a
 * ConversionTarget. OnNewPushedParam picks the pushed source and lets Choose settle the strategy;
 * PutData then sends each piece down the matching path, and FinishValue drains what the
 * re-encoding path still holds. Chunks pass through the SqlData of the parameter's pushed source,
 * which is overwritten from chunk to chunk, so the target sees one chunk at a time. The phase
 * records whether the value is untouched, has data or has ended as NULL or default, and decides
 * which further pieces are refused.
 */
#include "DataProcessing/PushedParamConverter.h"

#include "DSI/IConnection.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "Descriptor/DataParamSource.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ParameterSets.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IWStreamConverter.h"
#include "Support/IWStreamConverterFactory.h"
#include "Support/Platform.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/quarn_wstring.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Quarn {
namespace ODBC {

using Support::EncodingInfo;
using Support::quarn_wstring;

namespace {

const std::uint64_t MIN_PUSHED_CHUNK = 16;
// The largest 64-bit count, so the running total in AddConvertedBytes can never exceed it.
const std::uint64_t NO_BOUND = std::numeric_limits<std::uint64_t>::max();

bool IsTextType(const Support::TypeMetadata& in_metadata)
{
    return in_metadata.IsCharacterType() || in_metadata.IsWideCharacterType();
}

}

// The chunk size is clamped from both sides: 5 becomes 16, and anything above 4294967295 becomes
// that, because SqlData lengths and stream targets are set here with 32-bit counts. No value is
// active until OnNewPushedParam succeeds, so m_source stays null until then.
PushedParamConverter::PushedParamConverter(AppDescriptor& in_apd, ImplParamDescriptor& in_ipd,
                                           Support::IWarningListener* in_listener,
                                           DSI::IConnection& in_connection,
                                           std::uint64_t in_chunkSize)
    : m_apd(in_apd),
      m_ipd(in_ipd),
      m_connection(in_connection),
      m_chunkSize(std::min<std::uint64_t>(std::max(in_chunkSize, MIN_PUSHED_CHUNK),
                                          std::numeric_limits<std::uint32_t>::max())),
      m_valueConverter(in_listener, *in_connection.GetSqlConverterFactory(),
                       *in_connection.GetTypeConversionInfo()),
      m_isActive(false),
      m_coord{0, 0},
      m_discard(false),
      m_source(nullptr),
      m_strategy(STATE_COPY),
      m_phase(PHASE_READY),
      m_maxBytes(NO_BOUND),
      m_convertedBytes(0),
      m_encoding(Support::ENC_US_ASCII),
      m_currentCData(nullptr),
      m_stream(nullptr),
      m_hasStreamTarget(false),
      m_deliveredAny(false)
{
}

// Entries are null for parameters whose strategy needed no C data of its own; only those taken
// from the pool go back to it.
PushedParamConverter::~PushedParamConverter()
{
    for (Support::AutoPtr<Support::SqlCData>& data : m_cData)
    {
        if (!data.IsNull())
            m_connection.GetSqlCDataPool()->Release(data);
    }
}

// A column size of 0 means no bound. Text sizes are multiplied by the code unit: size 10 with
// two-byte units gives 20 bytes. If that product would overflow 64 bits, the value counts as
// unbounded too, with the bound rounded down to whole units, for instance 2^64 - 4 for four-byte
// units.
std::uint64_t
PushedParamConverter::GetMaxBytesAfterConversionForPushedParam(DataParamSource& in_source)
{
    const Support::SqlTypeMetadata& metadata = *in_source.GetSqlData()->GetMetadata();
    const std::uint64_t length = metadata.GetLengthOrIntervalPrecision();
    const bool text = IsTextType(metadata);
    const std::uint64_t unit =
        text ? EncodingInfo::GetNumBytesInCodeUnit(metadata.GetEncoding()) : 1;
    if (0 != length)
    {
        if (!text)
            return length;
        if (length <= NO_BOUND / unit)
            return length * unit;
    }
    return text ? (NO_BOUND - NO_BOUND % unit) : NO_BOUND;
}

// in_param counts from 1. The sources are held through unique_ptr, so growing the vector for a
// higher parameter does not move them and m_source stays valid.
PushParamSource& PushedParamConverter::GetPushedSource(std::uint16_t in_param)
{
    QUARN_ASSERT(0 < in_param);
    if (m_sources.size() < in_param)
        m_sources.resize(in_param);
    std::unique_ptr<PushParamSource>& source = m_sources[in_param - 1];
    if (!source)
        source.reset(new PushParamSource(&m_ipd.FindOrCreateRecord(in_param)));
    return *source;
}

// The pieces are attached to this separate object, so the application's bound record keeps its own
// data pointer. Type, length, precision, scale and encoding are copied from the record when the
// object is first made; later calls return it without reading the record again.
Support::SqlCData& PushedParamConverter::CreateOrReuseCData(std::uint16_t in_param)
{
    if (m_cData.size() < in_param)
        m_cData.resize(in_param);
    Support::AutoPtr<Support::SqlCData>& data = m_cData[in_param - 1];
    if (data.IsNull())
    {
        const Support::SqlCTypeMetadata& bound =
            *m_apd.FindOrCreateRecord(in_param).GetSqlCData().GetMetadata();
        data = m_connection.GetSqlCDataPool()->Get(bound.GetSqlCType());
        Support::SqlCTypeMetadata& metadata = *data->GetMetadata();
        metadata.SetLengthOrIntervalPrecision(bound.GetLengthOrIntervalPrecision());
        metadata.SetPrecision(bound.GetPrecision());
        metadata.SetScale(bound.GetScale());
        metadata.SetEncoding(bound.GetEncoding());
    }
    return *data;
}

// Converters are cached by encoding pair, so two parameters with the same pair share one. It
// carries state between pieces, which is why it is reinitialized for each value and why only one
// value can be in progress.
Support::IWStreamConverter&
PushedParamConverter::StreamConverterFor(Support::EncodingType in_source,
                                         Support::EncodingType in_target)
{
    std::unique_ptr<Support::IWStreamConverter>& converter =
        m_streamConverters[std::make_pair(in_source, in_target)];
    if (!converter)
    {
        converter.reset(
            Support::Platform::GetInstance()->GetWStreamConverterFactory()->MakeNewWStreamConverter(
                in_source, in_target, false));
    }
    return *converter;
}

void PushedParamConverter::OnNewPushedParam(const PushedParamCoord& in_coord,
                                            const ParameterSets& in_paramSets, bool in_discard)
{
    // Text still held back by the stream converter belongs to the value before, which its
    // FinishValue should have delivered.
    if (m_isActive && (STATE_STREAM_STRING == m_strategy) && (PHASE_RECEIVED == m_phase) &&
        (m_hasStreamTarget || m_stream->HasTargetDataLeft()))
        QUARN_THROW(ODBCInternalException(quarn_wstring("FlushFailed")));

    // The same parameter in another set keeps its source, strategy and byte bound; only the state
    // of the single value starts over. Parameter 2 of set 1 followed by parameter 2 of set 2 takes
    // this short way.
    if (m_isActive && (in_coord.ParameterNumber == m_coord.ParameterNumber))
    {
        m_coord.ParameterSet = in_coord.ParameterSet;
        m_discard = in_discard;
        m_phase = PHASE_READY;
        m_convertedBytes = 0;
        m_deliveredAny = false;
        m_hasStreamTarget = false;
        if (nullptr != m_stream)
            m_stream->ReInitialize();
        return;
    }

    // Stays false until Choose has run. If the conversion is refused below, PutData asserts
    // instead of using half-set state, and a new attempt for this parameter takes the full path
    // again.
    m_isActive = false;
    m_coord = in_coord;
    m_discard = in_discard;
    m_source = &GetPushedSource(in_coord.ParameterNumber);

    AppDescriptorRecord& record = m_apd.FindOrCreateRecord(in_coord.ParameterNumber);
    // The coordinate counts sets as the DSI does, while the descriptor is positioned by the
    // application's own numbering, hence the mapping.
    record.SetOffset(
        m_apd.GetBindType(), m_apd.GetBindOffset(),
        in_paramSets.MapDSIIParameterSetToApplicationParameterSetStrict(in_coord.ParameterSet));
    const Support::SqlCTypeMetadata& cMetadata = *record.GetSqlCData().GetMetadata();
    const Support::SqlData& target = *m_source->GetSqlData();
    if (!m_connection.GetTypeConversionInfo()->CanConvertCToSql(cMetadata.GetSqlCType(),
                                                                target.GetMetadata()->GetSqlType()))
    {
        QUARN_THROW(Support::ErrorException(
            Support::DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, Support::ODBC_ERROR,
            quarn_wstring("DataConvNotSupported"), static_cast<std::int64_t>(in_coord.ParameterSet),
            in_coord.ParameterNumber));
    }
    Choose(record.GetSqlCData(), target);
    m_phase = PHASE_READY;
    m_convertedBytes = 0;
    m_deliveredAny = false;
    m_hasStreamTarget = false;
    m_isActive = true;
}

// The order of the tests matters: text whose bytes can be taken over as they are must be caught by
// the copy cases before the last text case would send it through a stream converter. SQL_C_DEFAULT
// counts as text when the SQL type is text. The bound is computed for every strategy, although
// STATE_SINGLE does not check it.
void PushedParamConverter::Choose(const Support::SqlCData& in_cData,
                                  const Support::SqlData& in_target)
{
    const Support::SqlCTypeMetadata& c = *in_cData.GetMetadata();
    const Support::SqlTypeMetadata& s = *in_target.GetMetadata();
    const bool textC = IsTextType(c) || ((SQL_C_DEFAULT == c.GetSqlCType()) && IsTextType(s));
    const bool textSql = IsTextType(s);
    const bool binSql = s.IsBinaryType();
    const Support::EncodingType cEncoding = c.GetEncoding();
    const Support::EncodingType sEncoding = s.GetEncoding();
    m_maxBytes = GetMaxBytesAfterConversionForPushedParam(*m_source);
    m_currentCData = nullptr;
    m_stream = nullptr;

    if ((SQL_C_BINARY == c.GetSqlCType()) && (binSql || textSql))
    {
        m_strategy = STATE_COPY;
        // Binary data has no encoding; this one makes SQL_NTS count single bytes up to the first
        // zero.
        m_encoding = Support::ENC_US_ASCII;
    }
    else if (textC && textSql &&
             ((cEncoding == sEncoding) ||
              ((Support::ENC_US_ASCII == cEncoding) && EncodingInfo::IsAsciiCompatible(sEncoding))))
    {
        m_strategy = STATE_COPY;
        m_encoding = sEncoding;
    }
    else if (textC && binSql)
    {
        m_strategy = STATE_STRING_TO_BINARY;
        m_encoding = cEncoding;
        m_currentCData = &CreateOrReuseCData(m_coord.ParameterNumber);
    }
    else if (textC && textSql)
    {
        m_strategy = STATE_STREAM_STRING;
        m_encoding = cEncoding;
        m_stream = &StreamConverterFor(cEncoding, sEncoding);
        // The cached converter may last have served another parameter with the same encoding pair,
        // so its state is cleared before this value.
        m_stream->ReInitialize();
    }
    else
    {
        // Only a binary or text SQL type has a byte length to compare with the column size: an
        // integer sent to an integer column is STATE_SINGLE, the same integer sent to a character
        // column is STATE_BOUNDED_SINGLE.
        m_strategy = (!binSql && !textSql) ? STATE_SINGLE : STATE_BOUNDED_SINGLE;
        m_currentCData = &CreateOrReuseCData(m_coord.ParameterNumber);
    }
}

bool PushedParamConverter::IsReady() const
{
    return PHASE_READY == m_phase;
}

// Re-encoded text that has received data is 6 + 1 = 7. The single strategies own just two numbers
// each, so their phase is capped at 1; otherwise 9 + 2 would read as STATE_BOUNDED_SINGLE.
std::int32_t PushedParamConverter::GetState() const
{
    return m_strategy + std::min<std::int32_t>(m_phase, (m_strategy >= STATE_SINGLE) ? 1 : 2);
}

void PushedParamConverter::ThrowNullConcat() const
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_NULL_CONCAT, Support::ODBC_ERROR,
                                        quarn_wstring("SendConcatDataForDefaultOrNullParam"),
                                        static_cast<std::int64_t>(m_coord.ParameterSet),
                                        m_coord.ParameterNumber));
}

// Single-value strategies accept one piece. The others accept pieces until a NULL or default,
// which may only come first. A discarded value goes through the same checks, conversion and
// counting, so its errors are still raised; just the calls to the target are left out.
void PushedParamConverter::PutData(const void* in_data, std::int64_t in_length,
                                   ConversionTarget& io_target)
{
    QUARN_ASSERT(m_isActive);
    const bool single = (m_strategy >= STATE_SINGLE);
    if (PHASE_ENDED == m_phase)
        ThrowNullConcat();
    if (single)
    {
        // A default also sets PHASE_RECEIVED, so a piece sent after it is refused here as well.
        if (PHASE_READY != m_phase)
        {
            QUARN_THROW(Support::ErrorException(
                Support::DIAG_NON_CHAR_NON_BINARY_SENT_IN_PIECES, Support::ODBC_ERROR,
                quarn_wstring("SendNonCharBinaryConcatData"),
                static_cast<std::int64_t>(m_coord.ParameterSet), m_coord.ParameterNumber));
        }
        if (SQL_DEFAULT_PARAM == in_length)
        {
            m_phase = PHASE_RECEIVED;
            if (!m_discard)
                io_target.Process(nullptr);
            return;
        }
        ConvertSingle(in_data, in_length, io_target);
        return;
    }

    // Once data has arrived, a null pointer is refused even with length 0; an empty further piece
    // needs a pointer that is not null.
    if (PHASE_RECEIVED == m_phase)
    {
        if ((SQL_NULL_DATA == in_length) || (SQL_DEFAULT_PARAM == in_length) ||
            (nullptr == in_data))
            ThrowNullConcat();
    }
    else if (SQL_DEFAULT_PARAM == in_length)
    {
        // A null pointer tells the target to use the default, whereas a NULL value arrives as a
        // SqlData marked null. Either one ends the value, and any later piece is refused.
        m_phase = PHASE_ENDED;
        if (!m_discard)
            io_target.Process(nullptr);
        return;
    }

    std::int64_t length = in_length;
    if (CheckAndCanonicalizeLengthIndicator(in_data, length, m_encoding, io_target))
    {
        m_phase = PHASE_ENDED;
        return;
    }
    // Set before the conversion, so a value whose first piece fails still counts as begun.
    m_phase = PHASE_RECEIVED;
    const unsigned char* data = static_cast<const unsigned char*>(in_data);
    // Negative lengths have been rewritten or refused by now, so the cast keeps the number.
    const std::uint64_t bytes = static_cast<std::uint64_t>(length);
    switch (m_strategy)
    {
    case STATE_COPY:
        CopyPieces(data, bytes, io_target);
        break;
    case STATE_STRING_TO_BINARY:
        ConvertHexPieces(data, bytes, io_target);
        break;
    default:
        StreamPiece(data, bytes, io_target);
        break;
    }
}

// A null pointer with length 0 is NULL, a valid pointer with length 0 is an empty value, and a
// null pointer with length 5 is an error. SQL_NTS on "abc" becomes 3 in a single-byte encoding.
// SQL_DEFAULT_PARAM does not get this far, as PutData deals with it first.
bool PushedParamConverter::CheckAndCanonicalizeLengthIndicator(const void* in_data,
                                                               std::int64_t& io_length,
                                                               Support::EncodingType in_encoding,
                                                               ConversionTarget& io_target)
{
    Support::SqlData& target = *m_source->GetSqlData();
    if ((SQL_NULL_DATA == io_length) || ((0 == io_length) && (nullptr == in_data)))
    {
        target.SetNull(true);
        if (!m_discard)
            io_target.Process(&target);
        return true;
    }
    // Must come before the SQL_NTS case, which reads the data to find its terminator.
    if (nullptr == in_data)
    {
        ParamValueConverter::ThrowInvalidUseOfNullPointerException(
            static_cast<std::int64_t>(m_coord.ParameterSet), m_coord.ParameterNumber);
    }
    if (SQL_NTS == io_length)
    {
        io_length = static_cast<std::int64_t>(
            EncodingInfo::GetNullTerminatedStringLength(in_data, in_encoding));
    }
    else if (io_length < 0)
    {
        QUARN_THROW(Support::ErrorException(
            Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH, Support::ODBC_ERROR,
            quarn_wstring("InvalidStrOrBuffLen"), static_cast<std::int64_t>(m_coord.ParameterSet),
            m_coord.ParameterNumber));
    }
    // The same SqlData serves every set of the parameter, so the mark left by an earlier NULL has
    // to be taken off.
    target.SetNull(false);
    return false;
}

// The total runs over all pieces of the value, and reaching the bound exactly is allowed: with a
// bound of 10, pieces of 6 and 4 pass and one more byte throws. Callers deliver first, so the
// target has already had the chunk that crosses the bound.
void PushedParamConverter::AddConvertedBytes(std::uint64_t in_bytes)
{
    m_convertedBytes += in_bytes;
    if (m_convertedBytes > m_maxBytes)
    {
        QUARN_THROW(Support::ErrorException(
            Support::DIAG_STR_RIGHT_TRUNC_ERR, Support::SUPPORT_ERROR,
            quarn_wstring("StrRightTruncErr"), static_cast<std::int64_t>(m_coord.ParameterSet),
            m_coord.ParameterNumber));
    }
}

// Sets the length to the bytes really produced, which matters for re-encoded text, whose buffer
// was sized for a full chunk. m_deliveredAny is set for discarded values too, so FinishValue
// treats them alike.
void PushedParamConverter::Deliver(std::uint32_t in_bytes, ConversionTarget& io_target)
{
    Support::SqlData& target = *m_source->GetSqlData();
    target.SetLength(in_bytes);
    target.SetNull(false);
    m_deliveredAny = true;
    if (!m_discard)
        io_target.Process(&target);
}

// With a chunk size of 16, a piece of 40 bytes leaves as 16, 16 and 8. The loop body runs at least
// once, so an empty piece still reaches the target as an empty chunk.
void PushedParamConverter::CopyPieces(const unsigned char* in_data, std::uint64_t in_length,
                                      ConversionTarget& io_target)
{
    Support::SqlData& target = *m_source->GetSqlData();
    std::uint64_t done = 0;
    do
    {
        const std::uint32_t n = static_cast<std::uint32_t>(std::min(m_chunkSize, in_length - done));
        // The buffer has to be sized for this chunk before its address is taken for the copy.
        target.SetLength(n);
        if (0 != n)
            std::memcpy(target.GetBuffer(), in_data + done, n);
        Deliver(n, io_target);
        AddConvertedBytes(n);
        done += n;
    } while (done < in_length);
}

void PushedParamConverter::ConvertHexPieces(const unsigned char* in_data, std::uint64_t in_length,
                                            ConversionTarget& io_target)
{
    // Whole binary bytes per piece, at most one chunk of them; counted in 64 bits.
    const std::uint64_t textPerByte = 2u * EncodingInfo::GetNumBytesInCodeUnit(m_encoding);
    // Two digits make one byte. With two-byte code units that is 4 text bytes per binary byte, so
    // for a chunk size of 16 and 100 bytes of text a piece is min(100, 64) = 64: the text goes as
    // 64 and 36 bytes and yields 16 and 9. The lower limit keeps the division from giving 0 for
    // very short input.
    const std::uint64_t piece = std::max<std::uint64_t>(
        textPerByte, (std::min(in_length, m_chunkSize * textPerByte) / textPerByte) * textPerByte);
    Support::SqlCData& cData = *m_currentCData;
    Support::SqlData& target = *m_source->GetSqlData();
    std::uint64_t done = 0;
    do
    {
        std::int64_t n = static_cast<std::int64_t>(std::min(piece, in_length - done));
        cData.SetData(const_cast<unsigned char*>(in_data + done));
        cData.SetOffset(0);
        m_valueConverter.ConvertInputParamValue(&n, &n, cData,
                                                static_cast<std::int64_t>(m_coord.ParameterSet),
                                                m_coord.ParameterNumber, *m_source);
        m_deliveredAny = true;
        if (!m_discard)
            io_target.Process(&target);
        // Counts the binary bytes produced, not the digits read, since the bound is the size of
        // the binary column.
        AddConvertedBytes(target.GetLength());
        done += static_cast<std::uint64_t>(n);
    } while (done < in_length);
}

// Lends the source's buffer to the stream converter for one full chunk. The loan outlasts a call
// to PutData when the chunk is only partly filled, so nothing else may resize or fill the buffer
// while m_hasStreamTarget is true.
void PushedParamConverter::SetStreamTarget()
{
    Support::SqlData& target = *m_source->GetSqlData();
    const std::uint32_t chunk = static_cast<std::uint32_t>(m_chunkSize);
    target.SetLength(chunk);
    m_stream->SetTarget(target.GetBuffer(), chunk);
    m_hasStreamTarget = true;
}

// With 16-byte chunks and two bytes per converted character, a first piece of 5 characters
// delivers nothing and leaves 10 bytes in the buffer. A second piece of 5 completes the chunk,
// which is delivered, and the remaining 4 bytes wait in the next one.
void PushedParamConverter::StreamPiece(const unsigned char* in_data, std::uint64_t in_length,
                                       ConversionTarget& io_target)
{
    // The converter keeps an incomplete character and a partly filled chunk from one piece to
    // the next; only full chunks leave here, the rest when the value ends.
    m_stream->SetSource(in_data, static_cast<long long>(in_length));
    for (;;)
    {
        if (!m_hasStreamTarget)
            SetStreamTarget();
        const int written = m_stream->Convert(false);
        // The piece is used up before the chunk is full; the target stays set so that the next
        // piece continues in it.
        if (written < 0)
            return;
        // The chunk is about to leave, so the next round must lend the buffer anew, at full size
        // again after Deliver has set it to the written length.
        m_hasStreamTarget = false;
        Deliver(static_cast<std::uint32_t>(written), io_target);
        AddConvertedBytes(static_cast<std::uint64_t>(written));
    }
}

void PushedParamConverter::FinishValue(ConversionTarget& io_target)
{
    // The other strategies deliver everything within PutData, and a NULL or default value has
    // nothing held back.
    if (!m_isActive || (STATE_STREAM_STRING != m_strategy) || (PHASE_RECEIVED != m_phase))
        return;
    // Runs once even if nothing is held, which is how an empty value gets its chunk, and repeats
    // while converted text is left that did not fit.
    do
    {
        if (!m_hasStreamTarget)
            SetStreamTarget();
        const int written = m_stream->Convert(true);
        m_hasStreamTarget = false;
        const std::uint32_t bytes = static_cast<std::uint32_t>(std::max(written, 0));
        // An empty value still reaches the target once, as an empty chunk.
        if ((0 != bytes) || !m_deliveredAny)
        {
            Deliver(bytes, io_target);
            AddConvertedBytes(bytes);
        }
    } while (m_stream->HasTargetDataLeft());
    // Leaves nothing behind for the check in OnNewPushedParam or for another value that shares
    // this converter.
    m_stream->ReInitialize();
}

// The piece is the whole value, and its length goes to the value converter unchanged, so NULL and
// SQL_NTS are interpreted there and not by CheckAndCanonicalizeLengthIndicator.
void PushedParamConverter::ConvertSingle(const void* in_data, std::int64_t in_length,
                                         ConversionTarget& io_target)
{
    Support::SqlCData& cData = *m_currentCData;
    Support::SqlData& target = *m_source->GetSqlData();
    cData.SetData(static_cast<unsigned char*>(const_cast<void*>(in_data)));
    cData.SetOffset(0);
    std::int64_t length = in_length;
    const std::int64_t set = static_cast<std::int64_t>(m_coord.ParameterSet);
    // A length that announces data at execution names no value here.
    if (!m_valueConverter.ConvertInputParamValue(&length, &length, cData, set,
                                                 m_coord.ParameterNumber, *m_source))
    {
        QUARN_THROW(Support::ErrorException(
            Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH, Support::ODBC_ERROR,
            quarn_wstring("InvalidStrOrBuffLen"), set, m_coord.ParameterNumber));
    }
    // Set only after the conversion has succeeded: if it throws, the value is still ready and
    // accepts another piece.
    m_phase = PHASE_RECEIVED;
    m_deliveredAny = true;
    if (!m_discard)
        io_target.Process(&target);
    // A NULL has no length to check. As with pieces, the target gets the value before the bound is
    // tested.
    if ((STATE_BOUNDED_SINGLE == m_strategy) && !target.IsNull() &&
        (target.GetLength() > m_maxBytes))
    {
        QUARN_THROW(Support::ErrorException(
            Support::DIAG_STR_RIGHT_TRUNC_ERR, Support::SUPPORT_ERROR,
            quarn_wstring("StrRightTruncErr"), set, m_coord.ParameterNumber));
    }
}

}
}
