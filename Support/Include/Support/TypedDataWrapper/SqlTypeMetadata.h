// The description of one SQL type: what the descriptor fields, the type-information and catalog
// results and the converters read. Made and filled by SqlTypeMetadataFactory; adjusted by the
// setters below afterwards.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTYPEMETADATA_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTYPEMETADATA_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/TypeMetadata.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class SqlTypeMetadataFactory;

/// Whether a SQL value buffer owns its memory or is attached to memory outside.
enum TDWBufferOwnership : std::int32_t
{
    TDW_BUFFER_OWNED = 0,
    TDW_BUFFER_ATTACHED = 1
};

class SqlTypeMetadata : public TypeMetadata {
public:
    /// Sizes, codes and interval code 0, data type version 1, NULL strings; the factory fills
    /// the rest before it hands the description out.
    explicit SqlTypeMetadata(SqlTypeMetadataFactory* in_metadataFactory);
    SqlTypeMetadata(const SqlTypeMetadata& in_other) = default;
    ~SqlTypeMetadata() override = default;

    /// An exact numeric type with a negative precision (then scale) is refused.
    void CheckValidity() const override;

    /// The column size for the length the caller holds (characters or bytes): the length for
    /// character and binary types, computed for exact numerics, time, timestamp and intervals,
    /// the stored size otherwise.
    virtual std::uint32_t GetColumnSize(std::uint32_t in_length) const;
    /// As above; a length above 32 bits is refused (number-cast error) unless the type is
    /// character or binary.
    virtual std::uint64_t GetColumnSize(std::uint64_t in_length) const;
    /// The display size, computed like the column size.
    virtual std::uint32_t GetDisplaySize(std::uint32_t in_length) const;
    virtual void SetScale(std::int16_t in_scale);
    /// Checks the value for interval, exact numeric, time and timestamp types; for exact
    /// numerics also sets the octet length.
    virtual void SetPrecision(std::int16_t in_precision);
    /// A copy owned by the caller.
    virtual AutoPtr<SqlTypeMetadata> Clone() const;

    /// For interval types a value above 9 is refused (BadPrecisionException).
    void SetLengthOrIntervalPrecision(std::uint64_t in_value);
    /// Through the factory, which may change the TDWType, sizes, precision and local type name
    /// of integer types.
    void SetIsUnsigned(bool in_isUnsigned);

    void SetColumnSize(std::uint32_t in_columnSize) { m_columnSize = in_columnSize; }
    void SetDisplaySize(std::uint32_t in_displaySize) { m_displaySize = in_displaySize; }
    void SetDataSourceType(std::int16_t in_type) { m_dataSourceType = in_type; }
    void SetSqlType(std::int16_t in_sqlType) { m_sqlType = in_sqlType; }
    void SetUserDataType(std::uint16_t in_type) { m_userDataType = in_type; }
    void SetVerboseType(std::int16_t in_type) { m_verboseType = in_type; }
    void SetIntervalCode(std::int16_t in_code) { m_intervalCode = in_code; }
    void SetCreateParams(const quarn_wstring& in_text) { m_createParams = in_text; }
    void SetLiteralPrefix(const quarn_wstring& in_text) { m_literalPrefix = in_text; }
    void SetLiteralSuffix(const quarn_wstring& in_text) { m_literalSuffix = in_text; }
    void SetLocalTypeName(const quarn_wstring& in_text) { m_localTypeName = in_text; }
    void SetTypeName(const quarn_wstring& in_text) { m_typeName = in_text; }
    void SetBufferOwnership(TDWBufferOwnership in_ownership) { m_bufferOwnership = in_ownership; }
    void SetIsFixedPrecScale(bool in_flag) { m_isFixedPrecScale = in_flag; }

    SqlTypeMetadataFactory* GetMetadataFactory() const { return m_metadataFactory; }
    std::int16_t GetDataSourceType() const { return m_dataSourceType; }
    std::int16_t GetSqlType() const { return m_sqlType; }
    std::uint16_t GetUserDataType() const { return m_userDataType; }
    std::int16_t GetVerboseType() const { return m_verboseType; }
    std::int16_t GetDataTypeVersion() const { return m_dataTypeVersion; }
    std::int16_t GetIntervalCode() const { return m_intervalCode; }
    std::uint64_t GetLengthOrIntervalPrecision() const { return m_lengthOrIntervalPrecision; }
    std::int16_t GetScale() const { return m_scale; }
    std::int16_t GetPrecision() const { return m_precision; }
    const quarn_wstring& GetCreateParams() const { return m_createParams; }
    const quarn_wstring& GetLiteralPrefix() const { return m_literalPrefix; }
    const quarn_wstring& GetLiteralSuffix() const { return m_literalSuffix; }
    const quarn_wstring& GetLocalTypeName() const { return m_localTypeName; }
    const quarn_wstring& GetTypeName() const { return m_typeName; }
    TDWBufferOwnership GetBufferOwnership() const { return m_bufferOwnership; }
    bool IsFixedPrecScale() const { return m_isFixedPrecScale; }
    bool IsUnsigned() const { return m_isUnsigned; }

private:
    friend class SqlTypeMetadataFactory;

    SqlTypeMetadata& operator=(const SqlTypeMetadata&) = delete;

    /// The leading precision of an interval type.
    std::uint32_t GetLeadingPrecision() const
    {
        return static_cast<std::uint32_t>(m_lengthOrIntervalPrecision);
    }

    /// The characters of a time, timestamp or interval value, as a column size or, with
    /// in_forDisplay, as a display size (a date's too); false for every other type.
    bool GetTemporalLength(bool in_forDisplay, std::uint32_t& out_length) const;

    SqlTypeMetadataFactory* m_metadataFactory;
    std::uint32_t m_columnSize;
    std::uint32_t m_displaySize;
    std::int16_t m_dataSourceType;
    std::int16_t m_sqlType;
    std::uint16_t m_userDataType;
    std::int16_t m_verboseType;
    std::int16_t m_dataTypeVersion;
    std::int16_t m_intervalCode;
    std::uint64_t m_lengthOrIntervalPrecision;
    std::int16_t m_scale;
    std::int16_t m_precision;
    quarn_wstring m_createParams;
    quarn_wstring m_literalPrefix;
    quarn_wstring m_literalSuffix;
    quarn_wstring m_localTypeName;
    quarn_wstring m_typeName;
    TDWBufferOwnership m_bufferOwnership;
    bool m_isFixedPrecScale;
    bool m_isUnsigned;
};

}
}

#endif
