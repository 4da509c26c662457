/*
 * Carries one attribute value together with a tag that says which member of the value is in use.
 * Factories set the member and the tag as a pair, and the getters check the tag before they read,
 * so a value is not read through the wrong member. Some getters also widen a smaller integer when
 * its whole range fits the result. A string value is owned by the object, which is why cloning,
 * comparison and destruction treat that tag apart from the plain numbers.
 */
#include "Support/AttributeData.h"

#include "Exceptions/UsageErrors.h"
#include "Support/AutoPtr.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace Support {

namespace {

const char ATTRIBUTE_DATA_PATH[] = "PlatformAbstraction/AttributeData";

}

AttributeData* AttributeData::MakeNewInt16AttributeData(std::int16_t in_value)
{
    Value value{};
    value.m_int16 = in_value;
    return new AttributeData(ATTR_INT16, value);
}

AttributeData* AttributeData::MakeNewUInt16AttributeData(std::uint16_t in_value)
{
    Value value{};
    value.m_uint16 = in_value;
    return new AttributeData(ATTR_UINT16, value);
}

AttributeData* AttributeData::MakeNewInt32AttributeData(std::int32_t in_value)
{
    Value value{};
    value.m_int32 = in_value;
    return new AttributeData(ATTR_INT32, value);
}

AttributeData* AttributeData::MakeNewUInt32AttributeData(std::uint32_t in_value)
{
    Value value{};
    value.m_uint32 = in_value;
    return new AttributeData(ATTR_UINT32, value);
}

AttributeData* AttributeData::MakeNewIntNativeAttributeData(std::int64_t in_value)
{
    Value value{};
    value.m_int64 = in_value;
    return new AttributeData(ATTR_INT_NATIVE, value);
}

AttributeData* AttributeData::MakeNewUIntNativeAttributeData(std::uint64_t in_value)
{
    Value value{};
    value.m_uint64 = in_value;
    return new AttributeData(ATTR_UINT_NATIVE, value);
}

AttributeData* AttributeData::MakeNewPointerAttributeData(std::uint64_t in_value)
{
    Value value{};
    value.m_uint64 = in_value;
    return new AttributeData(ATTR_POINTER, value);
}

// Takes ownership of in_value, which must be a non-null string allocated with new, because the
// destructor deletes it.
AttributeData* AttributeData::MakeNewWStringAttributeData(quarn_wstring* in_value)
{
    QUARN_ASSERT(in_value);
    // Holds the string until the new object exists: if that allocation throws, the string is
    // released here. Detach comes last, when the object's destructor has become responsible for
    // it.
    AutoPtr<quarn_wstring> owned(in_value);
    Value value{};
    value.m_wstring = owned.Get();
    AttributeData* result = new AttributeData(ATTR_WSTRING, value);
    owned.Detach();
    return result;
}

// Leaves the caller's string alone and hands a heap copy to the owning overload.
AttributeData* AttributeData::MakeNewWStringAttributeData(const quarn_wstring& in_value)
{
    return MakeNewWStringAttributeData(new quarn_wstring(in_value));
}

AttributeData::AttributeData(std::uint64_t in_value, TypeTag)
    : m_type(ATTR_UINT_NATIVE)
{
    m_value.m_uint64 = in_value;
}

AttributeData::AttributeData(AttributeType in_type, Value in_value)
    : m_type(in_type),
      m_value(in_value)
{
}

AttributeData::~AttributeData()
{
    if (ATTR_WSTRING == m_type)
        delete m_value.m_wstring;
}

AttributeData* AttributeData::Clone() const
{
    CheckValidType();
    // The string is copied; sharing the pointer would make both destructors delete it.
    if (ATTR_WSTRING == m_type)
        return MakeNewWStringAttributeData(*m_value.m_wstring);
    return new AttributeData(m_type, m_value);
}

void AttributeData::CheckValidType() const
{
    // The tags form a range with a hole: 1 lies inside the bounds but is no valid type, so it is
    // excluded by itself.
    if ((m_type < ATTR_POINTER) || (m_type > ATTR_UINT_NATIVE) || (1 == m_type))
    {
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Invalid attribute type %ld",
                           static_cast<long>(m_type));
    }
}

