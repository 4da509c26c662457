// The descriptor exports. The narrow forms convert the text of string fields and record names;
// everything else passes to the descriptor unchanged.
#include "CInterface/ExportFrame.h"
#include "CInterface/NarrowBuffers.h"
#include "Descriptor/DescriptorHelper.h"
#include "Descriptor/DescriptorTaskFence.h"

#include <functional>
#include <utility>

using namespace Quarn::ODBC;

namespace {

// For a descriptor function, the synchronous marks of the statements whose lock it takes (see
// Descriptor::GetLockOwner), each counted in already by the descriptor's look-up, taken in
// address order so that two copies in opposite directions never wait for each other. While an
// asynchronous call is pending on one of them none is held, and the function is refused: the
// state tables refuse it, and it would wait for the lock that the call's worker holds.
class LockOwnerMarks {
public:
    // Either owner may be null, which means there is no mark to take for that descriptor.
    explicit LockOwnerMarks(ODBCTaskContainer* in_first, ODBCTaskContainer* in_second = nullptr)
    {
        // Two descriptors of one statement share an owner. One mark then covers both, and the
        // destructor gives back exactly one.
        if (in_first == in_second)
            in_second = nullptr;
        // std::less orders pointers to unrelated objects consistently, which the built-in operator
        // does not promise. Copying from A's descriptor to B's and from B's to A's therefore both
        // start with the owner at the lower address. With a null on either side there is only one
        // mark, so order does not matter.
        if ((nullptr != in_first) && (nullptr != in_second) &&
            std::less<ODBCTaskContainer*>()(in_second, in_first))
            std::swap(in_first, in_second);
        for (ODBCTaskContainer* owner : {in_first, in_second})
        {
            if (nullptr == owner)
                continue;
            if (!owner->MarkCountedCallSynchronous())
            {
                // Returning leaves a fully constructed object, so the destructor still runs. If
                // the first owner was marked and the second refuses, m_count is 1 and that one
                // mark is given back there.
                m_isRefused = true;
                return;
            }
            // Recorded only after the mark succeeded, so that the destructor never gives back a
            // mark that was not taken.
            m_marked[m_count++] = owner;
        }
    }

    ~LockOwnerMarks()
    {
        // m_count is both the number still held and, once decremented, the index of the next to
        // release, so marks go back in the reverse of the order they were taken.
        while (0 != m_count)
            m_marked[--m_count]->UnmarkCountedCall();
    }

    // A copy would give back the same marks a second time.
    LockOwnerMarks(const LockOwnerMarks&) = delete;
    LockOwnerMarks& operator=(const LockOwnerMarks&) = delete;

    // Must be asked before the descriptor is used: a refusal is reported only here, not by an
    // exception.
    bool IsRefused() const { return m_isRefused; }

private:
    // The first m_count entries are the marks held. Two are enough, for a copy's source and
    // target; the pointers do not own the containers.
    ODBCTaskContainer* m_marked[2] = {};
    int m_count = 0;
    bool m_isRefused = false;
};

// A descriptor function's exclusion from the asynchronous calls of the statements whose workers
// may hold the lock of one of its descriptors while they wait for the server: while one is
// pending, nothing is held and the function is refused. A statement's own descriptor takes
// its statement's mark; one the application allocated is admitted by its fence (see
// DescriptorTaskFence), after the marks, so that an admitted function waits for nothing but
// the locks it takes.
class AsynchronousCallExclusion {
public:
    // The marks are taken in the initializer list, so they are settled before the body looks at a
    // fence. in_second is given only by SQLCopyDesc; other functions work on one descriptor.
    explicit AsynchronousCallExclusion(Descriptor& in_first, Descriptor* in_second = nullptr)
        : m_marks(in_first.GetLockOwner(), in_second ? in_second->GetLockOwner() : nullptr)
    {
        // Once a mark is refused no fence is asked, so the destructor has no admission to end.
        if (m_marks.IsRefused())
        {
            m_isRefused = true;
            return;
        }
        DescriptorTaskFence* fences[2] = {in_first.GetTaskFence(),
                                          in_second ? in_second->GetTaskFence() : nullptr};
        // A descriptor copied onto itself yields the same fence twice. It is asked once, so that
        // one AdmitFunction is matched by one EndFunction.
        if (fences[0] == fences[1])
            fences[1] = nullptr;
        for (DescriptorTaskFence* fence : fences)
        {
            // A null fence means this descriptor needs no admission; the statement marks may
            // already cover it.
            if (nullptr == fence)
                continue;
            if (!fence->AdmitFunction())
            {
                // An admission gained from the first fence stays in m_admitted and is ended by the
                // destructor: if fence 0 admits and fence 1 refuses, m_count is 1 and only fence 0
                // gets EndFunction.
                m_isRefused = true;
                return;
            }
            m_admitted[m_count++] = fence;
        }
    }

