// Where a conversion functor hands over the outcome of a conversion; the listener checks it at
// once or keeps it for its caller.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_ICONVERSIONLISTENER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_ICONVERSIONLISTENER_H

namespace Quarn {
namespace Support {

class ConversionResult;

class IConversionListener {
public:
    virtual ~IConversionListener() = default;

    virtual void Post(const ConversionResult& in_result) = 0;
};

}
}

#endif
