#include "Support/Variant.h"

#include "Support/Exceptions/LocalizableDiagnostic.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"
#include "Support/StringUtilities.h"

#include <limits>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {

namespace {

const std::string FALSE_STR("false");
const std::string NO_STR("no");

[[noreturn]] void ThrowConversionError(const char* in_key, const std::string& in_text)
{
    const std::vector<quarn_wstring> params{quarn_wstring(
        reinterpret_cast<const unsigned char*>(in_text.data()), static_cast<int>(in_text.size()),
        ENC_UTF8)};
    QUARN_THROW(ProductException(LocalizableDiagnostic(SUPPORT_ERROR, quarn_wstring(in_key),
                                                       params)));
}

// Strict decimal text to an integer in [in_min, in_max]: an optional '+' (or '-' when in_min
// is negative), then one or more digits and nothing else.
template <typename T>
T ParseStrict(const std::string& in_text)
{
    const bool isSigned = std::numeric_limits<T>::is_signed;
    std::size_t pos = 0;
    bool isNegative = false;
    if (pos < in_text.size() && ('+' == in_text[pos] || '-' == in_text[pos]))
    {
        isNegative = ('-' == in_text[pos]);
        if (isNegative && !isSigned)
            ThrowConversionError("StrToNumConvFailedUnsigned", in_text);
        ++pos;
    }
    if (pos == in_text.size())
        ThrowConversionError("StrToNumConvFailed", in_text);

    // The magnitude in 64 bits; the limit of a negative value is one more than the maximum.
    const unsigned long long limit =
        isNegative ? static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1ULL
                   : static_cast<unsigned long long>(std::numeric_limits<T>::max());
    unsigned long long magnitude = 0;
    bool isOutOfRange = false;
    for (; pos < in_text.size(); ++pos)
    {
        const char c = in_text[pos];
        if (c < '0' || c > '9')
            ThrowConversionError("StrToNumConvFailed", in_text);
        const unsigned long long digit = static_cast<unsigned long long>(c - '0');
        if (!isOutOfRange)
        {
            if (magnitude > (limit - digit) / 10ULL)
                isOutOfRange = true;
            else
                magnitude = magnitude * 10ULL + digit;
        }
    }
    if (isOutOfRange)
    {
        ThrowConversionError(isNegative ? "StrToNumConvFailedUnderflow"
                                        : "StrToNumConvFailedOverflow",
                             in_text);
    }
    if (isNegative)
    {
        // 0 - magnitude in the unsigned domain, then into T: exact for T's minimum too.
        return static_cast<T>(static_cast<long long>(0ULL - magnitude));
    }
    return static_cast<T>(magnitude);
}

} // namespace

Variant::Variant() : m_value(), m_type(TYPE_NULL) {}

Variant::Variant(const quarn_wstring& in_value) : m_value(in_value), m_type(TYPE_WSTRING) {}

Variant::Variant(const wchar_t* in_value) : m_value(in_value), m_type(TYPE_WSTRING) {}

Variant::Variant(const std::string& in_value) : m_value(in_value), m_type(TYPE_STRING) {}

Variant::Variant(const char* in_value) : m_value(in_value), m_type(TYPE_STRING) {}

Variant::Variant(std::uint16_t in_value)
    : m_value(std::to_string(in_value)), m_type(TYPE_UINT16)
{
}

Variant::Variant(std::int16_t in_value) : m_value(std::to_string(in_value)), m_type(TYPE_INT16)
{
}

Variant::Variant(const Variant& in_other) : m_value(in_other.m_value), m_type(in_other.m_type) {}

Variant& Variant::operator=(const Variant& in_other)
{
    m_value = in_other.m_value;
    m_type = in_other.m_type;
    return *this;
}

Variant& Variant::operator=(const quarn_wstring& in_value)
{
    m_value = in_value;
    m_type = TYPE_WSTRING;
    return *this;
}

std::string Variant::GetStringValue() const
{
    return m_value.GetAsUTF8();
}

bool Variant::GetBoolValue() const
{
    if (TYPE_NULL == m_type)
        return false;

    if (TYPE_WSTRING == m_type || TYPE_STRING == m_type)
    {
        if (m_value.IsEmpty())
            return false;
        const std::string text = m_value.GetAsUTF8();
        if (IsEqualCI(text, FALSE_STR) || IsEqualCI(text, NO_STR))
            return false;
        if (1 != m_value.GetLength())
            return true;
        switch (m_value.CodeUnitAt(0))
        {
            case u'0':
            case u'F':
            case u'N':
            case u'f':
            case u'n':
                return false;
            default:
                return true;
        }
    }

    // Numeric kinds.
    if (m_value.IsEmpty())
        return false;
    return u'0' != m_value.CodeUnitAt(0);
}

std::uint16_t Variant::GetUInt16Value() const
{
    return ParseStrict<std::uint16_t>(m_value.GetAsUTF8());
}

std::int16_t Variant::GetInt16Value() const
{
    return ParseStrict<std::int16_t>(m_value.GetAsUTF8());
}

std::uint32_t Variant::GetUInt32Value() const
{
    return ParseStrict<std::uint32_t>(m_value.GetAsUTF8());
}

std::int32_t Variant::GetInt32Value() const
{
    return ParseStrict<std::int32_t>(m_value.GetAsUTF8());
}

std::uint64_t Variant::GetUIntNativeValue() const
{
    return ParseStrict<std::uint64_t>(m_value.GetAsUTF8());
}

} // namespace Support
} // namespace Quarn
