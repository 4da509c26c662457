// The attribute store of one connection: values it keeps, DSI connection properties, and
// statement attributes set on the connection for its statements.
#ifndef QUARN_ODBC_CONNECTIONATTRIBUTES_H
#define QUARN_ODBC_CONNECTIONATTRIBUTES_H

#include "Attributes/Attributes.h"

namespace Quarn {
namespace ODBC {

class Connection;
class EnvironmentAttributes;

class ConnectionAttributes : public Attributes {
public:
    ConnectionAttributes(Connection* in_connection,
                         EnvironmentAttributes* in_environmentAttributes);
    ~ConnectionAttributes() override;

    void AttributeChanged(std::int32_t in_attribute, void* in_value,
                          std::int32_t in_length) override;

    void GetAttribute(std::int32_t in_attribute, void* out_value, std::int32_t in_bufferLength,
                      std::int32_t* out_length) override;

    void SetAttribute(std::int32_t in_attribute, void* in_value, std::int32_t in_length) override;

private:
    // Not owned: the owning connection and its environment's store.
    Connection* m_connection;
    EnvironmentAttributes* m_environmentAttributes;
};

}
}

#endif
