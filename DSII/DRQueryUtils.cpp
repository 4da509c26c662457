#include "DSII/DRQueryUtils.h"
#include "Support/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace Quarn {
namespace Orvan {

namespace {

const char ESCAPE[] = "{ fn";
const std::size_t ESCAPE_LENGTH = sizeof(ESCAPE) - 1;
const char CONVERT[] = "CONVERT";

bool IsSpace(char in_char)
{
    return std::isspace(static_cast<unsigned char>(in_char)) != 0;
}

std::string Trim(const std::string& in_text)
{
    std::size_t begin = 0;
    std::size_t end = in_text.size();
    while ((begin < end) && IsSpace(in_text[begin]))
        ++begin;
    while ((end > begin) && IsSpace(in_text[end - 1]))
        --end;
    return in_text.substr(begin, end - begin);
}

// Walks text and knows whether a position is inside a literal or a quoted identifier. Each
// quote character opens a quoted part that the same character closes; a doubled quote inside
// closes and reopens it, which leaves the state right.
class QuoteTracker {
public:
    bool IsQuoted() const { return 0 != m_quote; }

    /// Moves past in_char.
    void Pass(char in_char)
    {
        if (0 != m_quote)
        {
            if (in_char == m_quote)
                m_quote = 0;
        }
        else if (('\'' == in_char) || ('"' == in_char) || ('`' == in_char))
        {
            m_quote = in_char;
        }
    }

private:
    char m_quote = 0;
};

// Every unquoted "{", blanks and "fn" reads "{ fn".
std::string NormalizeEscapes(const std::string& in_query)
{
    std::string out;
    out.reserve(in_query.size());
    QuoteTracker quotes;
    std::size_t at = 0;
    while (at < in_query.size())
    {
        if (!quotes.IsQuoted() && ('{' == in_query[at]))
        {
            std::size_t name = at + 1;
            while ((name < in_query.size()) && IsSpace(in_query[name]))
                ++name;
            if (0 == in_query.compare(name, 2, "fn"))
            {
                out += ESCAPE;
                at = name + 2;
                continue;
            }
        }
        quotes.Pass(in_query[at]);
        out += in_query[at++];
    }
    return out;
}

// The last unquoted escape and its unquoted closing brace; false when there is no escape, or
// the last one is never closed.
bool FindLastEscape(const std::string& in_query, std::size_t& out_start, std::size_t& out_close)
{
    QuoteTracker quotes;
    bool found = false;
    for (std::size_t at = 0; at < in_query.size(); ++at)
    {
        if (!quotes.IsQuoted() && (0 == in_query.compare(at, ESCAPE_LENGTH, ESCAPE)))
        {
            out_start = at;
            found = true;
        }
        quotes.Pass(in_query[at]);
    }
    if (!found)
        return false;
    QuoteTracker inside;
    for (std::size_t at = out_start + ESCAPE_LENGTH; at < in_query.size(); ++at)
    {
        if (!inside.IsQuoted() && ('}' == in_query[at]))
        {
            out_close = at;
            return true;
        }
        inside.Pass(in_query[at]);
    }
    return false;
}

// The call rewritten, or as it is when the rewriting of a malformed CONVERT would open a quote
// that the text after it then reads as closed, or copy a brace: every round must remove one.
std::string RewriteCall(const std::string& in_call)
{
    std::string rewritten = DRQueryUtils::ParseScalarFunctionCall(in_call);
    QuoteTracker quotes;
    for (const char c : rewritten)
        quotes.Pass(c);
    if (quotes.IsQuoted() || (std::count(rewritten.begin(), rewritten.end(), '{') >
                              std::count(in_call.begin(), in_call.end(), '{')))
        return in_call;
    return rewritten;
}

}

Support::quarn_wstring DRQueryUtils::ParseSelectQuery(const Support::quarn_wstring& in_query)
{
    const std::string rewritten = RewriteEscapes(in_query.GetAsUTF8());
    return Support::quarn_wstring(reinterpret_cast<const unsigned char*>(rewritten.data()),
                                  static_cast<int>(rewritten.size()), Support::ENC_UTF8);
}

std::string DRQueryUtils::RewriteEscapes(const std::string& in_query)
{
    // Each round removes a "{" and adds none, so the rounds end; the last escape goes first,
    // so nested escapes are rewritten from the inside out.
    std::string query = NormalizeEscapes(in_query);
    std::size_t start = 0;
    std::size_t close = 0;
    while (FindLastEscape(query, start, close))
    {
        const std::string body =
            Trim(query.substr(start + ESCAPE_LENGTH, close - start - ESCAPE_LENGTH));
        std::string rewritten = query.substr(0, start);
        // "a,{fn f(b)}" keeps its items apart as "a, f(b)".
        if ((start > 0) && (',' == query[start - 1]))
            rewritten += ' ';
        rewritten += RewriteCall(' ' + body + ' ');
        rewritten.append(query, close + 1, std::string::npos);
        query = std::move(rewritten);
    }
    return query;
}

std::string DRQueryUtils::ParseScalarFunctionCall(const std::string& in_call)
{
    const std::string name = Trim(in_call.substr(0, in_call.find('(')));
    if (Support::EqualsIgnoringAsciiCase(name, CONVERT))
        return ConvertFunctionCall(in_call);
    return in_call;
}

std::string DRQueryUtils::ConvertFunctionCall(const std::string& in_call)
{
    // The blank and "CONVERT" go; what is left opens with the argument list.
    const std::size_t skipped = std::min<std::size_t>(in_call.size(), 1 + sizeof(CONVERT) - 1);
    const std::string arguments = in_call.substr(skipped);
    const std::size_t comma = arguments.rfind(',');
    const std::string typeText =
        (std::string::npos == comma) ? arguments : arguments.substr(comma + 1);
    // The closing parenthesis and the trailing blank are not part of the type name: two
    // characters, the first of which may take several bytes when the text is malformed.
    std::size_t end = typeText.size();
    for (int dropped = 0; (dropped < 2) && (end > 0); ++dropped)
    {
        --end;
        while ((end > 0) && (0x80 == (static_cast<unsigned char>(typeText[end]) & 0xC0)))
            --end;
    }
    const std::string typeName = Trim(typeText.substr(0, end));
    return "CAST" + arguments.substr(0, comma) + " AS " + GetOrvanType(typeName) + " )";
}

std::string DRQueryUtils::GetOrvanType(const std::string& in_typeName)
{
    static const std::pair<const char*, const char*> TYPES[] = {
        {"SQL_BIT", "boolean"},
        {"SQL_BIGINT", "bigint"},
        {"SQL_INTEGER", "integer"},
        {"SQL_SMALLINT", "smallint"},
        {"SQL_TINYINT", "tinyint"},
        {"SQL_DECIMAL", "decimal"},
        {"SQL_DOUBLE", "double"},
        {"SQL_FLOAT", "float"},
        {"SQL_DATE", "date"},
        {"SQL_TIME", "time"},
        {"SQL_TIMESTAMP", "timestamp"},
        {"SQL_INTERVAL_YEAR_TO_MONTH", "\"interval year to month\""},
        {"SQL_INTERVAL_DAY_TO_SECOND", "\"interval day to second\""},
        {"SQL_VARBINARY", "varbinary"},
        {"SQL_BINARY", "varbinary"},
        {"SQL_VARCHAR", "varchar"},
        {"SQL_WVARCHAR", "varchar"},
        {"SQL_LONGVARCHAR", "varchar"},
        {"SQL_WLONGVARCHAR", "varchar"},
        {"SQL_CHAR", "char"},
        {"SQL_WCHAR", "char"},
    };
    for (const auto& type : TYPES)
    {
        if (Support::EqualsIgnoringAsciiCase(in_typeName, type.first))
            return type.second;
    }
    return in_typeName;
}

}
}
