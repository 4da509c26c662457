// The base of every stored descriptor record: the verbose type and datetime/interval code, and
// the type rules that SQL_DESC_TYPE and the consistency check follow.
#ifndef QUARN_ODBC_DESCRIPTORRECORD_H
#define QUARN_ODBC_DESCRIPTORRECORD_H

#include <cstdint>

namespace Quarn {
namespace DSI {
class IConnection;
}
namespace Support {
class SqlCDataTypeUtilities;
class SqlDataTypeUtilities;
class TypeMetadata;
}
namespace ODBC {

class DescriptorRecord {
public:
    DescriptorRecord(DSI::IConnection& in_connection, std::int16_t in_type, std::int16_t in_code);
    DescriptorRecord(const DescriptorRecord&) = default;
    virtual ~DescriptorRecord() = default;

    // Whether the type is a legal type for this kind of record.
    virtual bool IsLegalGeneralType(std::int16_t in_type) const = 0;

    // Sets the concise type and every field that follows; returns whether anything changed.
    virtual bool SetConciseType(std::int16_t in_concise) = 0;

    std::int16_t GetType() const { return m_type; }
    DSI::IConnection& GetConnection() const { return *m_connection; }
    std::int16_t GetIntervalCode() const { return m_intervalCode; }
    void SetIntervalCode(std::int16_t in_code) { m_intervalCode = in_code; }

    // SQL_DESC_TYPE: SQL_DATETIME and SQL_INTERVAL take the concise type from the current code.
    bool SetType(std::int16_t in_type);

    void SetTypeAndIntervalCode(std::int16_t in_concise);

    bool IsLegalConciseType(std::int16_t in_concise) const;

    // Throws HY021 or HY104 and changes nothing when the type fields disagree.
    void CheckConsistency(std::int16_t in_concise, const Support::TypeMetadata* in_metadata) const;

protected:
    DescriptorRecord& operator=(const DescriptorRecord&) = delete;

    std::int16_t m_type;
    std::int16_t m_intervalCode;

    // Lent by the connection, which outlives its descriptors.
    DSI::IConnection* m_connection;
    Support::SqlDataTypeUtilities* m_sqlTypeUtilities;
    Support::SqlCDataTypeUtilities* m_cTypeUtilities;
};

}
}

#endif
