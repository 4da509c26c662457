/*
 * Keeps the application's binding for one column or parameter and turns it into addresses for a
 * given row. SetField writes type fields into the metadata of the pooled C data view and ends in
 * FinishTypeChange, which can detach the buffer and notify the parent; pointer fields are stored
 * as given. SetOffset works out the byte offsets of one row, and the GetCurrent methods add them
 * to the bound pointers, so it has to run first for each row. Since most type fields detach the
 * buffer, the data pointer has to be set after them.
 */
#include "Descriptor/AppDescriptorRecord.h"

#include "DSI/DSIConnPropertyKey.h"
#include "DSI/IConnection.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/DescriptorHelper.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/AttributeData.h"
#include "Support/EncodingType.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/quarn_wstring.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

namespace {

// Refused values of the two fields only a copy or the encoding field can set.
[[noreturn]] void ThrowInvalidValue(const char* in_key)
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_ATTR_VAL, Support::ODBC_ERROR,
                                        quarn_wstring(in_key)));
}

// One past the last EncodingType.
const std::int32_t ENCODING_LIMIT = 141;

}  // namespace

// The base record and the pooled view both start at SQL_C_DEFAULT, so they agree on the type. The
// length offset is zero until SetOffset runs, so before that the length and indicator methods
// return the bound pointers unchanged.
AppDescriptorRecord::AppDescriptorRecord(DSI::IConnection& in_connection, AppDescriptor* in_parent,
                                         std::uint16_t in_recordNumber)
    : DescriptorRecord(in_connection, SQL_C_DEFAULT, 0),
      m_data(in_connection.GetSqlCDataPool()->Get(SQL_C_DEFAULT)),
      m_indicatorPtr(nullptr),
      m_octetLengthPtr(nullptr),
      m_bindOffset(0),
      m_lengthOffset(0),
      m_lengthStride(0),
      m_dataStride(0),
      m_parent(in_parent),
      m_recordNumber(in_recordNumber)
{
}

AppDescriptorRecord::~AppDescriptorRecord()
{
    // The constructor took the view from this connection's pool, so it goes back there instead of
    // being deleted. The connection and its pool must therefore outlive the record.
    m_connection->GetSqlCDataPool()->Release(m_data);
}

bool AppDescriptorRecord::IsLegalGeneralType(std::int16_t in_type) const
{
    return m_connection->GetTypeConversionInfo()->IsSupportedCType(in_type);
}

// Reads the same metadata that SetConciseType writes, so this class keeps no second copy of the
// concise type that could fall out of step.
std::int16_t AppDescriptorRecord::GetConciseType() const
{
    return m_data->GetMetadata()->GetSqlCType();
}

// Only the data pointer counts: a record with just a length or indicator pointer is still unbound.
bool AppDescriptorRecord::IsBound() const
{
    return nullptr != m_data->GetData();
}

// Returns whether the type differs from the previous one and leaves detaching and notifying to the
// caller, which passes the result to FinishTypeChange.
bool AppDescriptorRecord::SetConciseType(std::int16_t in_concise)
{
    // Checked before anything is written, so a refused type leaves the record as it was.
    if (!IsLegalConciseType(in_concise))
        QUARN_THROW(InvalidCTypeException(quarn_wstring("IllegalDescConciseType")));
    // Compared before the next line, because GetConciseType reads the value that SetSqlCType is
    // about to replace.
    const bool changed = (in_concise != GetConciseType());
    m_data->SetSqlCType(in_concise);
    // The verbose type and interval code are kept beside the concise type and have to follow it;
    // SetField reads m_type to tell intervals apart.
    SetTypeAndIntervalCode(in_concise);
    return changed;
}

void AppDescriptorRecord::FinishTypeChange(bool in_changed, bool in_unbind)
{
    // Detaching does not depend on in_changed: writing the same type again still unbinds the
    // column or parameter.
    if (in_unbind)
        m_data->DetachBuffer();
    // Comes last, so the parent sees the new field values and the detached buffer. A default
    // record has no parent to tell.
    if (in_changed && (nullptr != m_parent))
        m_parent->OnRecordChanged(m_recordNumber);
}

