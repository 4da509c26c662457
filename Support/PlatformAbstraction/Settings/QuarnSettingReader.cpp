/*
 * Keeps one process-wide store of driver settings, filled from an INI file at the first read and
 * served from memory afterwards. Callers enter through methods that take one shared lock;
 * DoReadSetting, SetSetting and Load rely on it being held. Load picks the file from the names
 * configured beforehand, parses it with IniFileConfigurationReader and hands each entry to
 * SetSetting, which tells the key's listeners before storing the value. The typed getters turn the
 * raw text into encodings, paths and library lists, with fallbacks for empty values. Once a load
 * has succeeded, new file, variable or section names count only after Finalize.
 */
#include "Support/QuarnSettingReader.h"
#include "Support/NeverDestroyed.h"
#include "Support/YesNo.h"

#include "Support/DMCharacteristics.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/IWStreamConverterFactory.h"
#include "Support/IniFileConfigurationReader.h"
#include "Support/Platform.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/RegularFileOpener.h"
#include "Support/SingletonWrapperT.h"
#include "Support/Variant.h"
#include "Support/AsciiCase.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace Quarn {
namespace Support {

namespace {

const char* const SETTING_TRACE_FILE = "PlatformAbstraction/Settings/QuarnSettingReader";
const char* const OPTIMIZED_ENCODER_KEY = "DisableOptimizedEncodingConverter";
const char* const DEFAULT_DRIVER_LOCALE = "en-US";

quarn_wstring FromUtf8(const std::string& in_text)
{
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.data()),
                         static_cast<int>(in_text.size()), ENC_UTF8);
}

// Serves as a map order, so it must be a strict "less than": equal keys give false both ways. Both
// texts are converted anew for each comparison.
bool CompareUnicodeLocale(const std::string& in_left, const std::string& in_right)
{
    return FromUtf8(in_left).Compare(FromUtf8(in_right), quarn_wstring::CI_BEHAVIOUR_LOCALE) < 0;
}

bool CompareUnicodeTurkish(const std::string& in_left, const std::string& in_right)
{
    return FromUtf8(in_left).Compare(FromUtf8(in_right), quarn_wstring::CI_BEHAVIOUR_TURKISH_FOLD) <
           0;
}

// Callers depend on this not returning: UnregisterListener, for one, uses the iterator right after
// the check that ends here, with no return of its own.
[[noreturn]] void AbortWith(const char* in_function, int in_line, const char* in_text)
{
    Impl::AbortNoThrow(in_function, SETTING_TRACE_FILE, in_line, "%s", in_text);
}

// The encodings that the settings may name by their short forms.
bool ShortEncodingName(const std::string& in_value, EncodingType& out_encoding)
{
    // The match is exact and case-sensitive, so "utf-8" is not found here. out_encoding is left
    // alone when the result is false.
    if ("UTF-8" == in_value)
        out_encoding = ENC_UTF8;
    else if ("UTF-16" == in_value)
        out_encoding = ENC_UTF16_LE;
    else if ("UTF-32" == in_value)
        out_encoding = ENC_UTF32_LE;
    else
        return false;
    return true;
}

// A library the settings name runs its code inside the application. A name without a folder
// is found by the system's library search, which never looks in the working folder; a name with
// a folder must be absolute (a relative one would be found from the working folder), and its
// file one that no stranger can have written.
bool IsLoadableLibrary(const std::string& in_path, std::string& out_reason)
{
    // The order matters: the empty name goes first because in_path[0] is read below, and errno is
    // read directly after IsAcceptable refuses, so no other call may come between those two.
    // out_reason has a meaning only when the result is false, since a missing file is accepted
    // after a refusal.
    if (in_path.empty())
    {
        out_reason = "an empty name";
        return false;
    }
    if (std::string::npos == in_path.find('/'))
        return true;
    if ('/' != in_path[0])
    {
        out_reason = "a name with a folder must be absolute";
        return false;
    }
    // A missing file stays in the list: it cannot load, and the failure then names it.
    return RegularFileOpener::IsAcceptable(in_path, REGULAR_FILE_TRUSTED, out_reason) ||
           (ENOENT == errno);
}

