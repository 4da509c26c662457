// Reads one section of the driver manager's data-source or driver file through the installer
// library's SQLGetPrivateProfileString, found at run time and kept loaded until the driver is
// torn down.
#ifndef QUARN_ODBC_ODBCINIREADER_H
#define QUARN_ODBC_ODBCINIREADER_H

#include "Support/ConnectionSetting.h"
#include "Support/quarn_wstring.h"

namespace Quarn {
namespace ODBC {

class ODBCIniReader {
public:
    enum Source {
        SOURCE_ODBC_INI = 0,      // ".odbc.ini": the data sources
        SOURCE_ODBCINST_INI = 1   // ".odbcinst.ini": the drivers
    };

    ODBCIniReader() = delete;

    // Sets every entry of the section in io_settings, replacing values already there; a
    // missing or empty section changes nothing. Throws "NoSQLGetPrivateProfileString" when no
    // installer library can be found.
    static void GetKeyValuePairs(Source in_source, const Support::quarn_wstring& in_section,
                                 Support::DSIConnSettingRequestMap& io_settings);

    // The same for a section that may be read but need not be: without an installer library
    // io_settings stays as it is and the result is false.
    static bool GetKeyValuePairsIfInstalled(Source in_source,
                                            const Support::quarn_wstring& in_section,
                                            Support::DSIConnSettingRequestMap& io_settings);

    // The next read loads the library again.
    static void UnloadODBCInstLib();
};

}
}

#endif
