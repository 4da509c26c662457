/*
 * Presents one IPD record to the driver as a parameter, and lets the driver write the description
 * back while preparing. Answers come through m_record, which points either at the caller's record
 * or at a private copy held in m_ownedCopy. Operations whose value may be refused run inside
 * Wrapped, so those failures leave as one exception type, while plain metadata reads and writes go
 * straight to the record's metadata. The binding mark is captured once at construction and
 * answered from that snapshot.
 */
#include "Descriptor/ImplParamSource.h"

#include "Descriptor/ImplParamDescriptorRecord.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/quarn_number_cast.h"

#include <sql.h>
#include <sqlext.h>

#include <limits>
#include <string>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

namespace {

// Called inside Wrapped bodies, which catch the exception and throw it again as a
// CallbackException. Being noreturn, it also lets SetParameterType leave its local unset in the
// default branch.
[[noreturn]] void ThrowCallback(const char* in_key)
{
    QUARN_THROW(DSI::CallbackException(Support::ODBC_ERROR, quarn_wstring(in_key)));
}

// A value beyond 32 bits fails rather than answering its low bits.
std::uint32_t CheckedLength(std::uint64_t in_value, const char* in_function, int in_line)
{
    // The limit itself passes: 4294967295 is returned and 4294967296 fails. Function and line are
    // the caller's, so the report points at the getter that asked.
    if (in_value > std::numeric_limits<std::uint32_t>::max())
        Support::Impl::ThrowNumberCastException(
            in_function, in_line, std::to_string(in_value).c_str(), "unsigned long", "unsigned int",
            __FILE__, "due to being outside the bound of the new type.");
    return static_cast<std::uint32_t>(in_value);
}

// Only 1 gives true and only 0 gives false; a stored 2 or -1 fails instead of counting as true.
// The 64-bit parameter takes the 32-bit case sensitivity and the 16-bit unnamed flag alike without
// narrowing.
bool FlagOf(std::int64_t in_value)
{
    if ((0 != in_value) && (1 != in_value))
        ThrowCallback("DescFieldNotRecg");
    return 1 == in_value;
}

}  // namespace

// Defined here rather than in the header, so only code in this source file can instantiate it.
template <typename Operation>
void ImplParamSource::Wrapped(Operation in_operation)
{
    try
    {
        in_operation();
    }
    catch (...)
    {
        // Must run inside the handler, since it converts the exception currently being handled.
        // Row and column numbers are carried over along with the diagnostic.
        const Support::ErrorException error =
            Support::ErrorException::GetCurrentExceptionAsErrorException(Support::ODBC_ERROR);
        QUARN_THROW(DSI::CallbackException(error.GetDiagnostic(), error.GetRowNumber(),
                                           error.GetColumnNumber()));
    }
}

// The mark is read from the caller's record before any copy is made, so HasBindingChanged still
// tells the original state after the copy's mark is cleared.
ImplParamSource::ImplParamSource(ImplParamDescriptorRecord* in_record, bool in_copy)
    : m_record(in_record),
      m_hasBindingChanged(in_record->HasBindingChanged())
{
    if (!in_copy)
        return;
    // The copy clones the description too, so later changes to the caller's record do not show
    // through this source. It lives exactly as long as the source, and so do the pointers handed
    // out from it.
    m_ownedCopy.reset(new ImplParamDescriptorRecord(*in_record));
    m_record = m_ownedCopy.get();
    if (SQL_PARAM_INPUT_OUTPUT != m_record->GetParameterType())
        m_record->SetBindingChanged(false);
}

// Defined here because m_ownedCopy deletes an ImplParamDescriptorRecord, a type the header only
// declares; the deletion needs its full definition.
ImplParamSource::~ImplParamSource() {}

int ImplParamSource::GetIntervalPrecision()
{
    return Support::quarn_number_cast_throw<int, unsigned long>(
        m_record->GetMetadata()->GetLengthOrIntervalPrecision(), __func__, __FILE__, __LINE__);
}

// Shares one stored number with GetIntervalPrecision: setting either the length or the interval
// precision replaces the other.
std::uint32_t ImplParamSource::GetLength()
{
    return CheckedLength(m_record->GetMetadata()->GetLengthOrIntervalPrecision(), __func__,
                         __LINE__);
}

const quarn_wstring& ImplParamSource::GetName()
{
    return m_record->GetName();
}

int ImplParamSource::GetNumPrecRadix()
{
    return m_record->GetMetadata()->GetNumPrecRadix();
}

DSI::DSIParameterType ImplParamSource::GetParameterType()
{
    std::int16_t type = 0;
    Wrapped([&] {
        type = m_record->GetParameterType();
        if ((SQL_PARAM_INPUT != type) && (SQL_PARAM_INPUT_OUTPUT != type) &&
            (SQL_PARAM_OUTPUT != type))
            ThrowCallback("InvalidParameterType");
    });
    return static_cast<DSI::DSIParameterType>(type);
}

