// The value of one connection-string setting, catalog-function argument or allowed setting
// value: always text, with a tag saying what the text stands for. Numbers are parsed strictly
// from the text when they are read.
#ifndef QUARN_SUPPORT_VARIANT_H
#define QUARN_SUPPORT_VARIANT_H

#include "Support/quarn_wstring.h"

#include <cstdint>
#include <string>

namespace Quarn {
namespace Support {

class Variant {
public:
    // 0 and 1 are text, 8 is null; every other value is numeric (3, 4, 6 and 7 are reserved).
    enum VariantType
    {
        TYPE_WSTRING = 0,
        TYPE_STRING = 1,
        TYPE_UINT16 = 2,
        TYPE_INT16 = 5,
        TYPE_NULL = 8
    };

    /// TYPE_NULL with a NULL text.
    Variant();
    Variant(const quarn_wstring& in_value);
    Variant(const wchar_t* in_value);
    /// Text in the application's ANSI encoding.
    Variant(const std::string& in_value);
    /// Text in the application's ANSI encoding.
    Variant(const char* in_value);
    /// The decimal text of the number.
    Variant(std::uint16_t in_value);
    Variant(std::int16_t in_value);
    Variant(const Variant& in_other);

    Variant& operator=(const Variant& in_other);
    /// Replaces the text and makes the value TYPE_WSTRING.
    Variant& operator=(const quarn_wstring& in_value);

    VariantType GetValueType() const { return m_type; }

    /// The text, whatever the tag.
    const quarn_wstring& GetWStringValue() const { return m_value; }

    /// The text as UTF-8; NULL gives "".
    std::string GetStringValue() const;

    /// Text: false for empty, "false" or "no" in any case, or one of the single characters 0, F,
    /// f, N, n; true otherwise. Numeric: false when empty or starting with 0. Null: false.
    bool GetBoolValue() const;

    /// Strict decimal, whatever the tag: an optional '+' (or '-' for the signed kinds) then
    /// digits only. Failures throw the NumberConversionException kinds ("StrToNumConvFailed",
    /// "StrToNumConvFailedOverflow", "StrToNumConvFailedUnderflow",
    /// "StrToNumConvFailedUnsigned") with the text.
    std::uint16_t GetUInt16Value() const;
    std::int16_t GetInt16Value() const;
    std::uint32_t GetUInt32Value() const;
    std::int32_t GetInt32Value() const;
    std::uint64_t GetUIntNativeValue() const;

    /// Compares the texts only, exactly; the tags are ignored.
    bool operator!=(const Variant& in_other) const { return m_value != in_other.m_value; }

private:
    quarn_wstring m_value;
    VariantType m_type;
};

}  // namespace Support
}  // namespace Quarn

#endif
