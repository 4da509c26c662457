// GUID holders against Python's uuid: bytes_le is the SQLGUID layout, the text is upper case.
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "ThrownError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

using Quarn::Support::FromBinaryHex;
using Quarn::Support::TDWGuid;
using Quarn::Support::ToBinaryHex;
using TypedDataTest::CatchError;

namespace {

// Checks GUID parsing, printing, equality, hashing and layout, then the hexadecimal helpers. A
// table row gives a text, the upper case form expected back and the 16 bytes that the parsed
// holder must begin with; the other tests use fixed samples for braces, blanks, refused texts and
// the unset state.
struct GuidCase
{
    const char* m_text;
    const char* m_upper;
    unsigned char m_bytes[16];
};

const GuidCase GUID_CASES[] = {
#include "GuidCases.inc"
};

std::string Text(const TDWGuid& in_guid)
{
    char text[TDWGuid::TEXT_LENGTH + 1];
    // The fill makes the terminator check mean something: a NUL at the end can then come only from
    // ToCharArray.
    std::memset(text, 'Z', sizeof(text));
    in_guid.ToCharArray(text, true);
    EXPECT_EQ('\0', text[TDWGuid::TEXT_LENGTH]);
    return text;
}

}

TEST(GuidTest, TextsAndBytesMatchPythonUuid)
{
    for (const GuidCase& c : GUID_CASES)
    {
        SCOPED_TRACE(c.m_text);
        const TDWGuid guid(c.m_text, true);
        EXPECT_TRUE(guid.m_isSet);
        // Comparing from the holder's own address requires the 16 value bytes to sit at offset 0,
        // ahead of m_isSet.
        EXPECT_EQ(0, std::memcmp(c.m_bytes, &guid, 16));
        EXPECT_EQ(c.m_upper, Text(guid));
        EXPECT_EQ(TDWGuid::Hash(c.m_bytes, 3), TDWGuid::Hash(reinterpret_cast<const unsigned char*>(&guid), 3));
    }
}

TEST(GuidTest, FixedForms)
{
    // The first three groups are stored low byte first, so 01020304 becomes 04 03 02 01, while the
    // last two groups keep their text order.
    const unsigned char expected[16] = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07,
                                        0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    for (const char* text : {"01020304-0506-0708-090a-0b0c0d0e0f10", "  {01020304-0506-0708-090A-0B0C0D0E0F10}  "})
    {
        const TDWGuid guid(text, true);
        EXPECT_EQ(0, std::memcmp(expected, &guid, 16)) << text;
    }
    EXPECT_EQ("01020304-0506-0708-090A-0B0C0D0E0F10", Text(TDWGuid("01020304-0506-0708-090a-0b0c0d0e0f10", true)));

    // Not terminated unless asked.
    char text[TDWGuid::TEXT_LENGTH + 1];
    std::memset(text, 'Z', sizeof(text));
    TDWGuid().ToCharArray(text, false);
    EXPECT_EQ('Z', text[TDWGuid::TEXT_LENGTH]);
    EXPECT_EQ("00000000-0000-0000-0000-000000000000", std::string(text, TDWGuid::TEXT_LENGTH));
}

TEST(GuidTest, BadTexts)
{
    const char* const bad[] = {"", "   ", "{01020304-0506-0708-090a-0b0c0d0e0f10",
                               "01020304-0506-0708-090a-0b0c0d0e0f10}", "0102030405060708090a0b0c0d0e0f10",
                               "0102030-40506-0708-090a-0b0c0d0e0f10", "01020304-0506-0708-090a-0b0c0d0e0f1g",
                               "01020304-0506-0708-090a-0b0c0d0e0f10 x", "{}", "{"};
    for (const char* text : bad)
    {
        SCOPED_TRACE(text);
        // The holder starts out set, which tells the two failures apart: a throwing Set leaves
        // m_isSet true, a quiet one clears it.
        TDWGuid guid("01020304-0506-0708-090a-0b0c0d0e0f10", true);
        const TypedDataTest::ThrownError error = CatchError([&] { guid.Set(text, std::strlen(text), true); });
        EXPECT_EQ("InvalidGuidValue", error.m_key);
        EXPECT_TRUE(guid.m_isSet);
        guid.Set(text, std::strlen(text), false);
        EXPECT_FALSE(guid.m_isSet);
    }
    // The quoted text has lost its outer blanks but keeps its braces.
    EXPECT_EQ(std::vector<std::string>{"{abc}"}, CatchError([] { TDWGuid("  {abc} ", true); }).m_params);
    EXPECT_TRUE(CatchError([] { TDWGuid(nullptr, true); }).m_thrown);
    EXPECT_FALSE(TDWGuid(nullptr, false).m_isSet);
}

TEST(GuidTest, EqualityHashAndLayout)
{
    // A set all-zero GUID and an unset one hold the same 16 bytes, so they hash alike, and only
    // the flag makes them unequal.
    TDWGuid set("00000000-0000-0000-0000-000000000000", true);
    TDWGuid unset;
    EXPECT_FALSE(set == unset);
    EXPECT_EQ(TDWGuid::Hash(reinterpret_cast<const unsigned char*>(&set), 1),
              TDWGuid::Hash(reinterpret_cast<const unsigned char*>(&unset), 1));
    unset = set;
    EXPECT_TRUE(set == unset);

    alignas(TDWGuid) unsigned char storage[sizeof(TDWGuid)];
    std::memset(storage, 0xAA, sizeof(storage));
    new (storage) TDWGuid();
    for (unsigned char byte : storage)
        EXPECT_EQ(0, byte);
}

TEST(GuidTest, HexadecimalText)
{
    unsigned char bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(FromBinaryHex("", 0, bytes, false));
    EXPECT_FALSE(FromBinaryHex("0g", 2, bytes, false));
    EXPECT_EQ(0xEE, bytes[0]);
    // Pairs are stored as they are read: 12 is already written when the second pair fails. The
    // literal is split so that the last 1 does not join the hex escape.
    EXPECT_FALSE(FromBinaryHex("12\xC1" "1", 4, bytes, false));
    EXPECT_EQ(0x12, bytes[0]);
    EXPECT_EQ(0xEE, bytes[1]);
    // With true the bytes are reversed, so the last pair, D4, lands in bytes[0].
    ASSERT_TRUE(FromBinaryHex("a1B2c3D4", 8, bytes, true));
    EXPECT_EQ(0xD4, bytes[0]);
    EXPECT_EQ(0xA1, bytes[3]);

    char text[8];
    ToBinaryHex(bytes, 4, text, true);
    EXPECT_EQ("A1B2C3D4", std::string(text, 8));
    ToBinaryHex(bytes, 4, text, false);
    EXPECT_EQ("D4C3B2A1", std::string(text, 8));
}
