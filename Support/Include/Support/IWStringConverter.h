// Whole-text conversion between bytes in any EncodingType and quarn_wstring, the lengths such
// conversions give, and two helpers for plain ASCII text.
#ifndef QUARN_SUPPORT_IWSTRINGCONVERTER_H
#define QUARN_SUPPORT_IWSTRINGCONVERTER_H

#include "Support/EncodingType.h"

#include <cstddef>

namespace Quarn {
namespace Support {

class quarn_wstring;

class IWStringConverter {
public:
    virtual ~IWStringConverter() {}

    // Replaces io_target's content with the decoded bytes. A null pointer makes the target
    // NULL, a length of 0 empty; -3 means up to the first zero code unit. Undecodable bytes are
    // substituted, not reported.
    virtual void ConvertToWString(const unsigned char* in_bytes, int in_byteLength,
                                  EncodingType in_encoding, quarn_wstring& io_target) = 0;

    // A quick upper bound of the bytes the text needs in the encoding, terminator excluded.
    virtual int GetUpperBoundLengthAsEncoding(const quarn_wstring& in_text,
                                              EncodingType in_encoding) = 0;
    virtual int GetUpperBoundLengthAsEncoding(const void* in_units, unsigned int in_count,
                                              EncodingType in_encoding) = 0;

    // The exact bytes the text needs in the encoding, terminator excluded.
    virtual int GetLengthAsEncoding(const quarn_wstring& in_text, EncodingType in_encoding) = 0;
    virtual int GetLengthAsEncoding(const void* in_units, unsigned int in_count,
                                    EncodingType in_encoding) = 0;

    // Encodes as much of the text as fits, without a terminator. Returns the bytes written,
    // which always end on a whole character; out_isTruncated tells whether text was left out.
    // Callers that need the full length ask GetLengthAsEncoding.
    virtual int ConvertFromWString(const quarn_wstring& in_text, unsigned char* out_buffer,
                                   int in_bufferLength, EncodingType in_encoding,
                                   bool& out_isTruncated) = 0;
    virtual int ConvertFromWString(const void* in_units, unsigned int in_count,
                                   unsigned char* out_buffer, int in_bufferLength,
                                   EncodingType in_encoding, bool& out_isTruncated) = 0;

    // Bytes before the first zero code unit of the encoding.
    virtual std::size_t GetNulTerminatedStringLength(const void* in_text,
                                                     EncodingType in_encoding) = 0;

    // Widens ASCII bytes into code units of the encoding, optionally with a zero unit after
    // them. False (and the whole output zeroed) when the output is too small.
    virtual bool ConvertFromASCIIString(const char* in_text, int in_count, void* out_buffer,
                                        int in_bufferLength, EncodingType in_encoding,
                                        bool in_addTerminator) = 0;

    // Narrows code units to their low-order bytes followed by a zero byte. False when the output
    // has no room, or when a unit was not ASCII-sized (the copy still completes).
    virtual bool ConvertToASCIIString(const void* in_bytes, int in_byteLength,
                                      EncodingType in_encoding, char* out_buffer,
                                      int in_bufferLength) = 0;
};

}  // namespace Support
}  // namespace Quarn

#endif
