// The column-wise converter's row loop over a functor that records its calls: lengths, NULL
// rows, strides, the row counter, null targets, a throw mid-segment and the segment kinds.
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"
#include "ThrownError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Quarn::Support;

namespace {

// Checks how a column converter walks a segment of rows, writing a target byte and a length per
// row. RunSegment builds the same values as a strided array and as an entry list, converts them
// between guard bytes and gathers an Outcome, which the tests compare with a table of cases. The
// functor and the listener share one row counter, so calls and posts are recorded under the row
// the converter has reached. Further tests compare the road for functors that post nothing, reject
// unsupported segment kinds, and map the lengths a custom converter leaves behind.
struct Call
{
    std::uint64_t m_row;
    std::string m_value;
    std::int64_t m_lengthIn;
    bool m_nullTarget;
};

/// Writes the value's first byte and reports its length; "post..." also posts a truncation,
/// "neg..." reports -7, "throw" throws.
class RecordingFunctor
{
public:
    RecordingFunctor(std::vector<Call>& io_calls, const std::uint64_t& in_counter) :
        m_calls(&io_calls), m_counter(&in_counter)
    {
    }
    void operator()(const void* in_source, std::int64_t in_length, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        const std::string value(static_cast<const char*>(in_source),
                                static_cast<std::size_t>(in_length));
        // Recorded before anything is written, so io_length still holds what the converter passed
        // in, and a value that throws is recorded too.
        m_calls->push_back(Call{*m_counter, value, io_length, nullptr == in_target});
        // Throws ahead of both writes, so the failing row's target stays untouched and its length
        // slot keeps the capacity it came in with.
        if ("throw" == value)
            throw std::runtime_error("bad cell");
        if (0 == value.compare(0, 4, "post"))
            in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
        if ((nullptr != in_target) && !value.empty())
            *static_cast<char*>(in_target) = value[0];
        // -7 stands for any negative length a functor may report; the cases expect the converter
        // to turn it into -4 in the slot.
        io_length = (0 == value.compare(0, 3, "neg")) ? -7 : in_length;
    }

private:
    std::vector<Call>* m_calls;
    const std::uint64_t* m_counter;
};

/// The same, saying of itself that it never posts: the converter's road for such functors.
class NeverPostingFunctor : public RecordingFunctor
{
public:
    static constexpr bool NEVER_POSTS = true;
    using RecordingFunctor::RecordingFunctor;
};

class RecordingBulkListener : public IBulkConversionListener
{
public:
    // Stores the row number current at the time of the post, not the result, so a post made after
    // the counter had moved on would show up under the wrong row.
    void Post(const ConversionResult&) override { m_postRows.push_back(m_counter); }
    std::uint64_t* GetRowNumberSource() const override
    {
        // The method is const but its caller needs a writable counter, hence the cast. It is the
        // same variable that Post and the functor read.
        return const_cast<std::uint64_t*>(&m_counter);
    }
    // Copies the number and keeps no reference, so later changes to in_row are not seen here.
    void RegisterRowNumberSource(std::uint64_t& in_row) override { m_counter = in_row; }
    void Reset() override { m_postRows.clear(); }

