/*
 * Supplies the behaviour a connection has where its driver overrides nothing. Connect,
 * PromptDialog and UpdateConnectionSettings each come in two forms: the one taking a
 * ConnectionSettingsRequest unpacks it and calls the one taking plain setting maps, which here
 * throws a not-implemented error. A driver can therefore override either form. Other defaults
 * range from empty lists to real checks of attribute values and credential names.
 */
#include "DSI/IConnection.h"

#include "Support/AsciiWString.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace DSI {

using Support::quarn_wstring;

const quarn_wstring& IConnection::UID_KEY()
{
    // Built on the first call and then shared, so the reference can be kept and code running
    // during static initialization can call this too.
    static const Support::NeverDestroyed<quarn_wstring> s_key(Support::MakeAsciiWString("UID"));
    return s_key.Get();
}

const quarn_wstring& IConnection::PWD_KEY()
{
    static const Support::NeverDestroyed<quarn_wstring> s_key(Support::MakeAsciiWString("PWD"));
    return s_key.Get();
}

namespace {

[[noreturn]] void ThrowNotImplemented(const char* in_text)
{
    QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, Support::MakeAsciiWString(in_text), {}));
}

}

const DefaultConnStrBehaviourMap& IConnection::GetDefaultConnStrBehaviour()
{
    static const Support::NeverDestroyed<DefaultConnStrBehaviourMap> s_behaviours(
        Support::MADE_BY, [] {
            return DefaultConnStrBehaviourMap{
                {DSI_CONNSTR_LOCALE, Support::MakeAsciiWString("LOCALE")}};
        });
    return s_behaviours.Get();
}

const std::vector<quarn_wstring>& IConnection::GetSettingKeys() const
{
    static const Support::NeverDestroyed<std::vector<quarn_wstring>> s_none;
    return s_none.Get();
}

std::vector<std::vector<quarn_wstring>>
IConnection::GetSettingKeyAliases(const Support::DSIConnSettingRequestMap&) const
{
    return {};
}

quarn_wstring IConnection::GetLostConnectionCause()
{
    return quarn_wstring();
}

void IConnection::Connect(const Support::DSIConnSettingRequestMap&)
{
    ThrowNotImplemented(
        "Connect(const ConnectionSettingsRequest& in_connSettingsRequest) must be implemented");
}

void IConnection::Connect(const ConnectionSettingsRequest& in_request)
{
    Connect(in_request.GetSettings());
}

// By default no similar value is offered for any property, and null stands for that.
Support::AttributeData* IConnection::GetNewSimilarValue(DSIConnPropertyKey, Support::AttributeData&)
{
    return nullptr;
}

// Matches in any letter case, so both "pwd" and "Uid" count as credentials; names other than these
// two keys do not.
bool IConnection::IsCredentialAttribute(const quarn_wstring& in_name) const
{
    // Setting names are ASCII: under a Turkish locale's folding "uid" would not match "UID".
    return (0 == in_name.Compare(UID_KEY(), quarn_wstring::CI_BEHAVIOUR_ASCII)) ||
           (0 == in_name.Compare(PWD_KEY(), quarn_wstring::CI_BEHAVIOUR_ASCII));
}

bool IConnection::IsValueSupported(DSIConnPropertyKey in_key,
                                   const Support::AttributeData& in_value)
{
    // Access mode and autocommit are two-valued, so 2 is refused for them. For other keys the
    // value is not even read, and it is accepted as it is.
    if ((DSI_CONN_ACCESS_MODE != in_key) && (DSI_CONN_AUTOCOMMIT != in_key))
    {
        return true;
    }
    const std::uint64_t value = in_value.GetUIntNativeValue();
    return (0 == value) || (1 == value);
}

bool IConnection::CanPrompt(const ConnectionSettingsRequest&)
{
    return true;
}

bool IConnection::PromptDialog(Support::DSIConnSettingResponseMap&,
                               Support::DSIConnSettingRequestMap&, void*, PromptType)
{
    // No return statement is needed here because ThrowNotImplemented is declared noreturn.
    ThrowNotImplemented("Quarn::DSI::IConnection::PromptDialog not implemented");
}

bool IConnection::PromptDialog(Support::DSIConnSettingResponseMap& in_required,
                               ConnectionSettingsRequest& io_request, void* in_parentWindow,
                               PromptType in_promptType)
{
    // The dialog edits a copy, so a false return leaves io_request untouched.
    Support::DSIConnSettingRequestMap settings(io_request.GetSettings());
    if (!PromptDialog(in_required, settings, in_parentWindow, in_promptType))
    {
        return false;
    }
    // Settings are only added or replaced: one that the dialog removed from the copy stays in
    // io_request.
    for (const auto& entry : settings)
    {
        io_request.AddOrUpdateConnectionSetting(entry.first, entry.second);
    }
    return true;
}

void IConnection::UpdateConnectionSettings(const Support::DSIConnSettingRequestMap&,
                                           Support::DSIConnSettingResponseMap&)
{
    ThrowNotImplemented("UpdateConnectionSettings(const ConnectionSettingsRequest& "
                        "in_connectionSettingsHelper, DSIConnSettingResponseMap& "
                        "out_connectionSettings) must be implemented");
}

void IConnection::UpdateConnectionSettings(const ConnectionSettingsRequest& in_request,
                                           Support::DSIConnSettingResponseMap& out_settings)
{
    UpdateConnectionSettings(in_request.GetSettings(), out_settings);
}

// By default the settings of the resulting connection string stay as they came.
void IConnection::UpdateResultConnectionString(Support::DSIConnSettingRequestMap&) {}

}
}
