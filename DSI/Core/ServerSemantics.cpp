/*
 * Supplies the base answers of a server: standard type descriptors, the version read from the
 * driver's property, and an empty configuration and setting prefix. The driver is consulted on
 * demand, so it must stay alive as long as this object is used.
 */
#include "DSI/ServerSemantics.h"

#include "DSI/IDriver.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace DSI {

using Support::quarn_wstring;

namespace {

// Callers receive a reference, so the string has to outlive them, even during static destruction.
const quarn_wstring& EmptyText()
{
    static const Support::NeverDestroyed<quarn_wstring> s_empty(L"");
    return s_empty.Get();
}

}

ServerSemantics::ServerSemantics(IDriver* in_driver)
    : m_driver(in_driver)
{
    QUARN_ASSERT(in_driver);
}

const Support::TDWGuid& ServerSemantics::GetDSIIType() const
{
    static const Support::TDWGuid s_type;
    return s_type;
}

quarn_wstring ServerSemantics::GetDSIIVersion() const
{
    const quarn_wstring* version = m_driver->GetProperty(DSI_DRIVER_DRIVER_VER)->GetWStringValue();
    return version ? *version : quarn_wstring();
}

const quarn_wstring& ServerSemantics::GetDSIIConfig() const
{
    return EmptyText();
}

const quarn_wstring& ServerSemantics::GetServerSettingPrefix() const
{
    return EmptyText();
}

std::vector<quarn_wstring>::const_iterator ServerSemantics::NegotiateDSIIVersionOnConnection(
    IConnection&, const std::vector<quarn_wstring>& in_offered, bool, quarn_wstring&) const
{
    // The end iterator means that none of the offered versions is chosen. It is valid only as long
    // as the caller's vector.
    return in_offered.end();
}

TypeDescriptor
ServerSemantics::CreateTypeDescriptor(const Support::SqlTypeMetadata& in_metadata) const
{
    return TypeDescriptor::GetDescriptorForStandardType(in_metadata);
}

Support::AutoPtr<Support::ErrorException>
ServerSemantics::ShouldAcceptConnection(ConnRejectionContext, IConnection&,
                                        const SupportedFeatures&)
{
    // An empty pointer carries no error, so the connection is accepted.
    return Support::AutoPtr<Support::ErrorException>();
}

}
}
