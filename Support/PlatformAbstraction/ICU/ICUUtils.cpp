#include "Support/ICU/ICUUtils.h"

#include "PlatformAbstraction/ICU/ICUErrors.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/AsciiCase.h"

#include <unicode/ucnv.h>

#include <iconv.h>
#include <langinfo.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace Quarn {
namespace Support {

const char* const ICUUtils::s_encodings[ENC_MAX + 1] = {
    "UTF-8",
    "UTF-16LE",
    "UTF-16BE",
    "UTF-32LE",
    "UTF-32BE",
    "latin1",
    "cp1252",
    "US-ASCII",
    "ISO-8859-2",
    "ISO-8859-3",
    "ISO-8859-4",
    "ISO-8859-5",
    "ISO-8859-6",
    "ISO-8859-7",
    "ISO-8859-8",
    "ISO-8859-9",
    "ISO-8859-10",
    "ISO_2022,locale=ja,version=1",
    "SJIS",
    "EUC-JP",
    "ISO_646.irv:1991",
    "KS-C-5601",
    "ISO_2022,locale=ko,version=0",
    "EUC-KR",
    "ISO_2022,locale=ja,version=0",
    "ISO_2022,locale=ja,version=2",
    "GB-2312",
    "ISO-2022-CN",
    "ISO-2022-CN-EXT",
    "ISO-8859-13",
    "ISO-8859-14",
    "ISO-8859-15",
    "GBK",
    "HP-ROMAN8",
    "CP850",
    "IBM852",
    "IBM437",
    "Windows-31J",
    "GB2312",
    "BIG5",
    "macintosh",
    "IBM037",
    "IBM273",
    "IBM277",
    "IBM278",
    "IBM280",
    "IBM284",
    "IBM285",
    "IBM290",
    "IBM297",
    "IBM420",
    "IBM424",
    "IBM500",
    "IBM851",
    "IBM855",
    "IBM857",
    "IBM860",
    "IBM861",
    "IBM863",
    "IBM864",
    "IBM865",
    "IBM869",
    "IBM870",
    "IBM871",
    "IBM918",
    "IBM1026",
    "KOI8-R",
    "HZ-GB-2312",
    "IBM866",
    "IBM775",
    "IBM00858",
    "IBM01140",
    "IBM01141",
    "IBM01142",
    "IBM01143",
    "IBM01144",
    "IBM01145",
    "IBM01146",
    "IBM01147",
    "IBM01148",
    "IBM01149",
    "IBM1047",
    "cp1250",
    "cp1251",
    "cp1253",
    "cp1254",
    "cp1255",
    "cp1256",
    "cp1257",
    "cp1258",
    "windows-874",
    "ibm-1250",
    "ibm-5346",
    "ibm-1251",
    "ibm-5347",
    "ibm-1252",
    "ibm-5348",
    "ibm-1253",
    "ibm-5349",
    "ibm-1254",
    "ibm-5350",
    "ibm-9447",
    "ibm-5351",
    "ibm-9448",
    "ibm-5352",
    "ibm-9449",
    "ibm-5353",
    "ibm-1258",
    "ibm-5354",
    "MS874",
    "ibm-874",
    "windows-949-2000",
    "ibm-1363_P11B-1998",
    "windows-936-2000",
    "ibm-1386",
    "windows-950-2000",
    "ibm-1373",
    "IBM862",
    "IBM868",
    "td_kanjieuc_0u",
    "td_kanjisjis_0s",
    "td_ebcdic",
    "td_ebcdic037_0e",
    "td_ebcdic273_0e",
    "td_ebcdic277_0e",
    "td_hangulebcdic933_1ii",
    "td_hangulksc5601_2r4",
    "td_kanjiebcdic5026_0i",
    "td_kanjiebcdic5035_0i",
    "td_katakanaebcdic",
    "td_latin1252_0a",
    "td_latin1_0a",
    "td_latin9_0a",
    "td_schebcdic935_2ij",
    "td_schgb2312_1t0",
    "td_tchbig5_1r0",
    "td_tchebcdic937_3ib",
    "td_hangul949_7r0",
    "td_schinese936_6r0",
    "td_tchinese950_8r0",
    "CESU-8",
};

namespace {

// What the C library names the character set of the C and POSIX locales.
const char* const C_CODESET = "ANSI_X3.4-1968";

// The signed view of an encoding value; its name appears in the range check's abort text.
typedef std::int32_t quarn_int32;

// A locale's character set that the table lacks: the name the C library gives it, which ICU
// opens, and what ICU calls the converter, which tells two spellings of one set apart.
struct LocaleSet {
    char m_name[64];
    char m_converterName[64];
    std::uint8_t m_maxBytes;
    // Converted by the C library alone: ICU has no converter for it.
    bool m_isCLibraryOnly;
};

// Sets of the C library's locales that ICU lacks and whose text the C library converts, by
// each of the C library's names for them (its converters' and its character maps'), with the
// name its converters open and that tells them apart: every such set of the locales the C
// library lists as supported. TCVN5712-1 (vi_VN.TCVN) writes Vietnamese letters apart from their
// accents where it has no byte for the whole. A locale whose set is neither here nor in ICU
// keeps UTF-8, as the README says.
struct CLibraryOnlySet {
    const char* m_name;
    const char* m_canonicalName;
    std::uint8_t m_maxBytes;
};
const CLibraryOnlySet C_LIBRARY_ONLY_SETS[] = {
    {"TCVN5712-1", "TCVN5712-1", 2},
    {"TCVN", "TCVN5712-1", 2},
    {"TCVN-5712", "TCVN5712-1", 2},
    {"TCVN5712-1:1993", "TCVN5712-1", 2},
    // hy_AM.ARMSCII-8
    {"ARMSCII-8", "ARMSCII-8", 1},
    {"ARMSCII8", "ARMSCII-8", 1},
    // ka_GE
    {"GEORGIAN-PS", "GEORGIAN-PS", 1},
    // kk_KZ
    {"PT154", "PT154", 1},
    {"Cyrillic-Asian", "PT154", 1},
    // kk_KZ.RK1048
    {"RK1048", "RK1048", 1},
    {"STRK1048-2002", "RK1048", 1},
    // tg_TJ
    {"KOI8-T", "KOI8-T", 1},
};

const CLibraryOnlySet* FindCLibraryOnlySet(const char* in_name)
{
    for (const CLibraryOnlySet& set : C_LIBRARY_ONLY_SETS)
    {
        if (0 == ucnv_compareNames(in_name, set.m_name))
            return &set;
    }
    return nullptr;
}

// Whether the C library converts the set both ways.
bool CLibraryConverts(const char* in_name)
{
    for (const bool toSet : {true, false})
    {
        const iconv_t conversion =
            toSet ? iconv_open(in_name, "UTF-16LE") : iconv_open("UTF-16LE", in_name);
        if (reinterpret_cast<iconv_t>(-1) == conversion)
        {
            if (ENOMEM == errno)
                QUARN_THROW(std::bad_alloc());
            return false;
        }
        iconv_close(conversion);
    }
    return true;
}

const int LOCALE_SET_CAPACITY = ENC_LOCALE_LAST - ENC_LOCALE_FIRST + 1;

// A slot is written once, under the lock, before the count that publishes it grows; readers
// take the count alone. Nothing here needs a constructor, so it is ready before any static
// initialiser runs.
LocaleSet s_localeSets[LOCALE_SET_CAPACITY];
std::atomic<int> s_localeSetCount(0);
std::mutex s_localeSetLock;

struct ConverterCloser {
    void operator()(UConverter* in_converter) const { ucnv_close(in_converter); }
};

bool CopyName(const char* in_name, char (&out_buffer)[64])
{
    const std::size_t length = std::strlen(in_name);
    if (length >= sizeof(out_buffer))
        return false;
    std::memcpy(out_buffer, in_name, length + 1);
    return true;
}

// The number of a locale's set that ICU converts, or the C library alone (C_LIBRARY_ONLY_SETS),
// given one on first meeting; ENC_INVALID, with the reason, when neither converts it or no
// number is left.
EncodingType FindOrAddLocaleSet(const char* in_codeset, std::string& out_reason)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(in_codeset, &status));
    // A shortage says nothing of the set: it fails the call, and the next one asks again.
    if (U_MEMORY_ALLOCATION_ERROR == status)
        QUARN_THROW(std::bad_alloc());
    const char* converterName = in_codeset;
    // The name the set is opened by.
    const char* setName = in_codeset;
    std::uint8_t maxBytes = 0;
    bool isCLibraryOnly = false;
    if (!converter || (U_FAILURE(status) && U_AMBIGUOUS_ALIAS_WARNING != status))
    {
        const CLibraryOnlySet* own = FindCLibraryOnlySet(in_codeset);
        // A character map's name that the converters lack (Cyrillic-Asian) opens them by theirs.
        if ((nullptr == own) || !CLibraryConverts(own->m_canonicalName))
        {
            out_reason =
                std::string("ICU has no converter for the locale's character set ") + in_codeset;
            return ENC_INVALID;
        }
        converterName = own->m_canonicalName;
        setName = own->m_canonicalName;
        maxBytes = own->m_maxBytes;
        isCLibraryOnly = true;
    }
    else
    {
        if (1 != ucnv_getMinCharSize(converter.get()))
        {
            out_reason = std::string("the locale's character set ") + in_codeset +
                         " is not one of single-byte code units";
            return ENC_INVALID;
        }
        status = U_ZERO_ERROR;
        const char* icuName = ucnv_getName(converter.get(), &status);
        if (U_SUCCESS(status) && (nullptr != icuName))
            converterName = icuName;
        maxBytes = static_cast<std::uint8_t>(ucnv_getMaxCharSize(converter.get()));
    }

