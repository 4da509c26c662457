/*
 * Stores converted parameter values as bytes, one growing buffer per parameter, and hands them
 * back in the order they were added. AddParameter must come before any other use of a parameter,
 * except for asking whether it has values. Writers append at the end of the buffer, and a long
 * value can be extended piece by piece while it is the last entry. Readers move a separate index
 * forward, by fetching or skipping one entry at a time; nothing here moves it back. Each parameter
 * has its own index, so their read positions advance independently.
 */
#include "DataProcessing/PreConvertedPushedParameterData.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/quarn_wstring.h"

#include <cstring>
#include <new>

namespace Quarn {
namespace ODBC {

namespace {

enum EntryFlag : unsigned char
{
    ENTRY_VALUE = 0,
    ENTRY_NULL = 1,
    ENTRY_DEFAULT = 2
};

// Entries are written and read by this class only: an inconsistent one is a fault here.
[[noreturn]] void ThrowCorrupt()
{
    QUARN_THROW(ODBCInternalException(Support::quarn_wstring("InvalidPreConvertedValue")));
}

}

// A two-byte value takes 1 + 4 + 2 = 7 bytes in a variable-length buffer and 1 + 2 = 3 in a
// fixed-size one, where the length is kept once in Length. NULL and default entries take the flag
// byte alone.
struct PreConvertedPushedParameterData::Context {
    // Per entry: a flag byte, then for a value its length (4 bytes, host order) when the
    // parameter's values vary in length, then its bytes.
    std::vector<unsigned char> Data;
    // Stays at or below Data.size(), which the unsigned subtractions in the checks below rely on.
    std::uint64_t ReadIndex = 0;
    // Position of the newest entry's flag byte, from which JoinToLastValue finds the length to
    // enlarge.
    std::uint64_t LastEntryOffset = 0;
    bool IsVariableLength = false;
    // The common length of fixed-size values, set by the first one.
    bool HasLength = false;
    std::uint32_t Length = 0;

    std::uint32_t ReadLength()
    {
        if (!IsVariableLength)
            return Length;
        if (Data.size() - ReadIndex < sizeof(std::uint32_t))
            ThrowCorrupt();
        std::uint32_t length = 0;
        // Copied byte by byte because entries are packed and the length may not be aligned.
        std::memcpy(&length, Data.data() + ReadIndex, sizeof(length));
        ReadIndex += sizeof(length);
        return length;
    }

