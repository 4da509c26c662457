/*
 * Checks how DSITypeUtilities writes a part of a string, given by a byte offset and a byte budget,
 * into a SqlData of a chosen encoding. For conversions the expected bytes come from ICU: the whole
 * text is converted once, and the part is cut from it at character boundaries. Same-encoding
 * copies, null and empty strings, and lengths beyond 32 bits have their own tests. The fixture
 * starts the platform once for the suite and supplies the factories that build each output value.
 */
#include "DSI/DSITypeUtilities.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

class StringOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Platform::InitializePlatform(false)); }
    static void TearDownTestSuite() { Platform::UninitializePlatform(); }

    // Has to run before MakeOutput, which creates its metadata through m_types.
    void SetUp() override { m_types.SetSqlDataTypeUtilities(&m_utilities); }

    // An owned character value of the given encoding.
    AutoPtr<SqlData> MakeOutput(EncodingType in_encoding)
    {
        // The fixture keeps the metadata, since the data is created from its raw pointer. Another
        // call replaces it, so let go of one output before making the next, as the tests do.
        m_metadata = m_types.CreateNewSqlTypeMetadata(SQL_WVARCHAR, false, TDW_BUFFER_OWNED);
        m_metadata->SetEncoding(in_encoding);
        return m_data.CreateNewSqlData(m_metadata.Get());
    }

    static std::string Bytes(const SqlData& in_data)
    {
        // Built from pointer and length because the bytes may contain zeros, as UTF-32LE text
        // does. The const_cast is there to call GetBuffer on a const reference.
        return std::string(reinterpret_cast<const char*>(const_cast<SqlData&>(in_data).GetBuffer()),
                           in_data.GetLength());
    }

    // Declared before m_types, which receives its address, so that it is destroyed later.
    SqlDataTypeUtilities m_utilities;
    SqlTypeMetadataFactory m_types;
    SqlDataFactory m_data;
    AutoPtr<SqlTypeMetadata> m_metadata;
};

// ICU's one-shot conversion of the UTF-16LE bytes.
std::string IcuConvert(const std::u16string& in_text, const char* in_target)
{
    // Four bytes per UTF-16 unit plus some slack is enough for the targets used here; the resize
    // below cuts off the unused tail.
    std::string out(in_text.size() * 4 + 8, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written =
        ucnv_convert(in_target, "UTF-16LE", &out[0], static_cast<int32_t>(out.size()),
                     reinterpret_cast<const char*>(in_text.data()),
                     static_cast<int32_t>(in_text.size() * 2), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Offsets where a character starts in the converted text, and its end.
std::vector<std::size_t> CharacterStarts(const std::u16string& in_text, const char* in_target)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < in_text.size();)
    {
        // A high surrogate is taken together with the unit after it, because half a pair cannot be
        // converted. For the UTF-8 text below, the character lengths 1, 2, 3, 4, 1, 2 give the
        // offsets 0, 1, 3, 6, 10, 11, 13.
        const std::size_t take = (in_text[i] >= 0xD800 && in_text[i] <= 0xDBFF) ? 2 : 1;
        starts.push_back(starts.back() + IcuConvert(in_text.substr(i, take), in_target).size());
        i += take;
    }
    return starts;
}

}

TEST_F(StringOutputTest, EveryOffsetAndBudgetMatchesIcu)
{
    // 1-, 2-, 3- and 4-byte characters in UTF-8.
    const std::u16string unicodeText = u"a\u00E9\u4E00\U0001F600b\u00DF";
    const std::u16string sjisText = u"a\u3042b\u4E00\uFF71c";
    struct Target {
        EncodingType encoding;
        const char* icuName;
    };
    // Shift-JIS is measured character by character: no byte pattern marks its boundaries.
    const Target TARGETS[] = {{ENC_UTF8, "UTF-8"}, {ENC_UTF32_LE, "UTF-32LE"}, {ENC_SJIS, "Shift_JIS"}};
    for (const Target& target : TARGETS)
    {
        const std::u16string text = (ENC_SJIS == target.encoding) ? sjisText : unicodeText;
        const std::string whole = IcuConvert(text, target.icuName);
        const std::vector<std::size_t> starts = CharacterStarts(text, target.icuName);
        AutoPtr<SqlData> output = MakeOutput(target.encoding);
        // Offsets include those inside a character and the very end, where the output is empty and
        // nothing remains.
        for (std::size_t offset = 0; offset <= whole.size(); ++offset)
        {
            // A budget of -1 means no limit, and the last one exceeds the whole text by a byte.
            for (std::int64_t budget = -1; budget <= static_cast<std::int64_t>(whole.size()) + 1;
                 ++budget)
            {
                std::size_t end = whole.size();
                // The sign is tested first because the sum is unsigned: offset 1 with budget -1
                // would otherwise look like a cut at 0.
                if (budget >= 0 && offset + budget < end)
                {
                    end = offset + static_cast<std::size_t>(budget);
                    // Steps back to a character boundary, but not before the offset. In UTF-8,
                    // offset 1 with budget 4 ends at 5, inside the third character, and moves back
                    // to 3. With budget 1 it falls back to 1, so the part is empty although more
                    // remains.
                    while (end > offset && std::find(starts.begin(), starts.end(), end) == starts.end())
                        --end;
                }
                const bool more = DSITypeUtilities::OutputConvertedStringData(
                    text.data(), text.size() * 2, ENC_UTF16_LE, output.Get(),
                    static_cast<std::int64_t>(offset), budget);
                // The same output value is reused for every offset and budget, so leftovers from a
                // previous call would show up here.
                ASSERT_EQ(whole.substr(offset, end - offset), Bytes(*output))
                    << target.icuName << " offset " << offset << " budget " << budget;
                ASSERT_EQ(end < whole.size(), more) << offset << " " << budget;
                ASSERT_FALSE(output->IsNull());
            }
        }
    }
}

