// The SDK's Unicode string: UTF-16 text in an ICU UnicodeString, or no text at all (NULL).
// A NULL string is not equal to an empty one and sorts before every other string. At its edges
// the string converts from and to bytes in any EncodingType; narrow char text is taken in the
// application's ANSI encoding and wchar_t text is UTF-32LE. Any operation that runs out of
// memory throws std::bad_alloc, never yields a NULL, cut or empty text; a string being changed
// is left as it was or NULL.
#ifndef QUARN_SUPPORT_QUARN_WSTRING_H
#define QUARN_SUPPORT_QUARN_WSTRING_H

#include "Support/EncodingType.h"

#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

U_NAMESPACE_BEGIN
class UnicodeString;
U_NAMESPACE_END

namespace Quarn {
namespace Support {

// The pattern flags that the regular-expression operations accept (ICU's case-insensitive,
// comments, multi-line and dot-all flags).
constexpr unsigned int QUARN_REGEX_VALID_FLAGS = 0x2E;

class quarn_wstring {
public:
    enum CaseInsensitiveBehaviour
    {
        // ICU's full case folding; Turkic folding of I when the default locale is Turkish or Azeri.
        CI_BEHAVIOUR_LOCALE = 0,
        // Capital I, small i and capital I with dot above all compare equal in every locale.
        CI_BEHAVIOUR_TURKISH_FOLD = 1,
        // ASCII letters alone fold, in every locale (Support/AsciiCase.h): keys and keywords.
        CI_BEHAVIOUR_ASCII = 2
    };

    enum Locale
    {
        LOCALE_DEFAULT = 0,
        LOCALE_EN_US = 1
    };

    // Orders strings by Compare under one case-insensitive behaviour; the key comparator of
    // case-insensitive maps. Their keys are names (settings, keywords), which ignore ASCII case
    // alone unless the map's owner says otherwise.
    class CaseInsensitiveComparator {
    public:
        explicit CaseInsensitiveComparator(
            CaseInsensitiveBehaviour in_behaviour = CI_BEHAVIOUR_ASCII)
            : m_behaviour(in_behaviour)
        {
        }

        bool operator()(const quarn_wstring& in_left, const quarn_wstring& in_right) const
        {
            return in_left.Compare(in_right, m_behaviour) < 0;
        }

    private:
        CaseInsensitiveBehaviour m_behaviour;
    };

    // RegexReplace: replace only the first match instead of all.
    static const unsigned int REGEX_REPLACE_FIRST = 0x80000000u;

    // A byte length meaning "up to the first NUL code unit" (ODBC's SQL_NTS).
    static const int NTS = -3;

    // The process's four current encodings; all ENC_UTF8 until the bootstrap sets them.
    static EncodingType s_appCharEncoding;
    static EncodingType s_driverManagerEncoding;
    static EncodingType s_databaseWCharEncoding;
    static EncodingType s_databaseCharEncoding;

    // Construction. A null pointer gives a NULL string; a length of 0 gives an empty one.
    quarn_wstring();
    quarn_wstring(const quarn_wstring& in_other);
    quarn_wstring(const wchar_t* in_text);
    // in_count counts wchar_t units (not negative).
    quarn_wstring(const wchar_t* in_text, int in_count);
    quarn_wstring(const std::wstring& in_text);
    // Narrow text in s_appCharEncoding.
    quarn_wstring(const char* in_text);
    // in_byteLength in bytes, or NTS.
    quarn_wstring(const char* in_text, int in_byteLength);
    quarn_wstring(const std::string& in_text);
    // Bytes in the given encoding; in_byteLength in bytes, or NTS.
    quarn_wstring(const unsigned char* in_bytes, int in_byteLength, EncodingType in_encoding);

    ~quarn_wstring();

    quarn_wstring& operator=(const quarn_wstring& in_other);
    quarn_wstring& operator=(const char* in_text);
    quarn_wstring& operator=(const wchar_t* in_text);
    quarn_wstring& operator=(const std::string& in_text);

    // Deletes the current text and adopts in_string (null makes this NULL).
    void SetImpl(icu::UnicodeString* in_string);
    void Swap(quarn_wstring& io_other);
    // Frees the text; the string becomes NULL.
    void Clear();

    bool IsNull() const { return m_string == nullptr; }
    // True for NULL and for an empty text.
    bool IsEmpty() const { return GetLength() == 0; }