    // The next entry's flag; for a value also its length, positioned on its bytes.
    unsigned char ReadEntry(std::uint32_t& out_length)
    {
        if (ReadIndex >= Data.size())
            ThrowCorrupt();
        const unsigned char flag = Data[ReadIndex++];
        out_length = 0;
        if (ENTRY_VALUE == flag)
        {
            // The index is left on the value's bytes, so the caller must add out_length to it once
            // done with them.
            out_length = ReadLength();
            if (Data.size() - ReadIndex < out_length)
                ThrowCorrupt();
        }
        else if ((ENTRY_NULL != flag) && (ENTRY_DEFAULT != flag))
        {
            ThrowCorrupt();
        }
        return flag;
    }
};

PreConvertedPushedParameterData::PreConvertedPushedParameterData(std::uint16_t in_numParams)
    : m_contexts(in_numParams)
{
}

PreConvertedPushedParameterData::~PreConvertedPushedParameterData() {}

void PreConvertedPushedParameterData::AddParameter(std::uint16_t in_param, bool in_isVariableLength)
{
    QUARN_ASSERT((0 < in_param) && (in_param <= m_contexts.size()));
    // Adding a parameter again drops the values stored for it and starts an empty buffer.
    m_contexts[in_param - 1].reset(new Context());
    m_contexts[in_param - 1]->IsVariableLength = in_isVariableLength;
}

bool PreConvertedPushedParameterData::HasPreConvertedValues(std::uint16_t in_param) const
{
    // A number of 0, one out of range and a parameter not yet added all give false.
    return (0 < in_param) && (in_param <= m_contexts.size()) && m_contexts[in_param - 1];
}

PreConvertedPushedParameterData::Context&
PreConvertedPushedParameterData::ContextOf(std::uint16_t in_param) const
{
    QUARN_ASSERT(HasPreConvertedValues(in_param));
    return *m_contexts[in_param - 1];
}

void PreConvertedPushedParameterData::AddConvertedValue(std::uint16_t in_param,
                                                        const Support::SqlData* in_value)
{
    Context& context = ContextOf(in_param);
    // Taken before anything is appended, so that it points at the flag of the entry about to be
    // written.
    context.LastEntryOffset = context.Data.size();
    // A null pointer stands for a parameter that takes its default, which is distinct from a NULL
    // value.
    if (nullptr == in_value)
    {
        context.Data.push_back(ENTRY_DEFAULT);
        return;
    }
    if (in_value->IsNull())
    {
        context.Data.push_back(ENTRY_NULL);
        return;
    }
    const std::uint32_t length = in_value->GetLength();
    if (!context.IsVariableLength)
    {
        // The first non-NULL value fixes the length for the rest, since the entries themselves do
        // not record it.
        if (!context.HasLength)
        {
            context.HasLength = true;
            context.Length = length;
        }
        QUARN_ASSERT(context.Length == length);
    }
    context.Data.push_back(ENTRY_VALUE);
    if (context.IsVariableLength)
    {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&length);
        context.Data.insert(context.Data.end(), bytes, bytes + sizeof(length));
    }
    const unsigned char* buffer = const_cast<Support::SqlData*>(in_value)->GetBuffer();
    context.Data.insert(context.Data.end(), buffer, buffer + length);
}

void PreConvertedPushedParameterData::JoinToLastValue(std::uint16_t in_param,
                                                      const Support::SqlData& in_piece)
{
    Context& context = ContextOf(in_param);
    // Only character and binary values come in several pieces, and only after a first piece
    // that was data.
    if (!context.IsVariableLength || (context.LastEntryOffset >= context.Data.size()) ||
        (ENTRY_VALUE != context.Data[context.LastEntryOffset]))
        ThrowCorrupt();
    const std::uint64_t lengthAt = context.LastEntryOffset + 1;
    std::uint32_t length = 0;
    std::memcpy(&length, context.Data.data() + lengthAt, sizeof(length));
    const std::uint32_t added = in_piece.GetLength();
    // Tested by subtraction, because the sum itself could wrap: 4294967290 + 10 would come out as
    // 4.
    if (length > UINT32_MAX - added)
        QUARN_THROW(std::bad_alloc());
    length += added;
    // The length is patched in place and the new bytes go at the end. This works because the last
    // entry ends where the buffer ends: a piece of 2 bytes after 3 makes one value of 5.
    std::memcpy(context.Data.data() + lengthAt, &length, sizeof(length));
    const unsigned char* buffer = const_cast<Support::SqlData&>(in_piece).GetBuffer();
    context.Data.insert(context.Data.end(), buffer, buffer + added);
}

bool PreConvertedPushedParameterData::GetNextConvertedValue(std::uint16_t in_param,
                                                            Support::SqlData& io_value)
{
    Context& context = ContextOf(in_param);
    std::uint32_t length = 0;
    const unsigned char flag = context.ReadEntry(length);
    // The entry is consumed but io_value is left untouched; false tells the caller to use the
    // default.
    if (ENTRY_DEFAULT == flag)
        return false;
    if (ENTRY_NULL == flag)
    {
        io_value.SetNull(true);
        return true;
    }
    io_value.SetNull(false);
    // A variable-length target takes the value's size; a fixed-size one must already fit.
    io_value.SetLength(length);
    if (io_value.GetLength() < length)
        ThrowCorrupt();
    std::memcpy(io_value.GetBuffer(), context.Data.data() + context.ReadIndex, length);
    // Moves past the bytes only after the copy, which reads from this index.
    context.ReadIndex += length;
    return true;
}

void PreConvertedPushedParameterData::SkipNextConvertedValue(std::uint16_t in_param)
{
    Context& context = ContextOf(in_param);
    std::uint32_t length = 0;
    context.ReadEntry(length);
    // For NULL and default entries the length is 0, so only the flag byte is passed.
    context.ReadIndex += length;
}

}
}