// The type cases compare the new value with the stored one before they write it, then call
// FinishTypeChange once at the end, so a field that updates two metadata values still gives the
// parent a single notice. The pointer cases skip that step: they change where data is found, not
// its type.
void AppDescriptorRecord::SetField(Support::IWarningListener*, std::int16_t in_field,
                                   void* in_value, std::int32_t)
{
    Support::SqlCTypeMetadata* metadata = m_data->GetMetadata();
    // Decides which metadata value a field shares: an interval ties precision to scale, while
    // other types tie precision to length.
    const bool isInterval = (SQL_INTERVAL == m_type);
    switch (in_field)
    {
    case SQL_DESC_CONCISE_TYPE:
        FinishTypeChange(SetConciseType(DescriptorHelper::ReadValue<std::int16_t>(in_value)), true);
        return;
    case SQL_DESC_TYPE:
    {
        const std::int16_t type = DescriptorHelper::ReadValue<std::int16_t>(in_value);
        const bool changed = (type != GetConciseType());
        SetType(type);
        FinishTypeChange(changed, true);
        return;
    }
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    {
        const std::int16_t code = DescriptorHelper::ReadValue<std::int16_t>(in_value);
        // The code is stored in the record alone; the concise type in the view's metadata is not
        // touched here.
        const bool changed = (code != m_intervalCode);
        m_intervalCode = code;
        FinishTypeChange(changed, true);
        return;
    }
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    {
        const std::int32_t value = DescriptorHelper::ReadValue<std::int32_t>(in_value);
        // Widening through the signed type keeps a negative value recognisable: -1 becomes all one
        // bits in 64 bits and turns back into -1 when it is narrowed on reading.
        const std::uint64_t length = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
        // A value that is still a default counts as changed even when the number is equal. If 6 is
        // in force by default and the application sets 6, the parent is told, because the value is
        // now an explicit choice.
        bool changed = (length != metadata->GetLengthOrIntervalPrecision()) ||
                       metadata->IsLengthOrIntervalPrecisionDefault();
        metadata->SetLengthOrIntervalPrecision(length);
        metadata->SetLengthOrIntervalPrecisionOverridden();
        if (!isInterval)
        {
            // Negative values are cast directly. Converted to unsigned first, -1 would reach
            // SaturateToInt16 as a huge number and lose its sign.
            const std::int16_t precision =
                (value < 0) ? static_cast<std::int16_t>(value)
                            : DescriptorHelper::SaturateToInt16(static_cast<std::uint64_t>(value));
            changed = changed || (precision != metadata->GetPrecision());
            metadata->SetPrecision(precision);
        }
        FinishTypeChange(changed, true);
        return;
    }
    case SQL_DESC_LENGTH:
    {
        const std::uint64_t length = DescriptorHelper::ReadValue<std::uint64_t>(in_value);
        // Unlike the precision fields, a length equal to the stored one is no change, and nothing
        // is marked as overridden.
        bool changed = (length != metadata->GetLengthOrIntervalPrecision());
        metadata->SetLengthOrIntervalPrecision(length);
        if (!isInterval)
        {
            // The length is 64 bits wide and the precision 16, so it is narrowed by saturation; a
            // plain cast could wrap a large length into a negative precision.
            const std::int16_t precision = DescriptorHelper::SaturateToInt16(length);
            changed = changed || (precision != metadata->GetPrecision());
            metadata->SetPrecision(precision);
        }
        FinishTypeChange(changed, true);
        return;
    }
    case SQL_DESC_PRECISION:
    {
        const std::int16_t precision = DescriptorHelper::ReadValue<std::int16_t>(in_value);
        // As with the interval precision, setting a value that was only a default is a change even
        // if the number stays the same.
        bool changed = (precision != metadata->GetPrecision()) || metadata->IsPrecisionDefault();
        metadata->SetPrecision(precision);
        metadata->SetPrecisionOverridden();
        if (isInterval)
        {
            // For an interval this field is the seconds precision, kept in both precision and
            // scale so that either can be read. The length slot holds the leading precision and
            // must stay untouched.
            changed = changed || (precision != metadata->GetScale());
            metadata->SetScale(precision);
        }
        else
        {
            // Sign-extends like the interval precision case, so a negative precision gives the
            // same 64-bit pattern whichever field it came through.
            const std::uint64_t length =
                static_cast<std::uint64_t>(static_cast<std::int64_t>(precision));
            changed = changed || (length != metadata->GetLengthOrIntervalPrecision());
            metadata->SetLengthOrIntervalPrecision(length);
        }
        FinishTypeChange(changed, true);
        return;
    }
    case SQL_DESC_SCALE:
    {
        const std::int16_t scale = DescriptorHelper::ReadValue<std::int16_t>(in_value);
        bool changed = (scale != metadata->GetScale());
        metadata->SetScale(scale);
        if (isInterval)
        {
            // The counterpart of the precision case: for an interval both values stay equal
            // whichever of the two fields the application sets.
            changed = changed || (scale != metadata->GetPrecision());
            metadata->SetPrecision(scale);
        }
        FinishTypeChange(changed, true);
        return;
    }
    case SQL_DESC_NUM_PREC_RADIX:
    {
        const std::int32_t radix = DescriptorHelper::ReadValue<std::int32_t>(in_value);
        // 2 and 10 are the radixes of approximate and exact numeric types, and 0 means the field
        // does not apply. Anything else is refused before the metadata changes.
        if ((0 != radix) && (2 != radix) && (10 != radix))
            ThrowInvalidValue("InvalidNumPrecRadix");
        const bool changed = (radix != metadata->GetNumPrecRadix());
        metadata->SetNumPrecRadix(radix);
        // The radix does not affect how the buffer is read, so the binding is kept and only the
        // parent is told.
        FinishTypeChange(changed, false);
        return;
    }
    case DESC_FIELD_ENCODING:
    {
        const std::int32_t encoding = DescriptorHelper::ReadValue<std::int32_t>(in_value);
        // A locale's set outside the table is read back from this field as its own number, so
        // that number is taken back too once the process has given it.
        const bool isLocaleSet =
            Support::ICUUtils::IsLocaleEncoding(static_cast<Support::EncodingType>(encoding));
        // The table covers 0 to 140, so 140 passes and 141 is refused unless it is the number of a
        // locale encoding.
        if (((encoding < 0) || (encoding >= ENCODING_LIMIT)) && !isLocaleSet)
            ThrowInvalidValue("InvalidEncodingType");
        const bool changed = (encoding != static_cast<std::int32_t>(metadata->GetEncoding()));
        metadata->SetEncoding(static_cast<Support::EncodingType>(encoding));
        FinishTypeChange(changed, false);
        return;
    }
    case SQL_DESC_OCTET_LENGTH:
    {
        const std::int64_t length = DescriptorHelper::ReadValue<std::int64_t>(in_value);
        // A negative length would become a negative stride or a capacity read as its magnitude.
        if (length < 0)
            QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH,
                                                Support::ODBC_ERROR,
                                                quarn_wstring("InvalidStrOrBuffLen")));
        const bool changed = (static_cast<std::uint64_t>(length) != metadata->GetOctetLength());
        // Negative values are already refused, so the cast keeps the number. For a variable-length
        // type it later becomes the step between column-wise elements in SetOffset.
        metadata->SetOctetLength(static_cast<std::uint64_t>(length));
        FinishTypeChange(changed, true);
        return;
    }
    case SQL_DESC_OCTET_LENGTH_PTR:
        // For the pointer fields in_value is the pointer itself, so it is stored and not read
        // through. Null is accepted and means that no lengths are supplied.
        m_octetLengthPtr = static_cast<std::int64_t*>(in_value);
        return;
    case SQL_DESC_INDICATOR_PTR:
        m_indicatorPtr = static_cast<std::int64_t*>(in_value);
        return;
    case SQL_DESC_DATA_PTR:
        // Runs before the pointer is stored, so if the check throws, the earlier binding stays in
        // place. It sees the type fields as they are now, which is another reason to set them
        // first.
        CheckConsistency(GetConciseType(), metadata);
        m_data->SetData(static_cast<unsigned char*>(in_value));
        return;
    default:
        QUARN_THROW(ODBCInternalException(quarn_wstring("InvalidDescFieldIdent")));
    }
}

