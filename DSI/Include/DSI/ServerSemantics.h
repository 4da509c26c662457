// The hooks of a server product built on the same SDK; a driver answers the neutral defaults.
#ifndef QUARN_DSI_SERVERSEMANTICS_H
#define QUARN_DSI_SERVERSEMANTICS_H

#include "DSI/TypeDescriptor.h"
#include "Support/AutoPtr.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace DSI {

class IConnection;
class IDriver;
class IEnvironment;

// When a server weighs whether to accept a connection.
enum ConnRejectionContext : std::int32_t
{
    CONN_REJECTION_ON_CONNECT = 0
};

// What the connecting client supports.
struct SupportedFeatures {};

class ServerSemantics {
public:
    // in_driver is not owned and must outlive the semantics.
    explicit ServerSemantics(IDriver* in_driver);
    virtual ~ServerSemantics() {}

    // All zero.
    virtual const Support::TDWGuid& GetDSIIType() const;

    // The driver's DSI_DRIVER_DRIVER_VER.
    virtual Support::quarn_wstring GetDSIIVersion() const;

    // Empty, not NULL.
    virtual const Support::quarn_wstring& GetDSIIConfig() const;
    virtual const Support::quarn_wstring& GetServerSettingPrefix() const;

    // The chosen one of in_offered; the end of the list, and out_version untouched, when
    // none is acceptable (the default).
    virtual std::vector<Support::quarn_wstring>::const_iterator
    NegotiateDSIIVersionOnConnection(IConnection& in_connection,
                                     const std::vector<Support::quarn_wstring>& in_offered,
                                     bool in_flag, Support::quarn_wstring& out_version) const;

    // The standard layout of the type.
    virtual TypeDescriptor CreateTypeDescriptor(const Support::SqlTypeMetadata& in_metadata) const;

    virtual bool ProvideRemoteIPDuringConnect(IConnection&) const { return true; }

    virtual void SetJDBCVersion(IEnvironment&, std::int32_t) {}

    // The reason to refuse the connection, owned by the caller; null accepts it.
    virtual Support::AutoPtr<Support::ErrorException>
    ShouldAcceptConnection(ConnRejectionContext in_context, IConnection& in_connection,
                           const SupportedFeatures& in_features);

protected:
    IDriver* GetDriver() const { return m_driver; }

private:
    IDriver* m_driver;
};

}
}

#endif
