/*
 * Decides by byte patterns where a catalog name ends and which encoding its bytes are in. The
 * functions take raw bytes and a unit size, keep no state and read nothing beyond the given
 * length. IsUtf16Bytes combines the others: it first looks for the zero pattern of Latin text,
 * then weighs the UTF-16 reading against the narrow one.
 */
#include "CInterface/CatalogText.h"

#include <algorithm>

namespace Quarn {
namespace ODBC {
namespace CatalogText {

namespace {

bool IsZeroUnit(const unsigned char* in_unit, std::int32_t in_size)
{
    return std::all_of(in_unit, in_unit + in_size,
                       [](unsigned char in_byte) { return 0 == in_byte; });
}

// Whether in_length bytes are well-formed UTF-8.
bool IsUtf8(const unsigned char* in_text, std::int32_t in_length)
{
    std::int32_t at = 0;
    while (at < in_length)
    {
        const unsigned char lead = in_text[at];
        // A stray continuation byte (0x80 to 0xBF) or a lead from 0xF8 up gives -1 and is refused
        // below.
        const std::int32_t trail = (lead < 0x80)             ? 0
                                   : ((lead & 0xE0) == 0xC0) ? 1
                                   : ((lead & 0xF0) == 0xE0) ? 2
                                   : ((lead & 0xF8) == 0xF0) ? 3
                                                             : -1;
        // A sequence cut off by the end fails here, before its trail bytes are read: E2 82 needs
        // two trail bytes, and 0 + 2 >= 2.
        if ((trail < 0) || (at + trail >= in_length))
            return false;
        for (std::int32_t next = 1; next <= trail; ++next)
        {
            if ((in_text[at + next] & 0xC0) != 0x80)
                return false;
        }
        at += trail + 1;
    }
    return true;
}

// Whether in_count UTF-16LE units are printable text with every surrogate paired.
bool IsPrintableUtf16(const unsigned char* in_text, std::int32_t in_count)
{
    for (std::int32_t at = 0; at < in_count; ++at)
    {
        const std::uint32_t unit = in_text[2 * at] | (std::uint32_t{in_text[2 * at + 1]} << 8);
        if (unit < 0x20)
            return false;
        // A low surrogate met here has no partner, because the step below skips the low half of a
        // pair.
        if ((unit >= 0xDC00) && (unit <= 0xDFFF))
            return false;
        if ((unit >= 0xD800) && (unit <= 0xDBFF))
        {
            if (at + 1 >= in_count)
                return false;
            const std::uint32_t low =
                in_text[2 * at + 2] | (std::uint32_t{in_text[2 * at + 3]} << 8);
            if ((low < 0xDC00) || (low > 0xDFFF))
                return false;
            ++at;
        }
    }
    return true;
}

}

std::int32_t LengthToFirstZero(const unsigned char* in_text, std::int32_t in_length,
                               std::int32_t in_unit)
{
    // Steps by whole units, so 41 00 00 42 in units of two has no zero unit and yields 4. The test
    // of in_unit prevents an endless loop.
    for (std::int32_t at = 0; (in_unit > 0) && (at + in_unit <= in_length); at += in_unit)
    {
        if (IsZeroUnit(in_text + at, in_unit))
            return at;
    }
    return in_length;
}

bool HoldsWiderUnits(const unsigned char* in_text, std::int32_t in_length, std::int32_t in_unit)
{
    const std::int32_t count = (in_unit > 0) ? in_length / in_unit : 0;
    if (count < 3)
        return false;
    const auto isZero = [&](std::int32_t in_index) {
        return IsZeroUnit(in_text + in_index * in_unit, in_unit);
    };
    // 41 00 42 00 in units of one passes; 41 00 00 00 does not, as its third unit is zero.
    return !isZero(0) && isZero(1) && !isZero(2) && ((3 == count) || isZero(3));
}

bool IsUtf16Bytes(const unsigned char* in_text, std::int32_t in_length, bool in_isNarrowUtf8)
{
    if ((in_length < 2) || (0 != in_length % 2))
        return false;
    if ((in_length >= 4) && HoldsWiderUnits(in_text, in_length, 1))
        return true;
    const std::int32_t wideLength = LengthToFirstZero(in_text, in_length, 2);
    if ((0 == wideLength) || !IsPrintableUtf16(in_text, wideLength / 2))
        return false;
    const std::int32_t narrowLength = LengthToFirstZero(in_text, in_length, 1);
    // The bytes 16 04 (U+0416) contain a control character and count as UTF-16. E5 65 (U+65E5) has
    // none but is broken UTF-8, so it counts only when the narrow encoding is UTF-8.
    const bool hasControl = std::any_of(in_text, in_text + narrowLength,
                                        [](unsigned char in_byte) { return in_byte < 0x20; });
    return hasControl || (in_isNarrowUtf8 && !IsUtf8(in_text, narrowLength));
}

}
}
}
