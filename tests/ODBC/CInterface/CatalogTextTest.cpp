// The reading of a catalog name's bytes: where the name ends, text of wider units, and which
// narrow bytes are a wide value's UTF-16 bytes (the compiler's own encodings are the oracle).
#include "CInterface/CatalogText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Quarn {
namespace ODBC {
namespace {

std::string Bytes(const std::u16string& in_text)
{
    std::string bytes;
    for (const char16_t unit : in_text)
    {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::string Bytes(const std::u32string& in_text)
{
    std::string bytes;
    for (const char32_t unit : in_text)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((unit >> shift) & 0xFF));
    }
    return bytes;
}

const unsigned char* Data(const std::string& in_bytes)
{
    return reinterpret_cast<const unsigned char*>(in_bytes.data());
}

std::int32_t Size(const std::string& in_bytes)
{
    return static_cast<std::int32_t>(in_bytes.size());
}

TEST(CatalogTextTest, ANameEndsAtItsFirstZeroUnit)
{
    struct Case {
        std::string m_bytes;
        std::int32_t m_unit;
        std::int32_t m_length;
    };
    const Case cases[] = {
        {std::string("Sales"), 1, 5},
        {std::string("Sales\0", 6), 1, 5},
        {std::string("Sales") + std::string(27, '\0'), 1, 5},
        {std::string("Sales\0xyz", 9), 1, 5},
        {std::string("\0Sales", 6), 1, 0},
        {Bytes(u"Sales"), 2, 10},
        {Bytes(u"Sales\0xyz"), 2, 10},
        // A zero byte inside a unit ends nothing.
        {Bytes(u"\u0100\u0053"), 2, 4},
        {Bytes(U"Sales\0x"), 4, 20},
        // An odd tail past the last whole unit stays.
        {Bytes(u"Sa") + "l", 2, 5},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(test.m_length,
                  CatalogText::LengthToFirstZero(Data(test.m_bytes), Size(test.m_bytes),
                                                 test.m_unit))
            << test.m_bytes.size() << " bytes of units of " << test.m_unit;
    }
}

TEST(CatalogTextTest, TextOfWiderUnitsIsTold)
{
    EXPECT_TRUE(CatalogText::HoldsWiderUnits(Data(Bytes(u"Other")), 10, 1));
    EXPECT_TRUE(CatalogText::HoldsWiderUnits(Data(Bytes(U"Other")), 20, 2));
    // Cut after three units, as a UTF-16 length given for a wchar_t text cuts it.
    EXPECT_TRUE(CatalogText::HoldsWiderUnits(Data(Bytes(U"Other")), 6, 2));
    EXPECT_FALSE(CatalogText::HoldsWiderUnits(Data(Bytes(U"Other")), 20, 1));
    for (const std::string& narrow :
         {std::string("Sales"), std::string("Sales\0xyz", 9), std::string("S\0xy", 4),
          std::string("S\0", 2), std::string("\0\0\0\0", 4)})
        EXPECT_FALSE(CatalogText::HoldsWiderUnits(Data(narrow), Size(narrow), 1))
            << narrow.size();
}

TEST(CatalogTextTest, UnixODBCsUtf16BytesAreToldFromNarrowText)
{
    for (const std::u16string& wide :
         {std::u16string(u"Sales"), std::u16string(u"Sales\0\0\0", 8), std::u16string(u"Ventés"),
          std::u16string(u"Продажи"), std::u16string(u"中文"), std::u16string(u"\U0001F600S")})
    {
        const std::string bytes = Bytes(wide);
        EXPECT_TRUE(CatalogText::IsUtf16Bytes(Data(bytes), Size(bytes), true)) << bytes;
    }
    for (const std::string& narrow :
         {std::string("Sales\0", 6), std::string("Sales\0xyzw", 10), std::string("Sa"),
          std::string("S\0", 2), std::string(u8"Ventés"), std::string(u8"中文"),
          std::string(u8"Продажи"), std::string("Sales") + std::string(27, '\0')})
        EXPECT_FALSE(CatalogText::IsUtf16Bytes(Data(narrow), Size(narrow), true)) << narrow;
    // Odd lengths are never UTF-16, nor an unpaired surrogate.
    const std::string odd = Bytes(u"Sales") + "x";
    EXPECT_FALSE(CatalogText::IsUtf16Bytes(Data(odd), Size(odd), true));
    const std::string lone = Bytes(u"\xD83D\x0041");
    EXPECT_FALSE(CatalogText::IsUtf16Bytes(Data(lone), Size(lone), true));
}

}
}
}