    std::lock_guard<std::mutex> guard(s_localeSetLock);
    const int count = s_localeSetCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
    {
        if (0 == std::strcmp(s_localeSets[i].m_converterName, converterName))
            return static_cast<EncodingType>(ENC_LOCALE_FIRST + i);
    }
    if (count >= LOCALE_SET_CAPACITY)
    {
        out_reason = std::string("no room is left for the locale's character set ") + in_codeset;
        return ENC_INVALID;
    }
    LocaleSet& slot = s_localeSets[count];
    if (!CopyName(setName, slot.m_name) || !CopyName(converterName, slot.m_converterName))
    {
        out_reason =
            std::string("the name of the locale's character set is too long: ") + in_codeset;
        return ENC_INVALID;
    }
    slot.m_maxBytes = maxBytes;
    slot.m_isCLibraryOnly = isCLibraryOnly;
    s_localeSetCount.store(count + 1, std::memory_order_release);
    QUARN_TRACE(1, "Locale character set \"%s\" (%s) is encoding %d", in_codeset, converterName,
                ENC_LOCALE_FIRST + count);
    return static_cast<EncodingType>(ENC_LOCALE_FIRST + count);
}

}  // namespace

bool ICUUtils::IsLocaleEncoding(EncodingType in_encType)
{
    return (in_encType >= ENC_LOCALE_FIRST) &&
           (in_encType < ENC_LOCALE_FIRST + s_localeSetCount.load(std::memory_order_acquire));
}

