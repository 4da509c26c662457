/*
 * Describes how SQL values lie in memory, as lists of fields with a type, an offset and a size,
 * plus a total size and an optional validator. The constructors reject layouts that overlap or do
 * not fit their total size. GetDescriptorForStandardType turns column metadata into a descriptor:
 * character and binary types get one built from their length, while the other types copy a shared
 * one made on first use. The compile-time checks at the top tie the hand-written offsets to the
 * real value holders, so a changed holder stops the build.
 */
#include "DSI/TypeDescriptor.h"

#include "DSI/DSIDriverSingleton.h"
#include "DSI/IDriver.h"
#include "Support/EncodingInfo.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnTrace.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWDayHourInterval.h"
#include "Support/TypedDataWrapper/TDWDayMinuteInterval.h"
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWHourMinuteInterval.h"
#include "Support/TypedDataWrapper/TDWHourSecondInterval.h"
#include "Support/TypedDataWrapper/TDWMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "Support/TypedDataWrapper/TDWType.h"
#include "Support/TypedDataWrapper/TDWYearMonthInterval.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace Quarn {
namespace DSI {

using namespace Support;

namespace {

// The layouts below describe the value holders; these checks keep the two in step.
static_assert(6 == sizeof(TDWDate) && 2 == offsetof(TDWDate, m_month) &&
                  4 == offsetof(TDWDate, m_day),
              "date layout");
// Three 16-bit fields end at byte 6; the 32-bit fraction needs 4-byte alignment, so bytes 6 and 7
// are padding.
static_assert(12 == sizeof(TDWTime) && 4 == offsetof(TDWTime, m_second) &&
                  8 == offsetof(TDWTime, m_fraction),
              "time layout");
// Six 16-bit fields fill bytes 0 to 11, so the fraction follows at 12 without the gap that the
// time layout has.
static_assert(16 == sizeof(TDWTimestamp) && 10 == offsetof(TDWTimestamp, m_second) &&
                  12 == offsetof(TDWTimestamp, m_fraction),
              "timestamp layout");
// The flag at 16 takes one byte; the size is 20 because the holder is padded to a multiple of 4.
static_assert(20 == sizeof(TDWGuid) && 8 == offsetof(TDWGuid, m_data4) &&
                  16 == offsetof(TDWGuid, m_isSet),
              "guid layout");
// For the intervals the flag's offset is checked: it must be 4 times the number of 32-bit fields
// that Interval is given for that type.
static_assert(4 == offsetof(TDWSingleFieldInterval, m_isNegative), "interval layout");
static_assert(8 == offsetof(TDWYearMonthInterval, m_isNegative), "interval layout");
static_assert(8 == offsetof(TDWDayHourInterval, m_isNegative), "interval layout");
static_assert(12 == offsetof(TDWDayMinuteInterval, m_isNegative), "interval layout");
// Five fields before the flag: 5 * 4 = 20, matching fiveFields below.
static_assert(20 == offsetof(TDWDaySecondInterval, m_isNegative), "interval layout");
static_assert(8 == offsetof(TDWHourMinuteInterval, m_isNegative), "interval layout");
static_assert(16 == offsetof(TDWHourSecondInterval, m_isNegative), "interval layout");
static_assert(12 == offsetof(TDWMinuteSecondInterval, m_isNegative), "interval layout");
static_assert(8 == offsetof(TDWSecondInterval, m_isNegative), "interval layout");
// The last field ends at byte 66, which rounds up to 68 for 4-byte alignment.
static_assert(68 == sizeof(TDWExactNumericType), "exact numeric layout");

const char OVERLAP[] = "Quarn::TypeDescriptor::TypeDescriptor(): Fields overlap.";

// An interval: n unsigned 32-bit fields, then the sign flag.
TypeDescriptor Interval(std::uint32_t in_words, std::size_t in_size)
{
    std::vector<Field> fields;
    for (std::uint32_t i = 0; i < in_words; ++i)
        fields.push_back(Field{FIELD_UINT32, 4 * i, 4});
    // The flag comes straight after the fields. With in_words 3 the fields lie at 0, 4 and 8 and
    // the flag at 12; the in_size of 16 also covers three bytes of padding.
    fields.push_back(Field{FIELD_UINT8, 4 * in_words, 1});
    return TypeDescriptor(fields, in_size);
}

// Holds one descriptor per distinct layout rather than per SQL type, so several types can share a
// member. Each initialiser runs the constructor's checks, so a wrong entry throws when Standard()
// is first called.
struct StandardDescriptors {
    TypeDescriptor i8{Field{FIELD_INT8, 0, 1}, 1};
    TypeDescriptor u8{Field{FIELD_UINT8, 0, 1}, 1};
    TypeDescriptor i16{Field{FIELD_INT16, 0, 2}, 2};
    TypeDescriptor u16{Field{FIELD_UINT16, 0, 2}, 2};
    TypeDescriptor i32{Field{FIELD_INT32, 0, 4}, 4};
    TypeDescriptor u32{Field{FIELD_UINT32, 0, 4}, 4};
    TypeDescriptor i64{Field{FIELD_INT64, 0, 8}, 8};
    TypeDescriptor u64{Field{FIELD_UINT64, 0, 8}, 8};
    TypeDescriptor real{Field{FIELD_FLOAT, 0, 4}, 4};
    TypeDescriptor dbl{Field{FIELD_DOUBLE, 0, 8}, 8};
    TypeDescriptor date{{{FIELD_INT16, 0, 2}, {FIELD_UINT16, 2, 2}, {FIELD_UINT16, 4, 2}}, 6};
    // The step from offset 4 to 8 leaves the two padding bytes undescribed; gaps are allowed,
    // overlaps are not.
    TypeDescriptor time{
        {{FIELD_UINT16, 0, 2}, {FIELD_UINT16, 2, 2}, {FIELD_UINT16, 4, 2}, {FIELD_UINT32, 8, 4}},
        12};
    TypeDescriptor timestamp{{{FIELD_INT16, 0, 2},
                              {FIELD_UINT16, 2, 2},
                              {FIELD_UINT16, 4, 2},
                              {FIELD_UINT16, 6, 2},
                              {FIELD_UINT16, 8, 2},
                              {FIELD_UINT16, 10, 2},
                              {FIELD_UINT32, 12, 4}},
                             16};
    // The last eight bytes of the value are one fixed block, and the set flag is described as a
    // field of its own.
    TypeDescriptor guid{{{FIELD_UINT32, 0, 4},
                         {FIELD_UINT16, 4, 2},
                         {FIELD_UINT16, 6, 2},
                         {FIELD_FIXED_BYTES, 8, 8},
                         {FIELD_UINT8, 16, 1}},
                        20};
    // The sizes include the padding after the flag: one field gives 4 + 1 = 5 bytes, rounded up to
    // 8.
    TypeDescriptor singleField = Interval(1, 8);
    TypeDescriptor twoFields = Interval(2, 12);
    TypeDescriptor threeFields = Interval(3, 16);
    TypeDescriptor fourFields = Interval(4, 20);
    TypeDescriptor fiveFields = Interval(5, 24);
};

// The table is built once, on the first call. It has to be static because FixedDescriptor hands
// out pointers into it.
const StandardDescriptors& Standard()
{
    static const Support::NeverDestroyed<StandardDescriptors> s_descriptors;
    return s_descriptors.Get();
}

// Returns a pointer to a shared descriptor that the caller must not delete, or null for a type
// without a fixed layout.
const TypeDescriptor* FixedDescriptor(TDWType in_type)
{
    const StandardDescriptors& d = Standard();
    switch (in_type)
    {
    case TDW_SQL_STINYINT:
        return &d.i8;
    case TDW_SQL_BIT:
    case TDW_SQL_UTINYINT:
        return &d.u8;
    case TDW_SQL_SSMALLINT:
        return &d.i16;
    case TDW_SQL_USMALLINT:
        return &d.u16;
    case TDW_SQL_SINTEGER:
        return &d.i32;
    case TDW_SQL_UINTEGER:
        return &d.u32;
    case TDW_SQL_SBIGINT:
        return &d.i64;
    case TDW_SQL_UBIGINT:
        return &d.u64;
    case TDW_SQL_REAL:
        return &d.real;
    // FLOAT is the 8-byte type here, as in ODBC; REAL alone uses the 4-byte layout.
    case TDW_SQL_FLOAT:
    case TDW_SQL_DOUBLE:
        return &d.dbl;
    case TDW_SQL_TYPE_DATE:
        return &d.date;
    case TDW_SQL_TYPE_TIME:
        return &d.time;
    case TDW_SQL_TYPE_TIMESTAMP:
        return &d.timestamp;
    case TDW_SQL_GUID:
        return &d.guid;
    // The interval cases are grouped by their number of 32-bit fields, not by the units they name.
    case TDW_SQL_INTERVAL_DAY:
    case TDW_SQL_INTERVAL_HOUR:
    case TDW_SQL_INTERVAL_MINUTE:
    case TDW_SQL_INTERVAL_MONTH:
    case TDW_SQL_INTERVAL_YEAR:
        return &d.singleField;
    case TDW_SQL_INTERVAL_YEAR_TO_MONTH:
    case TDW_SQL_INTERVAL_DAY_TO_HOUR:
    case TDW_SQL_INTERVAL_HOUR_TO_MINUTE:
    // SECOND belongs with the two-field types because its fraction takes a second word, which puts
    // the flag at 8.
    case TDW_SQL_INTERVAL_SECOND:
        return &d.twoFields;
    case TDW_SQL_INTERVAL_DAY_TO_MINUTE:
    case TDW_SQL_INTERVAL_MINUTE_TO_SECOND:
        return &d.threeFields;
    case TDW_SQL_INTERVAL_HOUR_TO_SECOND:
        return &d.fourFields;
    case TDW_SQL_INTERVAL_DAY_TO_SECOND:
        return &d.fiveFields;
    // The exact numerics have a static of their own because their descriptor also carries a
    // validator.
    case TDW_SQL_NUMERIC:
    case TDW_SQL_DECIMAL:
        return &TypeDescriptor::GetExactNumericTypeDesc();
    default:
        return nullptr;
    }
}

// Relies on the order of the TDWType values: a type inserted between either pair of bounds would
// be treated as variable-length.
bool IsVariableBytes(TDWType in_type)
{
    return (in_type >= TDW_SQL_CHAR && in_type <= TDW_SQL_WLONGVARCHAR) ||
           (in_type >= TDW_SQL_BINARY && in_type <= TDW_SQL_LONGVARBINARY);
}

// Gives the holder's check the signature that TypeValidator expects. It returns nothing, so a
// caller gets no result code from it.
void ValidateExactNumeric(const void* in_context, const void* in_value, std::uint32_t in_length)
{
    TDWExactNumericType::Validate(in_context, in_value, in_length);
}

}

TypeDescriptor::TypeDescriptor(const Field& in_field, std::size_t in_typeSize,
                               TypeValidator in_validator, const void* in_context)
    : m_fields(1, in_field),
      m_typeSize(in_typeSize),
      m_validator(in_validator),
      m_validatorContext(in_context)
{
    // A type size of 0 means no fixed size and skips the check. The sum is made in 64 bits because
    // a large offset plus a size could wrap in 32 bits and pass as small.
    if (0 != in_typeSize &&
        in_typeSize < static_cast<std::uint64_t>(in_field.m_offset) + in_field.m_size)
    {
        throw std::runtime_error("Quarn::TypeDescriptor::TypeDescriptor(const Field&, size_t): "
                                 "in_typeSize non-zero and too small for given field.");
    }
}

TypeDescriptor::TypeDescriptor(const std::vector<Field>& in_fields, std::size_t in_typeSize,
                               TypeValidator in_validator, const void* in_context)
    : m_fields(in_fields),
      m_typeSize(in_typeSize),
      m_validator(in_validator),
      m_validatorContext(in_context)
{
    // Must come before the use of sorted.back() below, which is undefined on an empty vector.
    if (in_fields.empty())
        throw std::runtime_error("Quarn::TypeDescriptor::TypeDescriptor(): in_fields is empty.");
    QUARN_ASSERT(in_fields.size() < std::numeric_limits<std::uint32_t>::max());
    // Sorts a copy, so m_fields keeps the caller's order, which need not follow the offsets.
    std::vector<Field> sorted(in_fields);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Field& a, const Field& b) { return a.m_offset < b.m_offset; });
    // Once the fields are sorted, comparing neighbours is enough, since each must start at or
    // after the end of the one before. A field ending at 6 may be followed by one at 6 or 8, but
    // not at 5.
    for (std::size_t i = 1; i < sorted.size(); ++i)
    {
        const Field& previous = sorted[i - 1];
        if (sorted[i].m_offset < static_cast<std::uint64_t>(previous.m_offset) + previous.m_size)
            throw std::runtime_error(OVERLAP);
        // The loop only looks at fields that have a successor, so a variable-length field passes
        // only in last place.
        if (FIELD_VAR_BYTES == previous.m_type)
        {
            throw std::runtime_error("Quarn::TypeDescriptor::TypeDescriptor(): Only "
                                     "highest-offset field may be of type FIELD_VAR_BYTES.");
        }
    }
    // Without overlaps the last field also ends furthest, so this one comparison covers them all.
    const Field& last = sorted.back();
    if (0 != in_typeSize && in_typeSize < static_cast<std::uint64_t>(last.m_offset) + last.m_size)
    {
        throw std::runtime_error("Quarn::TypeDescriptor::TypeDescriptor(const std::vector<Field>&, "
                                 "size_t): in_typeSize non-zero and too small for given field(s).");
    }
}