// Takes in_listener off every key's list; allocates nothing.
template <typename TMap, typename TListener>
void RemoveListenerEverywhere(TMap& io_listeners, TListener& in_listener) noexcept
{
    for (auto& entry : io_listeners)
    {
        // The remaining pointers keep their order. A list that becomes empty stays in the map
        // under its key.
        auto& listeners = entry.second;
        listeners.erase(std::remove(listeners.begin(), listeners.end(), &in_listener),
                        listeners.end());
    }
}

}  // namespace

// The state behind the static methods. Its listener lists hold a plain pointer to its own
// m_optimizedEncoderListener, so an Instance must stay where it was built.
struct QuarnSettingReader::Instance {
    Instance()
        : m_comparatorType(KEY_COMPARATOR_ASCII_CI),
          m_isLoaded(false)
    {
        QuarnSettingReader::Clear(*this);
    }

    // Members are destroyed in reverse order, the encoder listener before m_listeners; its pointer
    // is taken out first so that no list refers to a dead object.
    ~Instance() { RemoveListenerEverywhere(m_listeners, m_optimizedEncoderListener); }

    // Must name the order that both maps below really use: OverrideKeyComparator returns early on
    // it, and Load derives the order of its own map from it.
    KeyComparatorType m_comparatorType;
    // Also holds an empty value for each key that was asked for and not found.
    SettingsMap m_customSettings;
    quarn_wstring m_fileName;
    quarn_wstring m_envVariable;
    // A path used when the environment variable is unset or empty; Load splits it in the same way
    // as the variable's value.
    std::string m_installedFile;
    quarn_wstring m_section;
    ListenerMap m_listeners;
    // Set at the end of Load, also when no file was found, so the search is not repeated. A load
    // that throws leaves it false and the next read tries again.
    bool m_isLoaded;
    // Set while a Finalize that ran short of memory has left the store empty but not yet set up
    // again; the next configuration finishes it.
    bool m_isClearPending = false;
    std::string m_defaultDriverLocale;
    std::string m_defaultMessagesFolder;
    QuarnOptimizedEncoderListener m_optimizedEncoderListener;
};

namespace {
// The lock is never destroyed, so code that runs during static destruction can still take it. It
// must be defined before the reference below, which binds to it during initialization.
NeverDestroyed<ForkGuardedCriticalSection> s_settingReaderLock("QuarnSettingReader");
}

ForkGuardedCriticalSection& QuarnSettingReader::s_criticalSection = s_settingReaderLock.Get();

QuarnSettingReader::KeyComparator::KeyComparator(CompareFn in_cmpFn)
    : m_cmpFn(in_cmpFn)
{
    QUARN_ASSERT(m_cmpFn);
}

bool QuarnSettingReader::KeyComparator::DefaultCompare(const std::string& in_left,
                                                       const std::string& in_right)
{
    return CompareIgnoringAsciiCase(in_left, in_right) < 0;
}

// The setting says "disable" while the converter factory takes "use", hence the negation: a true
// value calls SetUseSiconv(false). SetSetting has already returned for equal values, which is what
// the assertion relies on.
void QuarnSettingReader::QuarnOptimizedEncoderListener::OnSettingChanged(
    const std::string& in_key, const std::string& in_oldValue, const std::string& in_newValue)
{
    (void)in_key;
    QUARN_ASSERT(in_oldValue != in_newValue);
    const bool disable = Variant(in_newValue).GetBoolValue();
    Platform* platform = Platform::GetInstance();
    if (nullptr != platform && nullptr != platform->GetWStreamConverterFactory())
        platform->GetWStreamConverterFactory()->SetUseSiconv(!disable);
}

QuarnSettingReader::Instance& QuarnSettingReader::GetInstance()
{
    static NeverDestroyed<Instance> s_instance;
    return s_instance.Get();
}

