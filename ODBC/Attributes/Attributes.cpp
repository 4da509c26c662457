/*
 * Converts between the untyped pointer and length an ODBC application passes and typed
 * AttributeData values, and keeps the listener list that attribute stores share. On the way in,
 * MakeNewAttrData picks the conversion by type and checks text before converting it; on the way
 * out, ExtractAttrData picks the width to write from the value's own type. Listeners are
 * registered, removed and told of changes under the same lock that guards the stored values.
 */
#include "Attributes/Attributes.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/QuarnWStringHelper.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IODBCStringConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnThrow.h"
#include "Support/VoidPtrConverter.h"

#include <sql.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

template <typename T>
void WriteValue(void* out_value, std::int32_t* out_length, T in_value)
{
    // Either output may be null and is then skipped. The bytes are copied so that the
    // application's buffer needs no particular alignment, and the length reports the value's own
    // width, such as 2 for a 16-bit integer.
    if (nullptr != out_value)
        std::memcpy(out_value, &in_value, sizeof(T));
    if (nullptr != out_length)
        *out_length = static_cast<std::int32_t>(sizeof(T));
}

// Whether a wide text of in_length bytes holds a zero code unit. A driver manager that replays
// a wide value through the narrow call passes its bytes and byte length, zeros included.
bool HasZeroUnit(const unsigned char* in_text, std::int32_t in_length)
{
    const std::int32_t unit = static_cast<std::int32_t>(
        EncodingInfo::GetNumBytesInCodeUnit(quarn_wstring::s_driverManagerEncoding));
    // Steps by whole units, so zero bytes count only when they fill one: with 2-byte units, 41 00
    // 42 00 holds no zero unit, while 41 00 00 00 does. The test on unit keeps a zero step from
    // looping forever.
    for (std::int32_t at = 0; (unit > 0) && (at + unit <= in_length); at += unit)
    {
        if (std::all_of(in_text + at, in_text + at + unit,
                        [](unsigned char in_byte) { return 0 == in_byte; }))
            return true;
    }
    return false;
}

}

Attributes::Attributes(IWarningListener* in_warningListener)
    : m_warningListener(in_warningListener)
{
}

Attributes::~Attributes() {}

void Attributes::RegisterListener(IAttributeChangedListener* in_listener)
{
    // A second registration of the same listener is ignored, so one change is not reported to it
    // twice.
    CriticalSectionGuard guard(m_lock);
    if (m_listeners.end() == std::find(m_listeners.begin(), m_listeners.end(), in_listener))
        m_listeners.push_back(in_listener);
}

void Attributes::UnregisterListener(IAttributeChangedListener* in_listener)
{
    CriticalSectionGuard guard(m_lock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), in_listener),
                      m_listeners.end());
}

void Attributes::NotifyAttributeChanged(std::int32_t in_attribute, void* in_value,
                                        std::int32_t in_length)
{
    // ConnectionAttributes::SetAttribute calls this with m_lock already held, so the lock has to
    // be re-entrant. A listener must not register or unregister on this store from inside the
    // callback, because that would change the vector during the loop.
    CriticalSectionGuard guard(m_lock);
    for (IAttributeChangedListener* listener : m_listeners)
        listener->AttributeChanged(in_attribute, in_value, in_length);
}

void Attributes::ExtractAttrData(IWarningListener* in_listener, const AttributeData& in_data,
                                 std::int32_t in_bufferLength, void* out_value,
                                 std::int32_t* out_length)
{
    // The application's buffer must be at least as wide as the stored type: for fixed-width values
    // in_bufferLength is not looked at.
    switch (in_data.GetType())
    {
    case ATTR_POINTER:
        WriteValue(out_value, out_length, in_data.GetPointerValue());
        return;
    case ATTR_WSTRING:
        // Text alone can be cut to fit, so it is the one case that needs the buffer length and the
        // listener.
        QuarnWStringHelper::ExtractWStringForODBCReturnValue(
            *in_data.GetWStringValue(), false, out_value, in_bufferLength, out_length, in_listener);
        return;
    case ATTR_INT32:
        WriteValue(out_value, out_length, in_data.GetInt32Value());
        return;
    case ATTR_UINT32:
        WriteValue(out_value, out_length, in_data.GetUInt32Value());
        return;
    case ATTR_INT16:
        WriteValue(out_value, out_length, in_data.GetInt16Value());
        return;
    case ATTR_UINT16:
        WriteValue(out_value, out_length, in_data.GetUInt16Value());
        return;
    case ATTR_INT_NATIVE:
        WriteValue(out_value, out_length, in_data.GetIntNativeValue());
        return;
    case ATTR_UINT_NATIVE:
        WriteValue(out_value, out_length, in_data.GetUIntNativeValue());
        return;
    default:
        QUARN_THROW(ODBCInternalException(L"AttrDataTypeNotRecog"));
    }
}

