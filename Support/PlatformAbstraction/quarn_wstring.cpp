/*
 * Implements a nullable Unicode string over an owned icu::UnicodeString; a null m_string is the
 * NULL string, which is distinct from an empty one. Byte and wchar_t input goes through
 * AssignFromBytes, and ConvertToBytes leads back to bytes. Many in-place changes are followed by
 * CheckChanged, which turns ICU's bogus state into std::bad_alloc. Positions and lengths count
 * UTF-16 code units, but GetWritableBuffer and ReleaseWritableBuffer take byte sizes and must be
 * called as a pair. The static encodings are shared by all strings without a lock, so they should
 * be set before other threads build strings.
 */
#include "Support/quarn_wstring.h"

#include "PlatformAbstraction/ICU/ICUErrors.h"
#include "PlatformAbstraction/ICU/RegexPatternCache.h"
#include "Support/AsciiCase.h"
#include "Support/EncodingInfo.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/NeverDestroyed.h"
#include "Support/Platform.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string_view>

// wchar_t text is handed on as raw bytes labelled ENC_UTF32_LE, with lengths multiplied by a
// literal 4, so another width or byte order would be misread.
static_assert(sizeof(wchar_t) == 4, "wchar_t text is taken as UTF-32");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wchar_t text is taken as UTF-32LE");

