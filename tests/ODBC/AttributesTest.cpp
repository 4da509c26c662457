/*
 * Checks how attribute values pass from an application's pointer into a typed AttributeData and
 * back out into a buffer, and how changes reach listeners. MakeNewAttrData builds the value from
 * pointer, type and byte length, and ExtractAttrData writes it out with its size in bytes; the
 * conversion tests chain the two and compare the result. The fixture sets the driver manager
 * encoding to UTF-16 before the platform starts, since the wide texts here are char16_t literals.
 */
#include "Attributes/Attributes.h"

#include "FakeMessageSource.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Platform.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <memory>

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

class AttributesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quarn_wstring::s_driverManagerEncoding = ENC_UTF16_LE;
        Platform::InitializePlatform(false);
    }
    void TearDown() override { Platform::UninitializePlatform(); }
};

void* P(std::uint64_t in_bits)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(in_bits));
}

// A store with nothing of its own, to reach the listeners.
class Store : public Attributes {
public:
    using Attributes::Attributes;
    using Attributes::NotifyAttributeChanged;
    void AttributeChanged(std::int32_t, void*, std::int32_t) override {}
    void GetAttribute(std::int32_t, void*, std::int32_t, std::int32_t*) override {}
    void SetAttribute(std::int32_t, void*, std::int32_t) override {}
};

}

// The application's value in a pointer read as each type, and written back out.
TEST_F(AttributesTest, IntegerConversionsBothWays) {
    // Bits above the type's width must be dropped: 0x10001 read as 16 bits is 1, and 0x1FFFFFFFF
    // read as 32 bits is -1 when signed but 4294967295 when unsigned.
    const struct {
        AttributeType m_type;
        std::uint64_t m_bits;
        std::int64_t m_expected;  // as the type reads it, widened
        std::int32_t m_bytes;
    } cases[] = {
        {ATTR_UINT16, 0x10001, 1, 2},
        {ATTR_INT16, 0xFFFF, -1, 2},
        {ATTR_INT32, 0x1FFFFFFFFull, -1, 4},
        {ATTR_UINT32, 0x1FFFFFFFFull, 0xFFFFFFFFll, 4},
        {ATTR_INT_NATIVE, 0xFFFFFFFFFFFFFFFEull, -2, 8},
        {ATTR_UINT_NATIVE, 0x8000000000000001ull, static_cast<std::int64_t>(0x8000000000000001ull), 8},
        {ATTR_POINTER, 0x1234567890ull, 0x1234567890ll, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_type);
        std::unique_ptr<AttributeData> data(Attributes::MakeNewAttrData(P(c.m_bits), c.m_type, 0));
        ASSERT_EQ(c.m_type, data->GetType());

        unsigned char buffer[16];
        // The byte just after the value must keep this fill, so a write wider than the type shows:
        // a 2-byte value has to leave buffer[2] at 0xCD.
        std::memset(buffer, 0xCD, sizeof(buffer));
        std::int32_t length = -1;
        Attributes::ExtractAttrData(nullptr, *data, 0, buffer, &length);
        EXPECT_EQ(c.m_bytes, length);
        std::int64_t read = 0;
        if (2 == c.m_bytes)
        {
            // The two bytes are read as signed first; the unsigned type then goes through
            // uint16_t, or 0xFFFF would widen to -1 instead of 65535.
            std::int16_t v;
            std::memcpy(&v, buffer, 2);
            read = (ATTR_UINT16 == c.m_type) ? std::uint16_t(v) : v;
        }
        else if (4 == c.m_bytes)
        {
            std::int32_t v;
            std::memcpy(&v, buffer, 4);
            read = (ATTR_UINT32 == c.m_type) ? std::int64_t(std::uint32_t(v)) : v;
        }
        else
        {
            std::memcpy(&read, buffer, 8);
        }
        EXPECT_EQ(c.m_expected, read);
        EXPECT_EQ(0xCD, buffer[c.m_bytes]);

        // No buffer: the length alone.
        length = -1;
        Attributes::ExtractAttrData(nullptr, *data, 0, nullptr, &length);
        EXPECT_EQ(c.m_bytes, length);
    }
    EXPECT_THROW(Attributes::MakeNewAttrData(P(1), AttributeType(1), 0), ErrorException);
}

