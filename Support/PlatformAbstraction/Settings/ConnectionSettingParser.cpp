/*
 * Reads connection strings of key=value entries into setting maps and writes such strings back.
 * ParseConnectionString works on UTF-8 bytes and yields each value in two forms, unescaped for use
 * and as written, braces included. BuildConnectionString writes values without escaping them, so a
 * string meant to be parsed again needs the as-written form or text that went through
 * FormatAttrValue, which adds the braces the parser later removes. Malformed input ends in the
 * exception from ThrowInvalid.
 */
#include "Support/ConnectionSettingParser.h"

#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"

#include <cstring>
#include <string>

namespace Quarn {
namespace Support {

namespace {

// Key and as-written value lengths are counted in 16 bits by the callers.
const std::size_t MAX_PART_BYTES = 65535;

// The range 9 to 13 holds tab, line feed, vertical tab, form feed and carriage return. Bytes of
// multi-byte UTF-8 characters fall outside it whether char is signed or not, so trimming by bytes
// cannot split one.
bool IsBlank(char in_byte)
{
    return ' ' == in_byte || (in_byte >= 9 && in_byte <= 13);
}

[[noreturn]] void ThrowInvalid()
{
    QUARN_THROW(SupportException(SupportError(SI_ERR_PARSE_CONN_STR)));
}

quarn_wstring FromUtf8(const std::string& in_text, std::size_t in_begin, std::size_t in_end,
                       bool in_limited = true)
{
    if (in_limited && in_end - in_begin > MAX_PART_BYTES)
        ThrowInvalid();
    if (in_end == in_begin)
        return quarn_wstring(L"");
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.data() + in_begin),
                         static_cast<int>(in_end - in_begin), ENC_UTF8);
}

void SkipBlanks(const std::string& in_text, std::size_t& io_at)
{
    while (io_at < in_text.size() && IsBlank(in_text[io_at]))
        ++io_at;
}

}

// A setting already processed keeps the values it has; before that, values accumulate. A null
// value is not stored in either case.
void ConnectionSetting::InsertValue(const Variant& in_value)
{
    if (Variant::TYPE_NULL == in_value.GetValueType())
        return;
    if (IsProcessed() && !m_values.empty())
        return;
    m_values.push_back(in_value);
}

// Returns true when DRIVER appears before any DSN key, so "DSN=a;DRIVER=b" gives false. Settings
// are stored as they are read, so entries ahead of a malformed one stay in both maps when this
// throws.
bool ConnectionSettingParser::ParseConnectionString(const quarn_wstring& in_connectionString,
                                                    DSIConnSettingRequestMap& io_settings,
                                                    DSIConnSettingRequestMap& io_asWritten)
{
    if (in_connectionString.IsNull())
        ThrowInvalid();
    const std::string text = in_connectionString.GetAsUTF8();
    bool isDriver = false;
    bool decided = false;
    std::size_t at = 0;
    for (;;)
    {
        while (at < text.size() && (IsBlank(text[at]) || ';' == text[at]))
            ++at;
        if (at >= text.size())
            break;
        const std::size_t equals = text.find('=', at);
        if (std::string::npos == equals || equals == at)
            ThrowInvalid();
        // The key ends before the blanks in front of "="; it starts at a character that is no
        // blank. Only the blanks skipped elsewhere are trimmed: trimming other white space
        // could empty the key or uncover a ";" that the rebuilt string would skip.
        std::size_t keyEnd = equals;
        while (keyEnd > at && IsBlank(text[keyEnd - 1]))
            --keyEnd;
        const quarn_wstring key = FromUtf8(text, at, keyEnd);
        if (!decided)
        {
            if (0 == key.Compare(quarn_wstring(L"DRIVER"), quarn_wstring::CI_BEHAVIOUR_ASCII))
                decided = isDriver = true;
            else if (0 == key.Compare(quarn_wstring(L"DSN"), quarn_wstring::CI_BEHAVIOUR_ASCII))
                decided = true;
        }
        at = equals + 1;
        SkipBlanks(text, at);
        quarn_wstring value;
        quarn_wstring asWritten;
        if (at < text.size() && '{' == text[at])
        {
            const std::size_t open = at;
            std::string unescaped;
            ++at;
            // Inside braces ";" is plain text and "}}" stands for one "}": {a}}b;c} gives the
            // value a}b;c and keeps {a}}b;c} as written. A text that ends before the closing brace
            // is refused.
            for (;;)
            {
                if (at >= text.size())
                    ThrowInvalid();
                if ('}' == text[at])
                {
                    if (at + 1 < text.size() && '}' == text[at + 1])
                    {
                        unescaped += '}';
                        at += 2;
                        continue;
                    }
                    break;
                }
                unescaped += text[at++];
            }
            ++at;
            asWritten = FromUtf8(text, open, at);
            // No limit is needed here: the as-written text has just passed it, and the value is
            // shorter by at least the two braces.
            value = FromUtf8(unescaped, 0, unescaped.size(), false);
        }
        else
        {
            const std::size_t begin = at;
            while (at < text.size() && ';' != text[at])
                ++at;
            // Blanks around a value are not part of it; braces keep them.
            std::size_t end = at;
            while (end > begin && IsBlank(text[end - 1]))
                --end;
            value = FromUtf8(text, begin, end);
            asWritten = value;
        }
        // The first entry for a key wins, including one the caller put in the map beforehand;
        // later repeats are parsed but dropped.
        if (io_settings.end() == io_settings.find(key))
        {
            if (io_asWritten.end() == io_asWritten.find(key))
                io_asWritten.emplace(key, Variant(asWritten));
            io_settings.emplace(key, Variant(value));
        }
        SkipBlanks(text, at);
        if (at < text.size() && ';' == text[at])
            ++at;
    }
    return isDriver;
}