// One metadata slot can serve several fields, so the type group decides where a field is read
// from. Each value is written with the width of its field, and the buffer length is ignored
// because none of these fields is a string.
void AppDescriptorRecord::GetField(Support::IWarningListener*, std::int16_t in_field,
                                   void* out_value, std::int32_t, std::int32_t* out_length) const
{
    const Support::SqlCTypeMetadata* metadata = m_data->GetMetadata();
    const bool isNumeric = metadata->IsApproximateNumericType() || metadata->IsExactNumericType();
    const bool isDatetimeOrInterval = metadata->IsDatetimeType() || metadata->IsIntervalType();
    // This slot holds the leading precision for an interval and the length for other types.
    const std::uint64_t length = metadata->GetLengthOrIntervalPrecision();
    switch (in_field)
    {
    case SQL_DESC_CONCISE_TYPE:
        DescriptorHelper::WriteValue<std::int16_t>(GetConciseType(), out_value, out_length);
        return;
    case SQL_DESC_TYPE:
        DescriptorHelper::WriteValue<std::int16_t>(m_type, out_value, out_length);
        return;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        DescriptorHelper::WriteValue<std::int16_t>(m_intervalCode, out_value, out_length);
        return;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        DescriptorHelper::WriteValue<std::int32_t>(isNumeric ? metadata->GetPrecision()
                                                             : static_cast<std::int32_t>(length),
                                                   out_value, out_length);
        return;
    case SQL_DESC_NUM_PREC_RADIX:
        DescriptorHelper::WriteValue<std::int32_t>(metadata->GetNumPrecRadix(), out_value,
                                                   out_length);
        return;
    case SQL_DESC_LENGTH:
        // A numeric type reports its precision as its length, sign-extended to 64 bits in the same
        // way as the setters do.
        DescriptorHelper::WriteValue<std::uint64_t>(
            isNumeric
                ? static_cast<std::uint64_t>(static_cast<std::int64_t>(metadata->GetPrecision()))
                : length,
            out_value, out_length);
        return;
    case SQL_DESC_PRECISION:
        // Character and binary types have no precision of their own, so they report their length,
        // narrowed by saturation to fit 16 bits.
        DescriptorHelper::WriteValue<std::int16_t>((isNumeric || isDatetimeOrInterval)
                                                       ? metadata->GetPrecision()
                                                       : DescriptorHelper::SaturateToInt16(length),
                                                   out_value, out_length);
        return;
    case SQL_DESC_SCALE:
        // For datetime and interval types the fractional seconds precision is what is reported as
        // the scale.
        DescriptorHelper::WriteValue<std::int16_t>(isDatetimeOrInterval ? metadata->GetPrecision()
                                                                        : metadata->GetScale(),
                                                   out_value, out_length);
        return;
    case SQL_DESC_OCTET_LENGTH:
        DescriptorHelper::WriteValue<std::int64_t>(
            static_cast<std::int64_t>(metadata->GetOctetLength()), out_value, out_length);
        return;
    case SQL_DESC_OCTET_LENGTH_PTR:
        DescriptorHelper::WriteValue<void*>(m_octetLengthPtr, out_value, out_length);
        return;
    case SQL_DESC_INDICATOR_PTR:
        DescriptorHelper::WriteValue<void*>(m_indicatorPtr, out_value, out_length);
        return;
    case SQL_DESC_DATA_PTR:
        DescriptorHelper::WriteValue<void*>(m_data->GetData(), out_value, out_length);
        return;
    case DESC_FIELD_ENCODING:
        DescriptorHelper::WriteValue<std::int32_t>(
            static_cast<std::int32_t>(metadata->GetEncoding()), out_value, out_length);
        return;
    default:
        QUARN_THROW(ODBCInternalException(quarn_wstring("InvalidDescFieldIdent")));
    }
}

