/*
 * Runs the string helpers, the hex formatter and the integer-from-pointer readers on fixed inputs
 * and compares them with literal results. The trim and replace helpers edit the caller's string in
 * place, so in the replace test later calls work on what earlier ones left. The hex test likewise
 * reuses one output array, whose old content shows what a call did not touch.
 */
#include "Support/StringUtilities.h"
#include "Support/TypeConverter.h"
#include "Support/VoidPtrConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace Quarn::Support;

TEST(StringUtilities, Trim) {
    struct TrimCase {
        std::string text;
        std::string left;
        std::string right;
    } cases[] = {
        {"", "", ""},
        {" \t\r\n \v\f", "", ""},
        {"a b \f", "a b \f", "a b"},
        {"\n\ta b", "a b", "\n\ta b"},
        // NUL is not white space.
        {std::string(" \0 ", 3), std::string("\0 ", 2), std::string(" \0", 2)},
    };
    for (const TrimCase& c : cases) {
        std::string left = c.text;
        std::string right = c.text;
        EXPECT_EQ(c.left, LTrim(left));
        EXPECT_EQ(c.right, RTrim(right));
        // The returned reference must be the argument itself, not a trimmed copy; left is already
        // trimmed here, so only its address matters.
        EXPECT_EQ(&left, &LTrim(left));
    }
}

TEST(StringUtilities, ReplaceAndRemove) {
    // Each backslash is doubled exactly once: inserted text is not searched again.
    std::string text = "a\\b\\\\c";
    ReplaceAll(text, '\\', "\\\\");
    EXPECT_EQ("a\\\\b\\\\\\\\c", text);

    text = std::string("x\0y\0", 4);
    // The explicit length of 1 makes a NUL searchable; read as a C string, the same pointer would
    // be an empty search text.
    ReplaceAll(text, std::string(1, '\0').data(), 1, "\\0", 2);
    EXPECT_EQ("x\\0y\\0", text);

    text = "one two one";
    ReplaceAll(text, "one", "three");
    EXPECT_EQ("three two three", text);
    ReplaceAll(text, "three", nullptr);
    EXPECT_EQ(" two ", text);
    ReplaceAll(text, 'w', nullptr);
    EXPECT_EQ(" to ", text);
    // An empty or null search text leaves the string alone.
    ReplaceAll(text, "", "x");
    ReplaceAll(text, nullptr, "x");
    ReplaceAll(text, "abc", 0, "x", 1);
    EXPECT_EQ(" to ", text);

    text = "__a_b_";
    RemoveAll(text, '_');
    EXPECT_EQ("ab", text);
    text = "___";
    RemoveAll(text, '_');
    EXPECT_EQ("", text);
}

TEST(StringUtilities, HexString) {
    const unsigned char bytes[] = {0x01, 0xAB, 0xF0};
    char out[7] = "......";
    TypeConverter::ConvertToHexString(bytes, 2, out, false);
    // Two bytes fill exactly four characters and no terminator is added, so the dots after them
    // survive.
    EXPECT_EQ("01AB..", std::string(out));
    // With true the last byte comes first, while the two digits of a byte keep their order.
    TypeConverter::ConvertToHexString(bytes, 3, out, true);
    EXPECT_EQ("F0AB01", std::string(out));
    TypeConverter::ConvertToHexString(bytes, 0, out, false);
    EXPECT_EQ("F0AB01", std::string(out));
}

TEST(StringUtilities, IntegersInPointers) {
    void* value = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x18000));
    // Only the low 16 bits count: 0x18000 leaves 0x8000, which is -32768 signed and 32768
    // unsigned.
    EXPECT_EQ(-32768, VoidPtrConverter::GetInt16FromVoidPtr(value));
    EXPECT_EQ(32768, VoidPtrConverter::GetUInt16FromVoidPtr(value));
    EXPECT_EQ(0x18000, VoidPtrConverter::GetInt32FromVoidPtr(value));

    void* wide = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1FFFFFFFEull));
    EXPECT_EQ(-2, VoidPtrConverter::GetInt32FromVoidPtr(wide));
    EXPECT_EQ(0xFFFFFFFEu, VoidPtrConverter::GetUInt32FromVoidPtr(wide));
    EXPECT_EQ(wide, VoidPtrConverter::GetHandleFromVoidPtr(wide));
}