// Returns the store to its defaults and drops every registered listener except the built-in
// encoder one. The pending flag is raised before the steps that may allocate and lowered after the
// last, so an exception in between leaves it set for FinishPendingClear. The lock must be held
// once the Instance is shared.
void QuarnSettingReader::Clear(Instance& io_instance)
{
    // First what needs no memory: a shortage in the rest leaves nothing of the old store.
    io_instance.m_comparatorType = KEY_COMPARATOR_ASCII_CI;
    io_instance.m_customSettings = SettingsMap(KeyComparator());
    io_instance.m_listeners = ListenerMap(KeyComparator());
    io_instance.m_isLoaded = false;
    io_instance.m_isClearPending = true;
    io_instance.m_fileName = quarn_wstring("");
    io_instance.m_envVariable = quarn_wstring("");
    io_instance.m_installedFile.clear();
    io_instance.m_section = quarn_wstring("");
    io_instance.m_isLoaded = false;
    io_instance.m_defaultDriverLocale = DEFAULT_DRIVER_LOCALE;
    io_instance.m_defaultMessagesFolder.clear();
    io_instance.m_listeners[OPTIMIZED_ENCODER_KEY].push_back(
        &io_instance.m_optimizedEncoderListener);
    io_instance.m_isClearPending = false;
}

void QuarnSettingReader::FinishPendingClear(Instance& io_instance)
{
    if (io_instance.m_isClearPending)
        Clear(io_instance);
}

void QuarnSettingReader::InitializeInstance(const quarn_wstring& in_fileName,
                                            const quarn_wstring& in_envVariable,
                                            const quarn_wstring& in_section)
{
    CriticalSectionGuard guard(s_criticalSection);
    // Has to come before the names are set, because a Clear that ran later would wipe them. The
    // setters below take the same lock again, so it must be re-entrant.
    FinishPendingClear(GetInstance());
    SetConfigurationBranding(in_fileName);
    SetUnixConfigEnvVariable(in_envVariable);
    GetInstance().m_section = in_section;
}

// Writes the same field as SetConfigurationBranding, so the last call wins. Load uses this name
// only when neither the environment variable nor the installed file gives a path.
void QuarnSettingReader::SetConfigurationIniFile(const quarn_wstring& in_fileName)
{
    CriticalSectionGuard guard(s_criticalSection);
    GetInstance().m_fileName = in_fileName;
}

void QuarnSettingReader::SetConfigurationBranding(const quarn_wstring& in_fileName)
{
    CriticalSectionGuard guard(s_criticalSection);
    GetInstance().m_fileName = in_fileName;
}

quarn_wstring QuarnSettingReader::GetConfigurationIniFile()
{
    CriticalSectionGuard guard(s_criticalSection);
    return GetInstance().m_fileName;
}

// The folder goes between a base path and a closing slash in GetErrorMessagesPaths, so it is given
// without slashes of its own.
void QuarnSettingReader::SetDefaultErrorMessagesFolder(const std::string& in_folder)
{
    CriticalSectionGuard guard(s_criticalSection);
    GetInstance().m_defaultMessagesFolder = in_folder;
}

// An empty name turns the environment lookup off; Load then goes straight to the installed file.
void QuarnSettingReader::SetUnixConfigEnvVariable(const quarn_wstring& in_envVariable)
{
    CriticalSectionGuard guard(s_criticalSection);
    GetInstance().m_envVariable = in_envVariable;
}

void QuarnSettingReader::SetInstalledIniFile(const std::string& in_path)
{
    CriticalSectionGuard guard(s_criticalSection);
    GetInstance().m_installedFile = in_path;
}

// Drops settings, listeners and configured names together, and the next read loads again.
// InitializeInstance should therefore come before that read, or Load starts with an empty file
// name and section.
void QuarnSettingReader::Finalize() noexcept
{
    CriticalSectionGuard guard(s_criticalSection);
    try
    {
        Clear(GetInstance());
    }
    catch (...)
    {
        // The store is empty already; the next InitializeInstance sets the defaults up.
    }
}