std::uint64_t AttributeData::GetPointerValue() const
{
    CheckValidType();
    if (ATTR_POINTER != m_type)
        Impl::ThrowInvalidOperation("GetPointerValue", ATTRIBUTE_DATA_PATH, __LINE__);
    return m_value.m_uint64;
}

// The returned string still belongs to this object and must not be deleted or used after it is
// gone.
const quarn_wstring* AttributeData::GetWStringValue() const
{
    CheckValidType();
    if (ATTR_WSTRING != m_type)
        Impl::ThrowInvalidOperation("GetWStringValue", ATTRIBUTE_DATA_PATH, __LINE__);
    return m_value.m_wstring;
}

std::int16_t AttributeData::GetInt16Value() const
{
    CheckValidType();
    if (ATTR_INT16 != m_type)
        Impl::ThrowInvalidOperation("GetInt16Value", ATTRIBUTE_DATA_PATH, __LINE__);
    return m_value.m_int16;
}

std::uint16_t AttributeData::GetUInt16Value() const
{
    CheckValidType();
    if (ATTR_UINT16 != m_type)
        Impl::ThrowInvalidOperation("GetUInt16Value", ATTRIBUTE_DATA_PATH, __LINE__);
    return m_value.m_uint16;
}

// Accepts both 16-bit types as well, since each of their values fits: an unsigned 65535 comes back
// as 65535. An unsigned 32-bit value is refused, as it may not fit.
std::int32_t AttributeData::GetInt32Value() const
{
    CheckValidType();
    switch (m_type)
    {
    case ATTR_INT32:
        return m_value.m_int32;
    case ATTR_INT16:
        return m_value.m_int16;
    case ATTR_UINT16:
        return m_value.m_uint16;
    default:
        Impl::ThrowInvalidOperation("GetInt32Value", ATTRIBUTE_DATA_PATH, __LINE__);
    }
}

// Widens from unsigned 16 bits only; signed types are refused even when the value held is
// positive.
std::uint32_t AttributeData::GetUInt32Value() const
{
    CheckValidType();
    switch (m_type)
    {
    case ATTR_UINT32:
        return m_value.m_uint32;
    case ATTR_UINT16:
        return m_value.m_uint16;
    default:
        Impl::ThrowInvalidOperation("GetUInt32Value", ATTRIBUTE_DATA_PATH, __LINE__);
    }
}

// Widens from ATTR_INT32 but not from the 16-bit types, which GetInt32Value does accept.
std::int64_t AttributeData::GetIntNativeValue() const
{
    CheckValidType();
    switch (m_type)
    {
    case ATTR_INT_NATIVE:
        return m_value.m_int64;
    case ATTR_INT32:
        return m_value.m_int32;
    default:
        Impl::ThrowInvalidOperation("GetIntNativeValue", ATTRIBUTE_DATA_PATH, __LINE__);
    }
}

std::uint64_t AttributeData::GetUIntNativeValue() const
{
    CheckValidType();
    switch (m_type)
    {
    case ATTR_UINT_NATIVE:
        return m_value.m_uint64;
    case ATTR_UINT32:
        return m_value.m_uint32;
    default:
        Impl::ThrowInvalidOperation("GetUIntNativeValue", ATTRIBUTE_DATA_PATH, __LINE__);
    }
}

// Types must match before values count: an ATTR_INT16 of 5 differs from an ATTR_INT32 of 5, though
// GetInt32Value returns 5 for both.
bool AttributeData::operator==(const AttributeData& in_other) const
{
    CheckValidType();
    in_other.CheckValidType();
    if (m_type != in_other.m_type)
        return false;
    switch (m_type)
    {
    // Signed and unsigned values of one width share a case: equal bits mean equal values once the
    // types agree. This relies on the members of Value sharing storage.
    case ATTR_INT32:
    case ATTR_UINT32:
        return m_value.m_uint32 == in_other.m_value.m_uint32;
    case ATTR_INT16:
    case ATTR_UINT16:
        return m_value.m_uint16 == in_other.m_value.m_uint16;
    case ATTR_WSTRING:
        // Compares the texts, not the pointers, so a clone equals its source.
        return *m_value.m_wstring == *in_other.m_value.m_wstring;
    default:
        return m_value.m_uint64 == in_other.m_value.m_uint64;
    }
}

}
}