TEST_F(AttributesTest, TextConversionsAndTruncation) {
    const char16_t text[] = u"abcdef";
    // Lengths are in bytes, not characters: SQL_NTS reads up to the terminator, 4 bytes give two
    // UTF-16 units, and 3 bytes would split a unit, so that call must throw.
    std::unique_ptr<AttributeData> whole(
        Attributes::MakeNewAttrData(const_cast<char16_t*>(text), ATTR_WSTRING, SQL_NTS));
    EXPECT_EQ("abcdef", whole->GetWStringValue()->GetAsUTF8());
    std::unique_ptr<AttributeData> part(
        Attributes::MakeNewAttrData(const_cast<char16_t*>(text), ATTR_WSTRING, 4));
    EXPECT_EQ("ab", part->GetWStringValue()->GetAsUTF8());
    std::unique_ptr<AttributeData> empty(
        Attributes::MakeNewAttrData(const_cast<char16_t*>(text), ATTR_WSTRING, 0));
    EXPECT_FALSE(empty->GetWStringValue()->IsNull());
    EXPECT_TRUE(empty->GetWStringValue()->IsEmpty());
    // A null pointer gives a null value even with a length of 8, kept apart from the empty value
    // that length 0 makes.
    std::unique_ptr<AttributeData> null(Attributes::MakeNewAttrData(nullptr, ATTR_WSTRING, 8));
    EXPECT_TRUE(null->GetWStringValue()->IsNull());
    EXPECT_THROW(Attributes::MakeNewAttrData(const_cast<char16_t*>(text), ATTR_WSTRING, 3),
                 ErrorException);

    // Eight bytes hold three characters and the terminator; the full length comes back and
    // one truncation warning goes to the listener.
    FakeMessageSource source;
    DiagManager diag(source, L"", L"");
    char16_t buffer[8] = {};
    std::int32_t length = 0;
    Attributes::ExtractAttrData(&diag, *whole, 8, buffer, &length);
    EXPECT_EQ(u"abc", std::u16string(buffer));
    EXPECT_EQ(12, length);
    EXPECT_TRUE(diag.HasWarningBeenPosted());
    SQLINTEGER number = 0;
    // Record 0 is the diagnostic header, whose SQL_DIAG_NUMBER field counts the status records.
    diag.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &number, 0, nullptr);
    EXPECT_EQ(1, number);
}

TEST_F(AttributesTest, ListenersInRegistrationOrderWithoutDuplicates) {
    std::vector<int> calls;
    // A call is logged as id * 1000 + attribute, so one number shows who was told and about what:
    // 2005 is the second listener hearing of attribute 5.
    struct Listener : IAttributeChangedListener {
        Listener(std::vector<int>& io_calls, int in_id) : m_calls(io_calls), m_id(in_id) {}
        void AttributeChanged(std::int32_t in_attribute, void*, std::int32_t) override
        {
            m_calls.push_back(m_id * 1000 + in_attribute);
        }
        std::vector<int>& m_calls;
        int m_id;
    } first(calls, 1), second(calls, 2), never(calls, 3);
    Store store(nullptr);
    store.RegisterListener(&first);
    store.RegisterListener(&second);
    store.RegisterListener(&first);
    store.UnregisterListener(&never);
    store.NotifyAttributeChanged(5, nullptr, 0);
    // One removal must be enough although first was registered twice, so attribute 6 reaches the
    // second listener alone and logs 2006.
    store.UnregisterListener(&first);
    store.NotifyAttributeChanged(6, nullptr, 0);
    EXPECT_EQ((std::vector<int>{1005, 2005, 2006}), calls);
}