// Changes which keys count as equal. A map cannot change its order in place, so both maps are
// rebuilt under the new one and swapped in, order included, only after the checks; an exception
// before the swaps leaves the store as it was.
void QuarnSettingReader::OverrideKeyComparator(KeyComparatorType in_type)
{
    CriticalSectionGuard guard(s_criticalSection);
    Instance& instance = GetInstance();
    if (in_type == instance.m_comparatorType)
        return;

    KeyComparator::CompareFn compare = nullptr;
    switch (in_type)
    {
    case KEY_COMPARATOR_ASCII_CI:
        compare = &KeyComparator::DefaultCompare;
        break;
    case KEY_COMPARATOR_LOCALE_CI:
        compare = &CompareUnicodeLocale;
        break;
    case KEY_COMPARATOR_TURKISH_CI:
        compare = &CompareUnicodeTurkish;
        break;
    default:
        QUARN_INVALID_ENUM(in_type);
    }

    SettingsMap settings{KeyComparator(compare)};
    settings.insert(instance.m_customSettings.begin(), instance.m_customSettings.end());
    ListenerMap listeners{KeyComparator(compare)};
    listeners.insert(instance.m_listeners.begin(), instance.m_listeners.end());

    // Inserting drops a key equal to one already there, so a smaller map shows a merge. If two
    // settings that differ under ASCII rules become equal under the new ones, the size falls from
    // 2 to 1 and the change is refused rather than losing a value.
    if (settings.size() < instance.m_customSettings.size())
        QUARN_THROW(std::runtime_error("Overriding key comparator merged existing settings!"));
    if (listeners.size() < instance.m_listeners.size())
        AbortWith(__func__, __LINE__, "Should never happen.");

    instance.m_customSettings.swap(settings);
    instance.m_listeners.swap(listeners);
    instance.m_comparatorType = in_type;
}

// The store keeps only the pointer, so the listener must be unregistered before it dies. It hears
// later changes only: a value already stored is not reported on registering. The same listener may
// be registered under several keys, but only once for each.
void QuarnSettingReader::RegisterListener(Listener& in_listener, const std::string& in_key)
{
    CriticalSectionGuard guard(s_criticalSection);
    std::vector<Listener*>& listeners = GetInstance().m_listeners[in_key];
    if (listeners.end() != std::find(listeners.begin(), listeners.end(), &in_listener))
        AbortWith(__func__, __LINE__,
                  "Attempted to register same <Listener, Key> combination twice.");
    listeners.push_back(&in_listener);
}

void QuarnSettingReader::UnregisterListener(Listener& in_listener) noexcept
{
    CriticalSectionGuard guard(s_criticalSection);
    RemoveListenerEverywhere(GetInstance().m_listeners, in_listener);
}

void QuarnSettingReader::UnregisterListener(Listener& in_listener, const std::string& in_key)
{
    CriticalSectionGuard guard(s_criticalSection);
    ListenerMap& map = GetInstance().m_listeners;
    ListenerMap::iterator it = map.find(in_key);
    if (map.end() == it)
    {
        AbortWith(__func__, __LINE__,
                  "Attempted to unregister <Listener, Key> combination which wasn't registered. "
                  "(No listeners on that key)");
    }
    // The last entry moves into the freed slot, which avoids shifting but changes the order:
    // taking A out of A, B, C leaves C, B.
    std::vector<Listener*>& listeners = it->second;
    std::vector<Listener*>::iterator found =
        std::find(listeners.begin(), listeners.end(), &in_listener);
    if (listeners.end() == found)
    {
        AbortWith(__func__, __LINE__,
                  "Attempted to unregister <Listener, Key> combination which wasn't registered.");
    }
    *found = listeners.back();
    listeners.pop_back();
}

// Runs with the lock held, listeners included. Looking the name up creates an entry with an empty
// value, so a new key given an empty value is recorded without telling anyone, while a new key
// given "1" is reported as a change from "" to "1".
void QuarnSettingReader::SetSetting(Instance& io_instance, const std::string& in_name,
                                    const std::string& in_value)
{
    QUARN_ASSERT(!in_name.empty());
    std::string& value = io_instance.m_customSettings[in_name];
    if (value == in_value)
        return;

    ListenerMap::iterator it = io_instance.m_listeners.find(in_name);
    if (io_instance.m_listeners.end() != it)
    {
        // A copy: a listener may unregister itself while it is told.
        const std::vector<Listener*> listeners = it->second;
        for (Listener* listener : listeners)
        {
            QUARN_ASSERT(nullptr != listener);
            listener->OnSettingChanged(in_name, value, in_value);
        }
    }
    // Stored only after all listeners have returned: one that throws keeps the new value out.
    io_instance.m_customSettings[in_name] = in_value;
}

