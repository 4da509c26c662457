#include "DataEngine/DRQueryClassifier.h"

#include <cstddef>

namespace Quarn {
namespace Orvan {

namespace {

// A line comment with its line ends and the blanks after them; a block comment with the line
// ends and blanks that follow it.
const wchar_t COMMENT_PATTERN[] =
    L"((--)(.)*(\\r\\n|\\n)+(\\s)*)|((\\/\\*)((.|\\r\\n|\\n)*?)(\\*\\/)(\\r\\n|\\n|\\s)*)";

struct Keyword {
    const char* m_prefix;
    DRQueryStmtType m_type;
};

// Tried in this order; the first prefix that matches decides.
const Keyword KEYWORDS[] = {
    {"SELECT", DR_STMT_QUERY},
    {"VALUES", DR_STMT_QUERY},
    {"WITH", DR_STMT_QUERY},
    {"CREATE", DR_STMT_CREATE_DROP},
    {"DROP", DR_STMT_CREATE_DROP},
    {"DESCRIBE", DR_STMT_DESCRIBE},
    {"SHOW TABLES", DR_STMT_SHOW_TABLES},
    {"SHOW DATABASES", DR_STMT_SHOW_DATABASES},
    {"SHOW FILES", DR_STMT_SHOW_FILES},
    {"SHOW SCHEMAS", DR_STMT_SHOW_SCHEMAS},
    {"REFRESH", DR_STMT_REFRESH},
    {"USE", DR_STMT_USE},
    {"SET", DR_STMT_SET_RESET},
    {"RESET", DR_STMT_SET_RESET},
    {"ANALYZE TABLE", DR_STMT_ANALYZE_TABLE},
    {"ALTER SYSTEM", DR_STMT_ALTER_SYSTEM},
};

// ASCII only, whatever the process locale: the keywords are ASCII.
bool StartsWithNoCase(const std::string& in_text, const char* in_prefix)
{
    std::size_t i = 0;
    for (; '\0' != in_prefix[i]; ++i)
    {
        if (i >= in_text.size())
            return false;
        char c = in_text[i];
        if ('a' <= c && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != in_prefix[i])
            return false;
    }
    return true;
}

// Whether the text holds "--" or "/*", where every comment of COMMENT_PATTERN begins.
bool HasCommentOpening(const Support::quarn_wstring& in_text)
{
    const UChar* text = in_text.GetConstBuffer();
    const int length = in_text.GetLength();
    for (int i = 0; i + 1 < length; ++i)
    {
        if ((('-' == text[i]) && ('-' == text[i + 1])) ||
            (('/' == text[i]) && ('*' == text[i + 1])))
            return true;
    }
    return false;
}

}

Support::quarn_wstring StripQueryComments(const Support::quarn_wstring& in_sql)
{
    Support::quarn_wstring processed(in_sql);
    processed.Trim();
    // A text without a comment's opening has nothing the pattern would remove, and is spared
    // its compile, whose first in a process builds all of ICU's regular-expression data.
    if (HasCommentOpening(processed))
        processed.RegexReplace(Support::quarn_wstring(COMMENT_PATTERN),
                               Support::quarn_wstring(L""));
    return processed;
}

DRQueryStmtType ClassifyQuery(const std::string& in_utf8Sql)
{
    for (const Keyword& keyword : KEYWORDS)
    {
        if (StartsWithNoCase(in_utf8Sql, keyword.m_prefix))
            return keyword.m_type;
    }
    return DR_STMT_OTHER;
}

std::size_t CountParameterMarkers(const std::string& in_utf8Sql)
{
    // Every delimiter is ASCII, so the UTF-8 bytes of other characters never match one.
    const std::size_t size = in_utf8Sql.size();
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < size)
    {
        const char c = in_utf8Sql[i];
        if (('\'' == c) || ('"' == c) || ('`' == c))
        {
            // A doubled quote stands for itself and keeps the literal open.
            ++i;
            while (i < size)
            {
                if (c == in_utf8Sql[i])
                {
                    if ((i + 1 < size) && (c == in_utf8Sql[i + 1]))
                    {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            ++i;
        }
        else if (('-' == c) && (i + 1 < size) && ('-' == in_utf8Sql[i + 1]))
        {
            const std::size_t end = in_utf8Sql.find('\n', i + 2);
            i = (std::string::npos == end) ? size : end + 1;
        }
        else if (('/' == c) && (i + 1 < size) && ('*' == in_utf8Sql[i + 1]))
        {
            const std::size_t end = in_utf8Sql.find("*/", i + 2);
            i = (std::string::npos == end) ? size : end + 2;
        }
        else
        {
            if ('?' == c)
                ++count;
            ++i;
        }
    }
    return count;
}

}
}
