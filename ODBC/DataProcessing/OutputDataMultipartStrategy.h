// Writes one character or binary value into an application buffer, over as many calls as the
// buffer needs: each call fills the buffer as far as it goes, terminates character data,
// reports the length and tells whether more remains.
#ifndef QUARN_ODBC_OUTPUTDATAMULTIPARTSTRATEGY_H
#define QUARN_ODBC_OUTPUTDATAMULTIPARTSTRATEGY_H

#include "DataProcessing/OutputDataSourceAdaptor.h"
#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"

#include <cstdint>

namespace Quarn {
namespace Support {
class SqlCData;
}
namespace DSI {
class IConnection;
}
namespace ODBC {

class OutputDataMultipartConverter;

class OutputDataMultipartStrategy {
public:
    virtual ~OutputDataMultipartStrategy();

    OutputDataMultipartStrategy(const OutputDataMultipartStrategy&) = delete;
    OutputDataMultipartStrategy& operator=(const OutputDataMultipartStrategy&) = delete;

    // Delivers the next part. Either pointer may be null and both may be the same; the
    // indicator is written before the length. True: the value did not fit and more remains.
    virtual bool Convert(std::int64_t* out_length, std::int64_t* out_indicator) = 0;

    // Convert within the limit SetLengthLimit set (SQL_ATTR_MAX_LENGTH): a value that reaches
    // the limit ends there, not cut (no truncation), its length the bytes delivered; a part the
    // buffer ends before the limit reports the length left below the limit. Without a limit,
    // Convert itself.
    bool ConvertWithinLimit(std::int64_t* out_length, std::int64_t* out_indicator)
    {
        if (0 == m_lengthLimit)
            return Convert(out_length, out_indicator);
        return ConvertLimited(out_length, out_indicator);
    }

    // At most in_limit bytes of each value (0: no limit) reach the application, over as many
    // parts as its buffer needs; each part ends with in_terminatorBytes of terminator, and text
    // in in_encoding is cut at the limit before a character it would split.
    void SetLengthLimit(std::uint64_t in_limit, std::int64_t in_terminatorBytes,
                        Support::EncodingType in_encoding);

    // Starts a new value from its first byte.
    void ReInitialize();

    // ReInitialize and the first Convert in one step, for a value that the result lends whole
    // and that fits the buffer with its terminator: the same part, lengths and state, with
    // nothing posted. False when the value is not such a one (or the strategy has no such
    // step): nothing is delivered, and the two are to run next, as ever; the Convert may use
    // what the step learnt of the value.
    // Out of line, as DSI::IResult::PeekCell.
    virtual bool RestartWithWholeLentCell(std::int64_t* out_length, std::int64_t* out_indicator);

    // The application's buffer; lent by its owner and set before Convert.
    void SetTarget(Support::SqlCData* in_target) { m_target = in_target; }
    Support::SqlCData* GetTarget() const { return m_target; }

    std::int16_t GetCType() const { return m_cType; }
    bool HasMoreData() const { return m_hasMoreData; }

    bool GetCalculateTotalLength() const { return m_calculateTotalLength; }
    void SetCalculateTotalLength(bool in_calculate) { m_calculateTotalLength = in_calculate; }

    // Whether the source's bytes are already in the encoding of a buffer of in_cType.
    static bool CanCopy(const OutputDataSourceAdaptor& in_adaptor, std::int16_t in_cType,
                        DSI::IConnection& in_connection);

    // The copy strategy whose code unit is that of in_cType's encoding.
    static Support::AutoPtr<OutputDataMultipartStrategy>
    CreateNewOutputDataCopyStrategy(OutputDataMultipartConverter* in_converter,
                                    OutputDataSourceAdaptor* in_adaptor, std::int16_t in_cType,
                                    bool in_calculateTotalLength);

    // The encoding the application expects in a buffer of in_cType: the connection's
    // application character encoding for SQL_C_CHAR, the driver manager's for the rest.
    static Support::EncodingType GetTargetEncoding(std::int16_t in_cType,
                                                   DSI::IConnection& in_connection);

protected:
    OutputDataMultipartStrategy(OutputDataMultipartConverter* in_converter,
                                OutputDataSourceAdaptor* in_adaptor, std::int16_t in_cType,
                                bool in_calculateTotalLength);

    virtual void ChildReInitialize() {}

    // The target buffer's capacity in bytes (never negative), within the length limit, and its
    // first byte.
    std::int64_t GetTargetCapacity() const;
    unsigned char* GetTargetBuffer() const;

    // Marks the value NULL: the target's flag, then the indicator (or 22002 without one).
    void SetNull(std::int64_t* out_indicator);

    // The adaptor's GetData: read without a virtual call from a result's cells, as every part
    // of every value comes through here.
    Support::SqlData* ReadSource(std::int64_t in_offset, std::int64_t in_maxSize)
    {
        return (nullptr != m_cells) ? m_cells->GetData(in_offset, in_maxSize)
                                    : m_adaptor->GetData(in_offset, in_maxSize);
    }

    // A new value starts: none of it delivered yet (ReInitialize's share of the limit).
    void ResetLengthDelivered() { m_delivered = 0; }

    // Traces the reason and throws ODBCInternalException "InvalidSrcData".
    [[noreturn]] void ThrowInvalidSource(const char* in_reason, std::int64_t in_maxSize) const;

    // The owner.
    OutputDataMultipartConverter* m_converter;

    // Owned by the converter.
    OutputDataSourceAdaptor* m_adaptor;

    // m_adaptor when it reads a result's cells, else null.
    ResultSetAdaptor* m_cells;

    // Lent by the owner.
    Support::SqlCData* m_target;

    std::int16_t m_cType;

    // Source bytes of the value consumed so far.
    std::int64_t m_offset;
    bool m_hasMoreData;
    bool m_calculateTotalLength;

private:
    bool ConvertLimited(std::int64_t* out_length, std::int64_t* out_indicator);
    // The target buffer's own capacity in bytes.
    std::int64_t GetBufferCapacity() const;

    // The length limit (0: none), the terminator's bytes, and the bytes of the current value
    // delivered so far.
    std::int64_t m_lengthLimit;
    std::int64_t m_terminatorBytes;
    std::int64_t m_delivered;
    Support::EncodingType m_limitEncoding;
};

}
}

#endif
