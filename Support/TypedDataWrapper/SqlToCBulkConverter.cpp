#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"

#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"

#include <vector>

namespace Quarn {
namespace Support {
namespace Impl {

namespace {
// Where the errors say they were raised: the converter's header and its lines, as support
// staff know them.
const char* const SOURCE = "../../../Include/Support/TypedDataWrapper/SqlToCBulkConverter";
const char* const CONVERT_LINE = "102";
const char* const CONVERT_CUSTOM_LINE = "357";
}

void ThrowUnknownSegmentKind()
{
    std::vector<LocalizableString> parameters{LocalizableString(quarn_wstring(SOURCE)),
                                              LocalizableString(quarn_wstring(CONVERT_LINE))};
    QUARN_THROW(InvalidArgumentException(SupportError(SI_ERR_INVALID_ARG), parameters));
}

void ThrowCustomSegmentKind()
{
    std::vector<quarn_wstring> parameters{quarn_wstring("SqlToCBulkConverter::ConvertCustom"),
                                          quarn_wstring(SOURCE),
                                          quarn_wstring(CONVERT_CUSTOM_LINE)};
    QUARN_THROW(InvalidOperationException(SupportError(SI_ERR_INVALID_OPR), parameters));
}

void MapCustomLengths(std::int64_t* io_lengths, std::int64_t in_lengthStride, std::int64_t in_count)
{
    // INT64_MIN is NULL; the next five values are markers a caller may still read; any other
    // negative length has no total.
    unsigned char* slot = reinterpret_cast<unsigned char*>(io_lengths);
    for (std::int64_t row = 0; row < in_count; ++row, slot += in_lengthStride)
    {
        std::int64_t& length = *reinterpret_cast<std::int64_t*>(slot);
        if (INT64_MIN == length)
            length = -1;
        else if ((length < 0) && (length > INT64_MIN + 5))
            length = -4;
    }
}

}
}
}
