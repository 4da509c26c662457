// A small module holding the driver-support code, so that a test can load it from a directory
// of its own and see the lookups "beside the library" use that directory, as they do in the
// driver. Its plain C entries copy each answer into the caller's buffer and return 0 for NULL.
#include "DriverSupport/DSConnectionUtils.h"
#include "DriverSupport/DSDirectoryUtils.h"
#include "DriverSupport/DSProductHelper.h"
#include "Support/DirectoryUtil.h"
#include "Support/QuarnSettingReader.h"

#include <cstdio>
#include <string>

using Quarn::DriverSupport::DSProductHelper;
using Quarn::Support::quarn_wstring;

namespace {

int Answer(const quarn_wstring& in_text, char* out_text, std::size_t in_size)
{
    if (in_text.IsNull())
        return 0;
    std::snprintf(out_text, in_size, "%s", in_text.GetAsUTF8().c_str());
    return 1;
}

quarn_wstring Optional(const char* in_text)
{
    return (nullptr == in_text) ? quarn_wstring() : quarn_wstring(in_text);
}

} // namespace

#define BESIDE_EXPORT extern "C" __attribute__((visibility("default")))

// The wide postfix and suffix are null unless both are given, as the driver registers them.
BESIDE_EXPORT void BesideSetProductInfo(const char* in_didFileName, const char* in_envPostfix,
                                        const char* in_configSuffix)
{
    const std::wstring postfix(Optional(in_envPostfix).GetAsPlatformWString());
    const std::wstring suffix(Optional(in_configSuffix).GetAsPlatformWString());
    const bool both = (nullptr != in_envPostfix) && (nullptr != in_configSuffix);
    DSProductHelper::SetProductInfo(quarn_wstring(in_didFileName),
                                    quarn_wstring("Radado Raziv ODBC Driver"), quarn_wstring("1.2.3"),
                                    "Raziv ODBC", both ? postfix.c_str() : nullptr,
                                    both ? suffix.c_str() : nullptr, quarn_wstring("Quarn"));
}

BESIDE_EXPORT int BesideDirectoryPath(const char*, char* out_text, std::size_t in_size)
{
    return Answer(Quarn::DriverSupport::DSDirectoryUtils::GetDirectoryPath(), out_text, in_size);
}

// The folders looked in beside the library, joined by ";".
BESIDE_EXPORT int BesideDirectoryPaths(const char*, char* out_text, std::size_t in_size)
{
    quarn_wstring joined("");
    for (const quarn_wstring& path : Quarn::Support::DirectoryUtil::GetDirectoryPaths())
        joined += (joined.IsEmpty() ? quarn_wstring("") : quarn_wstring(";")) + path;
    return Answer(joined, out_text, in_size);
}

// A key of the settings file's [Driver] section, as the driver's settings reader finds it.
BESIDE_EXPORT int BesideSettingsFileValue(const char* in_key, char* out_text, std::size_t in_size)
{
    Quarn::Support::QuarnSettingReader::InitializeInstance(
        quarn_wstring("quarn.ini"), quarn_wstring("QUARNQUARNINI"), quarn_wstring("Driver"));
    return Answer(quarn_wstring(Quarn::Support::QuarnSettingReader::ReadSetting(in_key)),
                  out_text, in_size);
}

BESIDE_EXPORT int BesideDIDFilePath(const char*, char* out_text, std::size_t in_size)
{
    return Answer(DSProductHelper::GetDIDFilePath(), out_text, in_size);
}

BESIDE_EXPORT int BesideVendorName(const char*, char* out_text, std::size_t in_size)
{
    return Answer(DSProductHelper::GetVendorName(), out_text, in_size);
}

BESIDE_EXPORT int BesideDriverConfiguration(const char* in_key, char* out_text,
                                            std::size_t in_size)
{
    return Answer(DSProductHelper::GetDriverConfiguration(quarn_wstring(in_key),
                                                          quarn_wstring::CI_BEHAVIOUR_LOCALE),
                  out_text, in_size);
}

// Resolved with the identity file's value as the default and no connection settings.
BESIDE_EXPORT int BesideReadSetting(const char* in_key, char* out_text, std::size_t in_size)
{
    const Quarn::DriverSupport::DSConnectionSettingProperties properties(
        false, false, Quarn::DriverSupport::DSSettingAliasMap(), false, true);
    quarn_wstring value;
    if (!Quarn::DriverSupport::DSConnectionUtils::ReadSetting(
            quarn_wstring(in_key), Quarn::DriverSupport::DSSettingsMap(), value, nullptr, false,
            properties, quarn_wstring()))
        return 0;
    return Answer(value, out_text, in_size);
}
