// Through which a query executor registers and describes the parameters of a prepared text.
#ifndef QUARN_DSI_IPARAMETERMANAGER_H
#define QUARN_DSI_IPARAMETERMANAGER_H

#include <cstdint>

namespace Quarn {
namespace DSI {

class IParameterSource;

class IParameterManager {
public:
    virtual ~IParameterManager() {}

    // Lent: the manager keeps the source for the rest of the pass.
    virtual IParameterSource* RegisterParameter(std::uint16_t in_parameter) = 0;
};

}
}

#endif
