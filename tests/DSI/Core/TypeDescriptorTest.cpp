#include "DSI/TypeDescriptor.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

class TypeDescriptorTest : public ::testing::Test {
protected:
    void SetUp() override { m_types.SetSqlDataTypeUtilities(&m_utilities); }

    TypeDescriptor For(std::int16_t in_sqlType, bool in_unsigned = false)
    {
        AutoPtr<SqlTypeMetadata> metadata =
            m_types.CreateNewSqlTypeMetadata(in_sqlType, in_unsigned, TDW_BUFFER_OWNED);
        return TypeDescriptor::GetDescriptorForStandardType(*metadata);
    }

    SqlDataTypeUtilities m_utilities;
    SqlTypeMetadataFactory m_types;
};

void ExpectThrows(const std::function<void()>& in_call, const std::string& in_text)
{
    try
    {
        in_call();
        ADD_FAILURE() << in_text;
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(in_text, e.what());
    }
}

bool SameLayout(const TypeDescriptor& a, const TypeDescriptor& b)
{
    if (a.m_typeSize != b.m_typeSize || a.m_fields.size() != b.m_fields.size())
        return false;
    for (std::size_t i = 0; i < a.m_fields.size(); ++i)
    {
        if (a.m_fields[i].m_type != b.m_fields[i].m_type ||
            a.m_fields[i].m_offset != b.m_fields[i].m_offset ||
            a.m_fields[i].m_size != b.m_fields[i].m_size)
            return false;
    }
    return true;
}

}

TEST_F(TypeDescriptorTest, StandardTypes)
{
    struct Case {
        std::int16_t sqlType;
        bool isUnsigned;
        std::uint64_t typeSize;
        std::size_t fieldCount;
        FieldType firstKind;
    };
    const Case CASES[] = {
        {SQL_TINYINT, false, 1, 1, FIELD_INT8},      {SQL_BIT, false, 1, 1, FIELD_UINT8},
        {SQL_INTEGER, true, 4, 1, FIELD_UINT32},     {SQL_BIGINT, false, 8, 1, FIELD_INT64},
        {SQL_REAL, false, 4, 1, FIELD_FLOAT},        {SQL_FLOAT, false, 8, 1, FIELD_DOUBLE},
        {SQL_TYPE_DATE, false, 6, 3, FIELD_INT16},   {SQL_TYPE_TIME, false, 12, 4, FIELD_UINT16},
        {SQL_TYPE_TIMESTAMP, false, 16, 7, FIELD_INT16},
        {SQL_GUID, false, 20, 5, FIELD_UINT32},
        {SQL_INTERVAL_DAY_TO_SECOND, false, 24, 6, FIELD_UINT32},
        {SQL_INTERVAL_SECOND, false, 12, 3, FIELD_UINT32},
        {SQL_NUMERIC, false, 68, 18, FIELD_UINT32},
    };
    for (const Case& c : CASES)
    {
        const TypeDescriptor d = For(c.sqlType, c.isUnsigned);
        EXPECT_EQ(c.typeSize, d.m_typeSize) << c.sqlType;
        ASSERT_EQ(c.fieldCount, d.m_fields.size()) << c.sqlType;
        EXPECT_EQ(c.firstKind, d.m_fields[0].m_type) << c.sqlType;
        EXPECT_EQ(SQL_NUMERIC == c.sqlType, nullptr != d.m_validator) << c.sqlType;
    }
    EXPECT_TRUE(SameLayout(For(SQL_BIT), For(SQL_TINYINT, true)));
    AutoPtr<SqlTypeMetadata> wide = m_types.CreateNewSqlTypeMetadata(SQL_WVARCHAR, false, TDW_BUFFER_OWNED);
    wide->SetLengthOrIntervalPrecision(10);
    wide->SetEncoding(ENC_UTF16_LE);
    const TypeDescriptor text = TypeDescriptor::GetDescriptorForStandardType(*wide);
    EXPECT_TRUE(SameLayout(TypeDescriptor(Field{FIELD_VAR_BYTES, 0, 20}, 0), text));
    EXPECT_EQ(FIELD_VAR_BYTES, For(SQL_VARBINARY).m_fields[0].m_type);
    wide->SetUserDataType(3);
    ExpectThrows([&] { TypeDescriptor::GetDescriptorForStandardType(*wide); },
                 "Quarn::TypeDescriptor::GetDescriptorForStandardType(): Non-standard type given.");
}

TEST_F(TypeDescriptorTest, ConstructorsCheckTheFields)
{
    const std::string overlap = "Quarn::TypeDescriptor::TypeDescriptor(): Fields overlap.";
    const std::string varBytes = "Quarn::TypeDescriptor::TypeDescriptor(): Only highest-offset "
                                 "field may be of type FIELD_VAR_BYTES.";
    ExpectThrows([] { TypeDescriptor({{FIELD_UINT32, 0, 4}, {FIELD_UINT16, 2, 2}}, 0); }, overlap);
    ExpectThrows([] { TypeDescriptor({{FIELD_VAR_BYTES, 0, 8}, {FIELD_UINT8, 8, 1}}, 0); }, varBytes);
    ExpectThrows([] { TypeDescriptor({{FIELD_UINT8, 8, 1}, {FIELD_VAR_BYTES, 0, 8}}, 0); }, varBytes);
    ExpectThrows([] { TypeDescriptor(std::vector<Field>(), 0); },
                 "Quarn::TypeDescriptor::TypeDescriptor(): in_fields is empty.");
    ExpectThrows([] { TypeDescriptor({{FIELD_UINT8, 0, 1}, {FIELD_UINT32, 4, 4}}, 6); },
                 "Quarn::TypeDescriptor::TypeDescriptor(const std::vector<Field>&, size_t): "
                 "in_typeSize non-zero and too small for given field(s).");
    ExpectThrows([] { TypeDescriptor(Field{FIELD_UINT32, 4, 4}, 6); },
                 "Quarn::TypeDescriptor::TypeDescriptor(const Field&, size_t): in_typeSize "
                 "non-zero and too small for given field.");
    EXPECT_NO_THROW(TypeDescriptor(Field{FIELD_UINT32, 4, 4}, 0));
    // The given order is kept.
    const TypeDescriptor d({{FIELD_UINT8, 8, 1}, {FIELD_UINT32, 0, 4}}, 12);
    EXPECT_EQ(8u, d.m_fields[0].m_offset);
}