// Accepts the standard fields that SetField and GetField handle. Adding a case to those two needs
// an entry here as well; the encoding field is answered by IsSupportedSDKField.
bool AppDescriptorRecord::IsSupportedField(std::int16_t in_field)
{
    switch (in_field)
    {
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_TYPE:
    case SQL_DESC_LENGTH:
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_DATA_PTR:
    case SQL_DESC_OCTET_LENGTH:
        return true;
    default:
        return false;
    }
}

bool AppDescriptorRecord::IsSupportedSDKField(std::int16_t in_field)
{
    return DESC_FIELD_ENCODING == in_field;
}

// Works out the C type that SQL_C_DEFAULT stands for from the parameter's SQL type. Only the
// encoding is written: the concise type stays SQL_C_DEFAULT, the buffer stays bound and the parent
// is not told.
void AppDescriptorRecord::OverrideEncodingIfNeeded(const Support::SqlTypeMetadata& in_sqlType)
{
    // An explicit C type is the application's own choice, so its encoding is left alone.
    if (SQL_C_DEFAULT != GetConciseType())
        return;
    Support::TypeConversionInfo* info = m_connection->GetTypeConversionInfo();
    const std::int16_t cType = Support::TypeConversionInfo::GetSqlTypeForTDWType(
        info->GetCDefaultType(in_sqlType.GetTDWType()));
    if (SQL_C_WCHAR == cType)
    {
        // Wide text passes through the driver manager, so its encoding is fixed for the process
        // and no connection property is read.
        m_data->GetMetadata()->SetEncoding(quarn_wstring::s_driverManagerEncoding);
    }
    else if (SQL_C_CHAR == cType)
    {
        const Support::AttributeData* encoding =
            m_connection->GetProperty(DSI::DSI_CONN_APP_CHAR_ENCODING);
        // Without the property the encoding already in the metadata stays in force.
        if (nullptr != encoding)
            m_data->GetMetadata()->SetEncoding(
                static_cast<Support::EncodingType>(encoding->GetInt16Value()));
    }
}