    // NULL + NULL is NULL; NULL on one side gives a copy of the other.
    quarn_wstring operator+(const quarn_wstring& in_other) const;
    // A NULL argument changes nothing; a NULL self becomes a copy of the argument.
    quarn_wstring& operator+=(const quarn_wstring& in_other);

    // Exact comparisons by UTF-16 code unit; NULL equals only NULL and sorts first.
    bool operator==(const quarn_wstring& in_other) const;
    bool operator!=(const quarn_wstring& in_other) const { return !(*this == in_other); }
    bool operator<(const quarn_wstring& in_other) const;

    // False when either string is NULL.
    bool StartsWith(const quarn_wstring& in_prefix) const;
    bool IsEqual(const quarn_wstring& in_other, bool in_isCaseSensitive = true) const;
    // Three-way results -1, 0, 1; NULL sorts before everything else.
    int Compare(const quarn_wstring& in_other, bool in_isCaseSensitive = true) const;
    int Compare(const quarn_wstring& in_other, CaseInsensitiveBehaviour in_behaviour) const;
    // Compares in_length code units of this string from in_start with the whole of in_other.
    int Compare(const quarn_wstring& in_other, int in_start, int in_length) const;

    // Full case mapping in place; NULL stays NULL.
    quarn_wstring& ToUpper(Locale in_locale = LOCALE_DEFAULT);
    quarn_wstring& ToLower(Locale in_locale = LOCALE_DEFAULT);
    // Only the ASCII letters change, whatever the locale; NULL stays NULL.
    quarn_wstring& ToAsciiUpper();

    // Index of the first occurrence at or after in_start, or -1 (also for NULL or empty needles).
    int Find(const quarn_wstring& in_text, int in_start = 0) const;
    // Index of the last occurrence lying wholly within [in_start, length), or -1.
    int FindLast(const quarn_wstring& in_text, int in_start = 0) const;
    // Start and length are clamped; NULL gives NULL.
    quarn_wstring Substr(int in_start, int in_length) const;
    quarn_wstring Substr(int in_start) const;
    // Replaces every non-overlapping occurrence, left to right.
    quarn_wstring& Replace(const quarn_wstring& in_from, const quarn_wstring& in_to);
    // Truncates at the first U+0000 at or after in_start.
    quarn_wstring& ShrinkToNullChar(int in_start = 0);
    // Removes leading and trailing white space.
    quarn_wstring& Trim();
    // Removes trailing spaces and tabs only.
    quarn_wstring& RTrim();

    // The next token from io_position up to the delimiter (not NULL). io_position becomes -1
    // after the last token; further calls return NULL. A delimiter preceded by a backslash does
    // not end a token.
    quarn_wstring Tokenize(int& io_position, const quarn_wstring& in_delimiter) const;

    // ICU regular expressions. Flags: QUARN_REGEX_VALID_FLAGS bits, plus REGEX_REPLACE_FIRST for
    // RegexReplace. A bad pattern throws ErrorException "ICURegexError", a shortage of memory
    // std::bad_alloc (and leaves the string as it was).
    quarn_wstring& RegexReplace(const quarn_wstring& in_regexPattern,
                                const quarn_wstring& in_replacement, unsigned int in_flags = 0);
    // On a match sets io_start to its first index and out_length to its length, returns true.
    bool RegexMatch(const quarn_wstring& in_regexPattern, int& io_start, int& out_length,
                    unsigned int in_flags = 0) const;

    // Length in UTF-16 code units; 0 for NULL.
    int GetLength() const;
    int GetLengthInBytes() const { return GetLength() * 2; }
    // The code units, not NUL-terminated; null for NULL.
    const UChar* GetConstBuffer() const;
    UChar CodeUnitAt(int in_index) const;
    // The code point containing the code unit at in_index.
    UChar32 Char32At(int in_index) const;
    UChar32 CharAt(int in_index) const { return Char32At(in_index); }

    // Opens the text for writing with room for at least in_byteSize / 2 code units; a NULL
    // string first becomes empty. Nothing else may touch the string until the release.
    UChar* GetWritableBuffer(int in_byteSize);
    // Sets the length to in_byteSize / 2 code units, or up to the first NUL for NTS.
    void ReleaseWritableBuffer(int in_byteSize);

    // The text in an encoding with one-byte code units; NULL and empty give "".
    std::string GetAsAnsiString(EncodingType in_encoding) const;
    std::string GetAsUTF8() const { return GetAsAnsiString(ENC_UTF8); }
    // The text as UTF-32 wchar_t units.
    std::wstring GetAsPlatformWString() const;

