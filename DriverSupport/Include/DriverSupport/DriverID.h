// The driver-identity file: an AES-256-CBC encrypted XML document beside the driver library
// whose root's child elements each give one key (the element name) and its value (the trimmed
// text). Read once per process; a missing or unreadable file simply holds no values.
#ifndef QUARN_DRIVERSUPPORT_DRIVERID_H
#define QUARN_DRIVERSUPPORT_DRIVERID_H

#include "Support/quarn_wstring.h"

#include <map>
#include <string>

namespace Quarn {
namespace DriverSupport {

const Support::quarn_wstring& DID_VENDOR_NAME_KEY();
const Support::quarn_wstring& DID_DRIVER_NAME_KEY();
const Support::quarn_wstring& DID_VERSION_NUMBER_KEY();
const Support::quarn_wstring& DID_ACCESS_MODE_KEY();

class DriverID {
public:
    // Reads and decrypts the file at in_path; never throws for a missing or bad file.
    explicit DriverID(const Support::quarn_wstring& in_path);
    ~DriverID();

    // The value for in_key (exact match) in in_driverID, or in the process-wide instance made
    // from in_path on first use when in_driverID is null; a NULL string when absent.
    static const Support::quarn_wstring& GetDriverIDValue(const Support::quarn_wstring& in_path,
                                                          const Support::quarn_wstring& in_key,
                                                          DriverID* in_driverID);

private:
    DriverID(const DriverID&) = delete;
    DriverID& operator=(const DriverID&) = delete;

    void Decrypt(const Support::quarn_wstring& in_path);
    void Parse();

    std::string m_decryptedText;
    std::map<Support::quarn_wstring, Support::quarn_wstring> m_values;
};

}
}

#endif