// Picks the file in the order environment variable, installed file, default places. The lock must
// be held.
void QuarnSettingReader::Load(Instance& io_instance)
{
    quarn_wstring directory("");
    quarn_wstring fileName = io_instance.m_fileName;
    const quarn_wstring& section = io_instance.m_section;

    const std::string variableName =
        io_instance.m_envVariable.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
    const char* variable = variableName.empty() ? nullptr : std::getenv(variableName.c_str());
    // An empty value names no file: the installation's file, else the default places, are
    // searched as if it were unset.
    if ((nullptr == variable) || ('\0' == *variable))
        variable =
            io_instance.m_installedFile.empty() ? nullptr : io_instance.m_installedFile.c_str();
    if (nullptr != variable)
    {
        const quarn_wstring value(variable);
        const int slash = value.FindLast(quarn_wstring("/"));
        // "/etc/q.ini" has its last slash at 4, giving directory "/etc" and file "q.ini"; "/q.ini"
        // has it at 0 and gives "/" and "q.ini".
        if (slash >= 0)
        {
            // A file in the root directory keeps "/": an empty directory would mean the
            // driver's one, and another file would be read.
            directory = (0 == slash) ? quarn_wstring("/") : value.Substr(0, slash);
            fileName = value.Substr(slash + 1);
        }
        else
        {
            // The user named a file relative to where the program runs.
            directory = quarn_wstring(".");
            fileName = value;
        }
    }
    // Without either the directory stays empty: the file beside the driver, then the one in
    // the home directory.

    quarn_wstring::CaseInsensitiveBehaviour behaviour = quarn_wstring::CI_BEHAVIOUR_ASCII;
    if (KEY_COMPARATOR_TURKISH_CI == io_instance.m_comparatorType)
        behaviour = quarn_wstring::CI_BEHAVIOUR_TURKISH_FOLD;
    else if (KEY_COMPARATOR_LOCALE_CI == io_instance.m_comparatorType)
        behaviour = quarn_wstring::CI_BEHAVIOUR_LOCALE;
    // The file's keys are compared by the same rules as the store, so two spellings that the store
    // holds equal are already one entry here, with the later line winning.
    ConfigurationSectionMap configMap{quarn_wstring::CaseInsensitiveComparator(behaviour)};
    IniFileConfigurationReader reader(false);
    // The result is not needed: without a file the map stays empty and each setting falls back to
    // its default. A section is always passed, so lines before the first header are not taken. A
    // parse error leaves through here, before m_isLoaded is set.
    reader.LoadConfiguration(configMap, directory, fileName, &section);

    if (configMap.empty())
    {
        QUARN_TRACE(2, "%s", "configMap was empty.");
    }
    for (const ConfigurationSectionMap::value_type& entry : configMap)
    {
        const std::string key = entry.first.GetAsUTF8();
        const std::string value = entry.second.GetStringValue();
        QUARN_TRACE(2, "k=\"%s\" v=\"%s\"", key.c_str(), value.c_str());
        if (!key.empty())
            SetSetting(io_instance, key, value);
    }
    io_instance.m_isLoaded = true;
}

// Loads the file on first use; the lock must be held. A missing key and an empty one both give an
// empty text.
std::string QuarnSettingReader::DoReadSetting(const std::string& in_valueName)
{
    QUARN_ASSERT(!in_valueName.empty());
    Instance& instance = GetInstance();
    if (!instance.m_isLoaded)
        Load(instance);

    SettingsMap::const_iterator it = instance.m_customSettings.find(in_valueName);
    if (instance.m_customSettings.end() == it)
    {
        // Records the miss as an empty entry. SetSetting finds the new entry already equal to the
        // empty value, so no listener is told.
        SetSetting(instance, in_valueName, std::string());
        return std::string();
    }
    return it->second;
}

std::string QuarnSettingReader::ReadSetting(const std::string& in_key)
{
    CriticalSectionGuard guard(s_criticalSection);
    return DoReadSetting(in_key);
}

