// Through which a query executor adjusts parameters that are already described.
#ifndef QUARN_DSI_IPARAMETERMODIFIER_H
#define QUARN_DSI_IPARAMETERMODIFIER_H

#include <cstdint>

namespace Quarn {
namespace DSI {

class IParameterSource;

class IParameterModifier {
public:
    virtual ~IParameterModifier() {}

    // Lent; null when the parameter is not described.
    virtual IParameterSource* GetParameter(std::uint16_t in_parameter) = 0;
};

}
}

#endif
