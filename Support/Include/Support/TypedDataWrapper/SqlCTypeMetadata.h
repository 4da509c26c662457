// The description of the C type of one application buffer: which ODBC C type it is, its fixed
// size when it has one, and the length, precision and scale the converters take for it. The
// factory fills the defaults; the ODBC layer overrides what the application set and marks it.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCTYPEMETADATA_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCTYPEMETADATA_H

#include "Support/TypedDataWrapper/TypeMetadata.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class SqlCTypeMetadata : public TypeMetadata {
public:
    /// Both default marks set; the numeric fields are left for the factory.
    /// in_requiresPrecision: the C type utilities' answer for the type, kept with it.
    SqlCTypeMetadata(std::int16_t in_sqlCType, bool in_requiresPrecision);
    ~SqlCTypeMetadata() override = default;

    /// SQL_C_NUMERIC with a negative precision is refused (BadPrecisionException).
    void CheckValidity() const override;

    std::int16_t GetSqlCType() const { return m_sqlCType; }
    bool RequiresPrecision() const { return m_requiresPrecision; }

    /// The size of one value of a fixed-size type; the converters take it as the buffer size.
    std::uint64_t GetFixedOctetLength() const { return m_fixedOctetLength; }
    void SetFixedOctetLength(std::uint64_t in_length) { m_fixedOctetLength = in_length; }
    bool IsFixedLength() const { return m_isFixedLength; }
    void SetIsFixedLength(bool in_isFixedLength) { m_isFixedLength = in_isFixedLength; }

    /// Characters for character types, bytes for binary, the leading precision of intervals.
    /// The plain setters leave the default marks alone.
    std::uint64_t GetLengthOrIntervalPrecision() const { return m_lengthOrIntervalPrecision; }
    void SetLengthOrIntervalPrecision(std::uint64_t in_value)
    {
        m_lengthOrIntervalPrecision = in_value;
    }
    std::int16_t GetPrecision() const { return m_precision; }
    void SetPrecision(std::int16_t in_precision) { m_precision = in_precision; }
    std::int16_t GetScale() const { return m_scale; }
    void SetScale(std::int16_t in_scale) { m_scale = in_scale; }

    /// Whether the field still holds the factory's default.
    bool IsLengthOrIntervalPrecisionDefault() const { return m_isLengthOrIntervalPrecisionDefault; }
    bool IsPrecisionDefault() const { return m_isPrecisionDefault; }
    /// The application chose the field; a reset does not restore the mark.
    void SetLengthOrIntervalPrecisionOverridden() { m_isLengthOrIntervalPrecisionDefault = false; }
    void SetPrecisionOverridden() { m_isPrecisionDefault = false; }

private:
    SqlCTypeMetadata(const SqlCTypeMetadata&) = delete;
    SqlCTypeMetadata& operator=(const SqlCTypeMetadata&) = delete;

    std::int16_t m_sqlCType;
    std::uint64_t m_fixedOctetLength;
    std::uint64_t m_lengthOrIntervalPrecision;
    std::int16_t m_precision;
    std::int16_t m_scale;
    bool m_isFixedLength;
    bool m_isLengthOrIntervalPrecisionDefault;
    bool m_isPrecisionDefault;
    bool m_requiresPrecision;
};

}
}

#endif
