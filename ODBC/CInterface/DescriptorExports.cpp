// The descriptor exports. The narrow forms convert the text of string fields and record names;
// everything else passes to the descriptor unchanged.
#include "CInterface/ExportFrame.h"
#include "CInterface/NarrowBuffers.h"
#include "Descriptor/DescriptorHelper.h"

using namespace Quarn::ODBC;

namespace {

template <typename TBody>
SQLRETURN OnDescriptor(const char* in_functionName, SQLUSMALLINT in_functionId, SQLHDESC in_handle,
                       TBody&& in_body)
{
    return DirectExport<Descriptor>(in_functionName, in_functionId, in_handle, in_body);
}

template <typename TLength, typename TCall>
SQLRETURN WithNarrowOutput(Descriptor& io_descriptor, SQLPOINTER out_value,
                           std::int64_t in_bufferLength, TLength* io_length, WideLengthUnit in_unit,
                           std::int64_t in_maxWideLength, TCall&& in_call)
{
    // No size can be derived from a negative length.
    if (in_bufferLength < 0)
        ThrowInvalidBufferLength();
    return CallWithNarrowOutput(
        io_descriptor.GetDiagManager(), io_descriptor.GetParentConnection()->GetAppCharEncoding(),
        out_value, in_bufferLength, io_length, in_unit, in_maxWideLength, in_call);
}

}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle,
                                                SQLHDESC TargetDescHandle)
{
    const char* const name = "SQLCopyDesc";
    // Failures are reported on the target.
    return OnDescriptor(name, SQL_API_SQLCOPYDESC, TargetDescHandle, [&](Descriptor& io_target) {
        // Held for the copy, as the target is.
        HandleCall<Descriptor> sourceCall(SourceDescHandle);
        Descriptor* source = sourceCall.Get();
        if (!source)
        {
            LogInvalidHandle(Driver::GetDriverUnchecked()->GetDSILog(), name,
                             "Invalid descriptor handle.");
            return static_cast<SQLRETURN>(SQL_INVALID_HANDLE);
        }
        return io_target.SQLCopyDesc(source);
    });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetDescField(SQLHDESC DescriptorHandle,
                                                    SQLSMALLINT RecNumber,
                                                    SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                                    SQLINTEGER BufferLength,
                                                    SQLINTEGER* StringLength)
{
    return OnDescriptor(
        "SQLGetDescField", SQL_API_SQLGETDESCFIELD, DescriptorHandle,
        [&](Descriptor& io_descriptor) {
            if (!DescriptorHelper::IsStringField(FieldIdentifier))
                return io_descriptor.SQLGetDescFieldW(RecNumber, FieldIdentifier, Value,
                                                      BufferLength, StringLength);
            return WithNarrowOutput(
                io_descriptor, Value, BufferLength, StringLength, WIDE_LENGTH_IN_BYTES,
                MAX_WIDE_LENGTH_32,
                [&](SQLWCHAR* out_wide, SQLINTEGER in_wideLength, SQLINTEGER* out_length) {
                    return io_descriptor.SQLGetDescFieldW(RecNumber, FieldIdentifier, out_wide,
                                                          in_wideLength, out_length);
                });
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC DescriptorHandle,
                                                     SQLSMALLINT RecNumber,
                                                     SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                                     SQLINTEGER BufferLength,
                                                     SQLINTEGER* StringLength)
{
    return OnDescriptor("SQLGetDescFieldW", SQL_API_SQLGETDESCFIELD, DescriptorHandle,
                        [&](Descriptor& io_descriptor) {
                            return io_descriptor.SQLGetDescFieldW(RecNumber, FieldIdentifier, Value,
                                                                  BufferLength, StringLength);
                        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                                  SQLCHAR* Name, SQLSMALLINT BufferLength,
                                                  SQLSMALLINT* StringLengthPtr,
                                                  SQLSMALLINT* TypePtr, SQLSMALLINT* SubTypePtr,
                                                  SQLLEN* LengthPtr, SQLSMALLINT* PrecisionPtr,
                                                  SQLSMALLINT* ScalePtr, SQLSMALLINT* NullablePtr)
{
    return OnDescriptor(
        "SQLGetDescRec", SQL_API_SQLGETDESCREC, DescriptorHandle, [&](Descriptor& io_descriptor) {
            const auto getRecord = [&](SQLWCHAR* out_name, SQLSMALLINT in_nameLength,
                                       SQLSMALLINT* out_nameLength) {
                return io_descriptor.SQLGetDescRecW(RecNumber, out_name, in_nameLength,
                                                    out_nameLength, TypePtr, SubTypePtr, LengthPtr,
                                                    PrecisionPtr, ScalePtr, NullablePtr);
            };
            // Without a name buffer the length sizes nothing: the name is only measured.
            return WithNarrowOutput(io_descriptor, Name, Name ? BufferLength : 0, StringLengthPtr,
                                    WIDE_LENGTH_IN_CHARACTERS, MAX_WIDE_LENGTH_16, getRecord);
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                                   SQLWCHAR* Name, SQLSMALLINT BufferLength,
                                                   SQLSMALLINT* StringLengthPtr,
                                                   SQLSMALLINT* TypePtr, SQLSMALLINT* SubTypePtr,
                                                   SQLLEN* LengthPtr, SQLSMALLINT* PrecisionPtr,
                                                   SQLSMALLINT* ScalePtr, SQLSMALLINT* NullablePtr)
{
    return OnDescriptor(
        "SQLGetDescRecW", SQL_API_SQLGETDESCREC, DescriptorHandle, [&](Descriptor& io_descriptor) {
            return io_descriptor.SQLGetDescRecW(RecNumber, Name, BufferLength, StringLengthPtr,
                                                TypePtr, SubTypePtr, LengthPtr, PrecisionPtr,
                                                ScalePtr, NullablePtr);
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetDescField(SQLHDESC DescriptorHandle,
                                                    SQLSMALLINT RecNumber,
                                                    SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                                    SQLINTEGER BufferLength)
{
    return OnDescriptor(
        "SQLSetDescField", SQL_API_SQLSETDESCFIELD, DescriptorHandle,
        [&](Descriptor& io_descriptor) {
            if (!DescriptorHelper::IsStringField(FieldIdentifier) || !Value)
                return io_descriptor.SQLSetDescFieldW(RecNumber, FieldIdentifier, Value,
                                                      BufferLength);
            NarrowTextInput text(Value, BufferLength, WIDE_LENGTH_IN_BYTES, MAX_WIDE_LENGTH_32);
            return io_descriptor.SQLSetDescFieldW(RecNumber, FieldIdentifier, text.GetWideText(),
                                                  static_cast<SQLINTEGER>(text.GetWideLength()));
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle,
                                                     SQLSMALLINT RecNumber,
                                                     SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                                     SQLINTEGER BufferLength)
{
    return OnDescriptor("SQLSetDescFieldW", SQL_API_SQLSETDESCFIELD, DescriptorHandle,
                        [&](Descriptor& io_descriptor) {
                            return io_descriptor.SQLSetDescFieldW(RecNumber, FieldIdentifier, Value,
                                                                  BufferLength);
                        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                                  SQLSMALLINT Type, SQLSMALLINT SubType,
                                                  SQLLEN Length, SQLSMALLINT Precision,
                                                  SQLSMALLINT Scale, SQLPOINTER DataPtr,
                                                  SQLLEN* StringLengthPtr, SQLLEN* IndicatorPtr)
{
    return OnDescriptor(
        "SQLSetDescRec", SQL_API_SQLSETDESCREC, DescriptorHandle, [&](Descriptor& io_descriptor) {
            return io_descriptor.SQLSetDescRec(RecNumber, Type, SubType, Length, Precision, Scale,
                                               DataPtr, StringLengthPtr, IndicatorPtr);
        });
}
