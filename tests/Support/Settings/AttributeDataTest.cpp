// Attribute values: which getter accepts which kind and how it widens, equality, and copies.
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Quarn::Support;

namespace {

// One attribute of each kind: Int16 -2, UInt16 7, Int32 -1, UInt32 4294967295, IntNative
// -5000000000, UIntNative 2^63, pointer 0x1234 and the wide string "abc".
struct Kind {
  const char* m_name;
  // Makes a new object on each call, which the caller owns; the tests put it into an AutoPtr at
  // once.
  std::function<AttributeData*()> m_make;
};

// The position is the row number in EXPECTED, so a new kind needs a row at the same place. The
// values expose wrong conversions: -5000000000 does not fit 32 bits, 4294967295 does not fit
// Int32, and 2^63 does not fit a signed 64-bit integer.
const Kind KINDS[] = {
    {"Int16", [] { return AttributeData::MakeNewInt16AttributeData(-2); }},
    {"UInt16", [] { return AttributeData::MakeNewUInt16AttributeData(7); }},
    {"Int32", [] { return AttributeData::MakeNewInt32AttributeData(-1); }},
    {"UInt32", [] { return AttributeData::MakeNewUInt32AttributeData(4294967295u); }},
    {"IntNative", [] { return AttributeData::MakeNewIntNativeAttributeData(-5000000000LL); }},
    {"UIntNative",
     [] { return AttributeData::MakeNewUIntNativeAttributeData(9223372036854775808ULL); }},
    {"Pointer", [] { return AttributeData::MakeNewPointerAttributeData(0x1234); }},
    {"WString",
     [] { return AttributeData::MakeNewWStringAttributeData(quarn_wstring("abc")); }},
};

// Reads through one getter and returns the value as text, so that results of different types fit
// into one table. The name must be spelled like the method, because it is also compared with the
// one in the diagnostic.
struct Getter {
  const char* m_name;
  std::function<std::string(const AttributeData&)> m_read;
};

// The position is the column number in EXPECTED.
const Getter GETTERS[] = {
    {"GetInt16Value", [](const AttributeData& a) { return std::to_string(a.GetInt16Value()); }},
    {"GetUInt16Value", [](const AttributeData& a) { return std::to_string(a.GetUInt16Value()); }},
    {"GetInt32Value", [](const AttributeData& a) { return std::to_string(a.GetInt32Value()); }},
    {"GetUInt32Value", [](const AttributeData& a) { return std::to_string(a.GetUInt32Value()); }},
    {"GetIntNativeValue",
     [](const AttributeData& a) { return std::to_string(a.GetIntNativeValue()); }},
    {"GetUIntNativeValue",
     [](const AttributeData& a) { return std::to_string(a.GetUIntNativeValue()); }},
    {"GetPointerValue",
     [](const AttributeData& a) { return std::to_string(a.GetPointerValue()); }},
    {"GetWStringValue",
     [](const AttributeData& a) { return a.GetWStringValue()->GetAsUTF8(); }},
};

// A null entry is told apart from every expected text by the plain pointer test in the loop below.
const char* const X = nullptr;  // the getter refuses the kind

// Rows: kinds in the order above; columns: getters in the order above.
const char* const EXPECTED[8][8] = {
    {"-2", X, "-2", X, X, X, X, X},
    {X, "7", "7", "7", X, X, X, X},
    {X, X, "-1", X, "-1", X, X, X},
    {X, X, X, "4294967295", X, "4294967295", X, X},
    {X, X, X, X, "-5000000000", X, X, X},
    {X, X, X, X, X, "9223372036854775808", X, X},
    {X, X, X, X, X, X, "4660", X},
    {X, X, X, X, X, X, X, "abc"},
};

}  // namespace