    ~AsynchronousCallExclusion()
    {
        // The body runs before members are destroyed, so admissions end first and the marks held
        // by m_marks go afterwards, the reverse of how they were taken.
        while (0 != m_count)
            m_admitted[--m_count]->EndFunction();
    }

    // Each admission must be ended once, which a copy would break.
    AsynchronousCallExclusion(const AsynchronousCallExclusion&) = delete;
    AsynchronousCallExclusion& operator=(const AsynchronousCallExclusion&) = delete;

    bool IsRefused() const { return m_isRefused; }

private:
    // The statement marks, held for as long as this object lives and released by its own
    // destructor.
    LockOwnerMarks m_marks;
    DescriptorTaskFence* m_admitted[2] = {};
    int m_count = 0;
    bool m_isRefused = false;
};

// HY010 alone on the descriptor: no call runs on it, so the records of its last call go.
SQLRETURN RefuseDuringAsynchronousCall(Descriptor& io_descriptor, const char* in_functionName)
{
    // Fetched outside the try block so that the handler can use it too.
    Quarn::Support::ILogger* log = TaskHandleTraits<Descriptor>::GetLog();
    try
    {
        Quarn::Support::ErrorException refusal(Quarn::Support::DIAG_FUNC_SQNCE_ERR,
                                               Quarn::Support::ODBC_ERROR, L"FuncSeqErr");
        // The log may be null, when logging is not available; the diagnostic record is posted
        // either way.
        if (log)
            log->LogError("", "CInterface", in_functionName, refusal);
        io_descriptor.GetDiagManager().PostRefusalAlone(refusal);
    }
    catch (...)
    {
        // Building or posting the record can throw, for instance when memory runs out. The
        // exception stops here and the caller still gets SQL_ERROR, though perhaps without the
        // record.
        LogSwallowedException(log, "", "CInterface", in_functionName);
    }
    return SQL_ERROR;
}

// Shared frame of the exports that work on a single descriptor. DirectExport turns the handle into
// a Descriptor, then the exclusion is taken, and only then does in_body run. New single-descriptor
// exports should go through here, or they would skip the exclusion.
template <typename TBody>
SQLRETURN OnDescriptor(const char* in_functionName, SQLUSMALLINT in_functionId, SQLHDESC in_handle,
                       TBody&& in_body)
{
    return DirectExport<Descriptor>(
        in_functionName, in_functionId, in_handle, [&](Descriptor& io_descriptor) -> SQLRETURN {
            // Lives until the lambda returns, so it covers the whole of in_body, including the
            // conversion of narrow text. If in_body throws, unwinding releases the marks and
            // admissions before the exception reaches DirectExport.
            AsynchronousCallExclusion exclusion(io_descriptor);
            if (exclusion.IsRefused())
                return RefuseDuringAsynchronousCall(io_descriptor, in_functionName);
            return in_body(io_descriptor);
        });
}

// Adapts a wide descriptor call to a narrow output buffer. in_unit says whether in_call counts its
// wide length in bytes or characters, and in_maxWideLength bounds that length to what the call's
// integer type can carry. TLength follows the application's length pointer, SQLINTEGER for fields
// and SQLSMALLINT for records.
template <typename TLength, typename TCall>
SQLRETURN WithNarrowOutput(Descriptor& io_descriptor, SQLPOINTER out_value,
                           std::int64_t in_bufferLength, TLength* io_length, WideLengthUnit in_unit,
                           std::int64_t in_maxWideLength, TCall&& in_call)
{
    // No size can be derived from a negative length.
    if (in_bufferLength < 0)
        ThrowInvalidBufferLength();
    // The narrow text is produced in the application encoding of the connection the descriptor
    // belongs to, so two connections can receive different bytes for the same name.
    return CallWithNarrowOutput(
        io_descriptor.GetDiagManager(), io_descriptor.GetParentConnection()->GetAppCharEncoding(),
        out_value, in_bufferLength, io_length, in_unit, in_maxWideLength, in_call);
}

}

