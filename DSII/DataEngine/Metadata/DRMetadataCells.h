// Writing the cells of a catalog row and naming what the client-API sources share: the two
// custom columns of the table lists, the LIKE patterns sent for the call's arguments and the
// refusal of a column a source does not serve.
#ifndef QUARN_DSII_DRMETADATACELLS_H
#define QUARN_DSII_DRMETADATACELLS_H

#include "DSI/DSIMetadataSource.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Quarn {
namespace DSI {
class IStatement;
}
namespace Support {
class ILogger;
}

namespace Orvan {
namespace DRMetadataCells {

// Custom column ids of the table lists.
const std::uint16_t TYPE_COLUMN_ID = 999;
const std::uint16_t IS_MUTABLE_COLUMN_ID = 998;

// UTF-8 text written as a wide string; true when more remains after in_maxSize.
bool WriteText(const std::string& in_utf8, Support::SqlData* io_data, std::int64_t in_offset,
               std::int64_t in_maxSize);

// Always false.
bool WriteNull(Support::SqlData* io_data);

template <typename V>
bool WriteNumber(V in_value, Support::SqlData* io_data)
{
    io_data->SetNull(false);
    std::memcpy(io_data->GetBuffer(), &in_value, sizeof(in_value));
    return false;
}

// The octet length of a character column of in_sqlType holding in_characters characters, as
// its result columns report it (DSI::CharacterOctetLength, in the statement's connection),
// capped to the most whole characters that fit 32 bits; a capped length is logged at DEBUG
// under in_class with in_what ("Buffer" or "Octet").
std::int32_t CappedOctets(DSI::IStatement& in_statement, std::int16_t in_sqlType,
                          std::int64_t in_characters, Support::ILogger* in_log,
                          const char* in_class, const char* in_what);

// The length the server lists for a character or binary column declared without one, and the
// length a result column of that kind is described with (SQLDescribeCol); the catalog answers
// the latter, so that one column has one size.
const std::int64_t SERVER_UNDECLARED_LENGTH = 65535;
const std::int64_t UNDECLARED_LENGTH = 65536;

// A character or binary column's length as its result columns describe it: the server's
// length, save that its mark of no declared length reads as UNDECLARED_LENGTH.
inline std::int64_t DescribedLength(std::int64_t in_serverLength)
{
    return (SERVER_UNDECLARED_LENGTH == in_serverLength) ? UNDECLARED_LENGTH : in_serverLength;
}

// NUM_PREC_RADIX of a SQL type, which says how its COLUMN_SIZE and DECIMAL_DIGITS count: 10
// (decimal digits) for the exact numeric and integer types, 2 (bits) for the approximate numeric
// types, 0 for the types it does not apply to. Every catalog road answers by it, whatever
// radix the server reports, so that a size never pairs with the other radix.
std::int32_t NumPrecRadix(std::int16_t in_sqlType);

// COLUMN_SIZE of an approximate numeric type, in bits as its radix 2 counts them (the precision
// its result columns report): 24 for REAL, 53 for FLOAT and DOUBLE; 0 for any other type.
std::int32_t ApproximateBits(std::int16_t in_sqlType);

// BadColumnException "InvalidColumnNum" with the tag or id.
[[noreturn]] void ThrowBadColumn(std::int64_t in_tag);

// Appends TYPE and IS_MUTABLE, both nullable SQL_WVARCHAR(1024), from the connection's factory.
void AppendTypeAndMutableColumns(DSI::IStatement* in_statement,
                                 std::vector<DSI::DSICustomMetadataColumn*>& io_columns);

// The pattern for the argument under in_tag: "%" when the call gave none. An identifier, or
// an argument that is never a pattern, is sent with its %, _ and escape characters escaped so
// that the server matches it literally.
std::string Pattern(const DSI::DSIMetadataRestrictions& in_restrictions,
                    DSI::DSIOutputMetadataColumnTag in_tag, bool in_isLiteral,
                    const std::string& in_escape);

// The table types of a value list: trimmed, split at commas, each piece without single
// quotes, trimmed and upper-cased; empty pieces kept.
std::vector<std::string> TableTypes(Support::quarn_wstring in_list);

}
}
}

#endif