TEST_F(StringOutputTest, SameEncodingCutsOnCodeUnits)
{
    struct Case {
        std::int64_t offset;
        std::int64_t maxSize;
        std::uint32_t length;
        bool more;
    };
    // Sizes are bytes and the units take two: a budget of 5 yields 4 bytes, and a budget of 1
    // yields none but still reports more. A budget of exactly 10 takes the whole text and reports
    // nothing left.
    const Case CASES[] = {
        {4, -1, 6, false}, {0, 5, 4, true}, {2, 1, 0, true}, {10, -1, 0, false}, {0, 10, 10, false},
    };
    const std::u16string text = u"abcde";
    AutoPtr<SqlData> output = MakeOutput(ENC_UTF16_LE);
    for (const Case& c : CASES)
    {
        EXPECT_EQ(c.more, DSITypeUtilities::OutputConvertedStringData(
                              text.data(), 10, ENC_UTF16_LE, output.Get(), c.offset, c.maxSize));
        EXPECT_EQ(c.length, output->GetLength()) << c.offset << " " << c.maxSize;
        EXPECT_EQ(0, std::memcmp(output->GetBuffer(), reinterpret_cast<const char*>(text.data()) + c.offset,
                                 output->GetLength()));
    }
}

TEST_F(StringOutputTest, NullAndEmptyStrings)
{
    AutoPtr<SqlData> output = MakeOutput(ENC_UTF8);
    // A default-constructed quarn_wstring counts as null, unlike one made from an empty literal.
    // The output is shared by these steps, so the empty string also has to clear the null state
    // set before it.
    EXPECT_FALSE(DSITypeUtilities::OutputWVarCharStringData(quarn_wstring(), output.Get(), 0, -1));
    EXPECT_TRUE(output->IsNull());
    EXPECT_FALSE(DSITypeUtilities::OutputWVarCharStringData(nullptr, output.Get(), 0, -1));
    EXPECT_TRUE(output->IsNull());
    EXPECT_FALSE(DSITypeUtilities::OutputWVarCharStringData(quarn_wstring(L""), output.Get(), 0, -1));
    EXPECT_FALSE(output->IsNull());
    EXPECT_EQ(0u, output->GetLength());
    EXPECT_FALSE(DSITypeUtilities::OutputWVarCharStringData(quarn_wstring(L"abc"), output.Get(), 0, -1));
    EXPECT_EQ("abc", Bytes(*output));
}

// Lengths beyond 32 bits are refused before any byte is read, instead of being cut short
// (same encoding) or wrapping the size bound (conversion).
TEST_F(StringOutputTest, PartsBeyondThirtyTwoBitsAreRefused)
{
    const char16_t small[4] = {u'a', u'b', u'c', u'd'};
    // 4294967298 bytes; cut to 32 bits this would be 2, which would pass for a valid length of one
    // unit.
    const std::uint64_t huge = (std::uint64_t{1} << 32) + 2;
    // The first target takes the same-encoding path and the second the conversion path.
    for (EncodingType target : {ENC_UTF16_LE, ENC_UTF8})
    {
        AutoPtr<SqlData> output = MakeOutput(target);
        try
        {
            DSITypeUtilities::OutputConvertedStringData(small, huge, ENC_UTF16_LE, output.Get(), 0, -1);
            ADD_FAILURE() << target;
        }
        catch (const DSIException& e)
        {
            EXPECT_EQ(quarn_wstring(L"StringPartTooLong"), e.GetMessageKeyOrText());
        }
    }
    // A large source read from near its end is fine: only the part counts.
    AutoPtr<SqlData> output = MakeOutput(ENC_UTF16_LE);
    EXPECT_FALSE(DSITypeUtilities::OutputConvertedStringData(
        reinterpret_cast<const char*>(small) - (huge - 8), huge, ENC_UTF16_LE, output.Get(),
        static_cast<std::int64_t>(huge - 8), -1));
    // The part is the length minus the offset, which leaves 8 bytes or four units.
    EXPECT_EQ(8u, output->GetLength());
}
