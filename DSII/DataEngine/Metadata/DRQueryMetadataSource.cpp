/*
 * Runs a catalog query through the statement's own data engine and hands the cells of its rows to
 * derived sources. A source builds predicates with Conditions, passes the finished text to
 * ExecuteQuery, steps with Move and then reads cells. Every cell read goes through Retrieve, which
 * fetches the value into a fresh buffer; ReadText and ReadNumber convert it, and the Copy methods
 * write it to the output cell. Reading therefore needs a successful ExecuteQuery and Move first.
 * The executor, the current result and the row counter are the shared state, and each ExecuteQuery
 * replaces them.
 */
#include "DataEngine/Metadata/DRQueryMetadataSource.h"

#include "DRShared.h"
#include "DataEngine/DRDataEngine.h"
#include "DataEngine/Metadata/DRMetadataCells.h"
#include "DSI/IColumn.h"
#include "DSI/IColumns.h"
#include "DSI/IConnection.h"
#include "DSI/IDataEngine.h"
#include "DSI/IResult.h"
#include "DSI/IResults.h"
#include "DSI/IStatement.h"
#include "DSII/DRConstants.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <cstring>

namespace Quarn {
namespace Orvan {

using Support::quarn_wstring;

namespace {

const char QUERY_CLASS[] = "DRQueryMetadataSource";

// Raised by the CopyRequired methods when a cell that must have a value yields none; in_name is
// the name shown in the message.
[[noreturn]] void ThrowNoValue(const char* in_name)
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_GENERAL_ERROR, DR_ERROR,
                                        quarn_wstring(L"DRMetadataQueryNoValue"),
                                        {quarn_wstring(in_name)}));
}

// V must have exactly the width of the stored value. The bytes are copied out, which makes no
// demand on the buffer's alignment, and then widened with their sign.
template <typename V>
std::int64_t ReadFixed(Support::SqlData& in_data)
{
    V value;
    std::memcpy(&value, in_data.GetBuffer(), sizeof(value));
    return static_cast<std::int64_t>(value);
}

// The value of an integer cell; false for any other type.
bool IsInteger(Support::SqlData& in_data, std::int64_t& out_number)
{
    // The cases pair each type code with its signed width of 1, 2, 4 or 8 bytes. For other types
    // out_number is left untouched, and the callers fall back to reading the cell as text.
    switch (in_data.GetMetadata()->GetSqlType())
    {
    case -6:
        out_number = ReadFixed<std::int8_t>(in_data);
        return true;
    case 5:
        out_number = ReadFixed<std::int16_t>(in_data);
        return true;
    case 4:
        out_number = ReadFixed<std::int32_t>(in_data);
        return true;
    case -5:
        out_number = ReadFixed<std::int64_t>(in_data);
        return true;
    default:
        return false;
    }
}

// Decodes the buffer by the encoding in the cell's own metadata, so the result is UTF-8 whatever
// encoding the value arrived in.
std::string Text(Support::SqlData& in_data)
{
    return quarn_wstring(in_data.GetBuffer(), static_cast<int>(in_data.GetLength()),
                         in_data.GetMetadata()->GetEncoding())
        .GetAsUTF8();
}

}

DRQueryMetadataSource::DRQueryMetadataSource(const DRMetadataContext& in_context,
                                             const DSI::DSIMetadataRestrictions& in_restrictions)
    : DSIMetadataSource(in_restrictions),
      m_context(in_context),
      m_log(in_context.m_statement->GetLog()),
      m_result(nullptr),
      m_rowNumber(0)
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, QUERY_CLASS, "DRQueryMetadataSource");
}

DRQueryMetadataSource::~DRQueryMetadataSource()
{
    LogEntrance(m_log, QUERY_CLASS, "~DRQueryMetadataSource");
}

// Conditions looks its tags up here with at(), which throws for a missing key, so a tag that a
// source wants to filter by needs an entry.
std::map<DSI::DSIOutputMetadataColumnTag, std::string> DRQueryMetadataSource::CreateTagMap()
{
    return {{DSI::DSI_TABLE_CAT_TAG, "TABLE_CATALOG"},
            {DSI::DSI_TABLE_SCHEM_TAG, "TABLE_SCHEMA"},
            {DSI::DSI_TABLE_NAME_TAG, "TABLE_NAME"},
            {DSI::DSI_TABLE_TYPE_TAG, "TABLE_TYPE"},
            {DSI::DSI_COLUMN_NAME_TAG, "COLUMN_NAME"}};
}

