/*
 * Chooses the hasher for a column from its SQL type and seeds it before handing it over. Character
 * types leave the choice to the column's collation, integers go by their width in bytes, and
 * dates, times, intervals and GUIDs by their wrapper type. What is left is hashed as raw bytes. A
 * column with a user data type gets an empty pointer, which the caller has to handle.
 */
#include "DSI/DSIHasherFactory.h"

#include "DSI/DSIHashers.h"
#include "DSI/IColumn.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWDayHourInterval.h"
#include "Support/TypedDataWrapper/TDWDayMinuteInterval.h"
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWHourMinuteInterval.h"
#include "Support/TypedDataWrapper/TDWHourSecondInterval.h"
#include "Support/TypedDataWrapper/TDWMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "Support/TypedDataWrapper/TDWYearMonthInterval.h"

namespace Quarn {
namespace DSI {

using namespace Support;

namespace {

AutoPtr<IHasher> CreateForType(const IColumn& in_column, const SqlTypeMetadata& in_metadata)
{
    switch (in_metadata.GetTDWType())
    {
    case TDW_SQL_CHAR:
    case TDW_SQL_VARCHAR:
    case TDW_SQL_LONGVARCHAR:
    case TDW_SQL_WCHAR:
    case TDW_SQL_WVARCHAR:
    case TDW_SQL_WLONGVARCHAR:
        // Equal strings must hash alike, and what counts as equal is up to the collation. A
        // character column therefore needs a collation here.
        return in_column.GetCollation()->CreateHasher(in_metadata.GetEncoding());
    case TDW_SQL_BIT:
    case TDW_SQL_STINYINT:
    case TDW_SQL_UTINYINT:
        // Signed and unsigned types of one width share a hasher, because only the number of bytes
        // matters to it.
        return AutoPtr<IHasher>(new IntegerTypeHasher<1>());
    case TDW_SQL_SSMALLINT:
    case TDW_SQL_USMALLINT:
        return AutoPtr<IHasher>(new IntegerTypeHasher<2>());
    case TDW_SQL_SINTEGER:
    case TDW_SQL_UINTEGER:
        return AutoPtr<IHasher>(new IntegerTypeHasher<4>());
    case TDW_SQL_SBIGINT:
    case TDW_SQL_UBIGINT:
        return AutoPtr<IHasher>(new IntegerTypeHasher<8>());
    case TDW_SQL_NUMERIC:
    case TDW_SQL_DECIMAL:
        // The data must be a whole TDWExactNumericType: ExactNumericHasher aborts on any other
        // length.
        return AutoPtr<IHasher>(new ExactNumericHasher());
    case TDW_SQL_TYPE_DATE:
        // From here on the template argument names the wrapper of the SQL type. A new type needs
        // its own case, or it falls through to the raw byte hasher.
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWDate>());
    case TDW_SQL_TYPE_TIME:
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWTime>());
    case TDW_SQL_TYPE_TIMESTAMP:
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWTimestamp>());
    case TDW_SQL_INTERVAL_YEAR:
    case TDW_SQL_INTERVAL_MONTH:
    case TDW_SQL_INTERVAL_DAY:
    case TDW_SQL_INTERVAL_HOUR:
    case TDW_SQL_INTERVAL_MINUTE:
        // These five share one wrapper; SECOND has its own and must stay apart.
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWSingleFieldInterval>());
    case TDW_SQL_INTERVAL_SECOND:
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWSecondInterval>());
    case TDW_SQL_INTERVAL_YEAR_TO_MONTH:
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWYearMonthInterval>());
    case TDW_SQL_INTERVAL_DAY_TO_HOUR:
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWDayHourInterval>());
    case TDW_SQL_INTERVAL_DAY_TO_MINUTE:
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWDayMinuteInterval>());
    case TDW_SQL_INTERVAL_DAY_TO_SECOND:
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWDaySecondInterval>());
    case TDW_SQL_INTERVAL_HOUR_TO_MINUTE:
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWHourMinuteInterval>());
    case TDW_SQL_INTERVAL_HOUR_TO_SECOND:
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWHourSecondInterval>());
    case TDW_SQL_INTERVAL_MINUTE_TO_SECOND:
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWMinuteSecondInterval>());
    case TDW_SQL_GUID:
        return AutoPtr<IHasher>(new FixedLenTypeHasher<TDWGuid>());
    default:
        // Binary and approximate numbers hash as raw bytes: 0 and -0 hash differently.
        return AutoPtr<IHasher>(new DSIBinaryHasher());
    }
}

}

AutoPtr<IHasher> DSIHasherFactory::CreateHasher(const IColumn& in_column, std::uint32_t in_seed)
{
    const SqlTypeMetadata* metadata = in_column.GetMetadata();
    QUARN_ASSERT(metadata);
    // Tested before the type switch, so that a user data type is not hashed by the rules of its
    // SQL type.
    if (0 != metadata->GetUserDataType())
        return AutoPtr<IHasher>();
    AutoPtr<IHasher> hasher = CreateForType(in_column, *metadata);
    // No creation path above takes the seed, so it is set before the hasher leaves this method.
    // Hashes can be compared only between hashers that got the same seed.
    hasher->Seed(in_seed);
    return hasher;
}

}
}
