/*
 * Creates the SqlData object that holds a value of the SQL type described by a metadata object.
 * CreateNewSqlData asks the custom hook first and otherwise uses the TDWType as an offset into a
 * table of maker functions. Those makers build either a fixed-length holder around one C++ type or
 * one of two variable-length holders, chosen by buffer ownership. Types outside the table's range
 * raise a SupportException before the table is touched.
 */
#include "Support/TypedDataWrapper/SqlDataFactory.h"

#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/TypedDataWrapper/SqlFixedLengthType.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlVarLengthType.h"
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
#include "Support/TypedDataWrapper/TDWYearMonthInterval.h"

#include <vector>

namespace Quarn {
namespace Support {

namespace {

typedef SqlData* (*MakeSqlData)(SqlTypeMetadata* in_metadata);

// T must be the storage type of the TDWType whose table slot names it. Nothing here compares T
// with the metadata, so a wrong slot would compile and give the value the wrong layout.
template <typename T>
SqlData* MakeFixed(SqlTypeMetadata* in_metadata)
{
    return new SqlFixedLengthType<T>(in_metadata);
}

SqlData* MakeVariable(SqlTypeMetadata* in_metadata)
{
    // Any ownership other than TDW_BUFFER_OWNED selects the attached class.
    if (TDW_BUFFER_OWNED == in_metadata->GetBufferOwnership())
        return new SqlVarLengthOwnedType(in_metadata);
    return new SqlVarLengthAttachedType(in_metadata);
}

// The class of every value from TDW_SQL_CHAR to TDW_SQL_GUID, in TDWType order.
const MakeSqlData MAKERS[] = {
    MakeVariable,
    MakeVariable,
    MakeVariable,  // CHAR, VARCHAR, LONGVARCHAR
    MakeVariable,
    MakeVariable,
    MakeVariable,              // WCHAR, WVARCHAR, WLONGVARCHAR
    MakeFixed<unsigned char>,  // BIT
    MakeVariable,
    MakeVariable,
    MakeVariable,  // BINARY, VARBINARY, LONGVARBINARY
    MakeFixed<TDWExactNumericType>,
    MakeFixed<TDWExactNumericType>,  // NUMERIC, DECIMAL
    MakeFixed<signed char>,
    MakeFixed<unsigned char>,
    MakeFixed<short>,
    MakeFixed<unsigned short>,
    MakeFixed<int>,
    MakeFixed<unsigned int>,
    MakeFixed<long long>,
    MakeFixed<unsigned long long>,
    MakeFixed<float>,  // REAL
    MakeFixed<double>,
    MakeFixed<double>,  // FLOAT, DOUBLE
    MakeFixed<TDWDate>,
    MakeFixed<TDWTime>,
    MakeFixed<TDWTimestamp>,
    MakeFixed<TDWSingleFieldInterval>,  // DAY
    MakeFixed<TDWDayHourInterval>,
    MakeFixed<TDWDayMinuteInterval>,
    MakeFixed<TDWDaySecondInterval>,
    MakeFixed<TDWSingleFieldInterval>,  // HOUR
    MakeFixed<TDWHourMinuteInterval>,
    MakeFixed<TDWHourSecondInterval>,
    MakeFixed<TDWSingleFieldInterval>,  // MINUTE
    MakeFixed<TDWMinuteSecondInterval>,
    MakeFixed<TDWSingleFieldInterval>,  // MONTH
    MakeFixed<TDWSecondInterval>,
    MakeFixed<TDWSingleFieldInterval>,  // YEAR
    MakeFixed<TDWYearMonthInterval>,
    MakeFixed<TDWGuid>,
};

// This catches a missing or surplus entry but not two entries in the wrong order, so a new TDWType
// needs its maker at the matching position.
static_assert(sizeof(MAKERS) / sizeof(MAKERS[0]) == TDW_SQL_GUID - TDW_SQL_CHAR + 1,
              "one class per SQL value");

}

AutoPtr<SqlData> SqlDataFactory::CreateNewCustomSqlData(SqlTypeMetadata*)
{
    return AutoPtr<SqlData>();
}

// Unless a custom object is returned, in_metadata must not be null, since its type is read without
// a check.
AutoPtr<SqlData> SqlDataFactory::CreateNewSqlData(SqlTypeMetadata* in_metadata)
{
    AutoPtr<SqlData> custom = CreateNewCustomSqlData(in_metadata);
    if (!custom.IsNull())
        return custom;

    const TDWType tdwType = in_metadata->GetTDWType();
    // Both ends are valid types. The test must come before the lookup, as the type is an unchecked
    // array offset there.
    if ((TDW_SQL_CHAR > tdwType) || (TDW_SQL_GUID < tdwType))
    {
        QUARN_THROW(SupportException(SupportError(SI_ERR_INVALID_SQL_TDW_TYPE),
                                     std::vector<LocalizableString>{LocalizableString(
                                         NumberConverter::ConvertInt32ToWString(tdwType))}));
    }
    // Subtracting TDW_SQL_CHAR makes the first SQL type slot 0. TDW_SQL_BIT, six places later,
    // gets slot 6, which is MakeFixed<unsigned char>.
    return AutoPtr<SqlData>(MAKERS[tdwType - TDW_SQL_CHAR](in_metadata));
}

}
}
