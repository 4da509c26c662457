#include "CInterface/CatalogName.h"

#include "Support/EncodingInfo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IODBCStringConverter.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnThrow.h"
#include "Support/quarn_wstring.h"

#include <unicode/utf16.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace Quarn {
namespace ODBC {
namespace CatalogName {

namespace {

// Refuses a decoded name that holds a control character, an unpaired surrogate, or more
// substitutes (U+FFFD) than its bytes spell: the decoders put one in for bytes that are no
// character of the encoding, and such a name is none the application wrote (unixODBC hands
// on an empty wide value set before the connect with SQL_NTS as bytes it never wrote).
void CheckName(const Support::quarn_wstring& in_name, std::size_t in_spelledSubstitutes,
               Support::EncodingType in_encoding)
{
    std::size_t substitutes = 0;
    bool isText = true;
    const int count = in_name.GetLength();
    for (int i = 0; isText && (i < count); ++i)
    {
        const UChar unit = in_name.CodeUnitAt(i);
        if ((unit < 0x20) || (0x7F == unit))
            isText = false;
        else if (U16_IS_LEAD(unit))
            isText = (i + 1 < count) && U16_IS_TRAIL(in_name.CodeUnitAt(++i));
        else if (U16_IS_TRAIL(unit))
            isText = false;
        else if (0xFFFD == unit)
            ++substitutes;
    }
    if (isText && (substitutes <= in_spelledSubstitutes))
        return;
    QUARN_THROW(Support::ErrorException(
        Support::DIAG_INVALID_ATTR_VAL, Support::ODBC_ERROR, L"AttrTextNotText",
        {Support::quarn_wstring(Support::quarn_wstring::GetEncodingName(in_encoding))}));
}

// How often in_pattern occurs, without overlap, in the in_length bytes at in_text.
std::size_t CountOccurrences(const unsigned char* in_text, std::int32_t in_length,
                             const std::string& in_pattern)
{
    const std::string text(reinterpret_cast<const char*>(in_text), in_length);
    std::size_t count = 0;
    for (std::size_t at = in_pattern.empty() ? std::string::npos : text.find(in_pattern);
         std::string::npos != at; at = text.find(in_pattern, at + in_pattern.size()))
        ++count;
    return count;
}

}

void CheckWide(const unsigned char* in_text, SQLINTEGER in_length)
{
    const Support::EncodingType encoding = Support::quarn_wstring::s_driverManagerEncoding;
    const std::int32_t unit =
        static_cast<std::int32_t>(Support::EncodingInfo::GetNumBytesInCodeUnit(encoding));
    const std::int32_t length =
        (SQL_NTS == in_length)
            ? static_cast<std::int32_t>(Support::Platform::GetInstance()
                                            ->GetWStringConverter()
                                            ->GetNulTerminatedStringLength(in_text, encoding))
            : in_length;
    Support::quarn_wstring name;
    Support::Platform::GetInstance()->GetODBCStringConverter()->ConvertSQLWCHARCharsToWString(
        in_text, length, true, name);
    std::size_t spelled = 0;
    for (std::int32_t at = 0; at + unit <= length; at += unit)
    {
        std::uint32_t value = 0;
        for (std::int32_t b = unit - 1; b >= 0; --b)
            value = (value << 8) | in_text[at + b];
        spelled += (0xFFFD == value) ? 1 : 0;
    }
    CheckName(name, spelled, encoding);
}

void CheckNarrow(const unsigned char* in_text, SQLINTEGER in_length)
{
    const Support::EncodingType encoding = Support::quarn_wstring::s_appCharEncoding;
    const std::int32_t length =
        (SQL_NTS == in_length)
            ? static_cast<std::int32_t>(std::strlen(reinterpret_cast<const char*>(in_text)))
            : in_length;
    Support::quarn_wstring name;
    Support::Platform::GetInstance()->GetODBCStringConverter()->ConvertSQLCHARCharsToWString(
        in_text, encoding, length, true, name);
    // A substitute the narrow set holds may be written; one it does not hold never is.
    const Support::quarn_wstring substitute(L"\xFFFD");
    const std::string spelled = substitute.GetAsAnsiString(encoding);
    Support::quarn_wstring back;
    Support::Platform::GetInstance()->GetODBCStringConverter()->ConvertSQLCHARCharsToWString(
        reinterpret_cast<const unsigned char*>(spelled.data()), encoding,
        static_cast<int>(spelled.size()), true, back);
    CheckName(name, (back == substitute) ? CountOccurrences(in_text, length, spelled) : 0,
              encoding);
}

}
}
}