// Doubles single quotes, so O'Neil becomes O''Neil. The enclosing quotes are not added here;
// Conditions puts them around the result.
std::string DRQueryMetadataSource::Quote(const std::string& in_value)
{
    std::string quoted;
    quoted.reserve(in_value.size());
    for (char c : in_value)
    {
        quoted += c;
        if ('\'' == c)
            quoted += '\'';
    }
    return quoted;
}

// An empty list gives no items, and a trailing comma adds none: "a," yields only "a". An empty
// piece in the middle is kept, so "a,,b" yields three items.
std::vector<std::string> DRQueryMetadataSource::SplitSchemaList(const std::string& in_list)
{
    std::vector<std::string> items;
    std::string::size_type start = 0;
    while (start < in_list.size())
    {
        const std::string::size_type comma = in_list.find(',', start);
        // Without a further comma the count is computed from npos and is larger than the rest of
        // the string; substr cuts it to what remains.
        items.push_back(Trimmed(in_list.substr(start, comma - start)));
        if (std::string::npos == comma)
            break;
        start = comma + 1;
    }
    return items;
}

void DRQueryMetadataSource::ExecuteQuery(const std::string& in_query, const char* in_className)
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, QUERY_CLASS, "ExecuteQuery");
    QUARN_TRACE(3, "%s", in_query.c_str());
    if (nullptr != m_log)
        m_log->LogInfo(DR_LOG_NAMESPACE, in_className, in_className, "Query: %s", in_query.c_str());
    // The old result is dropped before the executor it came from. If preparing or executing then
    // throws, m_result stays null, so Move reports no row and CloseCursor does nothing.
    m_result = nullptr;
    m_executor = Support::AutoPtr<DSI::IQueryExecutor>();
    m_rowNumber = 0;

    // A temporary engine: the executor it makes keeps what it needs.
    Support::AutoPtr<DSI::IDataEngine> engine = m_context.m_statement->CreateDataEngine();
    // Both marks are set before Prepare, so they are in place when the executor is made. An engine
    // of another class fails the cast and is used without them.
    if (DRDataEngine* driverEngine = dynamic_cast<DRDataEngine*>(engine.Get()))
    {
        driverEngine->SetUsedForMetadataQuery();
        driverEngine->SetDirectExecute();
    }
    // The bytes are passed with their length and encoding, so non-ASCII names in the query are
    // decoded as UTF-8.
    m_executor =
        engine->Prepare(quarn_wstring(reinterpret_cast<const unsigned char*>(in_query.data()),
                                      static_cast<int>(in_query.size()), Support::ENC_UTF8));
    // Warnings from the catalog query go to the listener of the statement that asked for it.
    m_executor->Execute(m_context.m_statement->GetWarningListener(), nullptr, nullptr, nullptr);
    m_result = m_executor->GetResults()->GetCurrentResult();
}

// Predicates follow the order of in_tags, and a tag the call did not restrict adds none, so the
// result may be empty. For a table name my% the pattern form is TABLE_NAME LIKE 'my%' ESCAPE '\',
// where % is a wildcard; the identifier form is TABLE_NAME = 'my%', where it is an ordinary
// character.
std::vector<std::string>
DRQueryMetadataSource::Conditions(const std::vector<DSI::DSIOutputMetadataColumnTag>& in_tags,
                                  bool in_isMetadataId) const
{
    // Built on the first call and shared by all later ones, whichever source makes them.
    static const Support::NeverDestroyed<std::map<DSI::DSIOutputMetadataColumnTag, std::string>>
        s_columns(CreateTagMap());
    std::vector<std::string> conditions;
    for (DSI::DSIOutputMetadataColumnTag tag : in_tags)
    {
        const auto found = GetRestrictions().find(tag);
        if (GetRestrictions().end() == found)
            continue;
        const std::string value = Quote(found->second.GetAsUTF8());
        conditions.push_back(s_columns->at(tag) + (in_isMetadataId
                                                       ? " = '" + value + "'"
                                                       : " LIKE '" + value + "' ESCAPE '\\'"));
    }
    return conditions;
}

void DRQueryMetadataSource::CloseCursor()
{
    if (nullptr != m_result)
        m_result->CloseCursor();
}

// Returns false both before a query has run and when the result has no row to move to.
bool DRQueryMetadataSource::Move(DSI::DSIDirection in_direction, std::int64_t in_offset)
{
    if ((nullptr == m_result) || !m_result->Move(in_direction, in_offset))
        return false;
    // Counts successful moves whatever their direction or offset, so it distinguishes one row from
    // the next but is not a position in the result. ExecuteQuery sets it back to 0.
    ++m_rowNumber;
    return true;
}

