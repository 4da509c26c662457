/*
 * Supplies the small conversions a catalog source needs for one output cell, and the arguments it
 * sends to the server. Text, numbers and NULL go into a caller's SqlData; lengths, radix and bit
 * precision are derived from a SQL type code. Pattern and TableTypes work the other way, turning
 * the arguments of a catalog call into search values. The functions keep no state between calls,
 * so they can be used in any order.
 */
#include "DataEngine/Metadata/DRMetadataCells.h"

#include "DRShared.h"
#include "DSI/CharacterOctetLength.h"
#include "DSI/DSIColumn.h"
#include "DSI/DSIColumnMetadata.h"
#include "DSI/DSITypeUtilities.h"
#include "DSI/IConnection.h"
#include "DSI/IStatement.h"
#include "DSII/DRConstants.h"
#include "Support/ILogger.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <sql.h>
#include <sqlext.h>

#include <limits>

namespace Quarn {
namespace Orvan {
namespace DRMetadataCells {

using Support::quarn_wstring;

namespace {

// Serves as both the length of the SQL type and the column length below, so that the two
// descriptions of one column agree.
const std::uint32_t CUSTOM_COLUMN_SIZE = 1024;

DSI::DSICustomMetadataColumn* MakeTextColumn(Support::SqlTypeMetadataFactory& in_factory,
                                             const char* in_name, std::uint16_t in_id)
{
    // The AutoPtrs own the type and the column description while they are filled in; the Detach
    // calls at the end pass both to the new custom column.
    Support::AutoPtr<Support::SqlTypeMetadata> type = in_factory.CreateNewSqlTypeMetadata(
        -9 /* SQL_WVARCHAR */, false, Support::TDW_BUFFER_OWNED);
    type->SetLengthOrIntervalPrecision(CUSTOM_COLUMN_SIZE);
    Support::AutoPtr<DSI::DSIColumnMetadata> column(new DSI::DSIColumnMetadata());
    column->m_label = quarn_wstring(in_name);
    column->m_name = quarn_wstring(in_name);
    column->m_nullable = 1;
    column->m_searchable = 0;
    column->m_updatable = 0;
    column->m_columnLength = CUSTOM_COLUMN_SIZE;
    column->m_autoUnique = false;
    column->m_caseSensitive = false;
    column->m_unnamed = false;
    return new DSI::DSICustomMetadataColumn(type.Detach(), column.Detach(), in_id);
}

}

bool WriteText(const std::string& in_utf8, Support::SqlData* io_data, std::int64_t in_offset,
               std::int64_t in_maxSize)
{
    return DSI::DSITypeUtilities::OutputWVarCharStringData(FromUtf8(in_utf8), io_data, in_offset,
                                                           in_maxSize);
}

bool WriteNull(Support::SqlData* io_data)
{
    io_data->SetNull(true);
    return false;
}

// Works in 64 bits throughout and narrows only the final product, which the cap has already
// brought within range. The bytes per character depend on the connection as well as on the type,
// so the same column may report different octet lengths on different connections.
std::int32_t CappedOctets(DSI::IStatement& in_statement, std::int16_t in_sqlType,
                          std::int64_t in_characters, Support::ILogger* in_log,
                          const char* in_class, const char* in_what)
{
    DSI::IConnection& connection = *in_statement.GetParentConnection();
    const std::int64_t perCharacter =
        static_cast<std::int64_t>(DSI::CharacterOctetLength::GetMostBytesPerCharacter(
            connection, connection.GetTypeConversionInfo()->GetTDWTypeForSqlType(in_sqlType)));
    // Dividing first rounds down to whole characters. At 4 bytes each the limit is 2147483647 / 4
    // = 536870911 characters, so a longer column reports 2147483644 octets and not a value that
    // ends inside a character.
    const std::int64_t maxCharacters = std::numeric_limits<std::int32_t>::max() / perCharacter;
    if (in_characters > maxCharacters)
    {
        if (nullptr != in_log)
            in_log->LogDebug(DR_LOG_NAMESPACE, in_class, "GetMetadata",
                             "%s length exceeded ODBC limit of MAX_INT32. Capping it to MAX_IN32.",
                             in_what);
        in_characters = maxCharacters;
    }
    return static_cast<std::int32_t>(in_characters * perCharacter);
}

// The types answered with 2 here are the same three for which ApproximateBits gives a bit count; a
// type added to one switch belongs in the other too.
std::int32_t NumPrecRadix(std::int16_t in_sqlType)
{
    switch (in_sqlType)
    {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return 10;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 2;
    default:
        return 0;
    }
}

std::int32_t ApproximateBits(std::int16_t in_sqlType)
{
    switch (in_sqlType)
    {
    case SQL_REAL:
        return 24;
    // FLOAT shares the precision of DOUBLE, not that of REAL.
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 53;
    default:
        return 0;
    }
}

void ThrowBadColumn(std::int64_t in_tag)
{
    QUARN_THROW(DSI::BadColumnException(
        Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "InvalidColumnNum", 1)
            .AddParameter(quarn_wstring(std::to_string(in_tag)))
            .Build()));
}

void AppendTypeAndMutableColumns(DSI::IStatement* in_statement,
                                 std::vector<DSI::DSICustomMetadataColumn*>& io_columns)
{
    Support::SqlTypeMetadataFactory& factory =
        *in_statement->GetParentConnection()->GetSqlTypeMetadataFactory();
    // Reserving first means neither push_back has to reallocate, so a failed allocation there
    // cannot lose the column just created, which is still a bare pointer.
    io_columns.reserve(io_columns.size() + 2);
    io_columns.push_back(MakeTextColumn(factory, "TYPE", TYPE_COLUMN_ID));
    io_columns.push_back(MakeTextColumn(factory, "IS_MUTABLE", IS_MUTABLE_COLUMN_ID));
}

std::string Pattern(const DSI::DSIMetadataRestrictions& in_restrictions,
                    DSI::DSIOutputMetadataColumnTag in_tag, bool in_isLiteral,
                    const std::string& in_escape)
{
    const auto found = in_restrictions.find(in_tag);
    if (in_restrictions.end() == found)
        return "%";
    const std::string value = found->second.GetAsUTF8();
    // The loop below relies on a non-empty escape: an empty one would compare equal at every
    // position and never advance.
    if (!in_isLiteral || in_escape.empty())
        return value;
    std::string escaped;
    escaped.reserve(value.size() * 2);
    for (std::string::size_type i = 0; i < value.size();)
    {
        // The escape sequence is tested before the wildcards and may be longer than one character.
        // With a backslash as escape, a_b% becomes a\_b\%, and a backslash already in the name is
        // doubled.
        if (0 == value.compare(i, in_escape.size(), in_escape))
        {
            escaped += in_escape;
            escaped += in_escape;
            i += in_escape.size();
            continue;
        }
        if (('%' == value[i]) || ('_' == value[i]))
            escaped += in_escape;
        escaped += value[i++];
    }
    return escaped;
}

// Each piece is stored before the end is tested, so the result has at least one entry, even for an
// empty list. Commas split inside quotes as well, because quotes are removed only after the split.
std::vector<std::string> TableTypes(quarn_wstring in_list)
{
    std::vector<std::string> types;
    in_list.Trim();
    const quarn_wstring comma(",");
    int start = 0;
    while (true)
    {
        const int end = in_list.Find(comma, start);
        quarn_wstring piece =
            (end < 0) ? in_list.Substr(start) : in_list.Substr(start, end - start);
        piece.Replace(quarn_wstring("'"), quarn_wstring(""));
        // Trimmed after unquoting, so that "TABLE, VIEW" and "'TABLE', 'VIEW'" both find views.
        piece.Trim();
        piece.ToUpper(quarn_wstring::LOCALE_EN_US);
        types.push_back(piece.GetAsUTF8());
        if (end < 0)
            break;
        start = end + 1;
    }
    return types;
}

}
}
}