    std::uint64_t m_counter = 1;
    std::vector<std::uint64_t> m_postRows;
};

const char* const NULL_VALUE = nullptr;

/// The outcome of one segment: what each row's target byte and length slot hold afterwards.
struct Outcome
{
    std::string m_targets;  // one byte per row, '.' where untouched
    std::vector<std::int64_t> m_lengths;
    std::vector<Call> m_calls;
    std::vector<std::uint64_t> m_postRows;
    std::uint64_t m_counterAfter = 0;
    std::string m_thrown;
    bool m_guardsIntact = true;
    // Keeps -99 when Convert throws, because the assignment is then never reached.
    std::int64_t m_result = -99;
};

struct SegmentCase
{
    const char* m_name;
    std::vector<const char*> m_values;  // NULL_VALUE for a NULL row
    std::uint64_t m_counterStart;
    bool m_nullTarget;
    // A slot is an 8-byte integer, so a smaller stride would make rows overlap and another
    // multiple would misalign them.
    std::int64_t m_stride;  // of both the targets and the length slots, a multiple of 8
    std::string m_targets;
    std::vector<std::int64_t> m_lengths;
    // Counter values at which the functor is called. NULL rows get no call but still use up a
    // number: four rows from 1 with the second NULL give 1, 3, 4.
    std::vector<std::uint64_t> m_callRows;
    std::vector<std::uint64_t> m_postRows;
    std::string m_thrown;
};

// Longer than any value in the cases, so a slot that still holds 33 can't be mistaken for a
// reported length.
constexpr std::int64_t CAPACITY = 33;
// A multiple of 8, so skipping the guard keeps the length slots aligned.
constexpr std::size_t GUARD = 16;
// Not the first byte of any value in the cases, so a target byte equal to it was not written.
constexpr unsigned char MARK = 0xA5;

/// Runs the case as a segment of in_kind over arrays between guard bytes.
template <typename F = RecordingFunctor>
Outcome RunSegment(const SegmentCase& in_case, std::uint32_t in_kind)
{
    const std::size_t rows = in_case.m_values.size();
    // Three rows with a stride of 16 span 48 bytes, and each array is then 80 bytes with its two
    // guards. With no rows just the guards remain.
    const std::size_t span = rows * static_cast<std::size_t>(in_case.m_stride);
    std::vector<unsigned char> targets(span + 2 * GUARD, MARK);
    std::vector<unsigned char> slots(span + 2 * GUARD, MARK);
    // Values and source lengths strided by 24 bytes: a value pointer and its length in a
    // record, with padding between.
    struct SourceRow
    {
        const void* m_value;
        std::int64_t m_length;
        std::int64_t m_padding;
    };
    std::vector<SourceRow> sources;
    std::vector<ColumnSegmentEntry> entries;
    // Sized up front because the segments keep pointers into these strings; growing the vector
    // could move short strings and leave the pointers dangling.
    std::vector<std::string> texts(in_case.m_values.size());
    // The extra byte keeps the array non-empty when there are no rows.
    std::vector<char> flat(rows * 8 + 1, '\0');
    for (std::size_t i = 0; i < rows; ++i)
    {
        const char* value = in_case.m_values[i];
        // The length alone marks a NULL row: its value pointer refers to an empty string and is
        // not null.
        const std::int64_t length = (NULL_VALUE == value) ? SEGMENT_NULL_LENGTH
                                                          : static_cast<std::int64_t>(std::strlen(value));
        texts[i] = (NULL_VALUE == value) ? std::string() : value;
        sources.push_back(SourceRow{texts[i].data(), length, 0});
        entries.push_back(ColumnSegmentEntry{texts[i].data(), length});
    }
    // Kind 1 reads values from a strided array: one 8-byte cell per row.
    for (std::size_t i = 0; i < rows; ++i)
        std::memcpy(&flat[i * 8], texts[i].data(), std::min<std::size_t>(texts[i].size(), 8));
    std::vector<std::int64_t> lengthColumn;
    for (const SourceRow& row : sources)
        lengthColumn.push_back(row.m_length);

    StridedColumnSegment strided;
    strided.m_kind = in_kind;
    strided.m_rowCount = rows;
    strided.m_data = flat.data();
    strided.m_dataStride = 8;
    strided.m_lengths = lengthColumn.data();
    strided.m_lengthStride = 8;
    ValueListColumnSegment list;
    list.m_kind = in_kind;
    list.m_rowCount = rows;
    list.m_entries = entries.data();
    // Both segments carry in_kind, but the one passed on must have the layout that kind names,
    // since Convert sees just the base type and has to choose by m_kind.
    const AbstractColumnSegment& segment =
        (SEGMENT_KIND_VALUE_LIST == in_kind) ? static_cast<const AbstractColumnSegment&>(list)
                                             : static_cast<const AbstractColumnSegment&>(strided);

    Outcome outcome;
    RecordingBulkListener listener;
    listener.m_counter = in_case.m_counterStart;
    // The functor is bound to the listener's own counter, not to a copy, so it sees each step the
    // converter makes through the listener.
    SqlToCBulkConverter<F> converter(F(outcome.m_calls, listener.m_counter));
    try
    {
        outcome.m_result = converter.Convert(
            segment, in_case.m_nullTarget ? nullptr : targets.data() + GUARD, CAPACITY,
            in_case.m_stride, reinterpret_cast<std::int64_t*>(slots.data() + GUARD),
            in_case.m_stride, listener);
    }
    catch (const std::runtime_error& e)
    {
        outcome.m_thrown = e.what();
    }
    // Also runs after a throw, so the rows done before the failure and those left alone after it
    // are both visible.
    for (std::size_t i = 0; i < rows; ++i)
    {
        const unsigned char* target = targets.data() + GUARD + i * in_case.m_stride;
        outcome.m_targets += (MARK == *target) ? '.' : static_cast<char>(*target);
        std::int64_t length;
        // Copied out bytewise because the slots live in an array of unsigned char.
        std::memcpy(&length, slots.data() + GUARD + i * in_case.m_stride, sizeof(length));
        outcome.m_lengths.push_back(length);
    }
    for (std::size_t i = 0; i < GUARD; ++i)
    {
        outcome.m_guardsIntact = outcome.m_guardsIntact && (MARK == targets[i])
            && (MARK == targets[GUARD + span + i]) && (MARK == slots[i])
            && (MARK == slots[GUARD + span + i]);
    }
    // Between rows under a wide stride, only the first 8 bytes of each slot may change.
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t b = 8; b < static_cast<std::size_t>(in_case.m_stride); ++b)
            outcome.m_guardsIntact = outcome.m_guardsIntact
                && (MARK == slots[GUARD + i * in_case.m_stride + b])
                && (MARK == targets[GUARD + i * in_case.m_stride + b]);
    outcome.m_postRows = listener.m_postRows;
    outcome.m_counterAfter = listener.m_counter;
    return outcome;
}

