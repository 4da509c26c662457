/*
 * Loads a wrapped type-information result into a sorted multimap and serves it from there.
 * TakeResult runs the steps in order: it checks the column count, builds the column descriptions,
 * converts and ranks each row, and selects the range that fits the optional restrictions. Rows are
 * keyed by type code plus a flag that is false for the best match, so false sorting before true
 * puts the best match first within its code. Move, RetrieveData and GetRowCount then work between
 * m_rangeStart and m_rangeEnd without calling the wrapped result, and SetCursorType rewinds
 * m_current for another pass.
 */
#include "ProviderTypesResultAdapter.h"

#include "AdaptedValues.h"
#include "Support/AutoValueMap.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::SqlData;

namespace {

// Zero-based column positions. DATA_TYPE has to stay below BEST_MATCH: LoadResultData walks the
// positions upwards and needs the SQL type when it judges the best match.
const std::uint16_t DATA_TYPE = 1;
const std::uint16_t IS_NULLABLE = 6;
const std::uint16_t SEARCHABLE = 8;
const std::uint16_t UNSIGNED_ATTRIBUTE = 9;
const std::uint16_t BEST_MATCH = 19;
// Positions count from zero, so reading position 19 takes at least 20 columns.
const std::uint16_t MIN_COLUMNS = BEST_MATCH + 1;

// Each position here has its own case in LoadResultData, and the width of the bytes stored there
// must match the type declared here: two bytes for SQL_SMALLINT, one for SQL_BIT, four for
// SQL_INTEGER.
const AdaptedColumn REPLACEMENTS[] = {
    {DATA_TYPE, "DATA_TYPE", SQL_SMALLINT, true, false},
    {IS_NULLABLE, "IS_NULLABLE", SQL_BIT, false, true},
    {7, "CASE_SENSITIVE", SQL_BIT, false, false},
    {11, "AUTO_UNIQUE_VALUE", SQL_BIT, false, false},
    {SEARCHABLE, "SEARCHABLE", SQL_INTEGER, true, false},
    {10, "FIXED_PREC_SCALE", SQL_BIT, false, false},
    {UNSIGNED_ATTRIBUTE, "UNSIGNED_ATTRIBUTE", SQL_BIT, false, true}};

// The character families: narrow, wide, binary; -1 for any other type.
int FamilyOf(std::int16_t in_sqlType)
{
    // The result doubles as the index into familyType in LoadResultData, so the values must stay
    // within 0 to 2 for a family.
    Support::SqlDataTypeUtilities& utilities = TypeUtilities();
    if (utilities.IsCharacterType(in_sqlType))
        return 0;
    if (utilities.IsWideCharacterType(in_sqlType))
        return 1;
    if (utilities.IsBinaryType(in_sqlType))
        return 2;
    return -1;
}

bool IsLong(std::int16_t in_type)
{
    return (SQL_LONGVARCHAR == in_type) || (SQL_WLONGVARCHAR == in_type) ||
           (SQL_LONGVARBINARY == in_type);
}

bool IsFixed(std::int16_t in_type)
{
    return (SQL_CHAR == in_type) || (SQL_WCHAR == in_type) || (SQL_BINARY == in_type);
}

bool IsVariable(std::int16_t in_type)
{
    return (SQL_VARCHAR == in_type) || (SQL_WVARCHAR == in_type) || (SQL_VARBINARY == in_type);
}

// Variable length beats fixed length, and both beat long, whatever order the rows come in.
bool IsPreferred(std::int16_t in_type, std::int16_t in_remembered)
{
    // With SQL_CHAR remembered, SQL_VARCHAR wins through the second test; with SQL_VARCHAR
    // remembered, SQL_CHAR fails both. Two types of the same kind also give false, so the earlier
    // row keeps its place.
    return (IsLong(in_remembered) && !IsLong(in_type)) ||
           (IsFixed(in_remembered) && IsVariable(in_type));
}

// Stores the value in native byte order. The cell length follows from T, so callers cast to the
// exact width of the column before calling.
template <typename T>
void SetBytes(std::vector<unsigned char>& out_bytes, T in_value)
{
    out_bytes.resize(sizeof(in_value));
    std::memcpy(out_bytes.data(), &in_value, sizeof(in_value));
}

}