std::uint8_t ICUUtils::GetLocaleEncodingMaxBytes(EncodingType in_encType)
{
    return IsLocaleEncoding(in_encType) ? s_localeSets[in_encType - ENC_LOCALE_FIRST].m_maxBytes
                                        : 0;
}

bool ICUUtils::IsCLibraryOnlySet(EncodingType in_encType)
{
    return IsLocaleEncoding(in_encType) &&
           s_localeSets[in_encType - ENC_LOCALE_FIRST].m_isCLibraryOnly;
}

const char* ICUUtils::GetEncoding(EncodingType in_encType)
{
    if (IsLocaleEncoding(in_encType))
        return s_localeSets[in_encType - ENC_LOCALE_FIRST].m_name;
    QUARN_ASSERT(ENC_MAX >= in_encType);
    QUARN_ASSERT(0 <= static_cast<quarn_int32>(in_encType));
    return s_encodings[in_encType];
}

EncodingType ICUUtils::GetEncodingEnum_Internal(const std::string& in_name)
{
    const std::map<std::string, EncodingType>& names = EncodingNameMap();
    const auto found = names.find(ToAsciiUpper(in_name));
    if (found == names.end())
    {
        QUARN_TRACE(1, "Invalid converter name: %s", in_name.c_str());
        return ENC_INVALID;
    }
    return found->second;
}

EncodingType ICUUtils::GetEncodingEnum(const std::string& in_name)
{
    const EncodingType found = FindEncodingOrAlias(in_name);
    if (ENC_INVALID == found)
        QUARN_THROW(Impl::EncodingNotRecogError());
    return found;
}

