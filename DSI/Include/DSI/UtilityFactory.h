// Makes the six typed-data objects: the process-wide set at start-up and each connection's own
// set. A driver derives its own factory to hand out its own subclasses.
#ifndef QUARN_DSI_UTILITYFACTORY_H
#define QUARN_DSI_UTILITYFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

namespace Quarn {
namespace DSI {
class IConnection;
}

namespace Support {

class UtilityFactory {
public:
    UtilityFactory()
        : m_connection(nullptr)
    {
    }
    virtual ~UtilityFactory() = default;

    // Each returns a new, default-constructed object owned by the caller.
    virtual AutoPtr<SqlConverterFactory> CreateSqlConverterFactory();
    virtual AutoPtr<SqlDataFactory> CreateSqlDataFactory();
    virtual AutoPtr<SqlDataTypeUtilities> CreateSqlDataTypeUtilities();
    virtual AutoPtr<SqlTypeMetadataFactory> CreateSqlTypeMetadataFactory();
    virtual AutoPtr<SqlCDataTypeUtilities> CreateSqlCDataTypeUtilities();
    virtual AutoPtr<SqlCTypeMetadataFactory> CreateSqlCTypeMetadataFactory();

    // Records the connection the factory serves (not owned); the creators here ignore it.
    void AssociateConnection(DSI::IConnection& in_connection) { m_connection = &in_connection; }

protected:
    DSI::IConnection* m_connection;

private:
    UtilityFactory(const UtilityFactory&) = delete;
    UtilityFactory& operator=(const UtilityFactory&) = delete;
};

}
}

#endif