// Eight MARK bytes read as one integer: the length seen in a slot the converter did not reach.
const std::int64_t UNTOUCHED = static_cast<std::int64_t>(0xA5A5A5A5A5A5A5A5ULL);

// In the third case the counter starts at 5, so "post1", "b" and "post2" are rows 5, 6 and 7 and
// the posts fall on 5 and 7. A '.' in the targets can come from a NULL row, an empty value, a null
// target or a row after the throw.
const SegmentCase SEGMENT_CASES[] = {
    {"zero rows", {}, 5, false, 8, "", {}, {}, {}, ""},
    {"values and NULLs", {"ab", NULL_VALUE, "", "xyz"}, 1, false, 8, "a..x", {2, -1, 0, 3},
     {1, 3, 4}, {}, ""},
    {"posts under their rows, counter from 5", {"post1", "b", "post2"}, 5, false, 8, "pbp",
     {5, 1, 5}, {5, 6, 7}, {5, 7}, ""},
    {"negative lengths read no total", {"neg", NULL_VALUE, "negative"}, 1, false, 8, "n.n",
     {-4, -1, -4}, {1, 3}, {}, ""},
    {"strides of 16", {"ab", NULL_VALUE, "cd"}, 1, false, 16, "a.c", {2, -1, 2}, {1, 3}, {},
     ""},
    {"null target: lengths and posts only", {"post", NULL_VALUE, "ab"}, 1, true, 8, "...",
     {4, -1, 2}, {1, 3}, {1}, ""},
    {"null target: lengths only", {"ab", NULL_VALUE, ""}, 3, true, 16, "...", {2, -1, 0},
     {3, 5}, {}, ""},
    {"a throw mid-segment", {"ab", "throw", "cd"}, 1, false, 8, "a..",
     {2, CAPACITY, UNTOUCHED}, {1, 2}, {}, "bad cell"},
};

class SqlToCBulkConverterSegmentTest : public ::testing::TestWithParam<SegmentCase>
{
};

