/*
 * Checks which hasher a column hands out for its SQL type, and how those hashers treat seeds,
 * trailing blanks, null data and wrong lengths. Columns are built from a type code and asked for a
 * hasher with a seed, and the results are compared with the dynamic type, with the hash utility or
 * with a second hasher. Rows that compare equal must hash alike, which is why character hashers
 * drop trailing blanks and binary ones keep them. Fatal length checks run as death tests.
 */
#include "ClientTestSupport.h"

#include "DSI/DSIColumn.h"
#include "DSI/DSIHashers.h"
#include "Support/TypedDataWrapper/MurmurHashUtility.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <typeinfo>
#include <vector>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

class HasherTest : public PlatformFixture {};

AutoPtr<DSIColumn> MakeTypedColumn(std::int16_t in_sqlType, bool in_unsigned = false)
{
    // One factory serves all calls; it is built on the first call and lives until the program
    // ends.
    static TestTypeFactory factory;
    AutoPtr<SqlTypeMetadata> metadata =
        factory.CreateNewSqlTypeMetadata(in_sqlType, in_unsigned, TDW_BUFFER_OWNED);
    return AutoPtr<DSIColumn>(new DSIResultSetColumn(metadata.Detach(), new DSIColumnMetadata()));
}

}

TEST_F(HasherTest, FactoryPicksTheHasherOfTheSqlType)
{
    struct Case {
        std::int16_t sqlType;
        bool isUnsigned;
        // A reference, because std::type_info cannot be copied.
        const std::type_info& hasher;
    };
    const Case CASES[] = {
        {SQL_CHAR, false, typeid(DSIBinaryHasherWithRightTrimmer)},
        {SQL_WVARCHAR, false, typeid(DSIBinaryHasherWithRightTrimmer)},
        {SQL_WLONGVARCHAR, false, typeid(DSIBinaryHasherWithRightTrimmer)},
        {SQL_BIT, false, typeid(IntegerTypeHasher<1>)},
        {SQL_TINYINT, true, typeid(IntegerTypeHasher<1>)},
        {SQL_SMALLINT, false, typeid(IntegerTypeHasher<2>)},
        {SQL_INTEGER, true, typeid(IntegerTypeHasher<4>)},
        {SQL_BIGINT, false, typeid(IntegerTypeHasher<8>)},
        {SQL_NUMERIC, false, typeid(ExactNumericHasher)},
        {SQL_DECIMAL, false, typeid(ExactNumericHasher)},
        {SQL_TYPE_DATE, false, typeid(FixedLenTypeHasher<TDWDate>)},
        {SQL_TYPE_TIMESTAMP, false, typeid(FixedLenTypeHasher<TDWTimestamp>)},
        {SQL_INTERVAL_MONTH, false, typeid(FixedLenTypeHasher<TDWSingleFieldInterval>)},
        {SQL_GUID, false, typeid(FixedLenTypeHasher<TDWGuid>)},
        {SQL_VARBINARY, false, typeid(DSIBinaryHasher)},
        {SQL_DOUBLE, false, typeid(DSIBinaryHasher)},
    };
    for (const Case& c : CASES)
    {
        AutoPtr<DSIColumn> column = MakeTypedColumn(c.sqlType, c.isUnsigned);
        AutoPtr<IHasher> hasher = column->CreateHasher(7);
        // Must stop the test on null, since the next line dereferences the hasher to get its
        // dynamic type rather than that of the interface.
        ASSERT_TRUE(hasher.Get()) << c.sqlType;
        EXPECT_EQ(c.hasher, typeid(*hasher)) << c.sqlType;
    }
}

TEST_F(HasherTest, FactorySeedsAndCustomTypesGetNone)
{
    AutoPtr<DSIColumn> column = MakeTypedColumn(SQL_VARBINARY);
    const unsigned char bytes[] = {1, 2, 3};
    AutoPtr<IHasher> hasher = column->CreateHasher(99);
    EXPECT_EQ(MurmurHashUtility::Hash(bytes, 3, 99), hasher->Hash(bytes, 3));
    DSIBinaryHasher unseeded;
    // A hasher that was never seeded gives the same result as seed 0.
    EXPECT_EQ(MurmurHashUtility::Hash(bytes, 3, 0), unseeded.Hash(bytes, 3));

    // A non-zero user data type marks the column as custom. The factory then returns null even for
    // a SQL type it hashed a moment ago, so callers must test the result.
    column->GetMetadata()->SetUserDataType(1);
    EXPECT_FALSE(column->CreateHasher(1).Get());
}

TEST_F(HasherTest, TrailingBlanksCountForBinaryNotForCharacterColumns)
{
    // The temporary column is destroyed at the end of this statement, so the hasher has to work
    // without its column.
    AutoPtr<IHasher> character = MakeTypedColumn(SQL_VARCHAR)->CreateHasher(5);
    AutoPtr<IHasher> binary = MakeTypedColumn(SQL_VARBINARY)->CreateHasher(5);
    const std::vector<unsigned char> bare{'a', 'b'};
    for (const char* tail : {" ", "  ", "\t", " \t "})
    {
        std::vector<unsigned char> padded = bare;
        padded.insert(padded.end(), tail, tail + std::strlen(tail));
        const std::uint32_t size = static_cast<std::uint32_t>(padded.size());
        // With the tail " \t " the sizes are 2 and 5, yet the character hasher trims the blanks
        // and tab and hashes "ab" both times. The binary hasher takes in all 5 bytes.
        EXPECT_EQ(character->Hash(bare.data(), 2), character->Hash(padded.data(), size));
        EXPECT_NE(binary->Hash(bare.data(), 2), binary->Hash(padded.data(), size));
    }
    // All-blank values compare equal to the empty one, so they hash alike.
    const unsigned char blanks[] = {' ', ' '};
    EXPECT_EQ(character->Hash(bare.data(), 0), character->Hash(blanks, 2));
}

TEST_F(HasherTest, FixedLengthHashersForwardToTheHolder)
{
    TDWGuid guid("01234567-89AB-CDEF-0123-456789ABCDEF", true);
    FixedLenTypeHasher<TDWGuid> hasher;
    hasher.Seed(3);
    EXPECT_EQ(TDWGuid::Hash(reinterpret_cast<const unsigned char*>(&guid), 3),
              hasher.Hash(reinterpret_cast<const unsigned char*>(&guid), sizeof(guid)));
    ExactNumericHasher exact;
    exact.Seed(11);
    // Null data gives back the seed, 11 here, before the length is judged: 12345 would be refused
    // for real data, as the length 3 is in the death test.
    EXPECT_EQ(11u, exact.Hash(nullptr, 12345));
}

using HasherDeathTest = HasherTest;

TEST_F(HasherDeathTest, WrongLengthsStopTheProcess)
{
    // Longer than the lengths passed below, so a hasher that did read them would stay inside the
    // array.
    const unsigned char bytes[32] = {};
    EXPECT_DEATH(IntegerTypeHasher<4>().Hash(bytes, 8), "Invalid length for IntegerTypeHasher");
    EXPECT_DEATH(FixedLenTypeHasher<TDWDate>().Hash(bytes, 7),
                 "Invalid length for FixedLenTypeHasher");
    EXPECT_DEATH(ExactNumericHasher().Hash(bytes, 3), "Invalid length for ExactNumericHasher");
    // Braces are needed here: with parentheses the statement would declare a variable named
    // ENC_INVALID instead of constructing a hasher.
    EXPECT_DEATH(DSIBinaryHasherWithRightTrimmer{ENC_INVALID}, "in_encoding != ENC_INVALID");
}
