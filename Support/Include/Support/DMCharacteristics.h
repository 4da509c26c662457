// Which ODBC driver manager loaded the driver, found from symbols that only one manager
// exports: the manager's name and version, the installer libraries to try for
// SQLGetPrivateProfileString, and the encoding of its SQLWCHAR buffers.
#ifndef QUARN_SUPPORT_DMCHARACTERISTICS_H
#define QUARN_SUPPORT_DMCHARACTERISTICS_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"

#include <string>
#include <vector>

namespace Quarn {
namespace Support {

extern const char DRIVERMANAGER_UNKNOWN[];  // "Unknown"
extern const char IODBC_NAME[];             // "iODBC"
extern const char UNIXODBC_NAME[];          // "unixODBC"
extern const char QUARNDM_NAME[];           // "QuarnDM"
extern const char DDDM_NAME[];              // "DataDirect Driver Manager"
const std::vector<std::string>& IODBC_ODBCINSTLIB_VECTOR();
const std::vector<std::string>& UNIXODBC_ODBCINSTLIB_VECTOR();
const std::vector<std::string>& QUARNDM_ODBCINSTLIB_VECTOR();
const std::vector<std::string>& DDDM_ODBCINSTLIB_VECTOR();
const std::vector<std::string>& UNKNOWN_ODBCINSTLIB_VECTOR();  // iODBC's, then unixODBC's
extern const char UNIXODBC_VERSION_OLD[];                      // "2.2.12 or earlier"
extern const char UNIXODBC_VERSION_NEW[];                      // "2.2.14 or 2.3.x branch"
extern const char VERSION_UNKNOWN[];                           // "Unknown"

class DMCharacteristics {
public:
    struct DMInfo {
        std::string m_name;
        std::string m_version;
    };

    /// Detects the driver manager; without one, the name and version are "Unknown", the
    /// encoding is iODBC's and the installer libraries are iODBC's, then unixODBC's. Never
    /// fails.
    DMCharacteristics();

    /// The identified manager, or an empty holder. Looks at the process's global symbols, then
    /// at every ODBC-looking library on the current call stack.
    static AutoPtr<DMInfo> DetectDriverManager();

    /// Identifies a manager from the library file at in_path opened with in_flags.
    static AutoPtr<DMInfo> CheckLibrary(const char* in_path, int in_flags);

    /// Identifies a manager from the symbols behind a loader handle; closes the handle.
    static AutoPtr<DMInfo> CheckHandle(void* in_handle);

    /// The search along the call stack: the last library examined and the result so far.
    struct SearchState {
        std::string m_lastPath;
        AutoPtr<DMInfo> m_result;
    };

    /// Examines the library that holds in_address when its file name looks like an ODBC
    /// library and differs from the last one examined, so consecutive frames in one library
    /// open it once. io_state points to a SearchState; in_index is not used. True when a
    /// result is held.
    static bool CheckAddress(void* in_address, int in_index, void* io_state);

    // Read directly by the users.
    std::string m_dmName;
    std::string m_dmVersion;
    std::vector<std::string> m_odbcInstLibs;
    EncodingType m_dmEncoding;
};

}  // namespace Support
}  // namespace Quarn

#endif