namespace Quarn {
namespace Support {

// char text given without an encoding is decoded with s_appCharEncoding, so strings built before
// InitializeAppCharEncoding runs are read as UTF-8.
EncodingType quarn_wstring::s_appCharEncoding = ENC_UTF8;
EncodingType quarn_wstring::s_driverManagerEncoding = ENC_UTF8;
EncodingType quarn_wstring::s_databaseWCharEncoding = ENC_UTF8;
EncodingType quarn_wstring::s_databaseCharEncoding = ENC_UTF8;

namespace {

const int LOCALE_LANGUAGE_TURKEY = 1;
const int LOCALE_LANGUAGE_OTHER = 2;

// Whether ICU's default locale folds I the Turkic way; 0 until first asked.
std::atomic<int> g_localeLanguage(0);

const unsigned char I_WITH_COMBINING_DOT_UTF8[] = {0x69, 0xCC, 0x87};
// Made on the first Turkic fold, so that loading the library allocates nothing.
const quarn_wstring& LOWERCASE_I_WITH_DOT_COMBINING_CHARACTER()
{
    static const NeverDestroyed<quarn_wstring> s_text(I_WITH_COMBINING_DOT_UTF8, 3, ENC_UTF8);
    return s_text.Get();
}

const quarn_wstring& LOWERCASE_I()
{
    static const NeverDestroyed<quarn_wstring> s_text(L"i");
    return s_text.Get();
}

// A text longer than a signed 32-bit byte count cannot be held.
int CheckedByteLength(std::size_t in_units, std::size_t in_unitSize)
{
    // Dividing the limit rather than multiplying the count keeps the test itself from overflowing.
    // With 4-byte units the largest accepted count is 536870911.
    if (in_units > static_cast<std::size_t>(INT_MAX) / in_unitSize)
        QUARN_THROW(Impl::InvalidLengthError(__FILE__, __LINE__));
    return static_cast<int>(in_units * in_unitSize);
}

// A new text; a shortage of memory throws std::bad_alloc (ICU's operator new answers null
// rather than throwing, and a failed buffer allocation leaves a bogus string).
template <typename... Args>
icu::UnicodeString* NewText(const Args&... in_args)
{
    icu::UnicodeString* text = new icu::UnicodeString(in_args...);
    if (text && text->isBogus())
    {
        delete text;
        text = nullptr;
    }
    if (!text)
        QUARN_THROW(std::bad_alloc());
    return text;
}

// en-US, owned here: ICU hands out its shared one as a reference to nothing when its locale
// cache could not be made under a shortage. So short a name needs no memory to make.
const icu::Locale& EnUs()
{
    static const NeverDestroyed<icu::Locale> s_enUs("en", "US");
    return s_enUs.Get();
}

// ICU leaves a text bogus (its content gone) when a change runs out of memory: the string
// becomes NULL and the shortage is thrown, so that no cut or empty text passes for the result.
void CheckChanged(icu::UnicodeString*& io_text)
{
    // The pointer is taken by reference so that the owner's member is null before the throw;
    // otherwise its destructor would delete the same text again. A null pointer passes, so callers
    // need no test of their own.
    if (io_text && io_text->isBogus())
    {
        delete io_text;
        io_text = nullptr;
        QUARN_THROW(std::bad_alloc());
    }
}

int Clamp(int in_value, int in_max)
{
    // Pulls a search start into the range 0 to in_max: with a text of 10 units, -3 becomes 0 and
    // 50 becomes 10.
    return in_value < 0 ? 0 : (in_value > in_max ? in_max : in_value);
}

}  // namespace

// Construction --------------------------------------------------------------------------------

quarn_wstring::quarn_wstring()
    : m_string(nullptr)
{
}

quarn_wstring::quarn_wstring(const quarn_wstring& in_other)
    : m_string(nullptr)
{
    // NULL copies to NULL. A text gets a UnicodeString of its own, as each destructor deletes the
    // one it points to.
    if (in_other.m_string)
        m_string = NewText(*in_other.m_string);
}

quarn_wstring::quarn_wstring(const wchar_t* in_text)
    : m_string(nullptr)
{
    // A null pointer leaves the string NULL rather than empty.
    if (in_text)
        AssignFromBytes(in_text, CheckedByteLength(std::wcslen(in_text), 4), ENC_UTF32_LE);
}

quarn_wstring::quarn_wstring(const wchar_t* in_text, int in_count)
    : m_string(nullptr)
{
    // Null text is settled first, so in_count is then ignored.
    if (!in_text)
        return;
    if (in_count < 0)
        QUARN_THROW(Impl::InvalidLengthError(__FILE__, __LINE__));
    AssignFromBytes(in_text, CheckedByteLength(static_cast<std::size_t>(in_count), 4),
                    ENC_UTF32_LE);
}

quarn_wstring::quarn_wstring(const std::wstring& in_text)
    : m_string(nullptr)
{
    AssignFromBytes(in_text.data(), CheckedByteLength(in_text.size(), 4), ENC_UTF32_LE);
}

quarn_wstring::quarn_wstring(const char* in_text)
    : m_string(nullptr)
{
    if (in_text)
        AssignFromBytes(in_text, CheckedByteLength(std::strlen(in_text), 1), s_appCharEncoding);
}

quarn_wstring::quarn_wstring(const char* in_text, int in_byteLength)
    : m_string(nullptr)
{
    if (in_text)
        AssignFromBytes(in_text, in_byteLength, s_appCharEncoding);
}

quarn_wstring::quarn_wstring(const std::string& in_text)
    : m_string(nullptr)
{
    AssignFromBytes(in_text.data(), CheckedByteLength(in_text.size(), 1), s_appCharEncoding);
}

quarn_wstring::quarn_wstring(const unsigned char* in_bytes, int in_byteLength,
                             EncodingType in_encoding)
    : m_string(nullptr)
{
    if (in_bytes)
        AssignFromBytes(in_bytes, in_byteLength, in_encoding);
}

quarn_wstring::~quarn_wstring()
{
    delete m_string;
}

// Assignment and ownership --------------------------------------------------------------------

quarn_wstring& quarn_wstring::operator=(const quarn_wstring& in_other)
{
    if (this == &in_other)
        return *this;
    // The target takes over NULL as well as text: a NULL source clears it, an existing
    // UnicodeString is overwritten, and otherwise a new one is made. CheckChanged follows the
    // overwrite because ICU shows a failed copy only by the bogus state.
    if (!in_other.m_string)
        Clear();
    else if (m_string)
    {
        *m_string = *in_other.m_string;
        CheckChanged(m_string);
    }
    else
        m_string = NewText(*in_other.m_string);
    return *this;
}

quarn_wstring& quarn_wstring::operator=(const char* in_text)
{
    if (!in_text)
        Clear();
    else
        AssignFromBytes(in_text, CheckedByteLength(std::strlen(in_text), 1), s_appCharEncoding);
    return *this;
}

quarn_wstring& quarn_wstring::operator=(const wchar_t* in_text)
{
    if (!in_text)
        Clear();
    else
        AssignFromBytes(in_text, CheckedByteLength(std::wcslen(in_text), 4), ENC_UTF32_LE);
    return *this;
}

quarn_wstring& quarn_wstring::operator=(const std::string& in_text)
{
    AssignFromBytes(in_text.data(), CheckedByteLength(in_text.size(), 1), s_appCharEncoding);
    return *this;
}

// Takes ownership of in_string, which must come from new because it is later deleted here; null
// makes the string NULL. The pointer already held is left alone, since deleting it first would
// leave m_string dangling.
void quarn_wstring::SetImpl(icu::UnicodeString* in_string)
{
    if (in_string == m_string)
        return;
    delete m_string;
    m_string = in_string;
}

// Exchanges the pointers only, so no text is copied and no memory is needed.
void quarn_wstring::Swap(quarn_wstring& io_other)
{
    icu::UnicodeString* mine = m_string;
    m_string = io_other.m_string;
    io_other.m_string = mine;
}

// Leaves the string NULL, not empty. Resetting the pointer keeps the destructor from deleting the
// text a second time.
void quarn_wstring::Clear()
{
    delete m_string;
    m_string = nullptr;
}

// Concatenation -------------------------------------------------------------------------------

quarn_wstring quarn_wstring::operator+(const quarn_wstring& in_other) const
{
    quarn_wstring result(*this);
    result += in_other;
    return result;
}

// NULL adds nothing: "a" += NULL stays "a", NULL += "a" becomes a copy of "a", and NULL += NULL
// stays NULL. operator+ works on a copy through this method and so follows the same rules.
quarn_wstring& quarn_wstring::operator+=(const quarn_wstring& in_other)
{
    if (!in_other.m_string)
        return *this;
    if (!m_string)
        return *this = in_other;
    m_string->append(*in_other.m_string);
    CheckChanged(m_string);
    return *this;
}

// A null in_left becomes the NULL string, so the result is then a copy of in_right.
quarn_wstring operator+(const char* in_left, const quarn_wstring& in_right)
{
    return quarn_wstring(in_left) + in_right;
}

quarn_wstring operator+(const wchar_t* in_left, const quarn_wstring& in_right)
{
    return quarn_wstring(in_left) + in_right;
}

// Comparison ----------------------------------------------------------------------------------

bool quarn_wstring::operator==(const quarn_wstring& in_other) const
{
    // When a side is NULL the pointers match only if both are, so NULL equals NULL but not an
    // empty text.
    if (!m_string || !in_other.m_string)
        return m_string == in_other.m_string;
    return *m_string == *in_other.m_string;
}

// Sorts NULL before any text, and NULL is not less than NULL, which keeps the strict ordering that
// sorted containers need. Texts compare by code unit, not by character: U+1F600, stored from
// 0xD83D on, sorts before U+FFFD.
bool quarn_wstring::operator<(const quarn_wstring& in_other) const
{
    if (!in_other.m_string)
        return false;
    if (!m_string)
        return true;
    return m_string->compare(*in_other.m_string) < 0;
}

bool quarn_wstring::StartsWith(const quarn_wstring& in_prefix) const
{
    // NULL neither has a prefix nor is one, so two NULLs give false here although they compare
    // equal. An empty prefix matches any text.
    if (!m_string || !in_prefix.m_string)
        return false;
    return m_string->startsWith(*in_prefix.m_string);
}

bool quarn_wstring::IsEqual(const quarn_wstring& in_other, bool in_isCaseSensitive) const
{
    if (!m_string || !in_other.m_string)
        return m_string == in_other.m_string;
    if (in_isCaseSensitive)
        return *m_string == *in_other.m_string;
    // Both sides have text by now, which DoCaseInsensitiveCompare asserts.
    return 0 == DoCaseInsensitiveCompare(in_other, CI_BEHAVIOUR_LOCALE);
}

namespace {

// The ordering of NULL against anything, or 2 when both have text.
int CompareNulls(const icu::UnicodeString* in_left, const icu::UnicodeString* in_right)
{
    if (!in_left)
        return in_right ? -1 : 0;
    if (!in_right)
        return 1;
    // A value outside -1 to 1 cannot be mistaken for an order.
    return 2;
}

// The default case-insensitive order of two texts, decided by ASCII alone: ASCII letters fold
// to their small forms as in ICU's default folding, and the first differing folded unit
// decides. Returns false, leaving the texts to ICU, when a unit that matters is not ASCII.
// Settings maps compare keys this way many times a connect.
bool CompareAsciiIgnoringCase(const icu::UnicodeString& in_left, const icu::UnicodeString& in_right,
                              int& out_order)
{
    const UChar* left = in_left.getBuffer();
    const UChar* right = in_right.getBuffer();
    const int leftLength = in_left.length();
    const int rightLength = in_right.length();
    const int common = (leftLength < rightLength) ? leftLength : rightLength;
    const auto fold = [](UChar in_unit) -> UChar {
        return ((u'A' <= in_unit) && (in_unit <= u'Z')) ? static_cast<UChar>(in_unit + 32)
                                                        : in_unit;
    };
    for (int i = 0; i < common; ++i)
    {
        // Units are checked only as far as the first difference, so non-ASCII text behind it does
        // not send the pair to ICU.
        if ((left[i] >= 0x80) || (right[i] >= 0x80))
            return false;
        const UChar l = fold(left[i]);
        const UChar r = fold(right[i]);
        if (l != r)
        {
            out_order = (l < r) ? -1 : 1;
            return true;
        }
    }
    if (leftLength == rightLength)
    {
        out_order = 0;
        return true;
    }
    // The longer text is greater when its next unit is ASCII, which folds to one unit.
    const UChar next = (leftLength > rightLength) ? left[common] : right[common];
    if (next >= 0x80)
        return false;
    // "key" against "keys" arrives here with s as the next unit and gives -1.
    out_order = (leftLength > rightLength) ? 1 : -1;
    return true;
}

}  // namespace

int quarn_wstring::Compare(const quarn_wstring& in_other, bool in_isCaseSensitive) const
{
    // NULL must be settled before either comparison below, as both dereference the two texts.
    const int nulls = CompareNulls(m_string, in_other.m_string);
    if (2 != nulls)
        return nulls;
    if (in_isCaseSensitive)
        return m_string->compare(*in_other.m_string);
    return DoCaseInsensitiveCompare(in_other, CI_BEHAVIOUR_LOCALE);
}

int quarn_wstring::Compare(const quarn_wstring& in_other,
                           CaseInsensitiveBehaviour in_behaviour) const
{
    const int nulls = CompareNulls(m_string, in_other.m_string);
    if (2 != nulls)
        return nulls;
    return DoCaseInsensitiveCompare(in_other, in_behaviour);
}

// Compares in_length units from in_start with the whole of in_other, so "key=value" with 0 and 3
// equals "key". ICU pins a range that reaches outside the text.
int quarn_wstring::Compare(const quarn_wstring& in_other, int in_start, int in_length) const
{
    const int nulls = CompareNulls(m_string, in_other.m_string);
    if (2 != nulls)
        return nulls;
    return m_string->compare(in_start, in_length, *in_other.m_string);
}

// Orders two texts, neither of them NULL, under one of three foldings: that of ICU's default
// locale, ASCII letters alone, or the copies made by CaseFoldForTurkish. The callers settle NULL
// first.
int quarn_wstring::DoCaseInsensitiveCompare(const quarn_wstring& in_string,
                                            CaseInsensitiveBehaviour in_behaviour) const
{
    QUARN_ASSERT(m_string);
    QUARN_ASSERT(in_string.m_string);
    switch (in_behaviour)
    {
    case CI_BEHAVIOUR_LOCALE:
    {
        const std::uint32_t options = GetCaseCompareOptions();
        int order = 0;
        // Turkic folding maps ASCII I elsewhere: only the default folding is plain ASCII.
        if ((U_FOLD_CASE_DEFAULT == options) &&
            CompareAsciiIgnoringCase(*m_string, *in_string.m_string, order))
            return order;
        // Reached for Turkic folding, or when a non-ASCII unit matters. ICU compares full foldings
        // here, under which ß equals "ss".
        return m_string->caseCompare(*in_string.m_string, options);
    }
    case CI_BEHAVIOUR_ASCII:
        return CompareIgnoringAsciiCase(
            std::u16string_view(m_string->getBuffer(), static_cast<std::size_t>(GetLength())),
            std::u16string_view(in_string.m_string->getBuffer(),
                                static_cast<std::size_t>(in_string.GetLength())));
    case CI_BEHAVIOUR_TURKISH_FOLD:
    {
        // The copies belong to this block; unique_ptr frees the first one also when making the
        // second throws.
        std::unique_ptr<icu::UnicodeString> left(CaseFoldForTurkish(GetLength()));
        std::unique_ptr<icu::UnicodeString> right(
            in_string.CaseFoldForTurkish(in_string.GetLength()));
        QUARN_ASSERT(left && right);
        return left->compare(*right);
    }
    default:
        QUARN_INVALID_ENUM(in_behaviour);
    }
}

icu::UnicodeString* quarn_wstring::CaseFoldForTurkish(int in_length) const
{
    if (!m_string)
        return nullptr;
    icu::UnicodeString* folded = NewText(*m_string, 0, in_length);
    // Folding has to come before the replacement, because it is what produces the i with a
    // combining dot from U+0130.
    folded->foldCase(U_FOLD_CASE_DEFAULT);
    // Full folding turns capital I with dot above into i and a combining dot; make it plain i.
    folded->findAndReplace(*LOWERCASE_I_WITH_DOT_COMBINING_CHARACTER().m_string,
                           *LOWERCASE_I().m_string);
    CheckChanged(folded);
    return folded;
}

// Works out the folding once and keeps it in g_localeLanguage, so a later change of ICU's default
// locale is not noticed. Threads that meet here on first use may each work it out; relaxed
// ordering is enough because the number stands alone and no other data depends on it.
std::uint32_t quarn_wstring::GetCaseCompareOptions()
{
    int language = g_localeLanguage.load(std::memory_order_relaxed);
    if (0 == language)
    {
        const char* code = icu::Locale::getDefault().getLanguage();
        language = (0 == std::strcmp(code, "tr") || 0 == std::strcmp(code, "az"))
                       ? LOCALE_LANGUAGE_TURKEY
                       : LOCALE_LANGUAGE_OTHER;
        g_localeLanguage.store(language, std::memory_order_relaxed);
    }
    switch (language)
    {
    case LOCALE_LANGUAGE_TURKEY:
        return U_FOLD_CASE_EXCLUDE_SPECIAL_I;
    case LOCALE_LANGUAGE_OTHER:
        return U_FOLD_CASE_DEFAULT;
    default:
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Assertion Failed: %s", "IsTurkishLocale");
    }
}

// Case ----------------------------------------------------------------------------------------

quarn_wstring& quarn_wstring::ToUpper(Locale in_locale)
{
    // Without an argument ICU uses its default locale, where Turkish turns i into a dotted capital
    // I; EnUs gives the same result on any host. The text can grow, as ß becomes "SS", so memory
    // may run out.
    switch (in_locale)
    {
    case LOCALE_DEFAULT:
        if (m_string)
            m_string->toUpper();
        CheckChanged(m_string);
        break;
    case LOCALE_EN_US:
        if (m_string)
            m_string->toUpper(EnUs());
        CheckChanged(m_string);
        break;
    default:
        QUARN_INVALID_ENUM(in_locale);
    }
    return *this;
}

quarn_wstring& quarn_wstring::ToAsciiUpper()
{
    // NULL has length 0, so the loop does not touch a null m_string. Units are replaced one for
    // one, so the length read here stays right.
    const int length = GetLength();
    for (int i = 0; i < length; ++i)
    {
        const UChar unit = m_string->charAt(i);
        // ICU may have to copy a shared buffer before a write, so units that would not change are
        // not written.
        if (AsciiUpper(unit) != unit)
            m_string->setCharAt(i, AsciiUpper(unit));
    }
    return *this;
}

quarn_wstring& quarn_wstring::ToLower(Locale in_locale)
{
    switch (in_locale)
    {
    case LOCALE_DEFAULT:
        if (m_string)
            m_string->toLower();
        CheckChanged(m_string);
        break;
    case LOCALE_EN_US:
        if (m_string)
            m_string->toLower(EnUs());
        CheckChanged(m_string);
        break;
    default:
        QUARN_INVALID_ENUM(in_locale);
    }
    return *this;
}

// Search, substrings and trimming -------------------------------------------------------------

int quarn_wstring::Find(const quarn_wstring& in_text, int in_start) const
{
    // NULL on either side and an empty search text count as not found, so -1 does not tell these
    // apart from a plain miss.
    if (!m_string || !in_text.m_string || in_text.m_string->isEmpty())
        return -1;
    return m_string->indexOf(*in_text.m_string, Clamp(in_start, m_string->length()));
}

int quarn_wstring::FindLast(const quarn_wstring& in_text, int in_start) const
{
    if (!m_string || !in_text.m_string || in_text.m_string->isEmpty())
        return -1;
    // in_start is the lower bound of the search, and the last match at or after it wins. In
    // "a,b,c" a comma sought from 2 gives 3, and from 4 gives -1.
    return m_string->lastIndexOf(*in_text.m_string, Clamp(in_start, m_string->length()));
}

quarn_wstring quarn_wstring::Substr(int in_start, int in_length) const
{
    quarn_wstring result;
    // ICU pins the range to the text instead of failing: start 4 and length 10 in "abcdef" give
    // "ef". NULL gives NULL.
    if (m_string)
        result.m_string = NewText(*m_string, in_start, in_length);
    return result;
}

quarn_wstring quarn_wstring::Substr(int in_start) const
{
    quarn_wstring result;
    if (m_string)
        result.m_string = NewText(*m_string, in_start);
    return result;
}

quarn_wstring& quarn_wstring::Replace(const quarn_wstring& in_from, const quarn_wstring& in_to)
{
    if (!m_string || !in_from.m_string || !in_to.m_string || in_from.m_string->isEmpty())
        return *this;
    // ICU goes on searching behind each replacement, so replacing "a" with "aa" comes to an end:
    // "ba" becomes "baa". An empty in_to deletes the matches.
    m_string->findAndReplace(*in_from.m_string, *in_to.m_string);
    CheckChanged(m_string);
    return *this;
}

quarn_wstring& quarn_wstring::ShrinkToNullChar(int in_start)
{
    if (!m_string)
        return *this;
    // Cuts at the first NUL unit at or after in_start; NULs before it stay, and without a later
    // one the text is unchanged.
    const int nul = m_string->indexOf(static_cast<UChar>(0), Clamp(in_start, m_string->length()));
    if (nul >= 0)
        m_string->truncate(nul);
    return *this;
}

quarn_wstring& quarn_wstring::Trim()
{
    // ICU's trim takes Unicode white space, line breaks included, from both ends, which is more
    // than RTrim removes.
    if (m_string)
        m_string->trim();
    CheckChanged(m_string);
    return *this;
}

quarn_wstring& quarn_wstring::RTrim()
{
    if (!m_string)
        return *this;
    // Only spaces and tabs are dropped, so "ab \t" becomes "ab" but a text ending in a line break
    // keeps it. A text of blanks alone ends empty, not NULL.
    int end = m_string->length();
    while (end > 0)
    {
        const UChar c = m_string->charAt(end - 1);
        if (0x20 != c && 0x09 != c)
            break;
        --end;
    }
    m_string->truncate(end);
    return *this;
}

// Tokenizing ----------------------------------------------------------------------------------

quarn_wstring quarn_wstring::Tokenize(int& io_position, const quarn_wstring& in_delimiter) const
{
    QUARN_ASSERT(in_delimiter.m_string);
    // Each call returns the token at io_position and moves the position behind the delimiter, or
    // to -1 with the last token, which tells the caller to stop. A position outside the text gives
    // NULL: "a;" yields "a" and then, from position 2, NULL rather than an empty token.
    if (!m_string || io_position < 0 || io_position >= m_string->length())
    {
        io_position = -1;
        return quarn_wstring();
    }

    const icu::UnicodeString& delimiter = *in_delimiter.m_string;
    const int delimiterLength = delimiter.length();
    const int start = io_position;
    // An escaped delimiter stays in the token without its backslash.
    quarn_wstring token(L"");
    // segmentStart marks text not yet copied and searchFrom the place of the next search. For
    // a\;b;c split at semicolons, the first round copies "a" and the escaped semicolon, the second
    // copies "b", and "a;b" is returned with the position at 5.
    int segmentStart = start;
    int searchFrom = start;
    for (;;)
    {
        // An empty delimiter matches nowhere, so the rest of the text becomes one token.
        const int found = (0 == delimiterLength) ? -1 : m_string->indexOf(delimiter, searchFrom);
        if (found < 0)
        {
            token.m_string->append(*m_string, segmentStart, m_string->length() - segmentStart);
            CheckChanged(token.m_string);
            io_position = -1;
            return token;
        }
        // When found equals start, the unit before it lies outside this token, or before the text
        // itself, and must not be read as an escape.
        if (found > start && 0x5C == m_string->charAt(found - 1))
        {
            token.m_string->append(*m_string, segmentStart, found - 1 - segmentStart);
            token.m_string->append(delimiter);
            CheckChanged(token.m_string);
            segmentStart = found + delimiterLength;
            searchFrom = segmentStart;
            continue;
        }
        token.m_string->append(*m_string, segmentStart, found - segmentStart);
        CheckChanged(token.m_string);
        io_position = found + delimiterLength;
        return token;
    }
}

// Regular expressions -------------------------------------------------------------------------

namespace {

// A shortage of memory is no fault of the pattern: it is reported as such.
void CheckForICUError(UErrorCode in_status, const quarn_wstring& in_pattern)
{
    // ICU's warning codes count as success and raise nothing here.
    if (U_SUCCESS(in_status))
        return;
    // The error thrown below is given only the pattern, so ICU's own code is traced first.
    QUARN_TRACE(1, "ICURegexError = %s", u_errorName(in_status));
    if (U_MEMORY_ALLOCATION_ERROR == in_status)
        QUARN_THROW(std::bad_alloc());
    QUARN_THROW(Impl::ICURegexError(in_pattern));
}

}  // namespace

quarn_wstring& quarn_wstring::RegexReplace(const quarn_wstring& in_regexPattern,
                                           const quarn_wstring& in_replacement,
                                           unsigned int in_flags)
{
    QUARN_ASSERT(m_string);
    QUARN_ASSERT(in_regexPattern.m_string);
    QUARN_ASSERT(in_replacement.m_string);

    UErrorCode status = U_ZERO_ERROR;
    // Bits outside QUARN_REGEX_VALID_FLAGS are masked off for the matcher, where RegexMatch
    // asserts that there are none. The unmasked in_flags still decides REGEX_REPLACE_FIRST below.
    const std::shared_ptr<icu::RegexMatcher> matcher = Impl::RegexPatternCache::NewMatcher(
        *in_regexPattern.m_string, in_flags & QUARN_REGEX_VALID_FLAGS, status);
    CheckForICUError(status, in_regexPattern);
    if (!matcher)
        QUARN_THROW(Impl::ICURegexError(in_regexPattern));

    // The matcher refers to this text and does not copy it, so m_string must stay unchanged while
    // matching. The result is therefore built apart.
    matcher->reset(*m_string);
    // ICU reads $1 and the like in the replacement as capture groups, so a literal dollar sign or
    // backslash has to be escaped by the caller.
    icu::UnicodeString replaced = (in_flags & REGEX_REPLACE_FIRST)
                                      ? matcher->replaceFirst(*in_replacement.m_string, status)
                                      : matcher->replaceAll(*in_replacement.m_string, status);
    CheckForICUError(status, in_regexPattern);
    // A replacement that ran out of memory part way leaves a bogus string, not the text.
    if (replaced.isBogus())
        QUARN_THROW(std::bad_alloc());
    // Swapping comes after the last check, so a failure leaves the old text in place.
    m_string->swap(replaced);
    return *this;
}

bool quarn_wstring::RegexMatch(const quarn_wstring& in_regexPattern, int& io_start, int& out_length,
                               unsigned int in_flags) const
{
    QUARN_ASSERT(!(in_flags & (~QUARN_REGEX_VALID_FLAGS)));
    QUARN_ASSERT(m_string);
    QUARN_ASSERT(in_regexPattern.m_string);

    UErrorCode status = U_ZERO_ERROR;
    const std::shared_ptr<icu::RegexMatcher> matcher =
        Impl::RegexPatternCache::NewMatcher(*in_regexPattern.m_string, in_flags, status);
    CheckForICUError(status, in_regexPattern);
    matcher->reset(*m_string);
    // A start outside the text is an ICU error, so it ends in ICURegexError and not in a plain
    // false.
    const bool found = matcher->find(io_start, status);
    CheckForICUError(status, in_regexPattern);
    if (!found)
        return false;
    const int start = matcher->start(status);
    CheckForICUError(status, in_regexPattern);
    const int end = matcher->end(status);
    CheckForICUError(status, in_regexPattern);
    // The outputs are written only once the ICU calls have succeeded, so a miss or an error leaves
    // the caller's values as they were. Seeking [0-9]+ in "ab12c" from 0 gives start 2 and length
    // 2.
    io_start = start;
    out_length = end - start;
    return true;
}

// Access to the text --------------------------------------------------------------------------

int quarn_wstring::GetLength() const
{
    // NULL and empty text both give 0.
    return m_string ? m_string->length() : 0;
}

const UChar* quarn_wstring::GetConstBuffer() const
{
    // ICU promises no terminating NUL here, so the buffer must be read together with GetLength.
    // The pointer holds only until the string changes or is destroyed.
    return m_string ? static_cast<const icu::UnicodeString*>(m_string)->getBuffer() : nullptr;
}

UChar quarn_wstring::CodeUnitAt(int in_index) const
{
    QUARN_ASSERT(m_string);
    QUARN_ASSERT((in_index >= 0) && (in_index < m_string->length()));
    return m_string->charAt(in_index);
}

UChar32 quarn_wstring::Char32At(int in_index) const
{
    QUARN_ASSERT(m_string);
    QUARN_ASSERT((in_index >= 0) && (in_index < m_string->length()));
    // An index on either half of a surrogate pair gives the whole character, so a loop stepping by
    // one unit meets such a character twice.
    return m_string->char32At(in_index);
}

UChar* quarn_wstring::GetWritableBuffer(int in_byteSize)
{
    QUARN_ASSERT(in_byteSize >= 0);
    // A NULL string first gets an empty text with room rounded up to whole units: 5 bytes make 3.
    if (!m_string)
        m_string = NewText(in_byteSize / 2 + in_byteSize % 2, 0, 0);
    // This opens the text for direct writing. Until ReleaseWritableBuffer closes it the string is
    // not usable, and a second opening returns null.
    UChar* buffer = m_string->getBuffer(in_byteSize / 2);
    // A shortage of memory is the caller's to report; a buffer already open is a misuse.
    CheckChanged(m_string);
    QUARN_ASSERT(buffer);
    return buffer;
}

void quarn_wstring::ReleaseWritableBuffer(int in_byteSize)
{
    // A NULL string has no open buffer to close.
    if (!m_string)
        return;
    QUARN_ASSERT(in_byteSize >= 0 || NTS == in_byteSize);
    // ICU takes -1 to mean "up to the first NUL unit within the buffer".
    m_string->releaseBuffer(NTS == in_byteSize ? -1 : in_byteSize / 2);
}

// Conversion back to bytes --------------------------------------------------------------------

std::string quarn_wstring::GetAsAnsiString(EncodingType in_encoding) const
{
    // A std::string takes single-byte code units, so an encoding with wider ones is refused. NULL
    // gives an empty result, the same as empty text.
    QUARN_ASSERT(1 == EncodingInfo::GetNumBytesInCodeUnit(in_encoding));
    std::string result;
    if (m_string)
        ConvertToBytes(*m_string, in_encoding, result);
    return result;
}

std::wstring quarn_wstring::GetAsPlatformWString() const
{
    std::wstring result;
    if (!m_string || m_string->isEmpty())
        return result;
    // Text of the basic plane alone, as nearly every text is, holds its characters as its code
    // units: they are widened as they are. Any surrogate, whole pair or not, goes the converter's
    // way.
    const UChar* units = m_string->getBuffer();
    const std::int32_t length = m_string->length();
    if (std::none_of(units, units + length,
                     [](UChar in_unit) { return U16_IS_SURROGATE(in_unit); }))
        return std::wstring(units, units + length);
    std::string bytes;
    ConvertToBytes(*m_string, ENC_UTF32_LE, bytes);
    // A remainder would make the resize below round down, and memcpy would then write past the end
    // of result.
    QUARN_ASSERT(0 == bytes.size() % sizeof(wchar_t));
    result.resize(bytes.size() / sizeof(wchar_t));
    std::memcpy(&result[0], bytes.data(), bytes.size());
    return result;
}

// Static operations ---------------------------------------------------------------------------

void quarn_wstring::InitializeAppCharEncoding()
{
    Platform::LogToStdErr("quarn_wstring::InitializeAnsiEncoding()");
    const EncodingType configured = QuarnSettingReader::GetAppCharEncoding();
    // The locale's set never stops the driver: one that ICU cannot convert gives UTF-8 and a
    // reason, which the driver's start-up lines report.
    std::string reason;
    // A configured encoding is taken as it is and leaves reason empty; ENC_INVALID hands the
    // choice to ICUUtils. The new value affects only later conversions, as existing strings
    // already hold UTF-16.
    s_appCharEncoding =
        (ENC_INVALID == configured) ? ICUUtils::GetDefaultAnsiEncoding(&reason) : configured;
    ICUUtils::SetAppCharEncodingFallbackReason(reason);
}

void quarn_wstring::SetDriverManagerEncoding(EncodingType in_encoding)
{
    Platform::LogToStdErr("quarn_wstring::SetDriverManagerEncoding()");
    s_driverManagerEncoding = in_encoding;
}

void quarn_wstring::SetDatabaseWCharEncoding(EncodingType in_encoding)
{
    s_databaseWCharEncoding = in_encoding;
}

void quarn_wstring::SetDatabaseCharEncoding(EncodingType in_encoding)
{
    s_databaseCharEncoding = in_encoding;
}

const char* quarn_wstring::GetEncodingName(EncodingType in_encoding)
{
    return ICUUtils::GetEncoding(in_encoding);
}

// Join ----------------------------------------------------------------------------------------

int quarn_wstring::GetJoinedByteLength(std::size_t in_combinedLength, std::size_t in_count,
                                       int in_separatorLength)
{
    // The limit is in UTF-16 units: half of INT32_MAX, so that the byte length returned at the end
    // still fits an int.
    const std::size_t MAX_UNITS = static_cast<std::size_t>(INT32_MAX) / 2;
    QUARN_ASSERT(in_count > 0);
    QUARN_ASSERT(in_separatorLength >= 0);
    QUARN_ASSERT(in_combinedLength <= MAX_UNITS);
    // in_count must be above zero, or this unsigned subtraction would wrap to a huge number.
    const std::size_t separators = in_count - 1;
    const std::size_t separatorLength = static_cast<std::size_t>(in_separatorLength);
    // The product is tested by division so that it cannot overflow before the test, and a zero
    // length is let through first to avoid dividing by it.
    QUARN_ASSERT(0 == separatorLength || separators <= MAX_UNITS / separatorLength);
    const std::size_t separatorUnits = separators * separatorLength;
    QUARN_ASSERT(separatorUnits <= MAX_UNITS - in_combinedLength);
    // Three texts of 10 units together and a separator of 2 units give (10 + 2 * 2) * 2 = 28
    // bytes.
    return static_cast<int>((in_combinedLength + separatorUnits) * 2);
}

// Copies in_text to io_offset and moves the offset behind it, without a terminator. Capacity and
// offset count units, while GetJoinedByteLength answers in bytes, so its result must be halved for
// use here.
void quarn_wstring::AppendForJoin(UChar* io_buffer, int in_capacity, int& io_offset,
                                  const quarn_wstring& in_text)
{
    const int length = in_text.GetLength();
    // NULL and empty texts add nothing; for NULL the source pointer would be null.
    if (0 == length)
        return;
    // Subtracting from the capacity keeps the test from overflowing, as offset plus length might.
    // A text that does not fit ends the process before memcpy can run past the buffer.
    if (length > in_capacity - io_offset)
    {
        std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__,
                     "length <= in_capacity - io_offset");
        std::abort();
    }
    std::memcpy(io_buffer + io_offset, in_text.GetConstBuffer(),
                static_cast<std::size_t>(length) * sizeof(UChar));
    io_offset += length;
}

}  // namespace Support
}  // namespace Quarn
