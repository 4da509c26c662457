// The SQLGetTypeInfo rows: which rows each requested type gets under ODBC 2 and 3, and the cells
// an application sees, NULLs included.
#include "DataEngine/Metadata/DRTypeInfoMetadataSource.h"

#include "DSII/Settings.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Quarn::DSI;
using Quarn::Orvan::DRTypeInfoMetadataSource;
using Quarn::Support::AutoPtr;
using Quarn::Support::SqlData;
using Quarn::Support::quarn_wstring;

namespace {

// Drives the type-info source directly, without a connection, and compares its rows as text. Make
// builds a source for one requested type code, Move steps to a row, and Read turns one cell of
// that row into a string. Read borrows its buffer from Cell, which keeps one per SQL type in the
// fixture, so a buffer holds a value only until the next read of that type. The text below stands
// for NULL in the expected cells.
const char NUL[] = "<NULL>";

// The platform is started once for the suite, while settings, factories and buffers are new for
// each test, because GoogleTest builds a fixture object per test.
class TypeInfoSource : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(Quarn::Support::Platform::InitializePlatform(false));
    }
    static void TearDownTestSuite() { Quarn::Support::Platform::UninitializePlatform(); }

    // A source for SQLGetTypeInfo(in_type); nullptr for no DATA_TYPE restriction at all.
    std::unique_ptr<DRTypeInfoMetadataSource> Make(const char* in_type, bool in_isODBC3 = true)
    {
        DSIMetadataRestrictions restrictions;
        // No entry at all and the entry "0" are two ways to ask for all types; the null pointer
        // leaves the map empty.
        if (nullptr != in_type)
            restrictions[DSI_DATA_TYPE_TAG] = quarn_wstring(in_type);
        // The settings are the fixture's own and outlive a source held in a test's body.
        return std::unique_ptr<DRTypeInfoMetadataSource>(
            new DRTypeInfoMetadataSource(restrictions, nullptr, in_isODBC3, m_settings));
    }

    // The data is created from the metadata beside it, and members are destroyed in reverse order,
    // so the data goes first.
    struct Value {
        AutoPtr<Quarn::Support::SqlTypeMetadata> m_type;
        AutoPtr<SqlData> m_data;
    };
    // Returns the buffer for one SQL type and creates it on first use. The reference stays valid
    // while others are added, because a std::map does not move its elements.
    Value& Cell(std::int16_t in_sqlType)
    {
        Value& value = m_values[in_sqlType];
        if (value.m_data.IsNull())
        {
            // The metadata has to exist first, since the data object is made from it.
            value.m_type = m_typeFactory.CreateNewSqlTypeMetadata(
                in_sqlType, false, Quarn::Support::TDW_BUFFER_OWNED);
            value.m_data = m_dataFactory.CreateNewSqlData(value.m_type.Get());
        }
        return value;
    }

    // The cell as text: characters as they are, numbers in decimal, NULL as "<NULL>".
    std::string Read(DSIMetadataSource& io_source, DSIOutputMetadataColumnTag in_tag)
    {
        // Gives the SQL type of the buffer for each tag: -9 is wide text, 4 a 32-bit integer. A
        // tag not listed here is read as 5, a 16-bit integer.
        static const std::map<int, std::int16_t> WIDTHS = {
            {DSI_TYPE_NAME_TAG, -9},     {DSI_LITERAL_PREFIX_TAG, -9}, {DSI_LITERAL_SUFFIX_TAG, -9},
            {DSI_CREATE_PARAMS_TAG, -9}, {DSI_LOCAL_TYPE_NAME_TAG, -9}, {DSI_COLUMN_SIZE_TAG, 4},
            {DSI_NUM_PREC_RADIX_TAG, 4}};
        const auto width = WIDTHS.find(in_tag);
        const std::int16_t sqlType = (WIDTHS.end() == width) ? 5 : width->second;
        SqlData* data = Cell(sqlType).m_data.Get();
        // Offset 0 with size -1 asks for the whole cell, so the source must answer that nothing
        // remains.
        EXPECT_FALSE(io_source.GetMetadata(in_tag, data, 0, -1)) << in_tag;
        // Must come before the buffer is looked at: a NULL cell has no value there, and the buffer
        // may have served an earlier cell.
        if (data->IsNull())
            return NUL;
        if (-9 == sqlType)
            return quarn_wstring(data->GetBuffer(), static_cast<int>(data->GetLength()),
                                 data->GetMetadata()->GetEncoding())
                .GetAsUTF8();
        if (4 == sqlType)
        {
            // The bytes are copied out because the buffer need not be aligned for an integer.
            std::int32_t number = 0;
            std::memcpy(&number, data->GetBuffer(), sizeof(number));
            return std::to_string(number);
        }
        std::int16_t number = 0;
        std::memcpy(&number, data->GetBuffer(), sizeof(number));
        return std::to_string(number);
    }

    // Move comes before the first Read because a new source stands ahead of its first row.
    // Afterwards the source is used up, so each column read this way needs a source of its own or
    // a closed cursor.
    std::vector<std::string> Column(DSIMetadataSource& io_source, DSIOutputMetadataColumnTag in_tag)
    {
        std::vector<std::string> cells;
        while (io_source.Move(DSI_DIR_NEXT, 1))
            cells.push_back(Read(io_source, in_tag));
        return cells;
    }

    // The factory needs the utilities before the first Cell call asks it for metadata.
    TypeInfoSource() { m_typeFactory.SetSqlDataTypeUtilities(&m_utilities); }

    Quarn::Orvan::Settings m_settings;
    // Declared ahead of the factory that holds its address, so it is destroyed later.
    Quarn::Support::SqlDataTypeUtilities m_utilities;
    Quarn::Support::SqlTypeMetadataFactory m_typeFactory;
    Quarn::Support::SqlDataFactory m_dataFactory;
    // Declared last, so the buffers are released before the factories that made them.
    std::map<std::int16_t, Value> m_values;
};

