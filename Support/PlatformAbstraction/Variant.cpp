/*
 * Holds a value as text plus a type tag. The integer constructors store decimal digits, and the
 * getters convert the text again on each call, so a value can be read as another kind than it was
 * stored as. The tag steers GetBoolValue, while the integer getters hand the text to
 * NumberConverter whatever the tag says.
 */
#include "Support/Variant.h"

#include "Support/NumberConverter.h"
#include "Support/AsciiCase.h"

#include <string>
#include <string_view>

namespace Quarn {
namespace Support {

namespace {

constexpr std::string_view FALSE_STR("false");
constexpr std::string_view NO_STR("no");

}  // namespace

Variant::Variant()
    : m_value(),
      m_type(TYPE_NULL)
{
}

Variant::Variant(const quarn_wstring& in_value)
    : m_value(in_value),
      m_type(TYPE_WSTRING)
{
}

Variant::Variant(const wchar_t* in_value)
    : m_value(in_value),
      m_type(TYPE_WSTRING)
{
}

Variant::Variant(const std::string& in_value)
    : m_value(in_value),
      m_type(TYPE_STRING)
{
}

Variant::Variant(const char* in_value)
    : m_value(in_value),
      m_type(TYPE_STRING)
{
}

Variant::Variant(std::uint16_t in_value)
    : m_value(std::to_string(in_value)),
      m_type(TYPE_UINT16)
{
}

Variant::Variant(std::int16_t in_value)
    : m_value(std::to_string(in_value)),
      m_type(TYPE_INT16)
{
}

Variant::Variant(const Variant& in_other)
    : m_value(in_other.m_value),
      m_type(in_other.m_type)
{
}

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

// Null is false. Text is false when it is empty, spells "false" or "no" in any ASCII case, or is
// the single character 0, F or N in either case. Other text is true, so "00" and "off" both give
// true.
bool Variant::GetBoolValue() const
{
    if (TYPE_NULL == m_type)
        return false;

    if (TYPE_WSTRING == m_type || TYPE_STRING == m_type)
    {
        if (m_value.IsEmpty())
            return false;
        const std::string text = m_value.GetAsUTF8();
        if (EqualsIgnoringAsciiCase(text, FALSE_STR) || EqualsIgnoringAsciiCase(text, NO_STR))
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
    // Digits from std::to_string have no leading zeros, so a first 0 means the value 0; "-5"
    // starts with its sign and is true.
    return u'0' != m_value.CodeUnitAt(0);
}

std::uint16_t Variant::GetUInt16Value() const
{
    return NumberConverter::ConvertWStringToUInt16(m_value, true);
}

std::int16_t Variant::GetInt16Value() const
{
    return NumberConverter::ConvertWStringToInt16(m_value, true);
}

std::uint32_t Variant::GetUInt32Value() const
{
    return NumberConverter::ConvertWStringToUInt32(m_value, true);
}

std::int32_t Variant::GetInt32Value() const
{
    return NumberConverter::ConvertWStringToInt32(m_value, true);
}

std::uint64_t Variant::GetUIntNativeValue() const
{
    return NumberConverter::ConvertWStringToUIntNative(m_value, true);
}

}  // namespace Support
}  // namespace Quarn