// The iterators start at the end of the empty store, which relies on m_rows being declared before
// them. A Move before TakeResult therefore finds no row.
ProviderTypesResultAdapter::ProviderTypesResultAdapter(bool in_hasDataType,
                                                       std::uint16_t in_dataType,
                                                       bool in_hasBestMatch, bool in_bestMatch)
    : m_rangeStart(m_rows.end()),
      m_rangeEnd(m_rows.end()),
      m_current(m_rows.end()),
      m_isStarted(false),
      m_hasDataType(in_hasDataType),
      m_dataType(in_dataType),
      m_hasBestMatch(in_hasBestMatch),
      m_bestMatch(in_bestMatch)
{
}

ProviderTypesResultAdapter::~ProviderTypesResultAdapter()
{
    // The columns adapter borrows the wrapped result's columns: it goes first.
    m_columns = nullptr;
}

void ProviderTypesResultAdapter::TakeResult(AutoPtr<IResult> in_result)
{
    SetWrappedResult(std::move(in_result));
    const std::uint16_t count = GetWrappedResult().GetSelectColumns()->GetColumnCount();
    // This check comes before any access by position: the replacements and the conversions below
    // index columns up to 19 without testing again.
    if (count < MIN_COLUMNS)
    {
        QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"TypeInfoTooFewColumns",
                                 {Support::NumberConverter::ConvertUInt16ToWString(count),
                                  Support::NumberConverter::ConvertUInt16ToWString(MIN_COLUMNS)}));
    }
    InitializeColumnsAdapter();
    LoadResultData();
    // The bounds are looked up in the store, so this has to follow the loading.
    SelectRange();
}

void ProviderTypesResultAdapter::InitializeColumnsAdapter()
{
    IColumns* wrapped = GetWrappedResult().GetSelectColumns();
    m_columns = AutoPtr<ColumnsMetadataAdapter>(new ColumnsMetadataAdapter(wrapped));
    for (const AdaptedColumn& column : REPLACEMENTS)
    {
        // Each replacement takes its type factory from the wrapped column at the same position;
        // the other positions keep the wrapped description.
        m_columns->AddMappedColumn(
            column.m_position,
            MakeColumn(column, TypeFactoryOf(*wrapped->GetColumn(column.m_position))));
    }
}

