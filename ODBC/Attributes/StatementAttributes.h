// The attribute store of one statement: values it keeps, DSI statement properties, descriptor
// header fields and descriptor handles. It listens to its connection's store.
#ifndef QUARN_ODBC_STATEMENTATTRIBUTES_H
#define QUARN_ODBC_STATEMENTATTRIBUTES_H

#include "Attributes/Attributes.h"

namespace Quarn {
namespace ODBC {

class Statement;

class StatementAttributes : public Attributes {
public:
    explicit StatementAttributes(Statement* in_statement);
    ~StatementAttributes() override;

    void AttributeChanged(std::int32_t in_attribute, void* in_value,
                          std::int32_t in_length) override;

    void GetAttribute(std::int32_t in_attribute, void* out_value, std::int32_t in_bufferLength,
                      std::int32_t* out_length) override;

    void SetAttribute(std::int32_t in_attribute, void* in_value, std::int32_t in_length) override;

    // Whether the driver serves the value of an attribute the ODBC layer keeps itself; ids
    // with no fixed set of values accept every value. Also judges statement attributes set
    // on the connection.
    static bool IsValueSupported(std::int32_t in_attribute, const Support::AttributeData* in_value);

private:
    // Not owned: the owning statement.
    Statement* m_statement;
};

}
}

#endif
