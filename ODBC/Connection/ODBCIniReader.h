// Reads one section of the driver manager's data-source or driver file through the installer
// library's SQLGetPrivateProfileString, found at run time and kept loaded until the driver is
// torn down.
#ifndef QUARN_ODBC_ODBCINIREADER_H
#define QUARN_ODBC_ODBCINIREADER_H

#include "Support/ConnectionSetting.h"
#include "Support/quarn_wstring.h"

#include <vector>

namespace Quarn {
namespace ODBC {

class ODBCIniReader {
public:
    enum Source
    {
        SOURCE_ODBC_INI = 0,     // ".odbc.ini": the data sources
        SOURCE_ODBCINST_INI = 1  // ".odbcinst.ini": the drivers
    };

    ODBCIniReader() = delete;

    // Sets the section's entries in io_settings, replacing values already there; a missing or
    // empty section changes nothing. Each entry is read by name, fresh at every call: the names
    // the section listed when this process first read it, and every name of in_knownNames the
    // section holds (so an entry the caller knows is seen as soon as the file has it; one it does
    // not know, only when it was there at that first read). Throws
    // "NoSQLGetPrivateProfileString" when no installer library can be found, and std::bad_alloc
    // when the installer ran short of memory for an answer that would have dropped or emptied an
    // entry.
    static void GetKeyValuePairs(Source in_source, const Support::quarn_wstring& in_section,
                                 Support::DSIConnSettingRequestMap& io_settings,
                                 const std::vector<Support::quarn_wstring>& in_knownNames =
                                     std::vector<Support::quarn_wstring>());

    // The same for a section that may be read but need not be: without an installer library
    // io_settings stays as it is and the result is false.
    static bool
    GetKeyValuePairsIfInstalled(Source in_source, const Support::quarn_wstring& in_section,
                                Support::DSIConnSettingRequestMap& io_settings,
                                const std::vector<Support::quarn_wstring>& in_knownNames =
                                    std::vector<Support::quarn_wstring>());

    // The next read loads the library again.
    static void UnloadODBCInstLib();
};

}
}

#endif