TypeDescriptor TypeDescriptor::InitExactNumericDesc()
{
    std::vector<Field> fields;
    // The 14 words fill bytes 4 to 59: the last one starts at 4 + 4 * 13 = 56.
    for (std::uint32_t word = 0; word < 14; ++word)
        fields.push_back(Field{FIELD_UINT32, 4 + 4 * word, 4});
    fields.push_back(Field{FIELD_UINT16, 60, 2});
    fields.push_back(Field{FIELD_INT8, 64, 1});
    fields.push_back(Field{FIELD_INT8, 65, 1});
    // The field at offset 0 is listed last. Code that walks the fields sees this order, so moving
    // the line changes what it sees.
    fields.push_back(Field{FIELD_INT32, 0, 4});
    return TypeDescriptor(fields, 68, &ValidateExactNumeric, nullptr);
}

const TypeDescriptor& TypeDescriptor::GetExactNumericTypeDesc()
{
    // Built on the first call and then shared; FixedDescriptor returns its address, so it must not
    // be a temporary.
    static const Support::NeverDestroyed<TypeDescriptor> s_exactNumericTypeDesc(
        InitExactNumericDesc());
    return s_exactNumericTypeDesc.Get();
}

// Returns by value, so the caller gets its own copy even when the layout comes from the shared
// table.
TypeDescriptor TypeDescriptor::GetDescriptorForStandardType(const SqlTypeMetadata& in_metadata)
{
    // Only user data type 0 with version 1 counts as standard; other metadata is refused before
    // its TDWType is looked at.
    if (0 != in_metadata.GetUserDataType() || 1 != in_metadata.GetDataTypeVersion())
    {
        throw std::runtime_error(
            "Quarn::TypeDescriptor::GetDescriptorForStandardType(): Non-standard type given.");
    }
    const TDWType type = in_metadata.GetTDWType();
    if (IsVariableBytes(type))
    {
        // The length counts code units, so 100 units of 2 bytes give a field of 200 bytes.
        const std::uint64_t size = EncodingInfo::GetNumBytesInCodeUnit(in_metadata.GetEncoding()) *
                                   in_metadata.GetLengthOrIntervalPrecision();
        // A field size is 32-bit: a larger length is described as the largest size.
        const std::uint32_t fieldSize = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max()));
        // The type size of 0 marks the value as variable in length; the field size is its upper
        // bound.
        return TypeDescriptor(Field{FIELD_VAR_BYTES, 0, fieldSize}, 0);
    }
    if (const TypeDescriptor* descriptor = FixedDescriptor(type))
        return *descriptor;
    QUARN_TRACE(1, "Invalid TDWType %d (SQL type is: %d)", static_cast<int>(type),
                static_cast<int>(in_metadata.GetSqlType()));
    // Logging is best effort: the driver or its log may be null, and an exception from either is
    // swallowed so that the caller still gets the error about the type.
    try
    {
        IDriver* driver = DSIDriverSingleton::GetDSIDriver();
        ILogger* log = driver ? driver->GetDriverLog() : nullptr;
        if (log)
        {
            log->LogError("Quarn::DSI", "TypeDescriptor", "GetDescriptorForStandardType",
                          "Invalid TDWType %d (SQL type is: %d)", static_cast<int>(type),
                          static_cast<int>(in_metadata.GetSqlType()));
        }
    }
    catch (...)
    {
        QUARN_TRACE(1, "%s", "Failed to log an invalid TDWType");
    }
    // Stands outside the try block, as the catch-all would otherwise swallow it.
    throw std::runtime_error(
        "Quarn::TypeDescriptor::GetDescriptorForStandardType(): Invalid TDWType.");
}

}
}