EncodingType ICUUtils::FindEncodingOrAlias(const std::string& in_name)
{
    const EncodingType direct = GetEncodingEnum_Internal(in_name);
    if (ENC_INVALID != direct)
        return direct;

    // ICU takes TIS-620 as a name of windows-874, which adds quotes, dashes, the euro and the
    // no-break space; the C library's TIS-620 has none of them, and the application reads its
    // text with that one. The set keeps the name it was given.
    if (0 == ucnv_compareNames(in_name.c_str(), "TIS-620"))
    {
        std::string reason;
        const EncodingType own = FindOrAddLocaleSet(in_name.c_str(), reason);
        if (ENC_INVALID != own)
            return own;
        QUARN_TRACE(1, "TIS-620 is read as windows-874: %s", reason.c_str());
    }

    // A name that ICU does not know has no aliases; the status tells nothing more.
    UErrorCode status = U_ZERO_ERROR;
    const std::uint16_t aliasCount = ucnv_countAliases(in_name.c_str(), &status);
    for (std::uint16_t i = 0; i < aliasCount; ++i)
    {
        status = U_ZERO_ERROR;
        const char* alias = ucnv_getAlias(in_name.c_str(), i, &status);
        if (nullptr == alias)
            continue;
        const EncodingType found = GetEncodingEnum_Internal(alias);
        if (ENC_INVALID != found)
        {
            QUARN_TRACE(1, "Found alias \"%s\"/%s", alias, GetEncoding(found));
            return found;
        }
    }
    return ENC_INVALID;
}

EncodingType ICUUtils::FindNamedSet(const std::string& in_name, std::string& out_reason)
{
    out_reason.clear();
    const EncodingType known = FindEncodingOrAlias(in_name);
    if (ENC_INVALID != known)
        return known;
    return FindOrAddLocaleSet(in_name.c_str(), out_reason);
}

EncodingType ICUUtils::GetDefaultAnsiEncoding(std::string* out_fallbackReason)
{
    if (nullptr != out_fallbackReason)
        out_fallbackReason->clear();
    // ICU's default converter answers UTF-8 here whatever the locale, so the C library is
    // asked for the character set of the current LC_CTYPE instead.
    const char* codeset = nl_langinfo(CODESET);
    if ((nullptr == codeset) || ('\0' == *codeset) || (0 == std::strcmp(codeset, C_CODESET)))
        return ENC_UTF8;
    // The table is fixed, but ICU converts many more sets (GB18030 among them); a set that
    // nothing converts must not stop the driver either: its text is taken as UTF-8, as it was
    // before narrow text followed the locale.
    std::string reason;
    const EncodingType encoding = FindNamedSet(codeset, reason);
    if (ENC_INVALID == encoding)
    {
        QUARN_TRACE(1, "Narrow text is UTF-8: %s", reason.c_str());
        if (nullptr != out_fallbackReason)
            out_fallbackReason->swap(reason);
        return ENC_UTF8;
    }
    // ASCII is what the C and POSIX locales name: a program that never calls setlocale passes
    // UTF-8, which ASCII text already is.
    return (ENC_US_ASCII == encoding) ? ENC_UTF8 : encoding;
}

namespace {

// Written while the driver starts, under the bootstrap's lock, and read then.
std::string& AppCharEncodingFallbackReason()
{
    static NeverDestroyed<std::string> reason;
    return reason.Get();
}

}  // namespace

std::string ICUUtils::GetAppCharEncodingFallbackReason()
{
    return AppCharEncodingFallbackReason();
}

void ICUUtils::SetAppCharEncodingFallbackReason(const std::string& in_reason)
{
    AppCharEncodingFallbackReason() = in_reason;
}

namespace {

std::map<std::string, EncodingType> MakeEncodingNameMap()
{
    std::map<std::string, EncodingType> map;
    for (int i = 0; i <= ENC_MAX; ++i)
        map[ToAsciiUpper(ICUUtils::s_encodings[i])] = static_cast<EncodingType>(i);

    static const struct {
        const char* name;
        EncodingType encoding;
    } EXTRA_NAMES[] = {
        {"ISO-2022-JP-1", ENC_ISO_2022_JP_1},
        {"JIS_Encoding", ENC_ISO_2022_JP_1},
        {"SHIFT-JIS", ENC_SJIS},
        {"ISO-646-IRV", ENC_ISO_646_IRV},
        {"ISO-2022-KR", ENC_ISO_2022_KR},
        {"ISO-2022-JP", ENC_ISO_2022_JP},
        {"ISO-2022-JP-2", ENC_ISO_2022_JP_2},
        {"WINDOWS-949", ENC_WINDOWS_949_2000},
        {"IBM-1363", ENC_IBM_1363_P11B_1998},
        {"WINDOWS-936", ENC_WINDOWS_936_2000},
        {"WINDOWS-950", ENC_WINDOWS_950_2000},
    };
    for (const auto& extra : EXTRA_NAMES)
        map[ToAsciiUpper(extra.name)] = extra.encoding;
    return map;
}

}  // namespace

const std::map<std::string, EncodingType>& ICUUtils::EncodingNameMap()
{
    static const NeverDestroyed<std::map<std::string, EncodingType>> s_map(MakeEncodingNameMap());
    return s_map.Get();
}

}  // namespace Support
}  // namespace Quarn
