// Told by an explicitly allocated application descriptor that it is being freed, so that a
// statement using it as ARD or APD falls back to its own.
#ifndef QUARN_ODBC_IDESCRIPTORLISTENER_H
#define QUARN_ODBC_IDESCRIPTORLISTENER_H

namespace Quarn {
namespace ODBC {

class Descriptor;

class IDescriptorListener {
public:
    virtual ~IDescriptorListener() {}

    virtual void DropDescriptor(Descriptor* in_descriptor) = 0;
};

}
}

#endif