TEST_P(SqlToCBulkConverterSegmentTest, BothKindsConvertRowByRow)
{
    const SegmentCase& c = GetParam();
    const Outcome strided = RunSegment(c, SEGMENT_KIND_STRIDED);
    const Outcome list = RunSegment(c, SEGMENT_KIND_VALUE_LIST);
    for (const Outcome* o : {&strided, &list})
    {
        EXPECT_EQ(c.m_targets, o->m_targets);
        EXPECT_EQ(c.m_lengths, o->m_lengths);
        EXPECT_EQ(c.m_postRows, o->m_postRows);
        EXPECT_EQ(c.m_thrown, o->m_thrown);
        EXPECT_TRUE(o->m_guardsIntact);
        std::vector<std::uint64_t> callRows;
        for (const Call& call : o->m_calls)
        {
            callRows.push_back(call.m_row);
            // Holds for later rows too, so the capacity must be set afresh per row and not carried
            // over from the length the previous row reported.
            EXPECT_EQ(CAPACITY, call.m_lengthIn);
            EXPECT_EQ(c.m_nullTarget, call.m_nullTarget);
        }
        EXPECT_EQ(c.m_callRows, callRows);
        if (c.m_thrown.empty())
        {
            EXPECT_EQ(static_cast<std::int64_t>(c.m_values.size()), o->m_result);
            // NULL rows count here as well: starting at 3 with three rows, one of them NULL, the
            // counter ends at 6.
            EXPECT_EQ(c.m_counterStart + c.m_values.size(), o->m_counterAfter);
        }
        else
        {
            // The counter names the row that failed.
            EXPECT_EQ(c.m_callRows.back(), o->m_counterAfter);
        }
    }
    // Stops the test on a mismatch, as the loop below indexes both lists by the size of the first.
    ASSERT_EQ(strided.m_calls.size(), list.m_calls.size());
    for (std::size_t i = 0; i < strided.m_calls.size(); ++i)
        EXPECT_EQ(strided.m_calls[i].m_value, list.m_calls[i].m_value);
}

