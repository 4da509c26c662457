// The driver-support layer's ODBC policy. Settings keys fold case the Turkic way when the
// process runs in a Turkish or Azeri locale, so that keys typed there still match.
#ifndef QUARN_DRIVERSUPPORT_DSODBCSEMANTICS_H
#define QUARN_DRIVERSUPPORT_DSODBCSEMANTICS_H

#include "Support/quarn_wstring.h"

namespace Quarn {
namespace DriverSupport {

class DSODBCSemantics {
public:
    // CI_BEHAVIOUR_TURKISH_FOLD when the process locale's language is "tr" or "az", else
    // CI_BEHAVIOUR_LOCALE.
    static Support::quarn_wstring::CaseInsensitiveBehaviour GetCaseInsensitiveBehaviourForDriver();
};

}
}

#endif
