// Where the loaded driver library lies.
#ifndef QUARN_DRIVERSUPPORT_DSDIRECTORYUTILS_H
#define QUARN_DRIVERSUPPORT_DSDIRECTORYUTILS_H

#include "Support/quarn_wstring.h"

namespace Quarn {
namespace DriverSupport {

class DSDirectoryUtils {
public:
    // The library's directory with its trailing "/", or NULL while the loader cannot tell.
    static const Support::quarn_wstring& GetDirectoryPath();

private:
    DSDirectoryUtils() = delete;
};

}
}

#endif