INSTANTIATE_TEST_SUITE_P(Segments, SqlToCBulkConverterSegmentTest,
                         ::testing::ValuesIn(SEGMENT_CASES),
                         [](const ::testing::TestParamInfo<SegmentCase>& in_info) {
                             std::string name;
                             // GoogleTest accepts just letters, digits and underscores here, so
                             // "zero rows" becomes "zero_rows". Names must still differ after this
                             // replacement.
                             for (const char* p = in_info.param.m_name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A functor that never posts converts every row as the general loop does: the same bytes,
// lengths and result, and the counter past the segment; only the rows' calls no longer see
// their own number in it.
TEST(SqlToCBulkConverterTest, NeverPostingFunctorsConvertAsTheGeneralLoop)
{
    std::size_t checked = 0;
    for (const SegmentCase& c : SEGMENT_CASES)
    {
        // Only functors that post nothing, never throw and always know the length say so.
        if (!c.m_postRows.empty() || !c.m_thrown.empty() ||
            std::any_of(c.m_lengths.begin(), c.m_lengths.end(),
                        [](std::int64_t in_length) { return -4 == in_length; }))
            continue;
        ++checked;
        SCOPED_TRACE(c.m_name);
        for (const std::uint32_t kind : {SEGMENT_KIND_STRIDED, SEGMENT_KIND_VALUE_LIST})
        {
            const Outcome general = RunSegment(c, kind);
            const Outcome silent = RunSegment<NeverPostingFunctor>(c, kind);
            EXPECT_EQ(general.m_targets, silent.m_targets);
            EXPECT_EQ(general.m_lengths, silent.m_lengths);
            EXPECT_EQ(general.m_result, silent.m_result);
            EXPECT_EQ(general.m_counterAfter, silent.m_counterAfter);
            EXPECT_EQ(general.m_calls.size(), silent.m_calls.size());
            EXPECT_TRUE(silent.m_guardsIntact);
        }
    }
    // Fails if the filter above ever skips the whole table, which would otherwise pass without
    // comparing anything. As the table stands, four of its eight cases get through.
    EXPECT_NE(0u, checked);
}

struct KindCase
{
    std::uint32_t m_kind;
    std::string m_key;
    std::vector<std::string> m_params;
};

TEST(SqlToCBulkConverterTest, UnknownAndCustomKindsThrowBeforeTouchingAnything)
{
    const std::string source = "../../../Include/Support/TypedDataWrapper/SqlToCBulkConverter";
    // The pairs sit on both sides of the boundary: 0 and 0x7FFF are refused as arguments, while
    // 0x8000 and the largest value go to ConvertCustom, whose base version throws.
    const KindCase cases[] = {
        {0, "InvalidArgument", {source, "102"}},
        {0x7FFF, "InvalidArgument", {source, "102"}},
        {0x8000, "InvalidOperation", {"SqlToCBulkConverter::ConvertCustom", source, "357"}},
        {0xFFFFFFFFu, "InvalidOperation", {"SqlToCBulkConverter::ConvertCustom", source, "357"}},
    };
    for (const KindCase& c : cases)
    {
        std::vector<Call> calls;
        RecordingBulkListener listener;
        listener.m_counter = 3;
        SqlToCBulkConverter<RecordingFunctor> converter(RecordingFunctor(calls, listener.m_counter));
        ValueListColumnSegment segment;
        segment.m_kind = c.m_kind;
        segment.m_rowCount = 1;
        // With one row announced and no entries, reading the row would dereference null, so the
        // kind has to be rejected first.
        segment.m_entries = nullptr;
        // The 77 and the 'q' below are arbitrary marks that must survive the failed call.
        std::int64_t length = 77;
        char target = 'q';
        const TypedDataTest::ThrownError error = TypedDataTest::CatchError(
            [&] { converter.Convert(segment, &target, 1, 1, &length, 8, listener); });
        EXPECT_TRUE(error.m_thrown) << c.m_kind;
        EXPECT_EQ(c.m_key, error.m_key);
        EXPECT_EQ(c.m_params, error.m_params);
        EXPECT_EQ(77, length);
        EXPECT_EQ('q', target);
        EXPECT_EQ(3u, listener.m_counter);
        EXPECT_TRUE(calls.empty());
    }
}

/// A converter of custom segments that leaves raw lengths in its first m slots.
class CustomConverter : public SqlToCBulkConverter<RecordingFunctor>
{
public:
    using SqlToCBulkConverter<RecordingFunctor>::SqlToCBulkConverter;
    // Writes the slots back to back and ignores the stride, so it suits a length stride of 8 and
    // at most seven rows, the size of raw.
    std::int64_t ConvertCustom(const AbstractColumnSegment& in_segment, void*, std::int64_t,
                               std::int64_t, std::int64_t* io_lengths, std::int64_t,
                               IBulkConversionListener&) override
    {
        const std::int64_t raw[] = {INT64_MIN, INT64_MIN + 1, INT64_MIN + 5, INT64_MIN + 6, -1, 0, 12};
        const std::int64_t count = static_cast<std::int64_t>(in_segment.m_rowCount);
        for (std::int64_t i = 0; i < count; ++i)
            io_lengths[i] = raw[i];
        return count;
    }
};

TEST(SqlToCBulkConverterTest, CustomLengthsAreMappedToOdbcValues)
{
    std::vector<Call> calls;
    RecordingBulkListener listener;
    CustomConverter converter(RecordingFunctor(calls, listener.m_counter));
    AbstractColumnSegment segment{0x8000, 7};
    // Two slots more than the segment has rows; they must keep 55, which shows that the mapping
    // stops at the row count.
    std::vector<std::int64_t> lengths(9, 55);
    EXPECT_EQ(7, converter.Convert(segment, nullptr, 0, 0, lengths.data(), 8, listener));
    // INT64_MIN becomes -1, the length of a NULL row, and INT64_MIN + 1 and + 5 pass unchanged.
    // The other negatives, INT64_MIN + 6 and -1, become -4, so a raw -1 does not come out as NULL.
    // Zero and 12 stay as they are.
    const std::vector<std::int64_t> expected{-1, INT64_MIN + 1, INT64_MIN + 5, -4, -4, 0, 12, 55, 55};
    EXPECT_EQ(expected, lengths);
    // Unlike the built-in kinds, a custom segment leaves the row counter where it was; moving it
    // would be up to ConvertCustom.
    EXPECT_EQ(1u, listener.m_counter);

    // With no rows neither the override nor the mapping may touch a slot.
    segment.m_rowCount = 0;
    std::vector<std::int64_t> none(2, 55);
    EXPECT_EQ(0, converter.Convert(segment, nullptr, 0, 0, none.data(), 8, listener));
    EXPECT_EQ(std::vector<std::int64_t>(2, 55), none);
    EXPECT_TRUE(converter.UsesODBCConventionsForOutputLengths());
}

}
