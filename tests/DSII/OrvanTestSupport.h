// Settings of a direct, unauthenticated connection to the in-process test server.
#ifndef QUARN_TESTS_DSII_ORVANTESTSUPPORT_H
#define QUARN_TESTS_DSII_ORVANTESTSUPPORT_H

#include "DSII/Settings.h"

#include <cstdint>
#include <string>

namespace OrvanTest {

inline Quarn::Orvan::Settings Direct(std::uint16_t in_port)
{
    Quarn::Orvan::Settings settings;
    settings.m_hostName = "127.0.0.1";
    settings.m_portText = std::to_string(in_port);
    settings.m_authenticationType = Quarn::Support::quarn_wstring("No Authentication");
    settings.m_enableRazivClientLog = false;
    return settings;
}

}

#endif
