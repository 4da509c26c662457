// The process-wide store of the driver's own settings: key and value texts read once from one
// section of an ini settings file, their typed getters with defaults, and listeners that hear
// of every change. All members are static and take the recursive settings lock; listeners run
// under it.
#ifndef QUARN_SUPPORT_QUARNSETTINGREADER_H
#define QUARN_SUPPORT_QUARNSETTINGREADER_H

#include "Support/ForkGuardedCriticalSection.h"
#include "Support/EncodingType.h"
#include "Support/quarn_wstring.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Quarn {
namespace Support {

class QuarnSettingReader {
public:
    enum KeyComparatorType
    {
        // Bytes, ignoring ASCII case.
        KEY_COMPARATOR_ASCII_CI = 0,
        // Decoded from UTF-8, compared under CI_BEHAVIOUR_LOCALE.
        KEY_COMPARATOR_LOCALE_CI = 1,
        // Decoded from UTF-8, compared under CI_BEHAVIOUR_TURKISH_FOLD.
        KEY_COMPARATOR_TURKISH_CI = 2
    };

    /// Hears of a changed value; the old value is empty for a key seen for the first time.
    /// Called under the settings lock, on the thread that caused the change: it must not wait
    /// for another thread that needs the settings.
    class Listener {
    public:
        virtual ~Listener() {}
        virtual void OnSettingChanged(const std::string& in_key, const std::string& in_oldValue,
                                      const std::string& in_newValue) = 0;
    };

    /// Orders setting keys by one comparison function.
    class KeyComparator {
    public:
        typedef bool (*CompareFn)(const std::string&, const std::string&);

        explicit KeyComparator(CompareFn in_cmpFn = &DefaultCompare);

        bool operator()(const std::string& in_left, const std::string& in_right) const
        {
            return m_cmpFn(in_left, in_right);
        }

        /// Byte order ignoring ASCII case.
        static bool DefaultCompare(const std::string& in_left, const std::string& in_right);

    private:
        CompareFn m_cmpFn;
    };

    /// Follows "DisableOptimizedEncodingConverter": a true value switches the platform's
    /// optimised converters off.
    class QuarnOptimizedEncoderListener : public Listener {
    public:
        void OnSettingChanged(const std::string& in_key, const std::string& in_oldValue,
                              const std::string& in_newValue) override;
    };

    // Configuration. None of these discards settings already read: they take effect for the
    // first read after construction or Finalize().
    static void InitializeInstance(const quarn_wstring& in_fileName,
                                   const quarn_wstring& in_envVariable,
                                   const quarn_wstring& in_section);
    static void SetConfigurationIniFile(const quarn_wstring& in_fileName);
    static void SetConfigurationBranding(const quarn_wstring& in_fileName);
    static quarn_wstring GetConfigurationIniFile();
    static void SetUnixConfigEnvVariable(const quarn_wstring& in_envVariable);
    /// The settings file the installation placed, read as if the variable named it whenever the
    /// variable is unset or empty; an empty path names none. Kept in the reader, never in the
    /// process's environment, so that the programs the application starts do not inherit it.
    static void SetInstalledIniFile(const std::string& in_path);
    /// The folder below the base path where the message files are when "ERRORMESSAGESPATH" is
    /// not set; none (the base path itself) until set.
    static void SetDefaultErrorMessagesFolder(const std::string& in_folder);

    /// Re-sorts the settings and listeners by another key comparison. Throws std::runtime_error
    /// (and keeps the old state) when two settings would become one key.
    static void OverrideKeyComparator(KeyComparatorType in_type);

    /// Empties the store and forgets the configuration; the next read loads the file anew.
    /// Listeners registered by others are dropped. Never throws: when setting the defaults up
    /// again runs short of memory, the store is empty and the next InitializeInstance does it.
    static void Finalize() noexcept;

    /// Registering the same listener twice for a key, or unregistering one that is not
    /// registered, stops the process.
    static void RegisterListener(Listener& in_listener, const std::string& in_key);
    static void UnregisterListener(Listener& in_listener, const std::string& in_key);

    /// Takes the listener off every key it listens to, if any; allocates nothing and never
    /// throws, for destructors. Finalize may have dropped it already.
    static void UnregisterListener(Listener& in_listener) noexcept;

    /// The key's value after the first load; empty when absent. A malformed settings file
    /// throws ProductException "IniParseError" (and is tried again by the next read).
    static std::string ReadSetting(const std::string& in_key);

    /// "DRIVERMANAGERENCODING" ("UTF-8", "UTF-16", "UTF-32"), else the detected driver
    /// manager's encoding, else UTF-32LE. Another value throws StartupInitException.
    static EncodingType GetDriverManagerEncoding();

    /// QUARN_APP_ANSI_ENCODING, else "ANSIENCODING"; ENC_INVALID when neither is set. An
    /// unknown name throws StartupInitException.
    static EncodingType GetAppCharEncoding();

    /// The folders to look for the message files in, in order, each with a trailing "/":
    /// "ERRORMESSAGESPATH" when absolute, else below each of in_basePaths; when the setting is
    /// empty, the default folder below each base path, then each base path itself.
    static std::vector<std::string>
    GetErrorMessagesPaths(const std::vector<std::string>& in_basePaths);

    /// "DriverLocale", "en-US" when empty. Read failures count as empty.
    static std::string GetDriverLocale();

    static std::string GetLogLevel();
    static std::string GetLogNamespace();
    /// "LogPath" (or ".") followed by "/".
    static std::string GetLogPath();
    static std::string GetLogFileSize();
    static std::string GetLogFileCount();
    /// True for "true" in any case and for "1".
    static bool GetUseLogPrefix();
    static std::string GetEncryptSwapFile();
    /// Entries of "ODBCInstLib" that are not loaded: each value and the reason.
    typedef std::vector<std::pair<std::string, std::string>> RefusedLibraries;
    /// "ODBCInstLib" split at ':', else the detected driver manager's installer libraries. A
    /// name without a folder is kept for the system's library search; a name with one only when
    /// it is absolute and its file (when there is one) is trusted. The others are left out and,
    /// when out_refused is given, added to it.
    static std::vector<std::string> GetODBCInstLibs(RefusedLibraries* out_refused = nullptr);
    /// True only for exactly "1".
    static bool GetTraceToStdErr();
    static std::string GetMemoryStrategy();
    static std::string GetMemoryLimit();
    static std::string GetMemoryThresholdPercent();
    static std::string GetSwapDiskLimit();

private:
    QuarnSettingReader() = delete;

    typedef std::map<std::string, std::string, KeyComparator> SettingsMap;
    typedef std::map<std::string, std::vector<Listener*>, KeyComparator> ListenerMap;

    struct Instance;

    static Instance& GetInstance();
    static void Clear(Instance& io_instance);
    static void FinishPendingClear(Instance& io_instance);
    static void Load(Instance& io_instance);
    static std::string DoReadSetting(const std::string& in_valueName);
    static void SetSetting(Instance& io_instance, const std::string& in_name,
                           const std::string& in_value);

    // Never destroyed: settings read at process exit still take it.
    static ForkGuardedCriticalSection& s_criticalSection;
};

}  // namespace Support
}  // namespace Quarn

#endif