TEST_F(TypeInfoSource, AllTypesInTheListedOrder)
{
    // The list has 34 names and its order is part of the check. Types with two names have a row
    // for each, such as CHAR and CHARACTER.
    const std::vector<std::string> names = {
        "CHARACTER VARYING", "VARCHAR", "MAP", "ANY", "NULL", "UNION", "ARRAY", "BIT", "BOOLEAN",
        "SMALLINT", "INTEGER", "BIGINT", "REAL", "FLOAT", "DOUBLE", "DECIMAL", "CHAR", "CHARACTER",
        "WVARCHAR", "NATIONAL CHARACTER VARYING", "WCHAR", "NATIONAL CHARACTER", "BINARY VARYING",
        "VARBINARY", "BINARY", "DATE", "TIME", "TIMESTAMP", "TIME WITH TIME ZONE",
        "TIMESTAMP WITH TIME ZONE", "TINYINT", "INTERVAL DAY TO SECOND", "INTERVAL",
        "INTERVAL YEAR TO MONTH"};
    for (const char* all : {"0", static_cast<const char*>(nullptr)})
        EXPECT_EQ(names, Column(*Make(all), DSI_TYPE_NAME_TAG)) << (all ? all : "no restriction");

    // The same rows under ODBC 2, with the old date and time codes.
    EXPECT_EQ((std::vector<std::string>{"-9", "-9", "-8", "-8", "-3", "-3", "-2", "9", "10", "11",
                                        "11", "11", "-6", "110", "110", "107"}),
              std::vector<std::string>(
                  [&] {
                      // Skips the first 18 rows and starts at WVARCHAR, which leaves 34 - 18 = 16
                      // codes. Under ODBC 2 DATE is 9, TIME 10, and both timestamps 11, as is TIME
                      // WITH TIME ZONE.
                      auto cells = Column(*Make("0", false), DSI_DATA_TYPE_TAG);
                      return std::vector<std::string>(cells.begin() + 18, cells.end());
                  }()));

    // Every row: nullable, not case sensitive, no fixed scale, no auto-increment, no interval
    // precision, user type 0.
    auto source = Make("0");
    while (source->Move(DSI_DIR_NEXT, 1))
    {
        EXPECT_EQ("1", Read(*source, DSI_NULLABLE_TAG));
        EXPECT_EQ("0", Read(*source, DSI_CASE_SENSITIVE_TAG));
        EXPECT_EQ("0", Read(*source, DSI_FIXED_PREC_SCALE_TAG));
        EXPECT_EQ(NUL, Read(*source, DSI_AUTO_UNIQUE_VALUE_TAG));
        EXPECT_EQ(NUL, Read(*source, DSI_INTERVAL_PRECISION_TAG));
        EXPECT_EQ("0", Read(*source, DSI_USER_DATA_TYPE_TAG));
        // Both reads use the same buffer. This works because Read returns a string of its own; two
        // NULLs compare equal as well.
        EXPECT_EQ(Read(*source, DSI_LITERAL_PREFIX_TAG), Read(*source, DSI_LITERAL_SUFFIX_TAG));
    }
}