void ProviderTypesResultAdapter::LoadResultData()
{
    IResult& wrapped = GetWrappedResult();
    IColumns* columns = wrapped.GetSelectColumns();
    const std::uint16_t count = columns->GetColumnCount();
    // The size of this vector also serves as the column count for the bounds checks in the other
    // methods.
    m_dataNeeded.assign(count, false);
    // One scratch value per column, created from that column's metadata and reused for every row.
    Support::AutoValueMap<std::uint16_t, SqlData> scratch;
    Support::SqlDataFactory factory;
    for (std::uint16_t position = 0; position < count; ++position)
    {
        wrapped.SetDataNeeded(position, true);
        scratch.TakeOwnership(
            position,
            factory.CreateNewSqlData(columns->GetColumn(position)->GetMetadata()).Detach());
    }
    wrapped.SetCursorType(DSI_FORWARD_ONLY);

    // The SQL type of the current best row in each character family, indexed by FamilyOf; 0 means
    // that no candidate has been seen yet.
    std::int16_t familyType[3] = {0, 0, 0};
    try
    {
        while (wrapped.Move(DSI_DIR_NEXT, 1))
        {
            // The whole row is read before any cell is converted, because DATA_TYPE at position 1
            // also needs the unsigned attribute at position 9.
            for (std::uint16_t position = 0; position < count; ++position)
            {
                // Clears a null flag left by the previous row, since the scratch values are shared
                // between rows.
                scratch.Find(position)->SetNull(false);
                wrapped.RetrieveData(position, scratch.Find(position), 0, -1);
            }
            Row row(count);
            std::int16_t sqlType = 0;
            std::uint16_t code = 0;
            bool isCandidate = true;
            for (std::uint16_t position = 0; position < count; ++position)
            {
                SqlData& source = *scratch.Find(position);
                Cell& cell = row[position];
                // A skipped cell keeps its default state, which is null. The best-match column
                // goes on regardless, because a null there counts as a yes.
                if (source.IsNull() && (BEST_MATCH != position))
                    continue;
                cell.m_isNull = false;
                switch (position)
                {
                case DATA_TYPE:
                {
                    sqlType = static_cast<std::int16_t>(ReadInteger(source));
                    SqlData& attribute = *scratch.Find(UNSIGNED_ATTRIBUTE);
                    // A null attribute counts as signed, so types without a sign, such as
                    // character types, are looked up as signed.
                    const bool isSigned = attribute.IsNull() || (0 == ReadInteger(attribute));
                    code = TypeUtilities().GetDBTYPEForSQLType(sqlType, isSigned);
                    SetBytes(cell.m_bytes, code);
                    break;
                }
                case IS_NULLABLE:
                {
                    const std::int64_t value = ReadInteger(source);
                    // ODBC also has 2 for unknown nullability; that value, like any other besides
                    // 0 and 1, becomes null as it does not fit a bit column.
                    if ((0 == value) || (1 == value))
                        SetBytes(cell.m_bytes, static_cast<unsigned char>(value));
                    else
                        cell.m_isNull = true;
                    break;
                }
                case 7:
                case UNSIGNED_ATTRIBUTE:
                case 10:
                case 11:
                    // Exactly 1 gives 1; every other integer gives 0.
                    SetBytes(cell.m_bytes, static_cast<unsigned char>(1 == ReadInteger(source)));
                    break;
                case SEARCHABLE:
                {
                    const std::uint16_t value = static_cast<std::uint16_t>(ReadInteger(source));
                    // ODBC counts searchability from 0 and OLE DB from 1, so 0 to 3 become 1 to 4;
                    // for example SQL_SEARCHABLE, 3, becomes 4. A negative value wraps to a large
                    // unsigned one and ends up null.
                    if (value <= 3)
                        SetBytes(cell.m_bytes, static_cast<std::int32_t>(value + 1));
                    else
                        cell.m_isNull = true;
                    break;
                }
                case BEST_MATCH:
                    // A missing flag is stored as 1, which also guarantees the first byte that the
                    // candidate test below reads.
                    if (source.IsNull() || (0 == source.GetLength()))
                        SetBytes(cell.m_bytes, static_cast<unsigned char>(1));
                    else
                        cell.m_bytes.assign(source.GetBuffer(),
                                            source.GetBuffer() + source.GetLength());
                    // Interval types are excluded whatever their flag says. sqlType was set at
                    // position 1 of this same row, or is still 0 if that cell was null.
                    isCandidate =
                        !TypeUtilities().IsIntervalType(sqlType) && (0 != cell.m_bytes[0]);
                    break;
                default:
                    if (!source.GetBuffer())
                        cell.m_isNull = true;
                    else
                        cell.m_bytes.assign(source.GetBuffer(),
                                            source.GetBuffer() + source.GetLength());
                    break;
                }
            }

            // Files a row under the current code as not the best match and sets its visible flag
            // to 0. A displaced row can go through here too, as it was found under this same code.
            auto storeNotBest = [&](Row&& io_row) {
                Cell& best = io_row[BEST_MATCH];
                best.m_isNull = false;
                best.m_bytes.assign(1, 0);
                m_rows.insert(std::make_pair(Key(code, true), std::move(io_row)));
            };
            if (!isCandidate)
            {
                // Such a row leaves familyType untouched, so it can neither become the best match
                // nor displace one.
                m_rows.insert(std::make_pair(Key(code, true), std::move(row)));
                continue;
            }
            const int family = FamilyOf(sqlType);
            // Looked up before anything is inserted for this row. Multimap insertions leave
            // iterators valid, so it can still be used below.
            RowStore::iterator best = m_rows.find(Key(code, false));
            if (family >= 0)
            {
                // The first candidate of a family becomes its best match for now. If SQL_CHAR,
                // SQL_VARCHAR and SQL_LONGVARCHAR arrive in that order under one code, SQL_CHAR is
                // stored as best here, SQL_VARCHAR then displaces it, and SQL_LONGVARCHAR is filed
                // as not best.
                if (0 == familyType[family])
                {
                    familyType[family] = sqlType;
                    m_rows.insert(std::make_pair(Key(code, false), std::move(row)));
                }
                else if (IsPreferred(sqlType, familyType[family]))
                {
                    familyType[family] = sqlType;
                    Row former;
                    const bool hadBest = (m_rows.end() != best);
                    if (hadBest)
                    {
                        // The key of a multimap entry is constant, so demoting a row means moving
                        // its cells out, erasing the entry and inserting it again under the other
                        // key.
                        former = std::move(best->second);
                        m_rows.erase(best);
                    }
                    m_rows.insert(std::make_pair(Key(code, false), std::move(row)));
                    if (hadBest)
                        storeNotBest(std::move(former));
                }
                else
                {
                    storeNotBest(std::move(row));
                }
            }
            else if (m_rows.end() != best)
            {
                // Outside the character families the first candidate of a code stays the best
                // match and later ones are demoted.
                storeNotBest(std::move(row));
            }
            else
            {
                m_rows.insert(std::make_pair(Key(code, false), std::move(row)));
            }
        }
    }
    catch (...)
    {
        // The wrapped cursor is closed on failure too, before the exception goes on to the caller
        // of TakeResult.
        wrapped.CloseCursor();
        throw;
    }
    wrapped.CloseCursor();
}