// Widening goes to the next larger type and no further: Int16 -2 is read as Int16 and Int32 but
// refused as IntNative. UInt16 7 fits both Int32 and UInt32 and is accepted by both. UInt32 goes
// to UIntNative but not to IntNative, and pointers and strings are read only by their own getters.
TEST(AttributeDataTest, GettersAcceptTheirKindsAndWidenOneStep) {
  for (int k = 0; k < 8; ++k) {
    AutoPtr<AttributeData> attribute(KINDS[k].m_make());
    for (int g = 0; g < 8; ++g) {
      SCOPED_TRACE(std::string(KINDS[k].m_name) + " " + GETTERS[g].m_name);
      if (EXPECTED[k][g]) {
        EXPECT_EQ(EXPECTED[k][g], GETTERS[g].m_read(*attribute));
        continue;
      }
      try {
        // The value is of no interest here; the line after it is reached only if the getter failed
        // to throw.
        GETTERS[g].m_read(*attribute);
        ADD_FAILURE() << "accepted";
      } catch (const ErrorException& e) {
        EXPECT_EQ("InvalidOperation", e.GetMessageKeyOrText().GetAsUTF8());
        EXPECT_EQ(3, e.GetComponentId());
        // Stops the test on a wrong count, since the next lines index into the parameters.
        ASSERT_EQ(3u, e.GetMessageParams().size());
        EXPECT_EQ(GETTERS[g].m_name, e.GetMessageParams()[0].GetAsUTF8());
        // The third parameter is only required to hold some text; its wording is left open.
        EXPECT_NE("", e.GetMessageParams()[2].GetAsUTF8());
      }
    }
  }
}

// Two objects made separately from the same entry must be equal, so the comparison looks at kind
// and value and not at addresses. The inner loop then sets each kind against all eight, and only
// the pair with the same index may match.
TEST(AttributeDataTest, EqualityNeedsTheSameKindAndValue) {
  for (int k = 0; k < 8; ++k) {
    AutoPtr<AttributeData> a(KINDS[k].m_make());
    AutoPtr<AttributeData> b(KINDS[k].m_make());
    EXPECT_TRUE(*a == *b) << KINDS[k].m_name;
    for (int other = 0; other < 8; ++other) {
      AutoPtr<AttributeData> c(KINDS[other].m_make());
      EXPECT_EQ(k == other, *a == *c) << KINDS[k].m_name << " " << KINDS[other].m_name;
    }
  }
  AutoPtr<AttributeData> int32(AttributeData::MakeNewInt32AttributeData(5));
  AutoPtr<AttributeData> uint32(AttributeData::MakeNewUInt32AttributeData(5));
  // The same number 5 in two kinds is not equal, even though UInt32 and Int32 could both represent
  // it.
  EXPECT_TRUE(*int32 != *uint32);
  AutoPtr<AttributeData> lower(AttributeData::MakeNewWStringAttributeData(quarn_wstring("abc")));
  AutoPtr<AttributeData> upper(AttributeData::MakeNewWStringAttributeData(quarn_wstring("ABC")));
  EXPECT_TRUE(*lower != *upper);
  // A null string can be handed over as an object or through a pointer, and both ways must give
  // equal attributes. Null and the empty string remain different values.
  AutoPtr<AttributeData> null1(AttributeData::MakeNewWStringAttributeData(quarn_wstring()));
  AutoPtr<AttributeData> null2(AttributeData::MakeNewWStringAttributeData(new quarn_wstring()));
  AutoPtr<AttributeData> empty(AttributeData::MakeNewWStringAttributeData(quarn_wstring("")));
  EXPECT_TRUE(*null1 == *null2);
  EXPECT_TRUE(*null1 != *empty);
}

TEST(AttributeDataTest, ClonesOwnTheirStrings) {
  for (const Kind& kind : KINDS) {
    AutoPtr<AttributeData> source(kind.m_make());
    AutoPtr<AttributeData> copy(source->Clone());
    EXPECT_EQ(source->GetType(), copy->GetType());
    EXPECT_TRUE(*source == *copy) << kind.m_name;
  }
  AutoPtr<AttributeData> source(AttributeData::MakeNewWStringAttributeData(quarn_wstring("abc")));
  AutoPtr<AttributeData> copy(source->Clone());
  // Compares the two pointers, not the texts: the clone must have a string object of its own.
  EXPECT_NE(source->GetWStringValue(), copy->GetWStringValue());
  // Destroys the source first, so the read below would touch freed memory if the clone shared its
  // string.
  source.Clear();
  EXPECT_EQ("abc", copy->GetWStringValue()->GetAsUTF8());

  // Built in place, without a heap object.
  const AttributeData inPlace(42, AttributeData::TypeTag());
  EXPECT_EQ(ATTR_UINT_NATIVE, inPlace.GetType());
  EXPECT_EQ(42u, inPlace.GetUIntNativeValue());
}