    // Read-only access to the ICU text; null for NULL.
    const icu::UnicodeString* GetImpl() const { return m_string; }

    // Sets s_appCharEncoding from the configured ANSI encoding, else ICU's default converter.
    static void InitializeAppCharEncoding();
    static void SetDriverManagerEncoding(EncodingType in_encoding);
    static void SetDatabaseWCharEncoding(EncodingType in_encoding);
    static void SetDatabaseCharEncoding(EncodingType in_encoding);
    static const char* GetEncodingName(EncodingType in_encoding);

    // The texts of [in_first, in_last) with in_separator between neighbours. An empty range
    // gives NULL; NULL elements add no text but are still separated.
    template <typename ForwardIterator>
    static quarn_wstring Join(ForwardIterator in_first, ForwardIterator in_last,
                              const quarn_wstring& in_separator);

    // The sum of the elements' lengths in code units; their number goes to out_count.
    template <typename ForwardIterator>
    static std::size_t GetCombinedSize(ForwardIterator in_first, ForwardIterator in_last,
                                       std::size_t& out_count);

private:
    int DoCaseInsensitiveCompare(const quarn_wstring& in_string,
                                 CaseInsensitiveBehaviour in_behaviour) const;
    // A copy of the first in_length code units folded so that I, i and capital I with dot
    // above are one letter; null for NULL. The caller owns the result.
    icu::UnicodeString* CaseFoldForTurkish(int in_length) const;
    // The ICU folding option for CI_BEHAVIOUR_LOCALE.
    static std::uint32_t GetCaseCompareOptions();

    // Join's size checks: aborts unless the joined text fits in a signed 32-bit byte count.
    static int GetJoinedByteLength(std::size_t in_combinedLength, std::size_t in_count,
                                   int in_separatorLength);
    // Join's bounded copy of in_length code units to io_buffer at io_offset.
    static void AppendForJoin(UChar* io_buffer, int in_capacity, int& io_offset,
                              const quarn_wstring& in_text);

    // Every conversion from bytes to text and back goes through these two functions.
    // ConvertFromBytes returns a new text that the caller owns; in_byteLength may be NTS.
    static icu::UnicodeString* ConvertFromBytes(const void* in_bytes, int in_byteLength,
                                                EncodingType in_encoding);
    // Replaces out_bytes with the text encoded in in_encoding.
    static void ConvertToBytes(const icu::UnicodeString& in_text, EncodingType in_encoding,
                               std::string& out_bytes);
    // Builds this string's new text from bytes, then replaces the old one.
    void AssignFromBytes(const void* in_bytes, int in_byteLength, EncodingType in_encoding);

    icu::UnicodeString* m_string;
};

quarn_wstring operator+(const char* in_left, const quarn_wstring& in_right);
quarn_wstring operator+(const wchar_t* in_left, const quarn_wstring& in_right);

template <typename ForwardIterator>
std::size_t quarn_wstring::GetCombinedSize(ForwardIterator in_first, ForwardIterator in_last,
                                           std::size_t& out_count)
{
    std::size_t size = 0;
    std::size_t count = 0;
    for (; in_first != in_last; ++in_first)
    {
        // Each length is below 2^31, so the sum cannot wrap a 64-bit size before 2^33 elements.
        size += static_cast<std::size_t>(in_first->GetLength());
        ++count;
    }
    out_count = count;
    return size;
}

template <typename ForwardIterator>
quarn_wstring quarn_wstring::Join(ForwardIterator in_first, ForwardIterator in_last,
                                  const quarn_wstring& in_separator)
{
    quarn_wstring result;
    if (in_first == in_last)
        return result;
    std::size_t count = 0;
    const std::size_t combined = GetCombinedSize(in_first, in_last, count);
    const int byteLength = GetJoinedByteLength(combined, count, in_separator.GetLength());
    UChar* buffer = result.GetWritableBuffer(byteLength);
    const int capacity = byteLength / 2;
    int offset = 0;
    bool first = true;
    for (; in_first != in_last; ++in_first)
    {
        if (!first)
            AppendForJoin(buffer, capacity, offset, in_separator);
        first = false;
        AppendForJoin(buffer, capacity, offset, *in_first);
    }
    result.ReleaseWritableBuffer(offset * 2);
    return result;
}

}  // namespace Support
}  // namespace Quarn

#endif
