/*
 * Fills a new settings object with its defaults, all in the constructor's initializer list. The
 * one default that takes some computing, the catalog strip pattern, comes from a helper that
 * builds it on first use and hands the same string to later objects.
 */
#include "DSII/Settings.h"

#include "DriverSupport/DSCatalogStripUtil.h"
#include "DriverSupport/DSProductHelper.h"
#include "Support/NeverDestroyed.h"

#include <vector>

namespace Quarn {
namespace Orvan {

namespace {

// The catalog every Raziv server has until the server names its own; made once, since every
// connection starts from it.
const std::string& DefaultCatalogStripPattern()
{
    // A local static is initialised by the first call only, and concurrent first calls wait for
    // it, so threads that make settings at the same time share one finished pattern.
    static const Support::NeverDestroyed<std::string> s_pattern(Support::MADE_BY, [] {
        const std::vector<Support::quarn_wstring> catalogs{Support::quarn_wstring("RAZIV")};
        return DriverSupport::DSCatalogStripUtil::GenerateCatalogPatterns(catalogs, nullptr)
            .GetAsUTF8();
    });
    return s_pattern.Get();
}

}

// The name in m_catalog is also the one DefaultCatalogStripPattern builds its pattern from: change
// both together. "cacerts.pem" is appended with no separator, so the directory path has to end in
// one.
Settings::Settings()
    : m_isZooKeeper(false),
      m_authenticationType(""),
      m_catalog("RAZIV"),
      m_isCatalogGiven(false),
      m_identifierQuote("`"),
      m_displayTimestampTZInUtc(false),
      m_handshakeTimeout(5),
      m_queryTimeout(180),
      m_loginTimeout(0),
      m_numberOfPrefetchBuffers(5),
      m_stringColumnLength(-1),
      m_convertToCast(false),
      m_fallbackAPIPrepare(false),
      m_getMetadataWithQueries(-1),
      m_defaultDecimalScale(10),
      m_catalogStripPattern(DefaultCatalogStripPattern()),
      m_removeQryCatalog(true),
      m_heartBeatFreqSec(15),
      m_applicationName("Unknown"),
      m_krbServiceName("raziv"),
      m_isRadadoSASLSupported(false),
      m_useOnlySSPI(false),
      m_enableRazivClientLog(true),
      m_isKerberosSupported(true),
      m_isTLSEnabled(false),
      m_disableCertificateVerification(false),
      m_disableHostVerification(false),
      m_useSystemTrustStore(false),
      m_trustedCerts(DriverSupport::DSProductHelper::GetDirectoryPath().GetAsUTF8() +
                     "cacerts.pem"),
      m_isTrustedCertsNamed(false),
      m_enableErrorMessageStandardization(true),
      m_enforceSaslEncrypt(false),
      m_exceptionBufferSize(384),
      m_forceErrorTruncation(false),
      m_useComplexTypeToJson(true),
      m_useExactTLSProtocolVersion(false),
      m_useCustomSqlToCConverter(false),
      m_useLegacyBinaryAndCharacterRetrievalBehavior(false),
      m_castIntervalToVarchar(false),
      m_minTLS(DriverSupport::DS_MIN_TLS_1_2),
      m_isMinTLSGiven(false)
{
}

}
}