void ProviderTypesResultAdapter::SelectRange()
{
    if (!m_hasDataType)
    {
        m_rangeStart = m_rows.begin();
        m_rangeEnd = m_rows.end();
    }
    else if (!m_hasBestMatch)
    {
        // The two keys enclose both flag values, so the range holds every row of the code; for an
        // unknown code both bounds coincide and the range is empty.
        m_rangeStart = m_rows.lower_bound(Key(m_dataType, false));
        m_rangeEnd = m_rows.upper_bound(Key(m_dataType, true));
    }
    else
    {
        // The key flag means "not the best match", so the restriction is negated: asking for best
        // matches looks up false.
        auto range = m_rows.equal_range(Key(m_dataType, !m_bestMatch));
        m_rangeStart = range.first;
        m_rangeEnd = range.second;
    }
    // A Move before any SetCursorType starts at the range start.
    m_current = m_rangeStart;
    m_isStarted = false;
}

bool ProviderTypesResultAdapter::Passes(RowStore::const_iterator in_row) const
{
    // Needed when only the best-match restriction is given: the range is then the whole store, and
    // rows with the wrong flag are skipped one by one. In the other cases every row of the range
    // passes.
    return !m_hasBestMatch || (m_bestMatch == !in_row->first.second);
}

void ProviderTypesResultAdapter::CloseCursor()
{
    // Move then returns false and RetrieveData delivers null until SetCursorType rewinds.
    m_current = m_rangeEnd;
}

void ProviderTypesResultAdapter::SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded)
{
    // The flags are kept for GetDataNeeded; RetrieveData delivers a column whatever its flag says.
    // A column out of range is ignored here but refused by RetrieveData.
    if (in_column < m_dataNeeded.size())
        m_dataNeeded[in_column] = in_dataNeeded;
}

bool ProviderTypesResultAdapter::GetDataNeeded(std::uint16_t in_column)
{
    return (in_column < m_dataNeeded.size()) && m_dataNeeded[in_column];
}