// The buffer takes its type from the result's own column, not from the output cell, so conversion
// is left to the callers. False means NULL; both out objects are set even then.
bool DRQueryMetadataSource::Retrieve(std::uint16_t in_column,
                                     Support::AutoPtr<Support::SqlTypeMetadata>& out_type,
                                     Support::AutoPtr<Support::SqlData>& out_data)
{
    DSI::IConnection& connection = *m_context.m_statement->GetParentConnection();
    const std::int16_t type =
        m_result->GetSelectColumns()->GetColumn(in_column)->GetMetadata()->GetSqlType();
    // Releases any earlier value while the type it refers to still exists; the next assignment
    // replaces that type.
    out_data = nullptr;
    out_type = connection.GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
        type, false, Support::TDW_BUFFER_OWNED);
    out_data = connection.GetSqlDataFactory()->CreateNewSqlData(out_type.Get());
    m_result->RetrieveData(in_column, out_data.Get(), 0, -1);
    return !out_data->IsNull();
}

bool DRQueryMetadataSource::ReadText(std::uint16_t in_column, std::string& out_text)
{
    // The type is declared first: the value, which reads it, goes before it.
    Support::AutoPtr<Support::SqlTypeMetadata> type;
    Support::AutoPtr<Support::SqlData> data;
    if (!Retrieve(in_column, type, data))
        return false;
    std::int64_t number;
    // Integer cells become decimal text, so a column the server sends as a number can still fill a
    // text cell.
    out_text = IsInteger(*data, number) ? std::to_string(number) : Text(*data);
    return true;
}

bool DRQueryMetadataSource::ReadNumber(std::uint16_t in_column, std::int64_t& out_number)
{
    Support::AutoPtr<Support::SqlTypeMetadata> type;
    Support::AutoPtr<Support::SqlData> data;
    if (!Retrieve(in_column, type, data))
        return false;
    if (IsInteger(*data, out_number))
        return true;
    // A number the server sent as text: its decimal text, or NULL when it is none.
    try
    {
        // stoll accepts a leading number and ignores what follows, so "12.5" gives 12. Text with
        // no leading number, or one beyond 64 bits, throws and ends in the handler below.
        out_number = std::stoll(Text(*data));
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Each call fetches and converts the whole cell again before taking the part at in_offset, so a
// long value can be read in pieces without state kept between calls.
bool DRQueryMetadataSource::CopyText(std::uint16_t in_column, Support::SqlData* io_data,
                                     std::int64_t in_offset, std::int64_t in_maxSize)
{
    std::string text;
    if (!ReadText(in_column, text))
        return DRMetadataCells::WriteNull(io_data);
    return DRMetadataCells::WriteText(text, io_data, in_offset, in_maxSize);
}

// V decides how many bytes WriteNumber copies into the output buffer, so it must match the integer
// type of the target cell.
template <typename V>
bool DRQueryMetadataSource::CopyNumber(std::uint16_t in_column, Support::SqlData* io_data)
{
    std::int64_t number;
    if (!ReadNumber(in_column, number))
        return DRMetadataCells::WriteNull(io_data);
    return DRMetadataCells::WriteNumber(static_cast<V>(number), io_data);
}

// Differs from CopyText only for NULL, which raises an error naming in_name and leaves the output
// cell unwritten.
bool DRQueryMetadataSource::CopyRequiredText(std::uint16_t in_column, const char* in_name,
                                             Support::SqlData* io_data, std::int64_t in_offset,
                                             std::int64_t in_maxSize)
{
    std::string text;
    if (!ReadText(in_column, text))
        ThrowNoValue(in_name);
    return DRMetadataCells::WriteText(text, io_data, in_offset, in_maxSize);
}

// Text that cannot be read as a number raises the same error as NULL, because ReadNumber returns
// false for both.
template <typename V>
bool DRQueryMetadataSource::CopyRequiredNumber(std::uint16_t in_column, const char* in_name,
                                               Support::SqlData* io_data)
{
    std::int64_t number;
    if (!ReadNumber(in_column, number))
        ThrowNoValue(in_name);
    return DRMetadataCells::WriteNumber(static_cast<V>(number), io_data);
}

// The template bodies are in this source file, so sources compiled elsewhere can link only to the
// instantiations listed here. Using another V there needs another line.
template bool DRQueryMetadataSource::CopyNumber<std::int16_t>(std::uint16_t, Support::SqlData*);
template bool DRQueryMetadataSource::CopyNumber<std::int32_t>(std::uint16_t, Support::SqlData*);
template bool DRQueryMetadataSource::CopyRequiredNumber<std::int32_t>(std::uint16_t, const char*,
                                                                      Support::SqlData*);

}
}
