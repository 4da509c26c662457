/*
 * Carries parameter values between the statement's bindings and the data engine while a statement
 * runs. The conversion fills the value holder m_data and the default flag, and the engine reads
 * them through the input methods or asks for the holder to write output. The description is fixed
 * by then, so the setters throw a bad-state exception. ExecuteParamSource guards its reads and
 * writes by direction and pushed state, while PushParamSource serves one piece of a value and is
 * input only.
 */
#include "Descriptor/DataParamSource.h"

#include "DSI/IConnection.h"
#include "Descriptor/ImplParamDescriptorRecord.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"

#include <sql.h>
#include <sqlext.h>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

namespace {

[[noreturn]] void ThrowBadState(const char* in_key)
{
    QUARN_THROW(DSI::BadStateException(Support::ODBC_ERROR, quarn_wstring(in_key)));
}

[[noreturn]] void ThrowSetDuringPushData()
{
    ThrowBadState("CannotSetParmSrcAttrDuringPushData");
}

}  // namespace

// The holder is created from the record's metadata as it is now. A later change of type is not
// followed, so the source has to be built again.
DataParamSource::DataParamSource(ImplParamDescriptorRecord* in_record, bool in_copy)
    : ImplParamSource(in_record, in_copy),
      m_data(in_record->GetConnection().GetSqlDataFactory()->CreateNewSqlData(
          in_record->GetMetadata())),
      m_isInputDefault(false)
{
}

DataParamSource::~DataParamSource() {}

void DataParamSource::SetCaseSensitive(bool)
{
    ThrowSetDuringPushData();
}
void DataParamSource::SetIntervalPrecision(int)
{
    ThrowSetDuringPushData();
}
void DataParamSource::SetLength(std::uint32_t)
{
    ThrowSetDuringPushData();
}
void DataParamSource::SetName(const quarn_wstring&)
{
    ThrowSetDuringPushData();
}
void DataParamSource::SetParameterType(DSI::DSIParameterType)
{
    ThrowSetDuringPushData();
}
void DataParamSource::SetPrecision(std::int16_t)
{
    ThrowSetDuringPushData();
}
void DataParamSource::SetScale(std::int16_t)
{
    ThrowSetDuringPushData();
}
void DataParamSource::SetEncoding(Support::EncodingType)
{
    ThrowSetDuringPushData();
}
void DataParamSource::SetNullable(DSI::DSINullable)
{
    ThrowSetDuringPushData();
}
void DataParamSource::SetSQLType(std::int16_t)
{
    ThrowSetDuringPushData();
}
void DataParamSource::SetUnnamed(bool)
{
    ThrowSetDuringPushData();
}
void DataParamSource::SetUnsigned(bool)
{
    ThrowSetDuringPushData();
}

// Reports the holder's state alone; a default or pushed parameter has to be recognised through its
// own flag.
bool DataParamSource::IsNull()
{
    return m_data->IsNull();
}

bool DataParamSource::IsInputDefaultValue()
{
    return m_isInputDefault;
}

ExecuteParamSource::ExecuteParamSource(ImplParamDescriptorRecord* in_record, bool in_isInput,
                                       bool in_copy)
    : DataParamSource(in_record, in_copy),
      m_isInput(in_isInput),
      m_isPushed(false),
      m_isOutputRequested(false)
{
    m_data->SetNull(true);
    // For an input/output parameter the input side keeps the mark and the output side clears it. A
    // plain input or output parameter has a single source, which clears it at once.
    if (!((SQL_PARAM_INPUT_OUTPUT == in_record->GetParameterType()) && in_isInput))
        in_record->SetBindingChanged(false);
}

void ExecuteParamSource::CheckInputReadable() const
{
    // Direction is tested first, so an output parameter gets that error whatever its pushed state.
    if (!m_isInput)
        QUARN_THROW(DSI::ReadFromOutputParamException(
            Support::ODBC_ERROR, quarn_wstring("CannotReadFromOutputParam"), -1, -1));
    // A pushed value was delivered in pieces and is not in this holder, so reading it here would
    // return the wrong content.
    if (m_isPushed)
        QUARN_THROW(DSI::NoDataInputParamException(Support::ODBC_ERROR,
                                                   quarn_wstring("CannotReadFromPushedParam")));
}

