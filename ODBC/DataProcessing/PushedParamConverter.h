// Turns the SQLPutData pieces of one data-at-execution value into converted chunks for a
// conversion target, choosing per value between copying, hexadecimal text to binary, streamed
// re-encoding of text and single-piece conversion, and enforcing the rules for pieces.
#ifndef QUARN_ODBC_PUSHEDPARAMCONVERTER_H
#define QUARN_ODBC_PUSHEDPARAMCONVERTER_H

#include "DataProcessing/ConversionTarget.h"
#include "DataProcessing/ParamValueConverter.h"
#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Quarn {
namespace DSI {
class IConnection;
}
namespace Support {
class IWStreamConverter;
class IWarningListener;
class SqlCData;
class SqlData;
}
namespace ODBC {

class AppDescriptor;
class DataParamSource;
class ImplParamDescriptor;
class ParameterSets;
class PushParamSource;

// One per execution; runs under the APD's and the IPD's locks that the execution holds.
class PushedParamConverter {
public:
    // The numbered states: strategy base (copy 0, text to binary 3, re-encoded text 6, single
    // value 9, bounded single value 11) plus 0 ready, 1 data received, 2 NULL or default
    // received (single values: 0 ready, 1 received).
    enum State : std::int32_t
    {
        STATE_COPY = 0,
        STATE_STRING_TO_BINARY = 3,
        STATE_STREAM_STRING = 6,
        STATE_SINGLE = 9,
        STATE_BOUNDED_SINGLE = 11
    };

    // in_chunkSize: the largest chunk handed over (the DSI driver's push chunk size); below 16
    // counts as 16, so that every chunk holds a whole character. All references borrowed.
    PushedParamConverter(AppDescriptor& in_apd, ImplParamDescriptor& in_ipd,
                         Support::IWarningListener* in_listener, DSI::IConnection& in_connection,
                         std::uint64_t in_chunkSize);

    ~PushedParamConverter();

    PushedParamConverter(const PushedParamConverter&) = delete;
    PushedParamConverter& operator=(const PushedParamConverter&) = delete;

    // Starts the value at in_coord (a DSI set number). in_discard: read and count its pieces
    // but deliver nothing. The value before must have been finished (FinishValue).
    void OnNewPushedParam(const PushedParamCoord& in_coord, const ParameterSets& in_paramSets,
                          bool in_discard);

    // One SQLPutData piece.
    void PutData(const void* in_data, std::int64_t in_length, ConversionTarget& io_target);

    // The value ends (another value follows, or the execution is about to run): re-encoded
    // text still held by the stream converter goes to the target.
    void FinishValue(ConversionTarget& io_target);

    // True when the current value has had no piece yet.
    bool IsReady() const;

    std::int32_t GetState() const;

    // Lent; made on first use for the parameter.
    PushParamSource& GetPushedSource(std::uint16_t in_param);

    // The converter of every input value of the execution.
    ParamValueConverter& GetValueConverter() { return m_valueConverter; }

    bool IsActive() const { return m_isActive; }
    const PushedParamCoord& GetCoordinate() const { return m_coord; }

    // The most bytes the value may take: the parameter's column size in bytes, or no bound.
    static std::uint64_t GetMaxBytesAfterConversionForPushedParam(DataParamSource& in_source);

private:
    enum Phase
    {
        PHASE_READY = 0,
        PHASE_RECEIVED = 1,
        PHASE_ENDED = 2
    };

    Support::SqlCData& CreateOrReuseCData(std::uint16_t in_param);
    Support::IWStreamConverter& StreamConverterFor(Support::EncodingType in_source,
                                                   Support::EncodingType in_target);
    void Choose(const Support::SqlCData& in_cData, const Support::SqlData& in_target);

    // True when the piece was NULL and has been handled; rewrites SQL_NTS to the length.
    bool CheckAndCanonicalizeLengthIndicator(const void* in_data, std::int64_t& io_length,
                                             Support::EncodingType in_encoding,
                                             ConversionTarget& io_target);
    void AddConvertedBytes(std::uint64_t in_bytes);
    void Deliver(std::uint32_t in_bytes, ConversionTarget& io_target);
    void ConvertSingle(const void* in_data, std::int64_t in_length, ConversionTarget& io_target);

    void CopyPieces(const unsigned char* in_data, std::uint64_t in_length,
                    ConversionTarget& io_target);
    void ConvertHexPieces(const unsigned char* in_data, std::uint64_t in_length,
                          ConversionTarget& io_target);
    void StreamPiece(const unsigned char* in_data, std::uint64_t in_length,
                     ConversionTarget& io_target);
    void SetStreamTarget();

    // Refused pieces.
    [[noreturn]] void ThrowNullConcat() const;

    AppDescriptor& m_apd;
    ImplParamDescriptor& m_ipd;
    DSI::IConnection& m_connection;
    std::uint64_t m_chunkSize;

    std::map<std::pair<Support::EncodingType, Support::EncodingType>,
             std::unique_ptr<Support::IWStreamConverter>>
        m_streamConverters;
    // Index: parameter number - 1; taken from the connection's pool, given back at the end.
    std::vector<Support::AutoPtr<Support::SqlCData>> m_cData;
    ParamValueConverter m_valueConverter;
    std::vector<std::unique_ptr<PushParamSource>> m_sources;

    // The value now being received.
    bool m_isActive;
    PushedParamCoord m_coord;
    bool m_discard;
    PushParamSource* m_source;
    State m_strategy;
    Phase m_phase;
    std::uint64_t m_maxBytes;
    std::uint64_t m_convertedBytes;
    // Copy: the encoding SQL_NTS is measured in; others: the C encoding.
    Support::EncodingType m_encoding;
    Support::SqlCData* m_currentCData;
    Support::IWStreamConverter* m_stream;
    // The stream converter writes into the pushed source's buffer across pieces.
    bool m_hasStreamTarget;
    bool m_deliveredAny;
};

}
}

#endif