TEST_F(TypeInfoSource, RequestedTypeSelectsRowsForTheApplicationsVersion)
{
    struct Case
    {
        const char* m_type;
        bool m_isODBC3;
        std::vector<std::string> m_names;
    };
    // TIME WITH TIME ZONE is listed under the timestamp code, not the time code, so a request for
    // timestamps gives three rows.
    const std::vector<std::string> timestamps = {"TIMESTAMP", "TIME WITH TIME ZONE",
                                                 "TIMESTAMP WITH TIME ZONE"};
    // A date or time code from the other version's numbering gives an empty result rather than an
    // error, as 93 does under ODBC 2 and 11 under ODBC 3. Code 6 is ODBC's FLOAT and gives no
    // rows, although a row named FLOAT exists under another code.
    const Case cases[] = {
        {"12", true, {"CHARACTER VARYING", "VARCHAR", "MAP", "ANY", "NULL", "UNION", "ARRAY"}},
        {"93", true, timestamps},
        {"11", false, timestamps},
        {"93", false, {}},
        {"11", true, {}},
        {"91", true, {"DATE"}},
        {"9", false, {"DATE"}},
        {"110", true, {"INTERVAL DAY TO SECOND", "INTERVAL"}},
        {"2", true, {}},
        {"-1", true, {}},
        {"6", true, {}},
        {"-7", true, {"BIT", "BOOLEAN"}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.m_names, Column(*Make(test.m_type, test.m_isODBC3), DSI_TYPE_NAME_TAG))
            << test.m_type << (test.m_isODBC3 ? " odbc3" : " odbc2");
}

// ODBC (SQLGetTypeInfo): HY004 for a number that is neither an ODBC SQL type nor one the driver
// lists; an ODBC type the driver does not list (NUMERIC, LONGVARBINARY, GUID, INTERVAL YEAR)
// gives no rows, in either version's numbering.
TEST_F(TypeInfoSource, ATypeNeitherOdbcNorListedIsAnInvalidDataType)
{
    // The constructor checks the code, so building the source is enough and no row is read. Both
    // date numberings are accepted in both versions.
    for (const char* known : {"0", "2", "-4", "-10", "-11", "101", "9", "10", "11", "91", "93"})
        for (bool isODBC3 : {true, false})
            EXPECT_NO_THROW(Make(known, isODBC3)) << known;
    // Several of these lie just outside a valid range: -12 follows -11, and 100 and 114 enclose
    // the interval codes 101 to 113. The last two do not fit 16 bits. Cut to 16 bits, -2147483648
    // would become 0, the code for all types, so it must be refused before it is narrowed.
    for (const char* unknown : {"12345", "99", "-99", "-12", "114", "100", "32768", "-2147483648"})
    {
        for (bool isODBC3 : {true, false})
        {
            try
            {
                Make(unknown, isODBC3);
                // Reached only when the constructor did not throw.
                ADD_FAILURE() << unknown << " gave rows";
            }
            catch (const Quarn::Support::ErrorException& e)
            {
                EXPECT_EQ(Quarn::Support::DIAG_INVALID_SQL_DATA_TYPE, e.GetStateKey()) << unknown;
                EXPECT_EQ("DRTypeInfoUnknownType", e.GetMessageKeyOrText().GetAsUTF8());
                ASSERT_EQ(1u, e.GetMessageParams().size());
                // The message carries the number as it was requested, which also shows that it was
                // not narrowed.
                EXPECT_EQ(unknown, e.GetMessageParams()[0].GetAsUTF8());
            }
        }
    }
}

TEST_F(TypeInfoSource, RowsCellByCell)
{
    // The order of the tags fixes the meaning of each position in m_cells below; change both
    // together.
    const DSIOutputMetadataColumnTag tags[] = {
        DSI_DATA_TYPE_TAG,       DSI_COLUMN_SIZE_TAG,    DSI_LITERAL_PREFIX_TAG,
        DSI_CREATE_PARAMS_TAG,   DSI_SEARCHABLE_TAG,     DSI_UNSIGNED_ATTRIBUTE_TAG,
        DSI_LOCAL_TYPE_NAME_TAG, DSI_MINIMUM_SCALE_TAG,  DSI_MAXIMUM_SCALE_TAG,
        DSI_SQL_DATA_TYPE_TAG,   DSI_SQL_DATETIME_SUB_TAG, DSI_NUM_PREC_RADIX_TAG};
    struct Case
    {
        const char* m_type;
        bool m_isODBC3;
        const char* m_name;
        std::vector<std::string> m_cells;
    };
    // DATA_TYPE holds the concise code, while SQL_DATA_TYPE and SQL_DATETIME_SUB split it: 91
    // becomes 9 and 1, 110 becomes 10 and 10, 107 becomes 10 and 7. Under ODBC 2 TIME has the code
    // 10 but still splits into 9 and 2. The sizes count characters of text: hh:mm:ss.fff has 12,
    // and a date with a blank before it makes 23.
    const Case cases[] = {
        {"12", true, "VARCHAR",
         {"12", "2147483647", "'", "max length", "3", NUL, "VARCHAR", NUL, NUL, "12", NUL, NUL}},
        {"1", true, "CHAR",
         {"1", "2147483647", "'", "length", "3", NUL, "CHAR", NUL, NUL, "1", NUL, NUL}},
        {"4", true, "INTEGER",
         {"4", "10", NUL, NUL, "2", "0", "INTEGER", NUL, NUL, "4", NUL, "10"}},
        {"3", true, "DECIMAL",
         {"3", "38", NUL, NUL, "2", "0", "DECIMAL", "0", "0", "3", NUL, "10"}},
        {"8", true, "DOUBLE",
         {"8", "53", NUL, NUL, "2", "0", "DOUBLE", "0", "0", "8", NUL, "2"}},
        {"-2", true, "BINARY",
         {"-2", "2147483647", NUL, "length", "2", NUL, "BINARY", NUL, NUL, "-2", NUL, NUL}},
        {"91", true, "DATE",
         {"91", "10", NUL, NUL, "2", NUL, "TYPE_DATE", NUL, NUL, "9", "1", NUL}},
        {"10", false, "TIME",
         {"10", "12", NUL, NUL, "2", NUL, "TIME", "0", "3", "9", "2", NUL}},
        {"93", true, "TIMESTAMP",
         {"93", "23", NUL, NUL, "2", NUL, "TYPE_TIMESTAMP", "0", "3", "9", "3", NUL}},
        {"11", false, "TIMESTAMP WITH TIME ZONE",
         {"11", "23", NUL, NUL, "2", NUL, "TIMESTAMP", "0", "3", "9", "3", NUL}},
        {"-6", true, "TINYINT",
         {"-6", "3", NUL, NUL, "2", "0", "TINYINT", NUL, NUL, "-6", NUL, "10"}},
        {"110", true, "INTERVAL",
         {"110", "18", NUL, NUL, "2", NUL, "INTERVAL_DAY_TO_SECOND", NUL, NUL, "10", "10", NUL}},
        {"107", true, "INTERVAL YEAR TO MONTH",
         {"107", "5", NUL, NUL, "2", NUL, "INTERVAL_YEAR_TO_MONTH", NUL, NUL, "10", "7", NUL}},
    };
    for (const Case& test : cases)
    {
        auto source = Make(test.m_type, test.m_isODBC3);
        bool found = false;
        // One code can list several rows, such as CHARACTER VARYING before VARCHAR for 12. Testing
        // found first keeps the source on the matching row instead of moving past it.
        while (!found && source->Move(DSI_DIR_NEXT, 1))
            found = (test.m_name == Read(*source, DSI_TYPE_NAME_TAG));
        // Must end the test on failure, since without a match there is no current row to read
        // cells from.
        ASSERT_TRUE(found) << test.m_name;
        std::vector<std::string> cells;
        for (DSIOutputMetadataColumnTag tag : tags)
            cells.push_back(Read(*source, tag));
        EXPECT_EQ(test.m_cells, cells) << test.m_name;
    }
}

// ODBC (SQLGetTypeInfo, NUM_PREC_RADIX): COLUMN_SIZE counts decimal digits where the radix is
// 10 and bits where it is 2, so each numeric row pairs its size with the radix it is counted in.
TEST_F(TypeInfoSource, NumericSizesPairWithTheirRadix)
{
    const std::vector<std::vector<std::string>> expected = {
        {"SMALLINT", "5", "10"},  // exact: 5 digits
        {"INTEGER", "10", "10"},  // exact: 10 digits, not 10 bits
        {"BIGINT", "19", "10"},   // exact: 19 digits
        {"REAL", "24", "2"},      // approximate: 24 mantissa bits
        {"FLOAT", "24", "2"},     // Raziv's FLOAT is single precision
        {"DOUBLE", "53", "2"},    // approximate: 53 mantissa bits
        {"DECIMAL", "38", "10"},  // exact: up to 38 digits
        {"TINYINT", "3", "10"},   // exact: 3 digits
    };
    std::vector<std::vector<std::string>> numeric;
    auto source = Make("0");
    while (source->Move(DSI_DIR_NEXT, 1))
    {
        const std::string radix = Read(*source, DSI_NUM_PREC_RADIX_TAG);
        // Only numeric rows have a radix. A row of another kind that gained one would show up as
        // an extra entry and fail the comparison.
        if (NUL != radix)
            numeric.push_back({Read(*source, DSI_TYPE_NAME_TAG),
                               Read(*source, DSI_COLUMN_SIZE_TAG), radix});
    }
    EXPECT_EQ(expected, numeric);
}

TEST_F(TypeInfoSource, TextInPartsRewindAndBadInput)
{
    // This code has two rows, INTERVAL DAY TO SECOND and INTERVAL, which the moves below count on.
    auto source = Make("110");
    ASSERT_TRUE(source->Move(DSI_DIR_NEXT, 1));
    // "INTERVAL_DAY_TO_SECOND" read four bytes at a time still says what remains.
    SqlData* data = Cell(-9).m_data.Get();
    std::string read;
    bool more = true;
    // The offset grows by the bytes each part delivered, and the loop ends when the source reports
    // that nothing remains.
    for (std::int64_t offset = 0; more; offset += data->GetLength())
    {
        more = source->GetMetadata(DSI_LOCAL_TYPE_NAME_TAG, data, offset, 4);
        ASSERT_LE(data->GetLength(), 4u);
        // Stops a source that keeps reporting more. The name has 22 characters, so 44 bytes at two
        // bytes each or 88 at four, both under the bound.
        ASSERT_LT(offset, 100);
        read += quarn_wstring(data->GetBuffer(), static_cast<int>(data->GetLength()),
                              data->GetMetadata()->GetEncoding())
                    .GetAsUTF8();
    }
    EXPECT_EQ("INTERVAL_DAY_TO_SECOND", read);
    // Four bytes cannot hold this name, so the source has to report that more remains.
    EXPECT_TRUE(source->GetMetadata(DSI_TYPE_NAME_TAG, data, 0, 4));

    // Past the end the source stays there; a closed cursor starts again at the first row.
    ASSERT_TRUE(source->Move(DSI_DIR_NEXT, 1));
    // The second row was the last. The repeated call checks that the source does not wrap around
    // to the first.
    EXPECT_FALSE(source->Move(DSI_DIR_NEXT, 1));
    EXPECT_FALSE(source->Move(DSI_DIR_NEXT, 1));
    source->CloseCursor();
    ASSERT_TRUE(source->Move(DSI_DIR_NEXT, 1));
    EXPECT_EQ("INTERVAL DAY TO SECOND", Read(*source, DSI_TYPE_NAME_TAG));

    // A table name is no column of this result, so the source throws and Read passes the exception
    // on.
    EXPECT_THROW(Read(*source, DSI_TABLE_NAME_TAG), Quarn::DSI::BadColumnException);
    // The three are text without a number, a number with text after it, and a number too large for
    // 32 bits.
    for (const char* bad : {"twelve", "12x", "99999999999"})
        EXPECT_THROW(Make(bad), Quarn::Support::ErrorException) << bad;
}

}
