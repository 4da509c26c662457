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

    // Falls back from in_descriptor to the listener's own descriptor; nothing when the listener
    // no longer uses it.
    virtual void DropDescriptor(Descriptor* in_descriptor) = 0;

    // Before the descriptor is freed, under the descriptor's own lock: keeps the listener from
    // being freed until EndDescriptorHold. False, and nothing held, when the listener is being
    // freed or runs a call (the descriptor then stays). A listener that neither runs calls nor
    // is freed by another thread needs no hold.
    virtual bool HoldForDescriptorRelease() { return true; }
    virtual void EndDescriptorHold() {}
};

}
}

#endif
