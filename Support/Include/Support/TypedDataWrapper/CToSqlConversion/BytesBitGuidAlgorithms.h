// The plain conversions: values whose C and SQL representations are the same, binary values
// taken byte for byte, bits widened into the target's representation, and GUIDs copied or
// written as text. None of them looks into the value.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_BYTESBITGUIDALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_BYTESBITGUIDALGORITHMS_H

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/BinaryTypesConversion.h"
#include "Support/TypedDataWrapper/CToSqlConversion/CToSqlFunctor.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"

#include <cstring>

namespace Quarn {
namespace Support {

/// The C value is the SQL value: copied unseen.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::COPY, C, S> : public CToSqlFixedTarget<S> {
public:
    using CToSqlFixedTarget<S>::CToSqlFixedTarget;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener&)
    {
        io_length = this->SIZE;
        if (nullptr != in_target)
            std::memcpy(in_target, in_source, this->SIZE);
    }
};

/// Binary bytes into text or binary: never cut, a value longer than its column is refused.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::BINARY_TO_BYTES, C, S> {
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : m_byteCap(CToSqlByteCap(in_context.target))
    {
    }

    /// The value's bytes, within the cap.
    std::int64_t SizeFor(std::int64_t in_sourceLength) const
    {
        return ((0 != m_byteCap) && (m_byteCap < in_sourceLength)) ? m_byteCap : in_sourceLength;
    }

    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        if (io_length < in_sourceLength)
        {
            in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION_ERR());
            return;
        }
        io_length = in_sourceLength;
        if ((nullptr != in_target) && (in_sourceLength > 0))
            std::memcpy(in_target, in_source, static_cast<std::size_t>(in_sourceLength));
    }

private:
    std::int64_t m_byteCap;
};

/// Binary bytes that must be the exact image of a fixed-length holder. A time's image has
/// no padding: hour, minute and second, then the fraction.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::BINARY_TO_IMAGE, C, S> : public CToSqlFixedTarget<S> {
public:
    using CToSqlFixedTarget<S>::CToSqlFixedTarget;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        constexpr std::int64_t IMAGE = SqlValueImageSize(S);
        io_length = this->SIZE;
        if (IMAGE != in_sourceLength)
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
            return;
        }
        if (nullptr == in_target)
            return;
        if constexpr (TDW_SQL_TYPE_TIME == S)
        {
            const unsigned char* source = static_cast<const unsigned char*>(in_source);
            std::memset(in_target, 0, this->SIZE);
            std::memcpy(in_target, source, 6);
            std::memcpy(static_cast<unsigned char*>(in_target) + 8, source + 6, 4);
        }
        else
        {
            std::memcpy(in_target, in_source, IMAGE);
        }
    }
};

/// The bit's character: '1' for any byte but 0.
inline char BitCharacter(const void* in_source)
{
    return (0 != *static_cast<const unsigned char*>(in_source)) ? '1' : '0';
}

/// The bit's character as one code unit of the column's encoding.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::BIT_TO_CHAR, C, S> : public CToSqlEncodedTextTarget<C> {
public:
    using CToSqlEncodedTextTarget<C>::CToSqlEncodedTextTarget;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = this->m_capacity;
        if (nullptr == in_target)
            return;
        const char bit = (0 != *static_cast<const unsigned char*>(in_source)) ? '1' : '0';
        if (!Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
                &bit, 1, in_target, static_cast<int>(this->m_capacity), this->m_encoding, false))
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
    }
};

/// The bit's byte as a number, unreduced; an exact number keeps scale 0 whatever its column's.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::BIT_TO_NUMBER, C, S> : public CToSqlFixedTarget<S> {
public:
    using CToSqlFixedTarget<S>::CToSqlFixedTarget;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener&)
    {
        io_length = this->SIZE;
        if (nullptr == in_target)
            return;
        const unsigned char bit = *static_cast<const unsigned char*>(in_source);
        if constexpr (IsExactSqlType(S))
            *static_cast<TDWExactNumericType*>(in_target) = TDWExactNumericType(bit);
        else
            WriteValue(in_target, static_cast<typename CToSqlValueOf<S>::Type>(bit));
    }
};

/// The bit's byte as the leading field of a fresh, positive interval.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::BIT_TO_INTERVAL, C, S> : public CToSqlFixedTarget<S> {
public:
    using CToSqlFixedTarget<S>::CToSqlFixedTarget;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener&)
    {
        io_length = this->SIZE;
        if (nullptr == in_target)
            return;
        const unsigned char bit = *static_cast<const unsigned char*>(in_source);
        // The whole holder is written: a reused holder keeps no sign or fraction of an
        // earlier value.
        if constexpr (TDW_SQL_INTERVAL_SECOND == S)
        {
            TDWSecondInterval value;
            value.m_second = bit;
            *static_cast<TDWSecondInterval*>(in_target) = value;
        }
        else
        {
            TDWSingleFieldInterval value;
            value.m_value = bit;
            *static_cast<TDWSingleFieldInterval*>(in_target) = value;
        }
    }
};

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::GUID_TO_GUID, C, S> : public CToSqlFixedTarget<S> {
public:
    using CToSqlFixedTarget<S>::CToSqlFixedTarget;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener&)
    {
        io_length = this->SIZE;
        if (nullptr == in_target)
            return;
        TDWGuid guid;
        GuidTypesConversion::ReadSqlGuid(in_source, guid);
        *static_cast<TDWGuid*>(in_target) = guid;
    }
};

/// The 36 characters of the GUID's text; a column too short for them is 22003.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::GUID_TO_CHAR, C, S> : public CToSqlTextTarget<C> {
public:
    using CToSqlTextTarget<C>::CToSqlTextTarget;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = this->m_capacity;
        if (this->m_capacity < GuidTypesConversion::GUID_TEXT_LENGTH)
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
            return;
        }
        io_length = GuidTypesConversion::GUID_TEXT_LENGTH;
        if (nullptr == in_target)
            return;
        TDWGuid guid;
        GuidTypesConversion::ReadSqlGuid(in_source, guid);
        guid.ToCharArray(static_cast<char*>(in_target), false);
    }
};

/// The GUID's text in the column's wide encoding, whatever the column's length.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::GUID_TO_WCHAR, C, S>
    : public CToSqlEncodedTextTarget<C> {
public:
    using CToSqlEncodedTextTarget<C>::CToSqlEncodedTextTarget;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = this->m_capacity;
        GuidTypesConversion::ConvertGuidToSqlWChar(in_source, in_sourceLength, in_target, io_length,
                                                   this->m_encoding, in_listener);
    }
};

}
}

#endif
