// Conversions between LargeInteger and boost's cpp_int, the oracle of these tests.
#ifndef QUARN_TESTS_LARGEINTEGERTESTUTIL_H
#define QUARN_TESTS_LARGEINTEGERTESTUTIL_H

#include "Support/TypedDataWrapper/LargeInteger.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

namespace LargeIntegerTest {

using boost::multiprecision::cpp_int;
using Quarn::Support::LargeInteger;

inline const cpp_int& MaxValue()
{
    static const cpp_int s_max = (cpp_int(1) << 448) - 1;
    return s_max;
}

inline cpp_int ToCpp(const LargeInteger& in_value)
{
    cpp_int result;
    if (0 != in_value.GetWordCount())
    {
        boost::multiprecision::import_bits(result, in_value.GetWords(),
                                           in_value.GetWords() + in_value.GetWordCount(), 32,
                                           false);
    }
    return result;
}

inline LargeInteger FromCpp(const cpp_int& in_value)
{
    std::vector<uint32_t> words;
    boost::multiprecision::export_bits(in_value, std::back_inserter(words), 32, false);
    while (!words.empty() && (0 == words.back()))
        words.pop_back();
    return LargeInteger(words.data(), static_cast<uint16_t>(words.size()));
}

/// The count names the highest non-zero word and every word above it is zero.
inline ::testing::AssertionResult IsNormalized(const LargeInteger& in_value)
{
    const uint16_t count = in_value.GetWordCount();
    if (count > LargeInteger::WORD_ARRAY_SIZE)
        return ::testing::AssertionFailure() << "count " << count;
    if ((count > 0) && (0 == in_value.GetWords()[count - 1]))
        return ::testing::AssertionFailure() << "top counted word is zero";
    for (uint16_t i = count; i < LargeInteger::WORD_ARRAY_SIZE; ++i)
    {
        if (0 != in_value.GetWords()[i])
            return ::testing::AssertionFailure() << "word " << i << " above the count";
    }
    return ::testing::AssertionSuccess();
}

/// A value of a random bit length up to in_maxBits, with random bits below its top bit; runs
/// of all-ones and all-zero words are mixed in to reach carry and borrow paths.
inline cpp_int RandomValue(std::mt19937_64& io_random, unsigned in_maxBits = 448)
{
    const unsigned bits = static_cast<unsigned>(io_random() % (in_maxBits + 1));
    cpp_int value;
    for (unsigned i = 0; i < (bits + 31) / 32; ++i)
    {
        uint32_t word = static_cast<uint32_t>(io_random());
        switch (io_random() % 6)
        {
        case 0: word = 0xFFFFFFFFu; break;
        case 1: word = 0; break;
        default: break;
        }
        value = (value << 32) | word;
    }
    if (bits > 0)
        value &= (cpp_int(1) << bits) - 1;
    return value;
}

}

#endif