// DRIVER or DSN goes to the front because the parser takes its answer from whichever comes first.
// For the entries A=1 and DSN=d, with in_isDriverFirst false, the result is DSN=d;A=1; and the
// other entries keep map order.
quarn_wstring
ConnectionSettingParser::BuildConnectionString(const DSIConnSettingRequestMap& in_settings,
                                               bool in_isDriverFirst)
{
    const quarn_wstring leader(in_isDriverFirst ? L"DRIVER" : L"DSN");
    std::wstring first;
    std::wstring rest;
    bool moved = false;
    for (const auto& entry : in_settings)
    {
        std::wstring part = entry.first.GetAsPlatformWString();
        part += L'=';
        part += entry.second.GetWStringValue().GetAsPlatformWString();
        part += L';';
        if (!moved && (0 == entry.first.Compare(leader, quarn_wstring::CI_BEHAVIOUR_ASCII)))
        {
            first = part;
            moved = true;
        }
        else
        {
            rest += part;
        }
    }
    // Built with its length: a NUL inside a value must not cut off the entries after it.
    return quarn_wstring(first + rest);
}

// Writes "*" before an optional key and ":" before a label. One value stands bare, while none or
// several go in braces: values a and b for an optional key K labelled L give *K:L={a,b};
quarn_wstring
ConnectionSettingParser::BuildConnectionString(const DSIConnSettingResponseMap& in_settings)
{
    std::wstring out;
    for (const auto& entry : in_settings)
    {
        const ConnectionSetting& setting = *entry.second;
        if (setting.IsOptional())
            out += L'*';
        out += entry.first.GetAsPlatformWString();
        quarn_wstring label;
        setting.GetLabel(label);
        if (label.GetLength() > 0)
        {
            out += L':';
            out += label.GetAsPlatformWString();
        }
        out += L'=';
        const std::vector<Variant>& values = setting.GetValues();
        if (1 == values.size())
        {
            out += values[0].GetWStringValue().GetAsPlatformWString();
        }
        else
        {
            out += L'{';
            for (std::size_t i = 0; i < values.size(); ++i)
            {
                if (0 < i)
                    out += L',';
                out += values[i].GetWStringValue().GetAsPlatformWString();
            }
            out += L'}';
        }
        out += L';';
    }
    return quarn_wstring(out);
}

// A "}" is doubled and also forces braces, so that the parser can undo both: a}b becomes {a}}b},
// while abc stays as it is.
quarn_wstring ConnectionSettingParser::FormatAttrValue(const quarn_wstring& in_value)
{
    const std::string text = in_value.GetAsUTF8();
    std::string escaped;
    // Blanks at either end would be read as no part of the value.
    bool brace = !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
    for (char byte : text)
    {
        // strchr also matches the NUL that ends its list, so a NUL byte is excluded here or it
        // would force braces.
        if (nullptr != std::strchr("!()*,;=?@[]{}", byte) && '\0' != byte)
            brace = true;
        escaped += byte;
        if ('}' == byte)
            escaped += '}';
    }
    if (brace)
        escaped = "{" + escaped + "}";
    return FromUtf8(escaped, 0, escaped.size(), false);
}

}
}
