#include "DriverSupport/DSODBCSemantics.h"

#include "DriverSupport/DSCommonConnection.h"
#include "Support/Platform.h"

#include <unicode/locid.h>

#include <cstring>

namespace Quarn {
namespace DriverSupport {

Support::quarn_wstring::CaseInsensitiveBehaviour
DSODBCSemantics::GetCaseInsensitiveBehaviourForDriver()
{
    // The platform reports ICU's default locale; before it exists ICU is asked directly.
    const Support::Platform* platform = Support::Platform::GetInstance();
    const std::string language = (nullptr != platform)
                                     ? platform->GetLocaleLanguage().GetAsUTF8()
                                     : std::string(icu::Locale::getDefault().getLanguage());
    return ("tr" == language || "az" == language)
               ? Support::quarn_wstring::CI_BEHAVIOUR_TURKISH_FOLD
               : Support::quarn_wstring::CI_BEHAVIOUR_LOCALE;
}

Support::quarn_wstring::CaseInsensitiveBehaviour
DSODBCSemantics::GetCaseInsensitiveBehaviourForConnSettings(DSI::IConnection&)
{
    return GetCaseInsensitiveBehaviourForDriver();
}

bool DSODBCSemantics::AllowFakeTransactions(DSI::IConnection& in_connection)
{
    DSCommonConnection* connection = dynamic_cast<DSCommonConnection*>(&in_connection);
    return (nullptr != connection) && connection->IsTransactionIgnored();
}

}
}