std::int16_t ImplParamSource::GetPrecision()
{
    return m_record->GetMetadata()->GetPrecision();
}

std::int16_t ImplParamSource::GetScale()
{
    return m_record->GetMetadata()->GetScale();
}

Support::EncodingType ImplParamSource::GetEncoding()
{
    return m_record->GetMetadata()->GetEncoding();
}

std::int16_t ImplParamSource::GetSqlType()
{
    return m_record->GetMetadata()->GetSqlType();
}

DSI::DSINullable ImplParamSource::IsNullable()
{
    std::int16_t nullable = 0;
    // Accepts 0 to 2, the ODBC range from SQL_NO_NULLS to SQL_NULLABLE_UNKNOWN; the check comes
    // before the cast so that no undefined enumerator reaches the driver.
    Wrapped([&] {
        nullable = m_record->GetNullable();
        if ((nullable < SQL_NO_NULLS) || (nullable > SQL_NULLABLE_UNKNOWN))
            ThrowCallback("DescFieldNotRecg");
    });
    return static_cast<DSI::DSINullable>(nullable);
}

bool ImplParamSource::IsUnsigned()
{
    return m_record->GetMetadata()->IsUnsigned();
}

std::uint16_t ImplParamSource::GetParameterNumber()
{
    return m_record->GetRecordNumber();
}

bool ImplParamSource::IsCaseSensitive()
{
    bool flag = false;
    Wrapped([&] { flag = FlagOf(m_record->GetCaseSensitive()); });
    return flag;
}

bool ImplParamSource::IsUnnamed()
{
    bool flag = false;
    Wrapped([&] { flag = FlagOf(m_record->GetUnnamed()); });
    return flag;
}

Support::SqlTypeMetadata* ImplParamSource::GetMetadata() const
{
    return m_record->GetMetadata();
}

std::uint32_t ImplParamSource::GetOctetLength()
{
    const Support::SqlTypeMetadata& metadata = *m_record->GetMetadata();
    // Computed in 64 bits so that a long wide value fails instead of wrapping.
    const std::uint64_t length =
        CheckedLength(metadata.GetLengthOrIntervalPrecision(), __func__, __LINE__);
    // A wide length of 10 gives 20 octets; 3000000000 would give 6000000000, which the second
    // check refuses.
    if (metadata.IsWideCharacterType())
        return CheckedLength(length * 2, __func__, __LINE__);
    if (metadata.IsCharacterType() || metadata.IsBinaryType())
        return static_cast<std::uint32_t>(length);
    return static_cast<std::uint32_t>(metadata.GetOctetLength());
}

std::int16_t ImplParamSource::GetDataSourceType() const
{
    return m_record->GetMetadata()->GetDataSourceType();
}

bool ImplParamSource::HasBindingChanged()
{
    return m_hasBindingChanged;
}

// The base constructor takes its snapshot first and the mark is cleared afterwards. Reversing the
// two would make HasBindingChanged answer false every time.
AutoPopulateParamSource::AutoPopulateParamSource(ImplParamDescriptorRecord* in_record)
    : ImplParamSource(in_record, false)
{
    in_record->SetBindingChanged(false);
}

void AutoPopulateParamSource::SetCaseSensitive(bool in_isCaseSensitive)
{
    Wrapped([&] {
        // SetField reads through an untyped pointer, so the local's width must match the field: 32
        // bits here, 16 bits for the other fields set this way below.
        std::int32_t value = in_isCaseSensitive ? 1 : 0;
        m_record->SetField(SQL_DESC_CASE_SENSITIVE, &value, 0);
    });
}

void AutoPopulateParamSource::SetIntervalPrecision(int in_precision)
{
    m_record->GetMetadata()->SetLengthOrIntervalPrecision(
        static_cast<std::uint64_t>(static_cast<std::int64_t>(in_precision)));
}

// Keeps the octet length in step with the length, using the type and encoding in force now, so
// both should be set first. A length of 10 gives 10 octets for binary and 20 for characters with
// two-byte code units. Other types keep their octet length.
void AutoPopulateParamSource::SetLength(std::uint32_t in_length)
{
    Support::SqlTypeMetadata& metadata = *m_record->GetMetadata();
    metadata.SetLengthOrIntervalPrecision(in_length);
    if (metadata.IsBinaryType())
        metadata.SetOctetLength(in_length);
    else if (metadata.IsAnyCharacterType())
        metadata.SetOctetLength(
            static_cast<std::uint64_t>(in_length) *
            Support::EncodingInfo::GetNumBytesInCodeUnit(metadata.GetEncoding()));
}

