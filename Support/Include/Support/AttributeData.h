// The value of one DSI property, of one ODBC attribute on its way to a property, or of one
// custom field of a type description: exactly one value of one of eight kinds. Whoever makes
// one owns it until a SetProperty (or a map) takes it; getters of property maps lend it.
#ifndef QUARN_SUPPORT_ATTRIBUTEDATA_H
#define QUARN_SUPPORT_ATTRIBUTEDATA_H

#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {

enum AttributeType : std::int32_t
{
    ATTR_POINTER = 0,  // pointer bits as an unsigned 64-bit number; never dereferenced nor owned
    // 1 is not a valid type.
    ATTR_WSTRING = 2,  // an owned heap quarn_wstring (itself possibly NULL)
    ATTR_INT32 = 3,
    ATTR_UINT32 = 4,
    ATTR_INT16 = 5,
    ATTR_UINT16 = 6,
    ATTR_INT_NATIVE = 7,
    ATTR_UINT_NATIVE = 8
};

class AttributeData {
public:
    /// Selects the constructor that builds an ATTR_UINT_NATIVE value in place.
    struct TypeTag {};

    /// Each returns a new object owned by the caller.
    static AttributeData* MakeNewInt16AttributeData(std::int16_t in_value);
    static AttributeData* MakeNewUInt16AttributeData(std::uint16_t in_value);
    static AttributeData* MakeNewInt32AttributeData(std::int32_t in_value);
    static AttributeData* MakeNewUInt32AttributeData(std::uint32_t in_value);
    static AttributeData* MakeNewIntNativeAttributeData(std::int64_t in_value);
    static AttributeData* MakeNewUIntNativeAttributeData(std::uint64_t in_value);
    static AttributeData* MakeNewPointerAttributeData(std::uint64_t in_value);
    /// Takes ownership of in_value, which must not be null; it is freed also when the
    /// allocation of the attribute fails.
    static AttributeData* MakeNewWStringAttributeData(quarn_wstring* in_value);
    /// Makes its own copy.
    static AttributeData* MakeNewWStringAttributeData(const quarn_wstring& in_value);

    /// An ATTR_UINT_NATIVE value without a heap allocation.
    AttributeData(std::uint64_t in_value, TypeTag);

    ~AttributeData();

    /// A new object of the same type and value, owned by the caller; a string is copied.
    AttributeData* Clone() const;

    AttributeType GetType() const { return m_type; }

    /// Each getter accepts only the kinds named and widens them one step; any other kind
    /// throws InvalidOperationException ("InvalidOperation") naming the getter.
    std::uint64_t GetPointerValue() const;  // ATTR_POINTER
    /// Lent: the attribute keeps ownership.
    const quarn_wstring* GetWStringValue() const;  // ATTR_WSTRING
    std::int16_t GetInt16Value() const;            // ATTR_INT16
    std::uint16_t GetUInt16Value() const;          // ATTR_UINT16
    std::int32_t GetInt32Value() const;            // ATTR_INT32, ATTR_INT16, ATTR_UINT16
    std::uint32_t GetUInt32Value() const;          // ATTR_UINT32, ATTR_UINT16
    std::int64_t GetIntNativeValue() const;        // ATTR_INT_NATIVE, ATTR_INT32
    std::uint64_t GetUIntNativeValue() const;      // ATTR_UINT_NATIVE, ATTR_UINT32

    /// Same type and value; strings compare exactly, NULL equal only to NULL.
    bool operator==(const AttributeData& in_other) const;
    bool operator!=(const AttributeData& in_other) const { return !(*this == in_other); }

private:
    union Value {
        std::uint64_t m_uint64;
        std::int64_t m_int64;
        std::uint32_t m_uint32;
        std::int32_t m_int32;
        std::uint16_t m_uint16;
        std::int16_t m_int16;
        quarn_wstring* m_wstring;
    };

    AttributeData(AttributeType in_type, Value in_value);
    AttributeData(const AttributeData&) = delete;
    AttributeData& operator=(const AttributeData&) = delete;

    /// Stops the process for a tag outside 0 and 2 to 8.
    void CheckValidType() const;

    AttributeType m_type;
    Value m_value;
};

}
}

#endif
