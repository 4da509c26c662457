/*
 * Describes result columns by calling the statement's wide functions, for narrow and wide
 * applications alike. A narrow string request goes through DescribeIntoNarrow, which collects wide
 * text in a scratch buffer and converts it into the application's buffer. A wide task object
 * instead points the outputs at its own members in its constructor, so the call that runs can
 * finish without touching the application's memory. CollectOutput then copies those members to the
 * pointers of whichever call collects them, so it is meaningful only once the task has a result.
 */
#include "CInterface/DescriptionTasks.h"

#include "CInterface/CInterfaceUtilities.h"
#include "CInterface/NarrowText.h"
#include "Descriptor/DescriptorHelper.h"
#include "Support/EncodingInfo.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <optional>

namespace Quarn {
namespace ODBC {

using Support::AutoArrayPtr;

namespace {

// Asked of the driver manager's encoding rather than taken from sizeof(wchar_t), because the two
// sizes can differ between platforms and driver managers.
std::size_t WideUnitSize()
{
    return Support::EncodingInfo::GetNumBytesInCodeUnit(
        Support::quarn_wstring::s_driverManagerEncoding);
}

bool IsStringField(SQLUSMALLINT in_fieldIdentifier)
{
    return DescriptorHelper::IsStringField(static_cast<std::int16_t>(in_fieldIdentifier));
}

// Decides whether CollectOutput may write through the caller's pointers. SQL_NEED_DATA is let
// through as well as what HasOutput accepts; after other results the caller's outputs stay
// untouched.
bool HasCollectableOutput(SQLRETURN in_result)
{
    return HasOutput(in_result) || (SQL_NEED_DATA == in_result);
}

// The narrow form of a describe call: in_describe runs the wide form into the WideOutput it is
// given and stores the wide length in io_wideLength. The scratch buffer is sized from the
// application's buffer, which nearly every text fits; a cut text, or one asked for without a
// buffer, is asked for whole once more, so that the length reported is the whole narrow text's:
// the length a buffer then needs.
template <typename TDescribe>
SQLRETURN DescribeIntoNarrow(Statement& io_statement, void* out_buffer, SQLSMALLINT in_bufferLength,
                             bool in_isLengthInBytes, SQLSMALLINT* out_length,
                             SQLSMALLINT& io_wideLength, const TDescribe& in_describe)
{
    // Held in an optional so that the second emplace destroys the first scratch buffer before it
    // builds the larger one.
    std::optional<WideOutput> output;
    output.emplace(out_buffer, in_bufferLength, in_isLengthInBytes,
                   WideOutput::SIZE_FROM_NARROW_BUFFER);
    SQLRETURN result = in_describe(*output);
    // io_wideLength is meaningful only after a call with output, so the result is tested first.
    if (HasOutput(result) && output->NeedsWholeText(io_wideLength))
    {
        // in_describe must be repeatable: this second run writes the caller's other outputs again,
        // and its result replaces the first. If it fails, that failure is returned and no text is
        // copied.
        output.emplace(out_buffer, in_bufferLength, in_isLengthInBytes);
        result = in_describe(*output);
    }
    if (!HasOutput(result))
        return result;
    // CopyOut is given the result and the diagnostics, and what it returns becomes the result of
    // the whole call.
    return output->CopyOut(result, out_buffer, in_bufferLength, in_isLengthInBytes,
                           io_statement.GetParentConnection()->GetAppCharEncoding(), io_wideLength,
                           out_length, io_statement.GetDiagManager());
}

// A zeroed array of in_bytes for a task's own output text, with one zero code unit beyond it.
void AllocateOutput(AutoArrayPtr<unsigned char>& io_buffer, std::size_t in_bytes)
{
    // The trailing parentheses zero the array. Attach is told in_bytes without the extra unit:
    // with 2-byte units a request for 10 allocates 12, so text that fills all 10 bytes is still
    // followed by a terminator.
    io_buffer.Attach(new unsigned char[in_bytes + WideUnitSize()](), in_bytes);
}

// Copies a wide task's output text into the collecting call's buffer. A cut adds 01004 only
// where the caller's buffer is smaller than the task's: a cut the statement made for the task's
// buffer carries its own warning already.
SQLRETURN CopyOutputText(SQLRETURN in_result, const AutoArrayPtr<unsigned char>& in_text,
                         SQLINTEGER in_textLength, void* out_buffer, SQLSMALLINT in_bufferLength,
                         SQLSMALLINT in_taskBufferLength, bool in_isLengthInBytes,
                         DiagManager& io_diagnostics)
{
    // A task created without a text buffer has nothing to copy, and a collecting call may pass
    // none; the lengths were stored by then, so the result stands as it is.
    if (in_text.IsNull() || !out_buffer || (in_bufferLength <= 0))
        return in_result;
    bool isTruncated = false;
    CInterfaceUtilities::CopySQLWCHARBufferToDriverManager(
        in_text, in_textLength, static_cast<wchar_t*>(out_buffer), in_bufferLength,
        in_isLengthInBytes, isTruncated, true);
    // Both lengths must be in the same unit, bytes or characters. With a task buffer of 20 and a
    // caller's buffer of 10, a cut is new and gets the warning; with 20 or more here, the text was
    // already limited by the task's buffer.
    if (!isTruncated || (in_bufferLength >= in_taskBufferLength))
        return in_result;
    io_diagnostics.PostWarning(Support::DIAG_STR_RIGHT_TRUNC_WARNING, Support::ODBC_ERROR,
                               L"StrRightTruncWarn", -1, -1);
    // Only plain success is changed, so SQL_NEED_DATA survives a cut.
    return (SQL_SUCCESS == in_result) ? SQL_SUCCESS_WITH_INFO : in_result;
}

// Lets the application leave out an output by passing null.
template <typename T>
void Store(T* out_target, T in_value)
{
    if (out_target)
        *out_target = in_value;
}

}

template <bool WIDE>
SQLColAttributeTask<WIDE>::SQLColAttributeTask(Statement* in_statement,
                                               const TaskParameters& in_parameters)
    : StatementTask<SQLColAttributeTask>(in_statement),
      m_parameters(in_parameters),
      m_stringLength(0),
      m_numericAttribute(0),
      m_isStringField(false)
{
    if constexpr (WIDE)
    {
        // Other fields keep the application's own pointers in m_parameters, and m_isStringField
        // stays false, which makes CollectOutput return the result without copying.
        if (!IsStringField(in_parameters.m_fieldIdentifier))
            return;
        // m_bufferLength is left as the application gave it, so the statement applies its usual
        // length rules to the task's buffer, and CollectOutput can later compare it with the
        // collecting call's length.
        if (in_parameters.m_characterAttributePtr && (0 < in_parameters.m_bufferLength))
        {
            AllocateOutput(m_characterAttributeBuffer,
                           static_cast<std::size_t>(in_parameters.m_bufferLength));
            m_parameters.m_characterAttributePtr = m_characterAttributeBuffer.Get();
        }
        // These point into this object, so it must stay at its address until the call has run.
        m_parameters.m_stringLengthPtr = &m_stringLength;
        m_parameters.m_numericAttributePtr = &m_numericAttribute;
        m_isStringField = true;
    }
}

template <bool WIDE>
SQLRETURN SQLColAttributeTask<WIDE>::DoSynchronously(Statement& io_statement,
                                                     const TaskParameters& in_parameters)
{
    // Numeric fields skip the length check below: their buffer length has no text to measure and
    // goes to the statement as given.
    if (WIDE || !IsStringField(in_parameters.m_fieldIdentifier))
    {
        return io_statement.SQLColAttributeW(
            in_parameters.m_columnNumber, in_parameters.m_fieldIdentifier,
            in_parameters.m_characterAttributePtr, in_parameters.m_bufferLength,
            in_parameters.m_stringLengthPtr, in_parameters.m_numericAttributePtr);
    }
    // Refused even when the buffer pointer is null, unlike in SQLDescribeColTask, which checks the
    // length only when there is a name buffer.
    if (in_parameters.m_bufferLength < 0)
        return RefuseBufferLength(io_statement.GetDiagManager());

    // The statement counts wide bytes; the narrow form reports narrow bytes.
    SQLSMALLINT wideLength = 0;
    // Captures by reference, so each run refreshes wideLength before DescribeIntoNarrow reads it.
    const auto describe = [&](const WideOutput& in_output) {
        return io_statement.SQLColAttributeW(
            in_parameters.m_columnNumber, in_parameters.m_fieldIdentifier, in_output.Get(),
            in_output.GetCapacity(), &wideLength, in_parameters.m_numericAttributePtr);
    };
    return DescribeIntoNarrow(io_statement, in_parameters.m_characterAttributePtr,
                              in_parameters.m_bufferLength, true, in_parameters.m_stringLengthPtr,
                              wideLength, describe);
}

template <bool WIDE>
SQLRETURN SQLColAttributeTask<WIDE>::CollectOutput(TaskParameters& io_parameters)
{
    // The base class depends on WIDE, so its members are found only through this->.
    const SQLRETURN result = this->GetResult();
    if (!m_isStringField || !HasCollectableOutput(result))
        return result;
    Store(io_parameters.m_stringLengthPtr, m_stringLength);
    Store(io_parameters.m_numericAttributePtr, m_numericAttribute);
    // io_parameters holds the collecting call's buffer length and m_parameters the one the task
    // was created with; the two may differ.
    return CopyOutputText(result, m_characterAttributeBuffer, m_stringLength,
                          io_parameters.m_characterAttributePtr, io_parameters.m_bufferLength,
                          m_parameters.m_bufferLength, true, this->m_handle->GetDiagManager());
}

template <bool WIDE>
SQLDescribeColTask<WIDE>::SQLDescribeColTask(Statement* in_statement,
                                             const TaskParameters& in_parameters)
    : StatementTask<SQLDescribeColTask>(in_statement),
      m_parameters(in_parameters),
      m_nameLength(0),
      m_dataType(0),
      m_columnSize(0),
      m_decimalDigits(0),
      m_nullable(0)
{
    // The narrow task keeps the application's pointers, as only the wide form offers GetResults.
    if constexpr (WIDE)
    {
        if (in_parameters.m_columnName && (0 < in_parameters.m_bufferLength))
        {
            // The length counts characters here, so it is scaled to bytes: 32 characters of 2
            // bytes need 64, plus the terminator AllocateOutput adds.
            AllocateOutput(m_columnNameBuffer,
                           static_cast<std::size_t>(in_parameters.m_bufferLength) * WideUnitSize());
            m_parameters.m_columnName = reinterpret_cast<SQLWCHAR*>(m_columnNameBuffer.Get());
        }
        // Redirected even where the application passed null; Store drops the unwanted values on
        // collection.
        m_parameters.m_nameLengthPtr = &m_nameLength;
        m_parameters.m_dataTypePtr = &m_dataType;
        m_parameters.m_columnSizePtr = &m_columnSize;
        m_parameters.m_decimalDigitsPtr = &m_decimalDigits;
        m_parameters.m_nullablePtr = &m_nullable;
    }
}

template <bool WIDE>
SQLRETURN SQLDescribeColTask<WIDE>::DoSynchronously(Statement& io_statement,
                                                    const TaskParameters& in_parameters)
{
    // Must be if constexpr: the name pointer's type follows WIDE, and a narrow one would not
    // compile in the wide call.
    if constexpr (WIDE)
    {
        return io_statement.SQLDescribeColW(
            in_parameters.m_columnNumber, in_parameters.m_columnName, in_parameters.m_bufferLength,
            in_parameters.m_nameLengthPtr, in_parameters.m_dataTypePtr,
            in_parameters.m_columnSizePtr, in_parameters.m_decimalDigitsPtr,
            in_parameters.m_nullablePtr);
    }
    else
    {
        if (in_parameters.m_columnName && (in_parameters.m_bufferLength < 0))
            return RefuseBufferLength(io_statement.GetDiagManager());
        SQLSMALLINT wideLength = 0;
        // Only the name is converted. The type, size, digits and nullability are written straight
        // to the application, twice if the name has to be asked for again.
        const auto describe = [&](const WideOutput& in_output) {
            return io_statement.SQLDescribeColW(
                in_parameters.m_columnNumber, in_output.Get(), in_output.GetCapacity(), &wideLength,
                in_parameters.m_dataTypePtr, in_parameters.m_columnSizePtr,
                in_parameters.m_decimalDigitsPtr, in_parameters.m_nullablePtr);
        };
        return DescribeIntoNarrow(io_statement, in_parameters.m_columnName,
                                  in_parameters.m_bufferLength, false,
                                  in_parameters.m_nameLengthPtr, wideLength, describe);
    }
}

template <bool WIDE>
SQLRETURN SQLDescribeColTask<WIDE>::CollectOutput(TaskParameters& io_parameters)
{
    // There is no string-field test as in SQLColAttributeTask, because all outputs were
    // redirected, not just those of some fields.
    const SQLRETURN result = this->GetResult();
    if (!HasCollectableOutput(result))
        return result;
    Store(io_parameters.m_nameLengthPtr, m_nameLength);
    Store(io_parameters.m_dataTypePtr, m_dataType);
    Store(io_parameters.m_columnSizePtr, m_columnSize);
    Store(io_parameters.m_decimalDigitsPtr, m_decimalDigits);
    Store(io_parameters.m_nullablePtr, m_nullable);
    return CopyOutputText(result, m_columnNameBuffer, m_nameLength, io_parameters.m_columnName,
                          io_parameters.m_bufferLength, m_parameters.m_bufferLength, false,
                          this->m_handle->GetDiagManager());
}

// The member definitions live in this source file, so other translation units can link only to the
// forms instantiated here.
template class SQLColAttributeTask<false>;
template class SQLColAttributeTask<true>;
template class SQLDescribeColTask<false>;
template class SQLDescribeColTask<true>;

}
}
