/*
 * Transcodes one character value from its source encoding into the application's buffer, a part
 * per call. Chunks are read from the source into a stream converter, which writes to the buffer
 * and holds back what does not fit, so the next call first empties the converter and only then
 * reads on. The offset of the next read lives in m_offset and moves only while parts are
 * converted. When the total length is wanted, the rest of the value is run through the same
 * converter into a scratch buffer, which uses the source up. Reinitialising clears the converter's
 * state before another value.
 */
#include "DataProcessing/OutputDataWStreamStrategy.h"

#include "DSI/DSIDriverSingleton.h"
#include "DataProcessing/ApplicationSlot.h"
#include "DataProcessing/OutputDataConverter.h"
#include "DataProcessing/OutputDataSourceAdaptor.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/IWStreamConverter.h"
#include "Support/IWStreamConverterFactory.h"
#include "Support/Platform.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sqlext.h>

#include <algorithm>

namespace Quarn {
namespace ODBC {

namespace {

// A configured chunk below this counts as this: a chunk of 0 would never advance.
inline constexpr std::int64_t MIN_CHUNK_SIZE = 16;
inline constexpr long long SCRATCH_SIZE = 1024;

// The caller owns the returned converter. Termination is asked for only with the two character C
// types, so a binary target gets none.
Support::IWStreamConverter* MakeStreamConverter(Support::EncodingType in_source,
                                                Support::EncodingType in_target,
                                                std::int16_t in_cType)
{
    Support::Platform* platform = Support::Platform::GetInstance();
    // A missing platform and a missing factory both end in the exception below.
    Support::IWStreamConverterFactory* factory =
        (nullptr == platform) ? nullptr : platform->GetWStreamConverterFactory();
    if (nullptr == factory)
        QUARN_THROW(ODBCInternalException(Support::quarn_wstring("InvalidSrcData")));
    const bool terminate = (SQL_C_CHAR == in_cType) || (SQL_C_WCHAR == in_cType);
    return factory->MakeNewWStreamConverter(in_source, in_target, terminate);
}

}

OutputDataWStreamStrategy::OutputDataWStreamStrategy(OutputDataMultipartConverter* in_converter,
                                                     OutputDataSourceAdaptor* in_adaptor,
                                                     std::int16_t in_cType,
                                                     Support::EncodingType in_targetEncoding,
                                                     bool in_calculateTotalLength)
    : OutputDataMultipartStrategy(in_converter, in_adaptor, in_cType, in_calculateTotalLength),
      m_chunkSize(std::max<std::int64_t>(DSI::DSIDriverSingleton::m_maxRetrieveDataChunkSize,
                                         MIN_CHUNK_SIZE)),
      m_sourceEncoding(in_adaptor->GetMetadata().GetEncoding()),
      m_targetEncoding(in_targetEncoding),
      m_isReplacementReported(false)
{
    m_streamConverter.Attach(MakeStreamConverter(m_sourceEncoding, m_targetEncoding, in_cType));
}

OutputDataWStreamStrategy::~OutputDataWStreamStrategy() {}

void OutputDataWStreamStrategy::ChildReInitialize()
{
    // Text held back from the previous value would otherwise come out at the start of the next
    // one.
    m_streamConverter->ReInitialize();
    m_isReplacementReported = false;
}

void OutputDataWStreamStrategy::WarnOfReplacement()
{
    if (m_isReplacementReported || (0 == m_streamConverter->GetReplacedCount()))
        return;
    m_isReplacementReported = true;
    Support::ConversionUtilities::CheckConversionResultUnsafe(
        m_converter->GetDiagManager(), Support::ConversionResult::MAKE_CHARACTER_REPLACED(), 0, 0);
}

std::int64_t OutputDataWStreamStrategy::Feed(std::int64_t in_offset)
{
    // The chunk size is only a request: the source may return less, so callers advance by the
    // returned length.
    Support::SqlData* data = ReadSource(in_offset, m_chunkSize);
    if (data->IsNull())
        ThrowInvalidSource("DSII returned NULL data _after_ initial retrieval.", m_chunkSize);
    const std::int64_t length = data->GetLength();
    // An empty chunk that ends the value is fine; one with more to come would make the caller read
    // the same offset again without end.
    if ((0 == length) && m_adaptor->HasMoreData())
        ThrowInvalidSource("DSII returned no data, and claimed there was more.", m_chunkSize);
    m_streamConverter->SetSource(data->GetBuffer(), length);
    return length;
}

bool OutputDataWStreamStrategy::Convert(std::int64_t* out_length, std::int64_t* out_indicator)
{
    m_streamConverter->SetTarget(GetTargetBuffer(), GetTargetCapacity());
    // Written before anything is read; a NULL value replaces it through SetNull below.
    StoreSlot<std::int64_t>(out_indicator, 0);
    int written = 0;
    for (;;)
    {
        // New source is read only once the converter has used up the last chunk, so held text
        // keeps its place.
        if (!m_streamConverter->HasTargetDataLeft())
        {
            if (!m_adaptor->HasMoreData())
            {
                // Both source and converter have run out, as with an empty value, so this last
                // call only flushes what the converter still owes.
                StoreSlot<std::int64_t>(out_length, m_streamConverter->Convert(true));
                WarnOfReplacement();
                m_hasMoreData = false;
                return false;
            }
            // An offset of 0 means that nothing has been retrieved yet.
            if (0 == m_offset)
            {
                // Only the first retrieval may find the value NULL.
                Support::SqlData* data = ReadSource(0, m_chunkSize);
                if (data->IsNull())
                {
                    SetNull(out_indicator);
                    m_hasMoreData = false;
                    return false;
                }
                if ((0 == data->GetLength()) && m_adaptor->HasMoreData())
                    ThrowInvalidSource("DSII returned no data, and claimed there was more.",
                                       m_chunkSize);
                m_offset = data->GetLength();
                m_streamConverter->SetSource(data->GetBuffer(), m_offset);
            }
            else
            {
                m_offset += Feed(m_offset);
            }
            continue;
        }
        // The last piece of the value is flushed: a character it ends inside of is no character
        // and becomes a replacement character, even when the text before it fills the target.
        written = m_streamConverter->Convert(!m_adaptor->HasMoreData());
        // A result of -1 means the converter needs more source before it can finish this part; the
        // target stays aimed, so the loop feeds it and goes on.
        if (-1 != written)
            break;
    }
    // Runs before the look-ahead below, so replacements met only while counting are not reported
    // with this part.
    WarnOfReplacement();
    // Both must be empty: a value read in one chunk can still exceed the buffer, and its rest then
    // waits in the converter.
    if (!m_adaptor->HasMoreData() && !m_streamConverter->HasTargetDataLeft())
    {
        m_hasMoreData = false;
        StoreSlot<std::int64_t>(out_length, written);
        return false;
    }
    m_hasMoreData = true;
    // Counting comes last because it aims the converter at the scratch buffer and uses up the
    // source.
    StoreSlot(out_length, m_calculateTotalLength ? CalculateLengthToEnd(written) : NO_TOTAL_LENGTH);
    return true;
}

std::int64_t OutputDataWStreamStrategy::CalculateLengthToEnd(std::int64_t in_written)
{
    const std::int64_t limit = DSI::DSIDriverSingleton::m_maxExtraRetrieveDataChunkSize;
    unsigned char scratch[SCRATCH_SIZE];
    // With 100 bytes in this part, one full scratch of 1024 and a final flush of 300, the total is
    // 1424.
    std::int64_t total = in_written;
    std::int64_t extra = 0;
    // The scratch target stays aimed until it is full, so that the converter's count of the
    // bytes written into it survives a refill of the source.
    m_streamConverter->SetTarget(scratch, SCRATCH_SIZE);
    for (;;)
    {
        if (m_streamConverter->HasTargetDataLeft())
        {
            const int written = m_streamConverter->Convert(false);
            if (-1 != written)
            {
                total += written;
                m_streamConverter->SetTarget(scratch, SCRATCH_SIZE);
                continue;
            }
        }
        if (!m_adaptor->HasMoreData())
            break;
        // A result's value is held whole: its length is counted to the end, as a rowset's
        // converters count it; the limit bounds the look-ahead of other sources.
        if ((nullptr == m_cells) && (extra >= limit))
            return NO_TOTAL_LENGTH;
        // The limit is tested before each read, so the last chunk may pass it: with a limit of 10
        // and chunks of 8, reading stops at 16. m_offset itself is left alone.
        extra += Feed(m_offset + extra);
    }
    // The source has ended, but the flush may need several scratch fills. A call that writes
    // nothing ends the loop too.
    for (;;)
    {
        const int written = m_streamConverter->Convert(true);
        total += written;
        if (!m_streamConverter->HasTargetDataLeft() || (0 >= written))
            break;
        m_streamConverter->SetTarget(scratch, SCRATCH_SIZE);
    }
    return total;
}

}
}
