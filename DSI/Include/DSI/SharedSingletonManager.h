// Brings the process-wide objects up when the first ODBC environment is made and tears them
// down when the last one goes: platform, settings, driver-manager detection, the DSI driver,
// thread pool, security, the process encodings, the typed-data objects and the C-data pool.
#ifndef QUARN_DSI_SHAREDSINGLETONMANAGER_H
#define QUARN_DSI_SHAREDSINGLETONMANAGER_H

#include "Support/ForkGuardedCriticalSection.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

class IDriver;

class SharedSingletonManager {
public:
    // Counted: the first call builds everything, later ones only count and must ask for the
    // same mode. A first call that fails tears down what it made, leaves the count at 0 and
    // rethrows, so the next call starts afresh.
    static void Initialize(bool in_isServer);

    // Counted: the call that brings the count to 0 tears everything down, so that a later
    // Initialize builds new objects. A thread pool still running is kept for the next start.
    static void Uninitialize();

private:
    SharedSingletonManager() = delete;

    static void InitializeFirst(bool in_isServer);
    static void TearDown() noexcept;
    static void LogVersions(IDriver& in_driver);

    // Never destroyed: an environment made at process exit still takes it.
    static Support::ForkGuardedCriticalSection& s_lock;
    static std::int32_t s_initCount;
    static bool s_isServer;
    // The DSI driver, owned here and lent to DSIDriverSingleton.
    static IDriver* s_dsiDriver;
    // Whether this start-up initialised the platform, so that a failed one undoes only that.
    static bool s_isPlatformUp;
};

}
}

#endif
