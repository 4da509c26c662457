// Writing text into a character SqlData, converted to its encoding and in parts.
#ifndef QUARN_DSI_DSITYPEUTILITIES_H
#define QUARN_DSI_DSITYPEUTILITIES_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

// A maximum size meaning "all of it".
constexpr std::int64_t RETRIEVE_ALL_DATA = -1;

class DSITypeUtilities {
public:
    // Writes the text, converted to io_data's encoding, from byte in_offset of the converted
    // text, at most in_maxSize bytes cut at a character boundary (a code-unit boundary when no
    // conversion is needed). A null text sets io_data to SQL NULL. True when converted data
    // remains after the part written. A part longer than a SqlData can hold throws
    // DSIException ("StringPartTooLong").
    static bool OutputConvertedStringData(const void* in_data, std::uint64_t in_length,
                                          Support::EncodingType in_encoding,
                                          Support::SqlData* io_data, std::int64_t in_offset,
                                          std::int64_t in_maxSize);

    // The same for a UTF-16 string; a null pointer or a NULL string means SQL NULL.
    static bool OutputWVarCharStringData(const Support::quarn_wstring* in_string,
                                         Support::SqlData* io_data, std::int64_t in_offset,
                                         std::int64_t in_maxSize);

    static bool OutputWVarCharStringData(const Support::quarn_wstring& in_string,
                                         Support::SqlData* io_data, std::int64_t in_offset,
                                         std::int64_t in_maxSize)
    {
        return OutputWVarCharStringData(&in_string, io_data, in_offset, in_maxSize);
    }

private:
    DSITypeUtilities() = delete;
};

}
}

#endif
