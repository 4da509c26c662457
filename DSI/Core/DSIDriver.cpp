/*
 * Holds the driver-wide state of an ODBC driver: a map of typed properties, the message source, a
 * lazily created log and the library's location. Construction fills the property map with
 * defaults, some fixed and some read through QuarnSettingReader, and GetProperty later hands out
 * the stored objects, throwing for a key that has none. Values passed to SetProperty belong to the
 * map from then on. The log is made on first request under a lock of the driver object, while its
 * file name prefix is shared by the whole process and has a static lock of its own.
 */
#include "DSI/DSIDriver.h"

#include "DSI/DSIFileLogger.h"
#include "DSI/UtilityFactory.h"
#include "Support/AsciiWString.h"
#include "Support/DMCharacteristics.h"
#include "Support/DirectoryUtil.h"
#include "Support/NeverDestroyed.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/NumberConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnThrow.h"
#include "Support/Security/QuarnSecurity.h"
#include "Support/SingletonWrapperT.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>

namespace Quarn {
namespace DSI {

using Support::AttributeData;

namespace {

// Data is streamed in chunks of this many bytes unless the driver layer says otherwise.
const std::int32_t DEFAULT_CHUNK_SIZE = 65532;

// The memory-manager fallbacks.
const std::uint16_t DEFAULT_MEMORY_STRATEGY = 2;
const std::uint64_t DEFAULT_MEMORY_LIMIT_MB = 2048;
// One past the largest valid percentage, so a missing or unreadable setting fails the same range
// check as a value that is too large, while 0 stays a legal setting.
const std::uint16_t UNSET_THRESHOLD_PERCENT = 101;
const std::uint16_t DEFAULT_THRESHOLD_PERCENT = 80;

// The driver version text keeps this many characters: "MM.mm.bbbb".
const std::size_t DRIVER_VERSION_LENGTH = 10;

// Makes a new wide-string attribute from ASCII text. The callers pass it straight to SetProperty,
// which takes ownership, so nobody else has to free it.
AttributeData* WString(const char* in_text)
{
    return AttributeData::MakeNewWStringAttributeData(Support::MakeAsciiWString(in_text));
}

// A numeric setting: in_default when it is empty or not a number of the type.
template <typename T, typename Parse>
T ReadNumberSetting(const std::string& in_text, T in_default, Parse in_parse)
{
    if (in_text.empty())
        return in_default;
    // Only an ErrorException counts as an unusable number; an exception of another kind leaves the
    // function.
    try
    {
        return static_cast<T>(in_parse(in_text));
    }
    catch (const Support::ErrorException&)
    {
        return in_default;
    }
}

std::uint16_t ParseUInt16(const std::string& in_text)
{
    return Support::NumberConverter::ConvertStringToUInt16(in_text, true);
}

std::uint64_t ParseUIntNative(const std::string& in_text)
{
    return Support::NumberConverter::ConvertStringToUIntNative(in_text, true);
}

bool IsDataDirectDriverManager()
{
    using Support::DMCharacteristics;
    using Support::SingletonWrapperT;
    // HasInstance is asked first, so GetInstance is not called when the singleton does not exist;
    // the answer is then false.
    return SingletonWrapperT<DMCharacteristics>::HasInstance() &&
           (Support::DDDM_NAME == SingletonWrapperT<DMCharacteristics>::GetInstance()->m_dmName);
}

// Prefers the encoding found through the settings and falls back to the one held by the string
// class. A StartupInitException from the settings counts as no answer, so it does not stop the
// driver's defaults from being built.
std::int16_t GetStringDataEncoding()
{
    Support::EncodingType encoding = Support::ENC_INVALID;
    try
    {
        encoding = Support::QuarnSettingReader::GetAppCharEncoding();
    }
    catch (const Support::StartupInitException&)
    {
        encoding = Support::ENC_INVALID;
    }
    if (Support::ENC_INVALID == encoding)
    {
        // The initializer has to run before s_appCharEncoding is read on the next line.
        Support::quarn_wstring::InitializeAppCharEncoding();
        encoding = Support::quarn_wstring::s_appCharEncoding;
    }
    return static_cast<std::int16_t>(encoding);
}

}

namespace {
// Wrapped so that no destructor runs at process exit; a log request made during shutdown still
// finds the lock and the prefix.
Support::NeverDestroyed<Support::ForkGuardedCriticalSection> s_driverLogLock("DSIDriver log");
Support::NeverDestroyed<Support::quarn_wstring> s_driverLogPrefixText;
}

// These references bind to the wrapped objects above. Statics of one source file are initialized
// in the order of their definitions, so the wrapped objects must stay first.
Support::ForkGuardedCriticalSection& DSIDriver::s_logCriticalSection = s_driverLogLock.Get();
Support::quarn_wstring& DSIDriver::s_driverLogPrefix = s_driverLogPrefixText.Get();

// While this body runs the object is still a plain DSIDriver, so an override in a derived class is
// not reached. A derived driver changes a default by setting the key again afterwards.
DSIDriver::DSIDriver()
    : m_messageSource(new DSIMessageSource(true)),
      m_instanceId(0),
      m_isUnloading(false)
{
    SetDefaultPropertyValues();
}

// The assertion expects this object to hold the last reference to the message source, so whoever
// got one from GetMessageSource has to release it before the driver is destroyed.
DSIDriver::~DSIDriver()
{
    ClearPropertyValues();
    QUARN_ASSERT(1 == m_messageSource->GetRefCount());
}

// Stores a fresh attribute for each key. The attribute type matters as much as the number, because
// readers call the getter of one fixed type: DSIDriverSingleton, for example, reads the three
// chunk sizes with GetInt32Value.
void DSIDriver::SetDefaultPropertyValues()
{
    SetProperty(DSI_DRIVER_ACTIVE_ENVIRONMENTS, AttributeData::MakeNewUInt16AttributeData(0));
    SetProperty(DSI_DRIVER_ASYNC_MODE, AttributeData::MakeNewUInt32AttributeData(SQL_AM_STATEMENT));
    SetProperty(DSI_DRIVER_DRIVER_NAME, WString(""));
    // The reported ODBC version drops to 3.52 when the driver manager's name matches DDDM_NAME.
    // Otherwise, also when no driver manager has been identified, it is 3.80.
    SetProperty(DSI_DRIVER_DRIVER_ODBC_VER,
                WString(IsDataDirectDriverManager() ? "03.52" : "03.80"));
    SetDefaultDriverVersion(10, 1, 0, 1161);
    SetProperty(DSI_DRIVER_FILE_USAGE, AttributeData::MakeNewUInt16AttributeData(0));
    SetProperty(DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_FOR_LENGTH,
                AttributeData::MakeNewInt32AttributeData(DEFAULT_CHUNK_SIZE));
    SetProperty(DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE,
                AttributeData::MakeNewInt32AttributeData(DEFAULT_CHUNK_SIZE));
    SetProperty(DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_CHUNK_SIZE,
                AttributeData::MakeNewInt32AttributeData(DEFAULT_CHUNK_SIZE));
    SetProperty(DSI_DRIVER_CALL_TO_NATIVE_SQL, AttributeData::MakeNewInt32AttributeData(0));
    SetProperty(DSI_DRIVER_ODBC_INTERFACE_CONFORMANCE,
                AttributeData::MakeNewUInt32AttributeData(SQL_OIC_CORE));
    SetProperty(DSI_DRIVER_RETRIEVE_DATA_ANY_ORDER, AttributeData::MakeNewInt16AttributeData(1));
    SetProperty(DSI_DRIVER_STANDARD_CLI_CONFORMANCE,
                AttributeData::MakeNewUInt32AttributeData(SQL_SCC_ISO92_CLI));
    SetProperty(DSI_DRIVER_STRING_DATA_ENCODING,
                AttributeData::MakeNewInt16AttributeData(GetStringDataEncoding()));
    SetProperty(DSI_DRIVER_WSTRING_DATA_ENCODING,
                AttributeData::MakeNewInt16AttributeData(Support::ENC_UTF16_LE));
    SetProperty(DSI_DRIVER_XOPEN_CLI_YEAR, WString("1995"));
    SetProperty(DSI_DRIVER_KEEP_NUMSTRING_LEADING_ZERO,
                AttributeData::MakeNewUInt32AttributeData(0));
    SetProperty(DSI_DRIVER_USE_CREDENTIALS, AttributeData::MakeNewUInt32AttributeData(0));
    SetProperty(DSI_DRIVER_PAD_INTERVAL_LEADING_FIELD,
                AttributeData::MakeNewUInt32AttributeData(0));
    SetProperty(DSI_DRIVER_LITERAL_RESTRICTIONS_ONLY, AttributeData::MakeNewUInt32AttributeData(1));
    SetProperty(DSI_DRIVER_RESERVED_24,
                AttributeData::MakeNewWStringAttributeData(Support::quarn_wstring()));
    SetProperty(DSI_DRIVER_KEEP_ZERO_TIMESTAMP_FRACTION,
                AttributeData::MakeNewUInt32AttributeData(0));
    SetProperty(DSI_DRIVER_KEEP_ZERO_TIME_FRACTION, AttributeData::MakeNewUInt32AttributeData(0));
    SetProperty(DSI_DRIVER_NUMSTRING_TRUNCATE_ZERO, AttributeData::MakeNewUInt32AttributeData(1));
    SetProperty(DSI_DRIVER_ASYNC_DBC_FUNCTIONS,
                AttributeData::MakeNewUInt32AttributeData(SQL_ASYNC_DBC_CAPABLE));
    SetProperty(DSI_DRIVER_ALLOW_INCREASED_STMT_CONCURRENCY,
                AttributeData::MakeNewUInt32AttributeData(1));
    SetProperty(DSI_DRIVER_APPROX_NUMERIC_SIZE_IS_PRECISION,
                AttributeData::MakeNewUInt32AttributeData(1));
    SetProperty(DSI_DRIVER_BINARY_REENCODES_CHARACTER_DATA,
                AttributeData::MakeNewUInt32AttributeData(0));
    // Only the exact text 1 turns this on; anything else, an empty setting included, stores 0.
    SetProperty(DSI_DRIVER_ENCRYPT_SWAP_FILE,
                AttributeData::MakeNewUInt32AttributeData(
                    ("1" == Support::QuarnSettingReader::GetEncryptSwapFile()) ? 1 : 0));
    SetProperty(DSI_DRIVER_CALL_UPDATE_CONNECTION_SETTINGS,
                AttributeData::MakeNewUInt32AttributeData(1));
    SetProperty(DSI_DRIVER_NO_DELAYED_AUTOCOMMIT_OFF, AttributeData::MakeNewUInt32AttributeData(0));
    SetProperty(DSI_DRIVER_RESULT_TYPE_FROM_EXECUTE, AttributeData::MakeNewUInt32AttributeData(0));
    SetProperty(DSI_DRIVER_TRANSLATION_ATTRIBUTES_SUPPORTED,
                AttributeData::MakeNewUInt32AttributeData(0));
    SetProperty(DSI_DRIVER_RESERVED_38, AttributeData::MakeNewUInt32AttributeData(1));
    SetProperty(DSI_DRIVER_USE_STDLIB_STRTOD, AttributeData::MakeNewUInt32AttributeData(0));
    SetProperty(DSI_DRIVER_QUERY_LOG_MODE, AttributeData::MakeNewInt32AttributeData(4));
    SetMemoryManagerPropertyValues();
}

// Each of the four settings is read as text, turned into a number with a fallback, corrected where
// a range applies, and stored. An unusable number is replaced without an error.
void DSIDriver::SetMemoryManagerPropertyValues()
{
    using Support::QuarnSettingReader;

    // The fallback 0 lies outside the accepted range 1 to 3, so an empty or unreadable setting
    // ends at the default strategy 2, just as a configured 7 does.
    std::uint16_t strategy =
        ReadNumberSetting<std::uint16_t>(QuarnSettingReader::GetMemoryStrategy(), 0, ParseUInt16);
    if ((1 > strategy) || (3 < strategy))
        strategy = DEFAULT_MEMORY_STRATEGY;
    SetProperty(DSI_DRIVER_MEMORY_STRATEGY, AttributeData::MakeNewUInt16AttributeData(strategy));

    // Here 0 doubles as the mark for "not set", so a configured limit of 0 also becomes 2048 and
    // cannot be used to mean "no limit".
    std::uint64_t limit =
        ReadNumberSetting<std::uint64_t>(QuarnSettingReader::GetMemoryLimit(), 0, ParseUIntNative);
    if (0 == limit)
        limit = DEFAULT_MEMORY_LIMIT_MB;
    SetProperty(DSI_DRIVER_MEMORY_LIMIT, AttributeData::MakeNewUIntNativeAttributeData(limit));

    // A configured 0 to 100 is kept. A missing setting arrives as 101 and, like a configured 150,
    // becomes 80.
    std::uint16_t percent = ReadNumberSetting<std::uint16_t>(
        QuarnSettingReader::GetMemoryThresholdPercent(), UNSET_THRESHOLD_PERCENT, ParseUInt16);
    if (100 < percent)
        percent = DEFAULT_THRESHOLD_PERCENT;
    SetProperty(DSI_DRIVER_MEMORY_THRESHOLD_PERCENT,
                AttributeData::MakeNewUInt16AttributeData(percent));

    // Unlike the memory limit, a 0 is stored as it is, whether it was configured or comes from a
    // missing setting.
    const std::uint64_t swapLimit = ReadNumberSetting<std::uint64_t>(
        QuarnSettingReader::GetSwapDiskLimit(), 0, ParseUIntNative);
    SetProperty(DSI_DRIVER_SWAP_DISK_LIMIT,
                AttributeData::MakeNewUIntNativeAttributeData(swapLimit));
}

// Builds the version text: 10, 1 and 1161 give "10.01.1161", exactly ten characters. The widths in
// the format are minimums, so a longer number lengthens the text and the cut drops its tail. The
// patch number does not appear in the text.
void DSIDriver::SetDefaultDriverVersion(std::int32_t in_major, std::int32_t in_minor,
                                        std::int32_t in_patch, std::int32_t in_build)
{
    (void)in_patch;
    // Three full-width numbers need 36 bytes; the text is cut to its first ten afterwards.
    char buffer[48];
    std::snprintf(buffer, sizeof(buffer), "%02d.%02d.%04d", in_major, in_minor, in_build);
    const std::string version = std::string(buffer).substr(0, DRIVER_VERSION_LENGTH);
    SetProperty(DSI_DRIVER_DRIVER_VER, WString(version.c_str()));
}

// Creates the file logger on the first call and returns the same one afterwards. The driver keeps
// ownership, so callers must not delete the pointer or use it once the driver is gone.
Support::ILogger* DSIDriver::GetDriverLog()
{
    // Makes the null check and the creation one step, so two threads cannot each build a logger.
    // GetDriverLogPrefix takes s_logCriticalSection while this lock is held; code that needs both
    // must keep that order.
    Support::CriticalSectionGuard guard(m_lock);
    if (m_log.IsNull())
    {
        Support::quarn_wstring fileName = GetDriverLogPrefix();
        fileName += Support::MakeAsciiWString("driver.log");
        m_log = Support::AutoPtr<Support::ILogger>(new DSIFileLogger(fileName));
    }
    return m_log.Get();
}

// Builds the prefix on first need from the user name and the process id, each followed by an
// underscore: user "app" and id "4711" lead to the file name "app_4711_driver.log". A prefix that
// is already set is reused.
Support::quarn_wstring DSIDriver::GetDriverLogPrefix()
{
    Support::CriticalSectionGuard guard(s_logCriticalSection);
    if (Support::QuarnSettingReader::GetUseLogPrefix() &&
        (s_driverLogPrefix.IsNull() || s_driverLogPrefix.IsEmpty()))
    {
        const Support::Platform* platform = Support::Platform::GetInstance();
        QUARN_ASSERT(platform);
        const Support::quarn_wstring separator = Support::MakeAsciiWString("_");
        // Assembled in a local, so an exception part of the way through leaves the shared prefix
        // unset and the next call starts again.
        Support::quarn_wstring prefix = platform->GetCurrentUserName();
        prefix += separator;
        prefix += platform->GetDriverProcessId();
        prefix += separator;
        s_driverLogPrefix = prefix;
    }
    // The null state is not passed on; the caller gets an empty string that it can append to.
    if (s_driverLogPrefix.IsNull())
        return Support::MakeAsciiWString("");
    return s_driverLogPrefix;
}

void DSIDriver::SetInstanceID(std::uint64_t in_instanceId)
{
    m_instanceId = in_instanceId;
    m_driverLocation = Support::DirectoryUtil::GetDirectoryPath();
    m_driverLocations = Support::DirectoryUtil::GetDirectoryPaths();
    // Keeps the list from being empty, so it holds at least the single path found above.
    if (m_driverLocations.empty())
        m_driverLocations.push_back(m_driverLocation);
}

// The reference count lives in the message source itself, so building a new shared pointer from
// the raw pointer joins the existing count.
Support::SharedPtr<Support::IMessageSource> DSIDriver::GetMessageSource()
{
    return Support::SharedPtr<Support::IMessageSource>(m_messageSource.Get());
}

// Returns the stored object, which the map still owns. Callers must not delete it, nor hold on to
// it across a SetProperty of the same key.
Support::AttributeData* DSIDriver::GetProperty(DSIDriverPropertyKey in_key)
{
    AttributeData* value = m_properties.Find(in_key);
    if (!value)
    {
        QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"DSIDriverPropNotFound",
                                 {Support::NumberConverter::ConvertInt32ToWString(in_key)}));
    }
    return value;
}

void DSIDriver::SetProperty(DSIDriverPropertyKey in_key, Support::AttributeData* in_value)
{
    m_properties.TakeOwnership(in_key, in_value);
}

Support::AutoPtr<Support::UtilityFactory> DSIDriver::CreateUtilityFactory()
{
    return Support::AutoPtr<Support::UtilityFactory>(new Support::UtilityFactory());
}

// Asking for the driver log here may create it as a side effect, under the lock taken in
// GetDriverLog.
Support::AutoPtr<Support::ICredentialFactory> DSIDriver::CreateCredentialFactory()
{
    return Support::SingletonWrapperT<Support::QuarnSecurity>::GetInstance()
        ->CreateCredentialFactory(GetDriverLog());
}

}
}
