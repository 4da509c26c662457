// Makes the description of an ODBC C type and fills it with that type's defaults: how large
// the converters take the buffer to be, its encoding, precision and scale.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCTYPEMETADATAFACTORY_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCTYPEMETADATAFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class SqlCDataTypeUtilities;

class SqlCTypeMetadataFactory {
public:
    /// SQL_C_CHAR takes the application's narrow encoding as it is now; no utilities (the
    /// process-wide ones serve).
    SqlCTypeMetadataFactory();
    virtual ~SqlCTypeMetadataFactory() = default;

    /// False below SQL_DRIVER_C_TYPE_BASE; above, whether the utilities know the custom type.
    virtual bool ShouldCallCreateNewCustomSqlCTypeMetadata(std::int16_t in_sqlCType);
    /// True when the driver has set the defaults itself.
    virtual bool ResetCustomTypeDefaults(SqlCTypeMetadata* io_metadata);
    /// The description of a custom C type; the base throws InvalidOperationException.
    virtual AutoPtr<SqlCTypeMetadata> CreateNewCustomSqlCTypeMetadata(std::int16_t in_sqlCType);

    /// A new description owned by the caller. An unknown code throws InvalidArgumentException
    /// ("InvalidArgumentParam").
    AutoPtr<SqlCTypeMetadata> CreateNewSqlCTypeMetadata(std::int16_t in_sqlCType);

    /// Puts the description back to its type's defaults; the octet length and the default marks
    /// keep their values.
    void ResetTypeDefaults(SqlCTypeMetadata* io_metadata);

    /// Applies the standard defaults of the description's C type.
    void SetupStandardTypeDefaults(SqlCTypeMetadata& io_typeMetadata);

    /// Only descriptions made or reset afterwards see the new encoding.
    void SetCCharEncoding(EncodingType in_encoding) { m_cCharEncoding = in_encoding; }
    EncodingType GetCCharEncoding() const { return m_cCharEncoding; }

    void SetSqlCDataTypeUtilities(SqlCDataTypeUtilities* in_utilities)
    {
        m_sqlCDataTypeUtilities = in_utilities;
    }
    SqlCDataTypeUtilities* GetSqlCDataTypeUtilities() const { return m_sqlCDataTypeUtilities; }

private:
    /// The instance's utilities, else the process-wide ones.
    SqlCDataTypeUtilities& GetUtilities() const;

    EncodingType m_cCharEncoding;
    SqlCDataTypeUtilities* m_sqlCDataTypeUtilities;
};

}
}

#endif