void Attributes::CheckTextLength(std::int32_t in_length, std::int32_t in_unit)
{
    // SQL_NTS and 0 pass both tests. A length of -5 fails this one.
    if ((in_length < 0) && (SQL_NTS != in_length))
    {
        QUARN_THROW(ErrorException(DIAG_INVALID_STR_OR_BUFFER_LENGTH, ODBC_ERROR,
                                   L"AttrTextBadLength",
                                   {quarn_wstring(std::to_string(in_length))}));
    }
    // With 2-byte units a length of 6 passes and 7 is refused.
    if ((in_length > 0) && (in_unit > 1) && (0 != in_length % in_unit))
    {
        QUARN_THROW(ErrorException(
            DIAG_INVALID_STR_OR_BUFFER_LENGTH, ODBC_ERROR, L"AttrTextPartialUnit",
            {quarn_wstring(std::to_string(in_length)), quarn_wstring(std::to_string(in_unit))}));
    }
}

AttributeData* Attributes::MakeNewAttrData(void* in_value, AttributeType in_type,
                                           std::int32_t in_length)
{
    // Integer attributes travel in the pointer argument itself, not in memory it points to, so the
    // native-width cases take their value from these bits.
    const std::uint64_t bits = reinterpret_cast<std::uintptr_t>(in_value);
    switch (in_type)
    {
    case ATTR_POINTER:
        return AttributeData::MakeNewPointerAttributeData(
            reinterpret_cast<std::uintptr_t>(VoidPtrConverter::GetHandleFromVoidPtr(in_value)));
    case ATTR_WSTRING:
    {
        if (nullptr != in_value)
        {
            // Comes before the scan for zeros and the conversion, so a positive length is a whole
            // number of units by then. SQL_NTS passes here and skips the scan, since its text ends
            // at the first zero anyway.
            CheckTextLength(in_length,
                            static_cast<std::int32_t>(EncodingInfo::GetNumBytesInCodeUnit(
                                quarn_wstring::s_driverManagerEncoding)));
        }
        // The converter would end the text at the zero and set a name the application never
        // gave: such a value is refused, and the attribute keeps what it had.
        if ((nullptr != in_value) && (0 < in_length) &&
            HasZeroUnit(static_cast<const unsigned char*>(in_value), in_length))
            QUARN_THROW(ErrorException(DIAG_INVALID_ATTR_VAL, ODBC_ERROR, L"AttrTextHasNul"));
        quarn_wstring text;
        Platform::GetInstance()->GetODBCStringConverter()->ConvertSQLWCHARCharsToWString(
            static_cast<const unsigned char*>(in_value), in_length, true, text);
        return AttributeData::MakeNewWStringAttributeData(text);
    }
    case ATTR_INT32:
        return AttributeData::MakeNewInt32AttributeData(
            VoidPtrConverter::GetInt32FromVoidPtr(in_value));
    case ATTR_UINT32:
        return AttributeData::MakeNewUInt32AttributeData(
            VoidPtrConverter::GetUInt32FromVoidPtr(in_value));
    case ATTR_INT16:
        return AttributeData::MakeNewInt16AttributeData(
            VoidPtrConverter::GetInt16FromVoidPtr(in_value));
    case ATTR_UINT16:
        return AttributeData::MakeNewUInt16AttributeData(
            VoidPtrConverter::GetUInt16FromVoidPtr(in_value));
    case ATTR_INT_NATIVE:
        return AttributeData::MakeNewIntNativeAttributeData(static_cast<std::int64_t>(bits));
    case ATTR_UINT_NATIVE:
        return AttributeData::MakeNewUIntNativeAttributeData(bits);
    default:
        QUARN_THROW(ErrorException(DIAG_GENERAL_ERROR, ODBC_ERROR, L"AttrTypeNotSupported"));
    }
}

}
}