std::int64_t AppDescriptorRecord::GetElementLength(std::int64_t in_elementLength) const
{
    // Zero means that the caller gave no length, not a length of zero.
    if (0 != in_elementLength)
        return in_elementLength;
    const Support::SqlCTypeMetadata* metadata = m_data->GetMetadata();
    // A fixed-length type ignores the bound buffer length: a 4-byte integer bound with length 100
    // still advances 4 bytes per row.
    return static_cast<std::int64_t>(metadata->IsFixedLength() ? metadata->GetFixedOctetLength()
                                                               : metadata->GetOctetLength());
}

// Computes offsets only and reads no application memory, so it can run on an unbound record. The
// results hold until the next call; changing the type or octet length afterwards does not update
// them.
void AppDescriptorRecord::SetOffset(std::uint64_t in_bindType, std::int64_t in_bindOffset,
                                    std::uint64_t in_row, std::int64_t in_elementLength)
{
    // Rows count from 1, so the first row gets index 0. A row of 0 would place every offset one
    // element before the arrays.
    const std::int64_t index = static_cast<std::int64_t>(in_row) - 1;
    m_bindOffset = in_bindOffset;
    if (0 != in_bindType)
    {
        m_lengthStride = in_bindType;
        m_dataStride = in_bindType;
        // Row-wise, lengths and data lie in the same structure and share one offset. With a
        // 24-byte structure, a bind offset of 100 and row 3, it is 100 + 24 * 2 = 148.
        m_lengthOffset = in_bindOffset + static_cast<std::int64_t>(in_bindType) * index;
        m_data->SetOffset(m_lengthOffset);
        return;
    }
    m_lengthStride = sizeof(std::int64_t);
    m_dataStride = static_cast<std::uint64_t>(GetElementLength(in_elementLength));
    // Column-wise, lengths and data are separate arrays with their own steps. With 10-byte
    // elements, no bind offset and row 3, the length lies at 8 * 2 = 16 and the data at 10 * 2 =
    // 20.
    m_lengthOffset = in_bindOffset + static_cast<std::int64_t>(sizeof(std::int64_t)) * index;
    m_data->SetOffset(in_bindOffset + static_cast<std::int64_t>(m_dataStride) * index);
}

void* AppDescriptorRecord::GetCurrentData() const
{
    unsigned char* data = m_data->GetData();
    // Null is tested before the offset is added; otherwise a nonzero offset would make an unbound
    // record look bound.
    return (nullptr == data) ? nullptr : data + m_data->GetOffset();
}

std::int64_t* AppDescriptorRecord::GetCurrentOctetLength() const
{
    if (nullptr == m_octetLengthPtr)
        return nullptr;
    // Offsets are in bytes, so the sum is done on a byte pointer; on an int64 pointer each step
    // would count eight times.
    return reinterpret_cast<std::int64_t*>(reinterpret_cast<unsigned char*>(m_octetLengthPtr) +
                                           m_lengthOffset);
}

std::int64_t* AppDescriptorRecord::GetCurrentIndicator() const
{
    if (nullptr == m_indicatorPtr)
        return nullptr;
    // Uses the same offset as the octet length, so both pointers may refer to one array.
    return reinterpret_cast<std::int64_t*>(reinterpret_cast<unsigned char*>(m_indicatorPtr) +
                                           m_lengthOffset);
}

}
}
