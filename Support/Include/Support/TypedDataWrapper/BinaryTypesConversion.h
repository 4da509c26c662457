// The routines that hand bytes to the application: a plain byte copy, binary data as
// hexadecimal text, and a GUID as its text.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_BINARYTYPESCONVERSION_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_BINARYTYPESCONVERSION_H

#include "Support/EncodingType.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class IConversionListener;
class TDWGuid;

class VariableTypesConversion {
public:
    /// Copies the bytes, cut to the capacity in io_length (01004); io_length becomes the whole
    /// length. A negative source length other than the reserved indicator values means the
    /// source was already cut: 01004 even when everything fits.
    static void ConvertSqlToCIdent(const void* in_source, const std::int64_t& in_sourceLength,
                                   void* in_target, std::int64_t& io_length,
                                   IConversionListener& in_listener);
};

class BinaryTypesConversion {
public:
    /// Two upper-case hex digits per byte and a terminator, cut at a whole byte (01004);
    /// io_length (capacity in) becomes the whole text's length without terminator.
    static void ConvertToChar(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                              std::int64_t& io_length, IConversionListener& in_listener);

    /// The same text in a wide encoding; capacity and length count bytes.
    static void ConvertToWChar(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                               std::int64_t& io_length, const EncodingType& in_encoding,
                               IConversionListener& in_listener);
};

class GuidTypesConversion {
public:
    /// The characters of a GUID's text.
    static constexpr std::int64_t GUID_TEXT_LENGTH = 36;

    /// The 36 characters and a terminator, never cut: a smaller capacity is 22003 and leaves
    /// io_length at the capacity.
    static void ConvertGuidToChar(const void* in_source, void* in_target, std::int64_t& io_length,
                                  IConversionListener& in_listener);

    /// The same text in a wide encoding.
    static void ConvertGuidToWChar(const void* in_source, std::int64_t in_sourceLength,
                                   void* in_target, std::int64_t& io_length,
                                   const EncodingType& in_encoding,
                                   IConversionListener& in_listener);

    /// An application's SQLGUID (Data1..Data4, 16 bytes) as a set GUID holder.
    static void ReadSqlGuid(const void* in_source, TDWGuid& out_guid);

    /// An application's SQLGUID as wide text without a terminator: a capacity below the 36
    /// code units is 22003 and leaves io_length as it was.
    static void ConvertGuidToSqlWChar(const void* in_source, const std::int64_t& in_sourceLength,
                                      void* in_target, std::int64_t& io_length,
                                      const EncodingType& in_encoding,
                                      IConversionListener& in_listener);
};

}
}

#endif
