// Process-wide switches of the value conversions. The driver sets them once while it starts,
// before any conversion runs; the conversions read them on every call.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONUTILITIES_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONUTILITIES_H

namespace Quarn {
namespace Support {

class ConversionUtilities {
public:
    // True: text becomes a double through the correctly rounded quarn_strtod; false (the state
    // at load): through the faster atod.
    static bool s_UseStdlibStrtod;

private:
    ConversionUtilities() = delete;
};

}
}

#endif
