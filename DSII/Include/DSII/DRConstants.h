// Keys and names the driver layer shares between its files.
#ifndef QUARN_DSII_DRCONSTANTS_H
#define QUARN_DSII_DRCONSTANTS_H

#include <cstdint>

namespace Quarn {
namespace Orvan {

const wchar_t DR_TLS_PROTOCOL_VERSION_KEY[] = L"TLSProtocol";
const wchar_t DR_SSL_DISABLE_HOST_VERIF_KEY[] = L"DisableHostVerification";
const wchar_t DR_SSL_DISABLE_CERT_VERIF_KEY[] = L"DisableCertificateVerification";
const wchar_t DR_DC_SSL_ENABLE_KEY[] = L"EnableTLS";
const wchar_t DR_DC_SSL_CERT_FILE_KEY[] = L"CertFilePath";
const wchar_t DR_CONN_TYPE_ZOOKEEPER[] = L"ZooKeeper";
const wchar_t DR_CONN_TYPE_DIRECT[] = L"Direct";
// Settings-file key: "1" turns asynchronous execution off.
const char DR_DISABLE_ASYNC[] = "DisableAsync";

// Log namespace of the driver layer.
const char DR_LOG_NAMESPACE[] = "Quarn::Orvan";
// The folder beside the driver that holds its message catalogue (<folder>/<locale>/*.xml); the
// build and the install put it there.
const char DR_MESSAGES_FOLDER[] = "razivodbc";
// Component number of the driver layer's messages (DRMessages.xml).
const std::int32_t DR_ERROR = 101;

}
}

#endif
