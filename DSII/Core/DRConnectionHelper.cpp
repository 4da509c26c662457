#include "Core/DRConnectionHelper.h"

#include "DriverSupport/DSCommonSSLUtils.h"
#include "DriverSupport/DSDirectoryUtils.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/NeverDestroyed.h"
#include "raziv/Metadata.h"

#include <map>

namespace Quarn {
namespace Orvan {

namespace {

typedef std::map<std::string, std::uint32_t> BitMap;

// Made on first use, like every table here: loading the library allocates nothing that could
// fail it.
const BitMap& NUMERIC_FN_MAP()
{
    static const Support::NeverDestroyed<BitMap> s_value(Support::MADE_BY, [] {
        return BitMap{{"ABS", 0x1},          {"ACOS", 0x2},       {"ASIN", 0x4},
                      {"ATAN", 0x8},         {"ATAN2", 0x10},     {"CEILING", 0x20},
                      {"COS", 0x40},         {"COT", 0x80},       {"EXP", 0x100},
                      {"FLOOR", 0x200},      {"LOG", 0x400},      {"MOD", 0x800},
                      {"SIGN", 0x1000},      {"SIN", 0x2000},     {"SQRT", 0x4000},
                      {"TAN", 0x8000},       {"PI", 0x10000},     {"RAND", 0x20000},
                      {"DEGREES", 0x40000},  {"LOG10", 0x80000},  {"POWER", 0x100000},
                      {"RADIANS", 0x200000}, {"ROUND", 0x400000}, {"TRUNCATE", 0x800000}};
    });
    return s_value.Get();
}

const BitMap& STRING_FN_MAP()
{
    static const Support::NeverDestroyed<BitMap> s_value(Support::MADE_BY, [] {
        return BitMap{{"CONCAT", 0x1},
                      {"INSERT", 0x2},
                      {"LEFT", 0x4},
                      {"LTRIM", 0x8},
                      {"LENGTH", 0x10},
                      {"LOCATE", 0x20},
                      {"LCASE", 0x40},
                      {"REPEAT", 0x80},
                      {"REPLACE", 0x100},
                      {"RIGHT", 0x200},
                      {"RTRIM", 0x400},
                      {"SUBSTRING", 0x800},
                      {"UCASE", 0x1000},
                      {"ASCII", 0x2000},
                      {"CHAR", 0x4000},
                      {"DIFFERENCE", 0x8000},
                      {"LOCATE_2", 0x10000},
                      {"SOUNDEX", 0x20000},
                      {"SPACE", 0x40000},
                      {"BIT_LENGTH", 0x80000},
                      {"CHAR_LENGTH", 0x100000},
                      {"OCTET_LENGTH", 0x400000},
                      {"POSITION", 0x800000}};
    });
    return s_value.Get();
}

const BitMap& TIMEDATE_FN_MAP()
{
    static const Support::NeverDestroyed<BitMap> s_value(Support::MADE_BY, [] {
        return BitMap{{"NOW", 0x1},        {"CURDATE", 0x2},         {"DAYOFMONTH", 0x4},
                      {"DAYOFWEEK", 0x8},  {"DAYOFYEAR", 0x10},      {"MONTH", 0x20},
                      {"QUARTER", 0x40},   {"WEEK", 0x80},           {"YEAR", 0x100},
                      {"CURTIME", 0x200},  {"HOUR", 0x400},          {"MINUTE", 0x800},
                      {"SECOND", 0x1000},  {"TIMESTAMPADD", 0x2000}, {"TIMESTAMPDIFF", 0x4000},
                      {"DAYNAME", 0x8000}, {"MONTHNAME", 0x10000},   {"DATE", 0x20000},
                      {"TIME", 0x40000},   {"TIMESTAMP", 0x80000},   {"EXTRACT", 0x100000}};
    });
    return s_value.Get();
}

const BitMap& SYSTEM_FN_MAP()
{
    static const Support::NeverDestroyed<BitMap> s_value(Support::MADE_BY, [] {
        return BitMap{{"USER", 0x1}, {"DATABASE", 0x2}, {"IFNULL", 0x4}};
    });
    return s_value.Get();
}

const std::map<common::MinorType, std::uint32_t>& MINOR_TYPE_TO_CVT()
{
    static const Support::NeverDestroyed<std::map<common::MinorType, std::uint32_t>> s_value(
        Support::MADE_BY, [] {
            return std::map<common::MinorType, std::uint32_t>{{common::TINYINT, 0x2000},
                                                              {common::SMALLINT, 0x10},
                                                              {common::INT, 0x8},
                                                              {common::BIGINT, 0x4000},
                                                              {common::DECIMAL9, 0x4},
                                                              {common::DECIMAL18, 0x4},
                                                              {common::DECIMAL28SPARSE, 0x4},
                                                              {common::DECIMAL38SPARSE, 0x4},
                                                              {common::DATE, 0x8000},
                                                              {common::TIME, 0x10000},
                                                              {common::TIMESTAMP, 0x20000},
                                                              {common::FLOAT4, 0x20},
                                                              {common::FLOAT8, 0x80},
                                                              {common::BIT, 0x1000},
                                                              {common::FIXEDCHAR, 0x1},
                                                              {common::FIXED16CHAR, 0x200000},
                                                              {common::FIXEDBINARY, 0x400},
                                                              {common::VARCHAR, 0x100},
                                                              {common::VAR16CHAR, 0x800000},
                                                              {common::VARBINARY, 0x800},
                                                              {common::INTERVALYEAR, 0x80000},
                                                              {common::INTERVALDAY, 0x100000},
                                                              {common::VARDECIMAL, 0x4}};
        });
    return s_value.Get();
}

std::uint32_t Mask(const BitMap& in_table, const DRConnectionHelper::NameList& in_names)
{
    std::uint32_t mask = 0;
    for (const std::string& name : in_names)
    {
        const auto found = in_table.find(name);
        if (in_table.end() != found)
            mask |= found->second;
    }
    return mask;
}

// At least in_width digits, zero-padded on the left.
std::string Padded(std::uint32_t in_value, std::size_t in_width)
{
    std::string digits = std::to_string(in_value);
    if (digits.size() < in_width)
        digits.insert(0, in_width - digits.size(), '0');
    return digits;
}

}

void DRConnectionHelper::FormatServerVersion(std::uint32_t in_major, std::uint32_t in_minor,
                                             std::uint32_t in_patch,
                                             Support::quarn_wstring& out_version)
{
    out_version = Support::quarn_wstring(Padded(in_major, 2) + "." + Padded(in_minor, 2) + "." +
                                         Padded(in_patch, 4));
}

namespace {

// The text made for the last list of keywords, with that list: every connection to one server
// reads the same list, and each copy of the text shares its buffer (ICU's copy on write). Made
// once with new and never destroyed.
struct LastKeywords {
    Support::ForkGuardedCriticalSection m_lock{"server keywords"};
    bool m_isMade = false;
    DRConnectionHelper::NameList m_keywords;
    Support::quarn_wstring m_text;
};

LastKeywords& KeywordsOfTheLastServer()
{
    static LastKeywords* s_last = new LastKeywords();
    return *s_last;
}

}

void DRConnectionHelper::GetConnectionKeywords(const NameList& in_keywords,
                                               Support::quarn_wstring& out_keywords)
{
    LastKeywords& last = KeywordsOfTheLastServer();
    {
        Support::CriticalSectionGuard guard(last.m_lock);
        if (last.m_isMade && (last.m_keywords == in_keywords))
        {
            out_keywords = last.m_text;
            return;
        }
    }
    std::string joined;
    for (const std::string& keyword : in_keywords)
    {
        if (!joined.empty())
            joined += ",";
        joined += keyword;
    }
    Support::quarn_wstring text(joined);
    // Both copies are made before either replaces what is kept, so that a failed one keeps a
    // list and its own text together.
    NameList keywords(in_keywords);
    Support::quarn_wstring kept(text);
    {
        Support::CriticalSectionGuard guard(last.m_lock);
        last.m_keywords.swap(keywords);
        last.m_text.Swap(kept);
        last.m_isMade = true;
    }
    out_keywords.Swap(text);
}

void DRConnectionHelper::GetNumericFunctionCapability(const NameList& in_names,
                                                      std::uint32_t& out_mask)
{
    out_mask = Mask(NUMERIC_FN_MAP(), in_names);
}

void DRConnectionHelper::GetStringFunctionCapability(const NameList& in_names,
                                                     std::uint32_t& out_mask)
{
    out_mask = Mask(STRING_FN_MAP(), in_names);
}

void DRConnectionHelper::GetTimeDateFunctionCapability(const NameList& in_names,
                                                       std::uint32_t& out_mask)
{
    out_mask = Mask(TIMEDATE_FN_MAP(), in_names);
}

void DRConnectionHelper::GetSystemFunctionCapability(const NameList& in_names,
                                                     std::uint32_t& out_mask)
{
    out_mask = Mask(SYSTEM_FN_MAP(), in_names);
}

void DRConnectionHelper::GetSubQuerySupport(const std::uint32_t& in_support,
                                            std::uint32_t& out_mask)
{
    static const std::pair<std::uint32_t, std::uint32_t> BITS[] = {
        {0x2, 0x10}, {0x4, 0x1}, {0x8, 0x2}, {0x10, 0x4}, {0x20, 0x8}};
    out_mask = 0;
    for (const auto& bit : BITS)
    {
        if (0 != (in_support & bit.first))
            out_mask |= bit.second;
    }
}

void DRConnectionHelper::ProcessDataConversionCapablility(const Raziv::Metadata& in_metadata,
                                                          common::MinorType in_from,
                                                          std::uint32_t& out_mask)
{
    out_mask = 0;
    for (const auto& row : MINOR_TYPE_TO_CVT())
    {
        if (in_metadata.isConvertSupported(in_from, row.first))
            out_mask |= row.second;
    }
}

std::string DRConnectionHelper::GetPluginDirectory(bool, bool in_isRadadoSASLSupported)
{
    if (!in_isRadadoSASLSupported)
        return std::string();
    return DriverSupport::DSDirectoryUtils::GetDirectoryPath().GetAsUTF8() + "/saslRADADOSASL";
}

bool DRConnectionHelper::TlsProtocolName(const std::string& in_setting, std::string& out_name)
{
    return DriverSupport::DSCommonSSLUtils::ReadTlsVersionName(in_setting, out_name);
}

}
}