// Does not use OnDescriptor, since that would take the exclusion for the target alone; here it has
// to cover both descriptors in one step, so that the marks can be put in order.
QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle,
                                                SQLHDESC TargetDescHandle)
{
    const char* const name = "SQLCopyDesc";
    // Failures are reported on the target.
    return DirectExport<Descriptor>(
        name, SQL_API_SQLCOPYDESC, TargetDescHandle, [&](Descriptor& io_target) -> SQLRETURN {
            // Held for the copy, as the target is.
            HandleCall<Descriptor> sourceCall(SourceDescHandle);
            Descriptor* source = sourceCall.Get();
            // A bad source handle is logged and answered with SQL_INVALID_HANDLE. This check comes
            // before the exclusion, which needs a real source to find its lock owner and fence.
            if (!source)
            {
                LogInvalidHandle(Driver::GetDriverUnchecked()->GetDSILog(), name,
                                 "Invalid descriptor handle.");
                return SQL_INVALID_HANDLE;
            }
            // Declared after sourceCall and so destroyed before it: the source's mark is given
            // back while its look-up still counts the call in. Swapping the two declarations would
            // reverse that.
            AsynchronousCallExclusion exclusion(io_target, source);
            if (exclusion.IsRefused())
                return RefuseDuringAsynchronousCall(io_target, name);
            return io_target.SQLCopyDesc(source);
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetDescField(SQLHDESC DescriptorHandle,
                                                    SQLSMALLINT RecNumber,
                                                    SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                                    SQLINTEGER BufferLength,
                                                    SQLINTEGER* StringLength)
{
    // The text test comes first because for fields that are not text ODBC lets BufferLength hold
    // negative codes such as SQL_IS_INTEGER. Those must reach the descriptor, whereas
    // WithNarrowOutput refuses a negative length.
    return OnDescriptor(
        "SQLGetDescField", SQL_API_SQLGETDESCFIELD, DescriptorHandle,
        [&](Descriptor& io_descriptor) {
            if (!DescriptorHelper::IsStringField(FieldIdentifier))
                return io_descriptor.SQLGetDescFieldW(RecNumber, FieldIdentifier, Value,
                                                      BufferLength, StringLength);
            // Lengths of descriptor fields are byte counts in SQLINTEGER, hence the byte unit and
            // the 32-bit limit. A negative length is refused here even when Value is null.
            return WithNarrowOutput(
                io_descriptor, Value, BufferLength, StringLength, WIDE_LENGTH_IN_BYTES,
                MAX_WIDE_LENGTH_32,
                [&](SQLWCHAR* out_wide, SQLINTEGER in_wideLength, SQLINTEGER* out_length) {
                    // out_wide and in_wideLength describe the scratch buffer, not the
                    // application's; the record number and field identifier are passed on
                    // unchanged.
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
    // Shares its function identifier with the narrow form, but needs no string test: the
    // descriptor works in wide text, so Value and both lengths are handed on as they are.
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
            // Only the name and its length are replaced by scratch values. The other output
            // pointers are the application's own, so the descriptor writes to them directly.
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
    // The name goes straight to the descriptor, and so does a null Name together with whatever
    // BufferLength came with it; judging that pair is left to SQLGetDescRecW.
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
            // A null Value for a string field also takes this path, as there is no text to
            // convert, and its BufferLength is passed on untouched.
            if (!DescriptorHelper::IsStringField(FieldIdentifier) || !Value)
                return io_descriptor.SQLSetDescFieldW(RecNumber, FieldIdentifier, Value,
                                                      BufferLength);
            // The converted text belongs to this local, which has to outlive the call below.
            // BufferLength is handed over without a check here, so a special value such as SQL_NTS
            // is left to NarrowTextInput to interpret.
            NarrowTextInput text(Value, BufferLength, WIDE_LENGTH_IN_BYTES, MAX_WIDE_LENGTH_32);
            // The length passed on is that of the wide text in bytes, not BufferLength: with
            // 2-byte units, "abc" given with length 3 becomes length 6. The cast relies on the
            // 32-bit limit given to the conversion.
            return io_descriptor.SQLSetDescFieldW(RecNumber, FieldIdentifier, text.GetWideText(),
                                                  static_cast<SQLINTEGER>(text.GetWideLength()));
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle,
                                                     SQLSMALLINT RecNumber,
                                                     SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                                     SQLINTEGER BufferLength)
{
    // Value may be text, a number or a pointer depending on the field, and is passed on without
    // being looked at.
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
    // No argument is text, so there is no separate wide export. DataPtr, StringLengthPtr and
    // IndicatorPtr are deferred in ODBC: the descriptor keeps the addresses for later use, so the
    // application must keep them valid after this call, while the exclusion ends with it.
    return OnDescriptor(
        "SQLSetDescRec", SQL_API_SQLSETDESCREC, DescriptorHandle, [&](Descriptor& io_descriptor) {
            return io_descriptor.SQLSetDescRec(RecNumber, Type, SubType, Length, Precision, Scale,
                                               DataPtr, StringLengthPtr, IndicatorPtr);
        });
}
