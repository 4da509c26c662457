// The answers a connection gives for a data store that has declared nothing else.
#include "DSI/DSIConnection.h"

#include "DSI/DSIPropertyUtilities.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "Support/AsciiWString.h"
#include "Support/CriticalSection.h"

#include <initializer_list>

namespace Quarn {
namespace DSI {

using Support::AttributeData;

namespace {

struct TextDefault {
    DSIConnPropertyKey m_key;
    const char* m_value;
};

struct NumberDefault {
    // Must be the type that readers of these properties ask for, because it decides which kind of
    // AttributeData is made.
    Support::AttributeType m_type;
    std::uint32_t m_value;
    // An initializer_list does not own its numbers. For the static table below their arrays last
    // as long as the table; a row built from a temporary list at run time could outlive its keys.
    std::initializer_list<int> m_keys;
};

// DSI_CONN_COLLATION_SEQ (13) is made from the encoding and the default collation instead.
const TextDefault TEXT_DEFAULTS[] = {
    {DSI_CONN_ACCESSIBLE_PROCEDURES, "Y"},
    {DSI_CONN_ACCESSIBLE_TABLES, "Y"},
    {DSI_CONN_CATALOG_NAME, "Y"},
    {DSI_CONN_CATALOG_NAME_SEPARATOR, "."},
    {DSI_CONN_CATALOG_TERM, "catalog"},
    {DSI_CONN_COLUMN_ALIAS, "Y"},
    {DSI_CONN_CURRENT_CATALOG, ""},
    {DSI_CONN_DATA_SOURCE_READ_ONLY, "Y"},
    {DSI_CONN_DBMS_NAME, "TEXT"},
    {DSI_CONN_DBMS_VER, "00.00.0000"},
    {DSI_CONN_DESCRIBE_PARAMETER, "Y"},
    {DSI_CONN_EXPRESSIONS_IN_ORDERBY, "Y"},
    {DSI_CONN_IDENTIFIER_QUOTE_CHAR, "\""},
    {DSI_CONN_INTEGRITY, "N"},
    {DSI_CONN_KEYWORDS, ""},
    {DSI_CONN_LIKE_ESCAPE_CLAUSE, "Y"},
    {DSI_CONN_MAX_ROW_SIZE_INCLUDES_LONG, "N"},
    {DSI_CONN_MULT_RESULT_SETS, "N"},
    {DSI_CONN_MULTIPLE_ACTIVE_TXN, "Y"},
    {DSI_CONN_ORDER_BY_COLUMNS_IN_SELECT, "N"},
    {DSI_CONN_OUTER_JOINS, "Y"},
    {DSI_CONN_PROCEDURE_TERM, ""},
    {DSI_CONN_PROCEDURES, "N"},
    {DSI_CONN_SCHEMA_TERM, "schema"},
    {DSI_CONN_SERVER_NAME, ""},
    {DSI_CONN_SPECIAL_CHARACTERS, ""},
    {DSI_CONN_TABLE_TERM, "table"},
    {DSI_CONN_USER_NAME, ""},
    {DSI_CONN_ROW_UPDATES, "N"},
    {DSI_CONN_SEARCH_PATTERN_ESCAPE, "\\"},
    {DSI_CONN_CONNECTION_STRING, ""},
    {DSI_CONN_TRANSLATE_LIB, ""},
};

// Keys by number, as SQLGetInfo's codes and masks; the conversion masks last.
const NumberDefault NUMBER_DEFAULTS[] = {
    {Support::ATTR_UINT16,
     0,
     {3, 15, 66, 68, 69, 70, 71, 72, 73, 74, 75, 78, 83, 84, 85, 88, 136, 166}},
    {Support::ATTR_UINT16, 1, {8, 37, 38, 89}},
    {Support::ATTR_UINT16, 2, {28, 56}},
    {Support::ATTR_UINT16, 3, {98}},
    {Support::ATTR_UINT16, 4, {57}},
    {Support::ATTR_UINT16, 255, {76}},
    {Support::ATTR_UINT16, 256, {81}},
    {Support::ATTR_INT16, 1, {91, 168}},
    {Support::ATTR_INT32, 0, {17}},
    {Support::ATTR_UINT_NATIVE, 0, {25, 39}},
    {Support::ATTR_UINT32, 0, {7,   16,  20,  21,  23,  29,  30,  31,  32,  33,  34,  35,  36,
                               44,  47,  48,  49,  50,  51,  52,  53,  54,  59,  64,  65,  67,
                               77,  79,  82,  140, 141, 142, 143, 144, 145, 146, 147, 148, 152,
                               153, 155, 156, 157, 165, 172, 174, 175, 176, 177, 178}},
    {Support::ATTR_UINT32, 1, {5, 18, 19, 26, 45, 95, 103, 137}},
    {Support::ATTR_UINT32, 3, {27, 138, 149}},
    {Support::ATTR_UINT32, 6, {163}},
    {Support::ATTR_UINT32, 7, {60, 131, 154}},
    {Support::ATTR_UINT32, 13, {164}},
    {Support::ATTR_UINT32, 15, {162}},
    {Support::ATTR_UINT32, 16, {159, 161}},
    {Support::ATTR_UINT32, 0x1F, {12, 100, 105}},
    {Support::ATTR_UINT32, 0x7F, {4, 92}},
    {Support::ATTR_UINT32, 0x100, {6}},
    {Support::ATTR_UINT32, 0x15A, {160}},
    {Support::ATTR_UINT32, 0x1FF, {133, 134}},
    {Support::ATTR_UINT32, 4096, {24}},
    {Support::ATTR_UINT32, 0x3F07, {158}},
    {Support::ATTR_UINT32, 0xFFFF, {43}},
    {Support::ATTR_UINT32, 0x77FFF, {104}},
    {Support::ATTR_UINT32, 0xFFFFF, {135}},
    {Support::ATTR_UINT32, 0xFFFFFF, {90}},
    {Support::ATTR_UINT32, 0x1FFFFFF, {109, 127, 128, 130}},
    {Support::ATTR_UINT32, 0x1FBF3FF, {119, 129}},
    {Support::ATTR_UINT32, 0x1E00F01, {110}},
    {Support::ATTR_UINT32, 0xF87FFF, {106, 113, 114, 115, 121, 122, 125}},
    {Support::ATTR_UINT32, 0xF863FF, {112, 120}},
    {Support::ATTR_UINT32, 0xF06F1F, {117}},
    {Support::ATTR_UINT32, 0xE86F1F, {116}},
    {Support::ATTR_UINT32, 0xE47FFF, {108}},
    {Support::ATTR_UINT32, 0xE40F01, {107, 118, 126}},
    {Support::ATTR_UINT32, 0xE38F01, {124}},
    {Support::ATTR_UINT32, 0xE30F01, {123}},
    {Support::ATTR_UINT32, 0xE28F01, {111}},
};

// Returns a new object that the caller owns. The casts narrow silently, so 65536 as ATTR_UINT16
// would become 0; each row's value has to fit its type.
AttributeData* MakeNumber(Support::AttributeType in_type, std::uint32_t in_value)
{
    switch (in_type)
    {
    case Support::ATTR_UINT16:
        return AttributeData::MakeNewUInt16AttributeData(static_cast<std::uint16_t>(in_value));
    case Support::ATTR_INT16:
        return AttributeData::MakeNewInt16AttributeData(static_cast<std::int16_t>(in_value));
    case Support::ATTR_INT32:
        return AttributeData::MakeNewInt32AttributeData(static_cast<std::int32_t>(in_value));
    case Support::ATTR_UINT_NATIVE:
        return AttributeData::MakeNewUIntNativeAttributeData(in_value);
    // Takes ATTR_UINT32 and also any type without a case above, so a further type in the table
    // needs its own case.
    default:
        return AttributeData::MakeNewUInt32AttributeData(in_value);
    }
}

// The defaults of the last connection made, for every connection that would store the same.
DSIConnPropertyDefaults::Slot& CommonDefaults()
{
    // Allocated once and never deleted, so the slot stays usable while other static objects are
    // destroyed at exit.
    static DSIConnPropertyDefaults::Slot* s_slot =
        new DSIConnPropertyDefaults::Slot("connection defaults");
    return *s_slot;
}

// The type is tested before the text is read, so a null, a value of another type or a null text is
// simply no match.
bool SameText(const AttributeData* in_value, const Support::quarn_wstring& in_text)
{
    return (nullptr != in_value) && (Support::ATTR_WSTRING == in_value->GetType()) &&
           (nullptr != in_value->GetWStringValue()) && (*in_value->GetWStringValue() == in_text);
}

// A null on either side is no match, even when both are null, so a missing property never makes a
// table look suitable.
bool SameValue(const AttributeData* in_value, const AttributeData* in_other)
{
    return (nullptr != in_value) && (nullptr != in_other) && (*in_value == *in_other);
}

}

// Lets connections that would store the same defaults share one table. When the kept table does
// not match, this connection fills itself, turns the result into a table and keeps that in the
// slot; otherwise it just adopts the table. A default that comes to depend on a further input
// needs a test in the lambda below, or a connection could adopt a wrong value.
void DSIConnection::UseCommonDefaults()
{
    // What SetDefaultPropertyValues stores depends on nothing but these: the driver's name and
    // version, the encodings and the default collation.
    IDriver* driver = m_environment->GetParentDriver();
    const AttributeData* name = driver->GetProperty(DSI_DRIVER_DRIVER_NAME);
    const AttributeData* version = driver->GetProperty(DSI_DRIVER_DRIVER_VER);
    Support::quarn_wstring collation;
    FindDefaultCollationSeq(collation);
    const std::int16_t encoding =
        static_cast<std::int16_t>(Support::quarn_wstring::s_appCharEncoding);
    // Inputs are compared with the values the table itself holds, so no separate key is needed. A
    // table with a parent is refused, since it may also hold values a connection added to its
    // defaults.
    const auto matches = [&](const DSIConnPropertyDefaults& in_table) {
        const AttributeData* tableEncoding = in_table.Find(DSI_CONN_APP_CHAR_ENCODING);
        return (nullptr == in_table.GetParent()) &&
               SameValue(in_table.Find(DSI_CONN_DRIVER_NAME), name) &&
               SameValue(in_table.Find(DSI_CONN_DRIVER_VER), version) &&
               SameText(in_table.Find(DSI_CONN_COLLATION_SEQ), collation) &&
               (nullptr != tableEncoding) && (Support::ATTR_INT16 == tableEncoding->GetType()) &&
               (encoding == tableEncoding->GetInt16Value());
    };
    Support::SharedPtr<const DSIConnPropertyDefaults> shared = CommonDefaults().Find(matches);
    // If the application encoding has changed since the kept table was made, say from 1 to 2, the
    // test fails and a new table takes the slot. Connections using the earlier table still hold it
    // through their own shared pointers.
    if (shared.IsNull())
    {
        // In the constructor SetProperty only stores: nothing else sees these values yet.
        SetDefaultPropertyValues();
        {
            Support::CriticalSectionGuard guard(m_lock);
            // The store has no defaults yet, so the new table gets no parent, as the test above
            // demands.
            shared = m_properties.ShareOwnValues();
        }
        CommonDefaults().Keep(shared);
        return;
    }
    Support::CriticalSectionGuard guard(m_lock);
    m_properties.UseDefaults(shared);
}

// Used to build a first table and again by Reset. On Reset a value equal to the shared default
// removes the own value instead of being stored; one that differs from an adopted table becomes an
// own value.
void DSIConnection::SetDefaultPropertyValues()
{
    // These run before the tables below, so for a key set in both places the table's value stands.
    DSIPropertyUtilities::SetCatalogSupport(this, true);
    DSIPropertyUtilities::SetReadOnly(this, true);
    DSIPropertyUtilities::SetSchemaSupport(this, true);
    DSIPropertyUtilities::SetStoredProcedureSupport(this, false);

    for (const TextDefault& entry : TEXT_DEFAULTS)
    {
        SetProperty(entry.m_key, AttributeData::MakeNewWStringAttributeData(
                                     Support::MakeAsciiWString(entry.m_value)));
    }
    Support::quarn_wstring collation;
    FindDefaultCollationSeq(collation);
    // Comes from the same function whose text UseCommonDefaults compares; any other text here
    // would make later matches fail.
    SetProperty(DSI_CONN_COLLATION_SEQ, AttributeData::MakeNewWStringAttributeData(collation));

    for (const NumberDefault& entry : NUMBER_DEFAULTS)
    {
        // Each key needs an object of its own, since SetProperty takes ownership: the row with
        // value 2 and keys 28 and 56 makes two.
        for (int key : entry.m_keys)
        {
            SetProperty(static_cast<DSIConnPropertyKey>(key),
                        MakeNumber(entry.m_type, entry.m_value));
        }
    }

    IDriver* driver = m_environment->GetParentDriver();
    // Cloned because SetProperty takes ownership while the driver keeps its originals. The driver
    // must hold both properties, as the pointers are dereferenced.
    SetProperty(DSI_CONN_DRIVER_NAME, driver->GetProperty(DSI_DRIVER_DRIVER_NAME)->Clone());
    SetProperty(DSI_CONN_DRIVER_VER, driver->GetProperty(DSI_DRIVER_DRIVER_VER)->Clone());
    // Has to be a signed 16-bit value: UseCommonDefaults tests for that type and
    // ApplyCCharEncoding reads it with GetInt16Value. During Reset, storing it also sets the
    // encoding of the C type factory.
    SetProperty(DSI_CONN_APP_CHAR_ENCODING,
                AttributeData::MakeNewInt16AttributeData(
                    static_cast<std::int16_t>(Support::quarn_wstring::s_appCharEncoding)));
}

}
}