bool ProviderTypesResultAdapter::RetrieveData(std::uint16_t in_column, SqlData* io_data,
                                              std::int64_t in_offset, std::int64_t in_maxSize)
{
    QUARN_ASSERT(io_data);
    // Checked before the row is indexed, since each row holds exactly this many cells. Before
    // TakeResult the size is 0 and every column is refused.
    if (in_column >= m_dataNeeded.size())
    {
        QUARN_THROW(BadColumnException(Support::LocalizableDiagnostic(
            Support::DSI_ERROR, L"InvalidColumnNum",
            {Support::NumberConverter::ConvertUInt16ToWString(in_column)})));
    }
    // No current row: nothing to deliver.
    if ((m_current == m_rangeEnd) || !m_isStarted || m_current->second[in_column].m_isNull)
    {
        io_data->SetNull(true);
        return false;
    }
    const std::vector<unsigned char>& bytes = m_current->second[in_column].m_bytes;
    io_data->SetNull(false);
    std::size_t start = 0;
    std::size_t length = bytes.size();
    bool isMore = false;
    // With a maximum of -1 the whole value is delivered and the offset is ignored.
    if (-1 != in_maxSize)
    {
        // An offset equal to the size is accepted and yields an empty last part.
        if ((in_offset < 0) || (static_cast<std::uint64_t>(in_offset) > bytes.size()))
        {
            io_data->SetLength(0);
            return false;
        }
        start = static_cast<std::size_t>(in_offset);
        length = bytes.size() - start;
        if (static_cast<std::uint64_t>(in_maxSize) < length)
            length = static_cast<std::size_t>(in_maxSize);
        // For a 10-byte cell and a maximum of 4, offset 4 copies bytes 4 to 7 and returns true, as
        // 8 is below 10; offset 8 copies the last 2 and returns false.
        isMore = (start + length) < bytes.size();
    }
    io_data->SetLength(static_cast<std::uint32_t>(length));
    // Confirms that the target took the length before memcpy writes into its buffer.
    QUARN_ASSERT(io_data->GetLength() >= length);
    if (length > 0)
    {
        QUARN_ASSERT(io_data->GetBuffer());
        std::memcpy(io_data->GetBuffer(), bytes.data() + start, length);
    }
    return isMore;
}

void ProviderTypesResultAdapter::MarkCell(std::uint16_t)
{
    QUARN_ASSERT(false);
}

DSIResultType ProviderTypesResultAdapter::GetResultType()
{
    return RESULT_SET;
}

bool ProviderTypesResultAdapter::HasRowCount()
{
    return true;
}

bool ProviderTypesResultAdapter::GetRowCount(std::uint64_t& out_rowCount)
{
    out_rowCount = 0;
    // Walks the range with its own iterator, so counting does not move the cursor. Passes keeps
    // the count equal to the number of rows Move delivers.
    for (RowStore::const_iterator row = m_rangeStart; row != m_rangeEnd; ++row)
    {
        if (Passes(row))
            ++out_rowCount;
    }
    return true;
}

IColumns* ProviderTypesResultAdapter::GetSelectColumns()
{
    return m_columns.Get();
}

void ProviderTypesResultAdapter::SetCursorType(DSICursorType in_cursorType)
{
    QUARN_ASSERT(in_cursorType == DSI_FORWARD_ONLY);
    m_current = m_rangeStart;
    m_isStarted = false;
}

// Nothing to tune, as the rows are already in memory.
void ProviderTypesResultAdapter::SetFetchRowsetSize(std::uint64_t) {}

bool ProviderTypesResultAdapter::Move(DSIDirection in_direction, std::int64_t)
{
    QUARN_ASSERT(DSI_DIR_NEXT == in_direction);
    if (m_current == m_rangeEnd)
        return false;
    // The first Move after a rewind stays on the range start, which is itself a row to deliver;
    // later ones step forward first.
    if (m_isStarted)
        ++m_current;
    m_isStarted = true;
    // Skips rows that fail the best-match restriction, on the first call as well as on later ones.
    while ((m_current != m_rangeEnd) && !Passes(m_current))
        ++m_current;
    return m_current != m_rangeEnd;
}

}
}