// A setting that cannot be read counts as absent, but one that is present and not one of the short
// names throws. "UTF-16" gives ENC_UTF16_LE.
EncodingType QuarnSettingReader::GetDriverManagerEncoding()
{
    CriticalSectionGuard guard(s_criticalSection);
    Platform::LogToStdErr("QuarnSettingReader::GetDriverManagerEncoding()");
    std::string value;
    try
    {
        value = DoReadSetting("DRIVERMANAGERENCODING");
    }
    catch (...)
    {
        value.clear();
    }

    if (!value.empty())
    {
        EncodingType encoding = ENC_INVALID;
        if (ShortEncodingName(value, encoding))
            return encoding;
        const char* const message = "DriverManagerEncoding setting is not a legal encoding.";
        Platform::LogToStdErr(message);
        QUARN_THROW(StartupInitException(quarn_wstring(message)));
    }

    if (!SingletonWrapperT<DMCharacteristics>::HasInstance())
        return ENC_UTF32_LE;

    const DMCharacteristics* dm = SingletonWrapperT<DMCharacteristics>::GetInstance();
    std::string message = "DriverManagerEncoding setting not loaded. ";
    // The branch chooses only the message; m_dmEncoding is returned in both cases.
    if (DRIVERMANAGER_UNKNOWN == dm->m_dmName)
        message += "Driver Manager not detected. Use default encoding for iODBC.";
    else
        message += "Driver Manager detected. Use default encoding for " + dm->m_dmName + ".";
    Platform::LogToStdErr(message);
    return dm->m_dmEncoding;
}

// ENC_INVALID means that nothing was configured; an illegal name throws instead. The environment
// variable wins as soon as it exists: set to an empty text, it gives ENC_INVALID without the
// settings being read.
EncodingType QuarnSettingReader::GetAppCharEncoding()
{
    CriticalSectionGuard guard(s_criticalSection);
    Platform::LogToStdErr("QuarnSettingReader::GetAppCharEncoding()");
    std::string value;
    try
    {
        const char* variable = std::getenv("QUARN_APP_ANSI_ENCODING");
        value = (nullptr != variable) ? std::string(variable) : DoReadSetting("ANSIENCODING");
    }
    catch (...)
    {
        value.clear();
    }

    if (value.empty())
        return ENC_INVALID;
    EncodingType encoding = ENC_INVALID;
    if (ShortEncodingName(value, encoding))
        return encoding;
    // Every set the locale may name can be named here too, those outside the table included.
    std::string reason;
    encoding = ICUUtils::FindNamedSet(value, reason);
    if (ENC_INVALID != encoding)
        return encoding;
    const char* const message = "ANSIEncoding setting is not a legal encoding.";
    Platform::LogToStdErr(std::string(message) + " " + reason);
    QUARN_THROW(StartupInitException(quarn_wstring(message)));
}

// Returns folders in search order, each built by plain joining, so base paths must end in a slash.
// A setting "/m" gives "/m/" alone, and "m" with base "/a/" gives "/a/m/". With no setting, bases
// "/a/" and "/b/" and default folder "d" give "/a/d/", "/b/d/", "/a/", "/b/".
std::vector<std::string>
QuarnSettingReader::GetErrorMessagesPaths(const std::vector<std::string>& in_basePaths)
{
    CriticalSectionGuard guard(s_criticalSection);
    const std::string value = DoReadSetting("ERRORMESSAGESPATH");
    std::vector<std::string> paths;
    if (!value.empty() && ('/' == value[0]))
    {
        paths.push_back(value + "/");
        return paths;
    }
    const std::string& folder = GetInstance().m_defaultMessagesFolder;
    if (!value.empty())
    {
        for (const std::string& base : in_basePaths)
            paths.push_back(base + value + "/");
        return paths;
    }
    if (!folder.empty())
    {
        for (const std::string& base : in_basePaths)
            paths.push_back(base + folder + "/");
    }
    // The layout before the default folder: the catalogue right beside the library, as a
    // library replaced alone over an older install finds it.
    for (const std::string& base : in_basePaths)
        paths.push_back(base);
    return paths;
}

// A settings file that cannot be read must not leave the driver without a locale, so a failed read
// ends in the default, as an empty value does.
std::string QuarnSettingReader::GetDriverLocale()
{
    CriticalSectionGuard guard(s_criticalSection);
    std::string value;
    try
    {
        value = DoReadSetting("DriverLocale");
    }
    catch (...)
    {
        value.clear();
    }
    return value.empty() ? GetInstance().m_defaultDriverLocale : value;
}