// Handing out the holder counts as the request for output: the flag is set even if the caller then
// writes nothing, and stays set until ClearOutputRequested.
Support::SqlData* ExecuteParamSource::GetSqlDataForOutput()
{
    if (!m_isInput)
    {
        m_isOutputRequested = true;
        return m_data.Get();
    }
    // Both cases are refused; this one only gives a default parameter its own error.
    if (m_isInputDefault)
        QUARN_THROW(DSI::WriteToDefaultParamException(
            Support::ODBC_ERROR, quarn_wstring("WriteToDefaultParam"), -1, -1));
    QUARN_THROW(DSI::WriteToInputParamException(Support::ODBC_ERROR,
                                                quarn_wstring("WriteToInputParam"), -1, -1));
}

bool ExecuteParamSource::IsPushedValue()
{
    return m_isPushed;
}

const void* ExecuteParamSource::GetInputData(std::uint32_t& out_length)
{
    CheckInputReadable();
    // For NULL the result is a null pointer and out_length is left untouched, so the caller must
    // test the pointer before using the length.
    if (m_data->IsNull())
        return nullptr;
    out_length = m_data->GetLength();
    return m_data->GetBuffer();
}

// Unlike GetInputData, this returns the holder for a NULL value too, and the caller asks the
// holder whether it is null.
Support::SqlData* ExecuteParamSource::GetInputSqlData()
{
    CheckInputReadable();
    return m_data.Get();
}

Support::AttributeData* ExecuteParamSource::GetCustomField(std::int16_t in_field) const
{
    return m_record->GetCustomField(in_field);
}

void ExecuteParamSource::SetCustomField(std::int16_t, Support::AutoPtr<Support::AttributeData>)
{
    ThrowBadState("CannotSetParmSrcAttrDuringExecution");
}

PushParamSource::PushParamSource(ImplParamDescriptorRecord* in_record)
    : DataParamSource(in_record, false)
{
    // A pushed value has no separate output source that would still need the mark, so it is
    // cleared without looking at the parameter type.
    in_record->SetBindingChanged(false);
}

Support::SqlData* PushParamSource::GetSqlDataForOutput()
{
    ThrowSetDuringPushData();
}

// While a piece is being delivered the value is not complete, so neither answer would be right and
// the call is refused.
bool PushParamSource::IsPushedValue()
{
    ThrowBadState("PushValueStatusUnknown");
}

const void* PushParamSource::GetInputData(std::uint32_t& out_length)
{
    // A default parameter has no value. Without this test the holder's content would be taken for
    // data sent by the application.
    if (m_isInputDefault)
        QUARN_THROW(DSI::NoDataInputParamException(Support::ODBC_ERROR,
                                                   quarn_wstring("CannotReadFromDefaultParam")));
    // As in ExecuteParamSource, NULL gives a null pointer and leaves out_length unset.
    if (m_data->IsNull())
        return nullptr;
    out_length = m_data->GetLength();
    return m_data->GetBuffer();
}

Support::SqlData* PushParamSource::GetInputSqlData()
{
    if (m_isInputDefault)
        QUARN_THROW(DSI::NoDataInputParamException(Support::ODBC_ERROR,
                                                   quarn_wstring("CannotReadFromDefaultParam")));
    return m_data.Get();
}

// Custom fields come from the record and not from the value, so reading them stays possible while
// setting them is refused.
Support::AttributeData* PushParamSource::GetCustomField(std::int16_t in_field) const
{
    return m_record->GetCustomField(in_field);
}

void PushParamSource::SetCustomField(std::int16_t, Support::AutoPtr<Support::AttributeData>)
{
    ThrowBadState("CannotSetParmSrcAttrDuringExecution");
}

}
}
