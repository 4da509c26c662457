// Told of every successful set on an attribute store it listens to; a statement's store listens
// to its connection's, so that statement attributes set on the connection reach it.
#ifndef QUARN_ODBC_IATTRIBUTECHANGEDLISTENER_H
#define QUARN_ODBC_IATTRIBUTECHANGEDLISTENER_H

#include <cstdint>

namespace Quarn {
namespace ODBC {

class IAttributeChangedListener {
public:
    virtual ~IAttributeChangedListener() {}

    // The value and length the application passed, not the stored value.
    virtual void AttributeChanged(std::int32_t in_attribute, void* in_value,
                                  std::int32_t in_length) = 0;
};

}
}

#endif