// Unlike GetDriverLocale, the getters that go straight through ReadSetting catch nothing: a parse
// error in the settings file reaches their caller.
std::string QuarnSettingReader::GetLogLevel()
{
    return ReadSetting("LogLevel");
}

std::string QuarnSettingReader::GetLogNamespace()
{
    return ReadSetting("LogNamespace");
}

std::string QuarnSettingReader::GetLogPath()
{
    const std::string value = ReadSetting("LogPath");
    // An unset path becomes "./", the working folder; "/var/log" becomes "/var/log/", ready for a
    // file name.
    return (value.empty() ? std::string(".") : value) + "/";
}

std::string QuarnSettingReader::GetLogFileSize()
{
    return ReadSetting("LogFileSize");
}

std::string QuarnSettingReader::GetLogFileCount()
{
    return ReadSetting("LogFileCount");
}

bool QuarnSettingReader::GetUseLogPrefix()
{
    // A value of the settings file that is neither yes nor no leaves the names unprefixed.
    bool isPrefixed = false;
    return ParseYesNo(ReadSetting("UseLogPrefix"), isPrefixed) && isPrefixed;
}

std::string QuarnSettingReader::GetEncryptSwapFile()
{
    return ReadSetting("EncryptSwapFile");
}

// A configured list replaces the detected one entirely: if each of its entries is refused, the
// result is empty and the driver manager's list is not used. Refused names are appended to
// out_refused with their reasons; it may be NULL.
std::vector<std::string> QuarnSettingReader::GetODBCInstLibs(RefusedLibraries* out_refused)
{
    CriticalSectionGuard guard(s_criticalSection);
    const std::string value = DoReadSetting("ODBCInstLib");
    std::vector<std::string> libraries;
    if (value.empty())
    {
        if (SingletonWrapperT<DMCharacteristics>::HasInstance())
        {
            QUARN_TRACE(4, "%s", "Singleton is set and name not loaded.");
            // An undetected manager still names the installers to try: without them a program
            // that hides its manager's symbols could read no data source.
            libraries = SingletonWrapperT<DMCharacteristics>::GetInstance()->m_odbcInstLibs;
        }
    }
    else
    {
        QUARN_TRACE(4, "Library name from connection string not empty: %s.", value.c_str());
        const quarn_wstring text = FromUtf8(value);
        const quarn_wstring colon(":");
        int position = 0;
        while (position >= 0)
        {
            // Tokenize moves position itself, which is why the loop can continue early. It ends on
            // a NULL token or a negative position.
            quarn_wstring name = text.Tokenize(position, colon);
            if (name.IsNull())
                break;
            // Blanks around an entry are not part of it: "a.so : /b.so" names "/b.so".
            name.Trim();
            if (name.IsEmpty())
                continue;
            const std::string path = name.GetAsUTF8();
            std::string reason;
            if (IsLoadableLibrary(path, reason))
            {
                libraries.push_back(path);
                continue;
            }
            QUARN_TRACE(1, "Library \"%s\" skipped: %s.", path.c_str(), reason.c_str());
            if (nullptr != out_refused)
                out_refused->emplace_back(path, reason);
        }
    }
    for (std::size_t i = 0; i < libraries.size(); ++i)
        QUARN_TRACE(4, "Library %d: %s", static_cast<int>(i), libraries[i].c_str());
    return libraries;
}

bool QuarnSettingReader::GetTraceToStdErr()
{
    // Only the exact text "1" turns it on; "true" or "yes" does not.
    return "1" == ReadSetting("TRACETOSTDERR");
}

// Like the limit getters that follow, this returns the text unparsed, so the caller has to check
// number, range and unit, and to take an empty text as not configured.
std::string QuarnSettingReader::GetMemoryStrategy()
{
    return ReadSetting("MemoryManagerStrategy");
}

std::string QuarnSettingReader::GetMemoryLimit()
{
    return ReadSetting("MemoryManagerMemoryLimit");
}

std::string QuarnSettingReader::GetMemoryThresholdPercent()
{
    return ReadSetting("MemoryManagerThresholdPercent");
}

std::string QuarnSettingReader::GetSwapDiskLimit()
{
    return ReadSetting("MemoryManagerSwapDiskLimit");
}

}  // namespace Support
}  // namespace Quarn
