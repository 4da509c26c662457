// Makes every SqlTypeMetadata and fills it with the standard description of an ODBC SQL type;
// resets a description to a new type keeping what the application chose; changes the sign of
// integer types. A driver replaces the standard behaviour for its own types through the hooks.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTYPEMETADATAFACTORY_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTYPEMETADATAFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class SqlDataTypeUtilities;

class SqlTypeMetadataFactory {
public:
    /// No utilities (the process-wide ones serve); the process's current database encodings.
    SqlTypeMetadataFactory();
    virtual ~SqlTypeMetadataFactory() = default;

    /// The driver's own description, or null to have the standard one made.
    virtual AutoPtr<SqlTypeMetadata>
    CreateNewCustomSqlTypeMetadata(std::int16_t in_sqlType, bool in_isUnsigned,
                                   TDWBufferOwnership in_ownership);
    /// True when the driver has reset the description itself.
    virtual bool SetCustomTypeDefaults(std::int16_t in_sqlType, SqlTypeMetadata& io_metadata);
    /// True when the driver has changed the signedness itself.
    virtual bool SetCustomTypeSign(SqlTypeMetadata& io_metadata, bool in_isUnsigned);
    /// The default sign of a type: unsigned for SQL_TINYINT only.
    virtual bool GetStandardSignednessDefaults(std::int16_t in_sqlType);

    /// A new description owned by the caller. An unsupported code throws SupportException
    /// (SI_ERR_INVALID_SQL_TYPE, the type's name and code).
    AutoPtr<SqlTypeMetadata> CreateNewSqlTypeMetadata(std::int16_t in_sqlType, bool in_isUnsigned,
                                                      TDWBufferOwnership in_ownership);

    /// Writes the standard description of the code into io_metadata.
    void SetupStandardMetadata(SqlTypeMetadata& io_metadata, std::int16_t in_sqlType,
                               bool in_isUnsigned, TDWBufferOwnership in_ownership);

    /// Resets the description to a new SQL type: the driver's hook first, else the standard.
    void SetTypeDefaults(std::int16_t in_sqlType, SqlTypeMetadata& io_metadata);

    /// The standard reset, restoring the length, precision and scale where the new type keeps
    /// them. An unsupported code throws after the description was rewritten.
    void SetStandardTypeDefaults(std::int16_t in_sqlType, SqlTypeMetadata& io_metadata);

    /// Nothing when the description already has the sign; else the hook, else the standard.
    void SetTypeSign(SqlTypeMetadata& io_metadata, bool in_isUnsigned);

    /// Stores the flag; for integer types also the TDWType, sizes, precision and local name
    /// of that sign.
    void SetStandardTypeSign(SqlTypeMetadata& io_metadata, bool in_isUnsigned);

    void SetSqlDataTypeUtilities(SqlDataTypeUtilities* in_utilities)
    {
        m_sqlDataTypeUtilities = in_utilities;
    }
    SqlDataTypeUtilities* GetSqlDataTypeUtilities() const { return m_sqlDataTypeUtilities; }

    EncodingType GetCharEncoding() const { return m_charEncoding; }
    EncodingType GetWCharEncoding() const { return m_wcharEncoding; }

protected:
    /// For the hooks of subclasses: stores the unsigned flag and nothing else.
    static void StoreUnsignedFlag(SqlTypeMetadata& io_metadata, bool in_isUnsigned)
    {
        io_metadata.m_isUnsigned = in_isUnsigned;
    }

private:
    /// The instance's utilities, else the process-wide ones; stops the process when neither
    /// exists.
    SqlDataTypeUtilities& GetUtilities() const;

    SqlDataTypeUtilities* m_sqlDataTypeUtilities;
    EncodingType m_charEncoding;
    EncodingType m_wcharEncoding;
};

}
}

#endif
