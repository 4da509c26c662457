// The part of a type description that SQL and C descriptions share: the TDWType, radix,
// octet length, encoding and the ten classification flags.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TYPEMETADATA_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TYPEMETADATA_H

#include "Support/AttributeData.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/TDWType.h"

#include <cstdint>
#include <map>

namespace Quarn {
namespace Support {

class TypeMetadata {
public:
    /// Octet length 0, encoding -1 (none), every flag clear; the factories set the rest.
    TypeMetadata();
    TypeMetadata(const TypeMetadata& in_other) = default;
    virtual ~TypeMetadata() = default;

    /// Throws a type-description error when the description is unusable.
    virtual void CheckValidity() const = 0;

    /// No field id is accepted: throws InvalidOperationException. The value is owned by the call
    /// and freed.
    virtual void SetField(std::int16_t in_fieldId, AttributeData* in_value);

    /// No field id is accepted: throws InvalidOperationException.
    virtual AttributeData* GetField(std::int16_t in_fieldId) const;

    /// The descriptor fields a driver adds, by id; none here (one shared empty map).
    virtual const std::map<std::int16_t, AttributeType>& GetCustomFields() const;

    TDWType GetTDWType() const { return m_tdwType; }
    void SetTDWType(TDWType in_tdwType) { m_tdwType = in_tdwType; }

    /// 10 for exact numerics and integers, 2 for approximate numerics, 0 otherwise.
    std::int32_t GetNumPrecRadix() const { return m_numPrecRadix; }
    void SetNumPrecRadix(std::int32_t in_radix) { m_numPrecRadix = in_radix; }

    /// Of a type that is neither character nor binary; for a C type the application's buffer
    /// length.
    std::uint64_t GetOctetLength() const { return m_octetLength; }
    void SetOctetLength(std::uint64_t in_octetLength) { m_octetLength = in_octetLength; }

    /// -1 for none.
    EncodingType GetEncoding() const { return m_encoding; }
    void SetEncoding(EncodingType in_encoding) { m_encoding = in_encoding; }

    bool IsApproximateNumericType() const { return m_isApproximateNumericType; }
    bool IsBinaryType() const { return m_isBinaryType; }
    bool IsCharacterType() const { return m_isCharacterType; }
    bool IsDatetimeType() const { return m_isDatetimeType; }
    bool IsExactNumericType() const { return m_isExactNumericType; }
    bool IsIntegerType() const { return m_isIntegerType; }
    bool IsIntervalType() const { return m_isIntervalType; }
    bool IsLOBType() const { return m_isLOBType; }
    bool IsTimeType() const { return m_isTimeType; }
    bool IsWideCharacterType() const { return m_isWideCharacterType; }
    bool IsAnyCharacterType() const { return m_isCharacterType || m_isWideCharacterType; }

    void SetIsApproximateNumericType(bool in_flag) { m_isApproximateNumericType = in_flag; }
    void SetIsBinaryType(bool in_flag) { m_isBinaryType = in_flag; }
    void SetIsCharacterType(bool in_flag) { m_isCharacterType = in_flag; }
    void SetIsDatetimeType(bool in_flag) { m_isDatetimeType = in_flag; }
    void SetIsExactNumericType(bool in_flag) { m_isExactNumericType = in_flag; }
    void SetIsIntegerType(bool in_flag) { m_isIntegerType = in_flag; }
    void SetIsIntervalType(bool in_flag) { m_isIntervalType = in_flag; }
    void SetIsLOBType(bool in_flag) { m_isLOBType = in_flag; }
    void SetIsTimeType(bool in_flag) { m_isTimeType = in_flag; }
    void SetIsWideCharacterType(bool in_flag) { m_isWideCharacterType = in_flag; }

    /// Clears the ten classification flags.
    void ClearTypeFlags();

private:
    TypeMetadata& operator=(const TypeMetadata&) = delete;

    TDWType m_tdwType;
    std::int32_t m_numPrecRadix;
    std::uint64_t m_octetLength;
    EncodingType m_encoding;
    bool m_isApproximateNumericType;
    bool m_isBinaryType;
    bool m_isCharacterType;
    bool m_isDatetimeType;
    bool m_isExactNumericType;
    bool m_isIntegerType;
    bool m_isIntervalType;
    bool m_isLOBType;
    bool m_isTimeType;
    bool m_isWideCharacterType;
};

}
}

#endif