// Assigns the text directly, which leaves the unnamed flag and the record's binding mark as they
// were.
void AutoPopulateParamSource::SetName(const quarn_wstring& in_name)
{
    m_record->SetName(in_name);
}

void AutoPopulateParamSource::SetParameterType(DSI::DSIParameterType in_type)
{
    Wrapped([&] {
        std::int16_t type;
        switch (in_type)
        {
        case DSI::DSI_PARAM_INPUT:
            type = SQL_PARAM_INPUT;
            break;
        case DSI::DSI_PARAM_INPUT_OUTPUT:
            type = SQL_PARAM_INPUT_OUTPUT;
            break;
        // A return value is stored as a plain output parameter, so the two cannot be told apart
        // when read back.
        case DSI::DSI_PARAM_OUTPUT:
        case DSI::DSI_PARAM_RETURN_VALUE:
            type = SQL_PARAM_OUTPUT;
            break;
        default:
            ThrowCallback("InvalidParameterType");
        }
        m_record->SetField(SQL_DESC_PARAMETER_TYPE, &type, 0);
    });
}

void AutoPopulateParamSource::SetPrecision(std::int16_t in_precision)
{
    m_record->GetMetadata()->SetPrecision(in_precision);
}

void AutoPopulateParamSource::SetScale(std::int16_t in_scale)
{
    m_record->GetMetadata()->SetScale(in_scale);
}

void AutoPopulateParamSource::SetEncoding(Support::EncodingType in_encoding)
{
    m_record->GetMetadata()->SetEncoding(in_encoding);
}

void AutoPopulateParamSource::SetNullable(DSI::DSINullable in_nullable)
{
    // Any value other than the two definite answers is stored as unknown rather than refused.
    Wrapped([&] {
        std::int16_t nullable =
            ((DSI::DSI_NO_NULLS == in_nullable) || (DSI::DSI_NULLABLE == in_nullable))
                ? static_cast<std::int16_t>(in_nullable)
                : static_cast<std::int16_t>(SQL_NULLABLE_UNKNOWN);
        m_record->SetField(SQL_DESC_NULLABLE, &nullable, 0);
    });
}

void AutoPopulateParamSource::SetSQLType(std::int16_t in_sqlType)
{
    Wrapped([&] { m_record->SetField(SQL_DESC_CONCISE_TYPE, &in_sqlType, 0); });
}

void AutoPopulateParamSource::SetUnnamed(bool in_isUnnamed)
{
    Wrapped([&] {
        std::int16_t value = in_isUnnamed ? SQL_UNNAMED : SQL_NAMED;
        m_record->SetField(SQL_DESC_UNNAMED, &value, 0);
    });
}

void AutoPopulateParamSource::SetUnsigned(bool in_isUnsigned)
{
    Wrapped([&] {
        std::int16_t value = in_isUnsigned ? 1 : 0;
        m_record->SetField(SQL_DESC_UNSIGNED, &value, 0);
    });
}

namespace {

// Separate from ThrowDuringPopulate because whether a value will be pushed is not yet decided,
// whereas the other refusals concern data. Both throw outside Wrapped and so keep the
// BadStateException type.
[[noreturn]] void ThrowPushStatusUnknown()
{
    QUARN_THROW(
        DSI::BadStateException(Support::ODBC_ERROR, quarn_wstring("PushValueStatusUnknown")));
}

[[noreturn]] void ThrowDuringPopulate()
{
    QUARN_THROW(DSI::BadStateException(Support::ODBC_ERROR,
                                       quarn_wstring("CannotQueryParmSrcDuringPopulate")));
}

}  // namespace

Support::SqlData* AutoPopulateParamSource::GetSqlDataForOutput()
{
    ThrowDuringPopulate();
}

bool AutoPopulateParamSource::IsPushedValue()
{
    ThrowPushStatusUnknown();
}

bool AutoPopulateParamSource::IsNull()
{
    ThrowDuringPopulate();
}

bool AutoPopulateParamSource::IsInputDefaultValue()
{
    ThrowDuringPopulate();
}

const void* AutoPopulateParamSource::GetInputData(std::uint32_t&)
{
    ThrowDuringPopulate();
}

Support::SqlData* AutoPopulateParamSource::GetInputSqlData()
{
    ThrowDuringPopulate();
}

Support::AttributeData* AutoPopulateParamSource::GetCustomField(std::int16_t) const
{
    ThrowDuringPopulate();
}

// Ownership of the value moves into the record's operation. Custom fields can be written through
// this source but not read back, as GetCustomField refuses.
void AutoPopulateParamSource::SetCustomField(std::int16_t in_field,
                                             Support::AutoPtr<Support::AttributeData> in_value)
{
    Wrapped([&] { m_record->SetCustomField(in_field, std::move(in_value)); });
}

}
}
