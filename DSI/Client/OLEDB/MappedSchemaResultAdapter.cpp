/*
 * Converts a catalog result into the shape an OLE DB consumer reads, driven by tables. A layout
 * lists the columns whose description is replaced and the cells whose value is computed; the
 * classes at the end differ only in the layout they pass. TakeResult has to run first: it stores
 * the wrapped result, builds the replaced column list and makes a scratch value for each position
 * a rule reads. After that RetrieveData reads the wrapped cell into its scratch value and writes
 * the converted one to the caller, while cells without a rule pass straight through.
 */
#include "MappedSchemaResultAdapter.h"

#include "AdaptedValues.h"

#include "DSI/DSIColumn.h"
#include "DSI/DSIColumnMetadata.h"
#include "DSI/DSITypeUtilities.h"
#include "Support/AsciiWString.h"
#include "Support/QuarnAbort.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::quarn_wstring;
using Support::SqlData;

namespace {

bool IsText(const SqlData& in_data)
{
    return in_data.GetMetadata()->IsCharacterType() || in_data.GetMetadata()->IsWideCharacterType();
}

// "YES" exactly; a boolean or integer taken as it is, which also covers a bit column.
bool IsYes(SqlData& in_data)
{
    if (IsText(in_data))
    {
        const quarn_wstring text(in_data.GetBuffer(), static_cast<int>(in_data.GetLength()),
                                 in_data.GetMetadata()->GetEncoding());
        return text == Support::MakeAsciiWString("YES");
    }
    return (0 != IntegerWidth(in_data)) && (0 != ReadInteger(in_data));
}

// Returns null for a code outside the four listed, which RetrieveData turns into a NULL cell.
const char* RuleName(std::int64_t in_code)
{
    switch (in_code)
    {
    case SQL_CASCADE:
        return "CASCADE";
    case SQL_SET_NULL:
        return "SET NULL";
    case SQL_NO_ACTION:
        return "NO ACTION";
    case SQL_SET_DEFAULT:
        return "SET DEFAULT";
    default:
        return nullptr;
    }
}

}

MappedSchemaResultAdapter::MappedSchemaResultAdapter(const AdapterLayout& in_layout)
    : m_layout(in_layout)
{
}

// The wrapped result is held by the base class, whose destructor runs after this body, so it is
// still alive here.
MappedSchemaResultAdapter::~MappedSchemaResultAdapter()
{
    // The columns adapter and the scratch values refer to the wrapped result: they go first.
    m_columns = nullptr;
    m_scratch.DeleteClear();
}

// Null means the column has no rule. Only a cell's own position is matched, so the attribute at
// position 28 of COLUMNS, read for the type code, is itself passed through unchanged.
const AdaptedCell* MappedSchemaResultAdapter::FindCell(std::uint16_t in_position) const
{
    for (std::size_t i = 0; i < m_layout.m_cellCount; ++i)
    {
        if (m_layout.m_cells[i].m_position == in_position)
            return &m_layout.m_cells[i];
    }
    return nullptr;
}

void MappedSchemaResultAdapter::TakeResult(AutoPtr<IResult> in_result)
{
    SetWrappedResult(std::move(in_result));
    IColumns* wrapped = GetWrappedResult().GetSelectColumns();
    if (m_layout.m_hasColumnsAdapter)
    {
        m_columns = AutoPtr<ColumnsMetadataAdapter>(new ColumnsMetadataAdapter(wrapped));
        for (std::size_t i = 0; i < m_layout.m_columnCount; ++i)
        {
            const AdaptedColumn& column = m_layout.m_columns[i];
            m_columns->AddMappedColumn(
                column.m_position,
                MakeColumn(column, TypeFactoryOf(*wrapped->GetColumn(column.m_position))));
        }
    }
    Support::SqlDataFactory dataFactory;
    for (std::size_t i = 0; i < m_layout.m_cellCount; ++i)
    {
        const AdaptedCell& cell = m_layout.m_cells[i];
        std::vector<std::uint16_t> positions{cell.m_position};
        // This rule reads two cells; for the others the second position only repeats the first and
        // needs no value.
        if (CELL_DBTYPE == cell.m_rule)
            positions.push_back(cell.m_secondPosition);
        for (std::uint16_t position : positions)
        {
            // Typed after the wrapped column, not its replacement: the wrapped result writes its
            // own format here, so "YES" can arrive as text although the caller's value is a bit.
            m_scratch.TakeOwnership(
                position,
                dataFactory.CreateNewSqlData(wrapped->GetColumn(position)->GetMetadata()).Detach());
        }
    }
}

IColumns* MappedSchemaResultAdapter::GetSelectColumns()
{
    if (m_columns.IsNull())
        return GetWrappedResult().GetSelectColumns();
    return m_columns.Get();
}

void MappedSchemaResultAdapter::SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded)
{
    const AdaptedCell* cell = FindCell(in_column);
    // The type code needs the unsigned attribute as well.
    if (cell && (CELL_DBTYPE == cell->m_rule) && in_dataNeeded)
        GetWrappedResult().SetDataNeeded(cell->m_secondPosition, true);
    GetWrappedResult().SetDataNeeded(in_column, in_dataNeeded);
}

SqlData& MappedSchemaResultAdapter::ReadScratch(std::uint16_t in_position)
{
    SqlData* scratch = m_scratch.Find(in_position);
    QUARN_ASSERT(scratch);
    // The scratch value is reused for each row, so a null flag from an earlier row has to be
    // cleared before the read.
    scratch->SetNull(false);
    // Starts at offset 0 whatever the caller asked for, since a conversion needs the value from
    // its beginning.
    GetWrappedResult().RetrieveData(in_position, scratch, 0, -1);
    return *scratch;
}

bool MappedSchemaResultAdapter::RetrieveData(std::uint16_t in_column, SqlData* io_data,
                                             std::int64_t in_offset, std::int64_t in_maxSize)
{
    const AdaptedCell* cell = FindCell(in_column);
    if (!cell)
        return GetWrappedResult().RetrieveData(in_column, io_data, in_offset, in_maxSize);
    QUARN_ASSERT(io_data);
    SqlData& scratch = ReadScratch(in_column);
    if (scratch.IsNull())
    {
        io_data->SetNull(true);
        return false;
    }
    switch (cell->m_rule)
    {
    case CELL_INTEGER:
        // Not an integer in the wrapped result: the cell is read again, this time straight into
        // the caller's value.
        if (0 == IntegerWidth(scratch))
            return GetWrappedResult().RetrieveData(in_column, io_data, in_offset, in_maxSize);
        // Source and target width may differ: a BIGINT cell holding 4000 is written as the four
        // bytes of an INTEGER.
        WriteInteger(*io_data, ReadInteger(scratch));
        return false;
    case CELL_YES_TEST:
        WriteInteger(*io_data, IsYes(scratch) ? 1 : 0);
        return false;
    case CELL_DBTYPE:
    {
        const std::int16_t sqlType = static_cast<std::int16_t>(ReadInteger(scratch));
        SqlData& attribute = ReadScratch(cell->m_secondPosition);
        // A NULL attribute, like 0, means signed; any other value, such as 1, means unsigned.
        const bool isSigned = attribute.IsNull() || (0 == ReadInteger(attribute));
        WriteInteger(*io_data, TypeUtilities().GetDBTYPEForSQLType(sqlType, isSigned));
        return false;
    }
    case CELL_RULE_NAME:
    {
        const char* name = RuleName(ReadInteger(scratch));
        if (!name)
        {
            io_data->SetNull(true);
            return false;
        }
        io_data->SetNull(false);
        // The only conversion that passes on the offset and size, as text can be fetched in
        // pieces; the helper's return value goes back to the caller.
        return DSITypeUtilities::OutputWVarCharStringData(Support::MakeAsciiWString(name), io_data,
                                                          in_offset, in_maxSize);
    }
    case CELL_PLUS_ONE:
        // The sum is taken in 64 bits and then cut to the caller's width; a wrapped 1 comes out as
        // 2.
        WriteInteger(*io_data, ReadInteger(scratch) + 1);
        return false;
    }
    return false;
}

namespace {

// Positions are 0-based in the wrapped result's OLE DB column list.
const AdaptedColumn TABLE_PRIVILEGE_COLUMNS[] = {{6, "IS_GRANTABLE", SQL_BIT, false, false}};
// Fields are position, rule and second position; only CELL_DBTYPE uses the last.
const AdaptedCell TABLE_PRIVILEGE_CELLS[] = {{6, CELL_YES_TEST, 6}};

const AdaptedColumn COLUMN_PRIVILEGE_COLUMNS[] = {{9, "IS_GRANTABLE", SQL_BIT, false, false}};
const AdaptedCell COLUMN_PRIVILEGE_CELLS[] = {{9, CELL_YES_TEST, 9}};

// Each position replaced here needs a cell in the table below. Without one, the wrapped result
// would write its own type into a value laid out for the replacement type.
const AdaptedColumn COLUMNS_COLUMNS[] = {{6, "ORDINAL_POSITION", SQL_INTEGER, true, true},
                                         {10, "IS_NULLABLE", SQL_BIT, false, false},
                                         {11, "DATA_TYPE", SQL_SMALLINT, true, false},
                                         {14, "CHARACTER_OCTET_LENGTH", SQL_INTEGER, true, true},
                                         {15, "NUMERIC_PRECISION", SQL_SMALLINT, true, true}};
// The integer columns are computed too: a wrapped column may be wider than the replacement.
const AdaptedCell COLUMNS_CELLS[] = {{11, CELL_DBTYPE, 28},
                                     {10, CELL_YES_TEST, 10},
                                     {6, CELL_INTEGER, 6},
                                     {14, CELL_INTEGER, 14},
                                     {15, CELL_INTEGER, 15}};

const AdaptedColumn PROCEDURE_COLUMN_COLUMNS[] = {
    {7, "ORDINAL_POSITION", SQL_INTEGER, true, true},
    {8, "IS_NULLABLE", SQL_BIT, false, false},
    {9, "DATA_TYPE", SQL_SMALLINT, true, false},
    {12, "CHARACTER_OCTET_LENGTH", SQL_INTEGER, true, false},
    {13, "NUMERIC_PRECISION", SQL_INTEGER, true, false}};
// Here the unsigned attribute is at position 16, not 28 as in COLUMNS_CELLS.
const AdaptedCell PROCEDURE_COLUMN_CELLS[] = {{9, CELL_DBTYPE, 16},
                                              {8, CELL_YES_TEST, 8},
                                              {7, CELL_INTEGER, 7},
                                              {12, CELL_INTEGER, 12},
                                              {13, CELL_INTEGER, 13}};

const AdaptedColumn FOREIGN_KEY_COLUMNS[] = {{12, "ORDINAL", SQL_INTEGER, true, false},
                                             {13, "UPDATE_RULE", SQL_WVARCHAR, false, true},
                                             {14, "DELETE_RULE", SQL_WVARCHAR, false, true}};
const AdaptedCell FOREIGN_KEY_CELLS[] = {
    {13, CELL_RULE_NAME, 13}, {14, CELL_RULE_NAME, 14}, {12, CELL_INTEGER, 12}};

const AdaptedColumn PRIMARY_KEY_COLUMNS[] = {{6, "ORDINAL", SQL_INTEGER, true, false}};
const AdaptedCell PRIMARY_KEY_CELLS[] = {{6, CELL_INTEGER, 6}};

// No column description goes with this one: the cell keeps the wrapped type and only its value
// changes.
const AdaptedCell PROCEDURE_CELLS[] = {{3, CELL_PLUS_ONE, 3}};

// Takes the counts from the arrays, so a row added above is picked up by itself; COLUMNS gets 5
// and 5. It needs the array names themselves, since sizeof on a pointer would give a wrong count.
#define QUARN_LAYOUT(columns, cells)                                                               \
    AdapterLayout                                                                                  \
    {                                                                                              \
        columns, sizeof(columns) / sizeof(columns[0]), cells, sizeof(cells) / sizeof(cells[0]),    \
            true                                                                                   \
    }

const AdapterLayout TABLE_PRIVILEGES = QUARN_LAYOUT(TABLE_PRIVILEGE_COLUMNS, TABLE_PRIVILEGE_CELLS);
const AdapterLayout COLUMN_PRIVILEGES =
    QUARN_LAYOUT(COLUMN_PRIVILEGE_COLUMNS, COLUMN_PRIVILEGE_CELLS);
const AdapterLayout COLUMNS = QUARN_LAYOUT(COLUMNS_COLUMNS, COLUMNS_CELLS);
const AdapterLayout PROCEDURE_COLUMNS =
    QUARN_LAYOUT(PROCEDURE_COLUMN_COLUMNS, PROCEDURE_COLUMN_CELLS);
const AdapterLayout FOREIGN_KEYS = QUARN_LAYOUT(FOREIGN_KEY_COLUMNS, FOREIGN_KEY_CELLS);
const AdapterLayout PRIMARY_KEYS = QUARN_LAYOUT(PRIMARY_KEY_COLUMNS, PRIMARY_KEY_CELLS);
// Written out because there is no column array to measure; the 1 has to follow the length of
// PROCEDURE_CELLS.
const AdapterLayout PROCEDURES{nullptr, 0, PROCEDURE_CELLS, 1, false};

#undef QUARN_LAYOUT

}

TablePrivilegesResultAdapter::TablePrivilegesResultAdapter()
    : MappedSchemaResultAdapter(TABLE_PRIVILEGES)
{
}

ColumnsSchemaResultAdapter::ColumnsSchemaResultAdapter()
    : MappedSchemaResultAdapter(COLUMNS)
{
}

ColumnPrivilegesResultAdapter::ColumnPrivilegesResultAdapter()
    : MappedSchemaResultAdapter(COLUMN_PRIVILEGES)
{
}

ForeignKeysResultAdapter::ForeignKeysResultAdapter()
    : MappedSchemaResultAdapter(FOREIGN_KEYS)
{
}

PrimaryKeysResultAdapter::PrimaryKeysResultAdapter()
    : MappedSchemaResultAdapter(PRIMARY_KEYS)
{
}

// The one class here that shows the wrapped column list unchanged; it only adds 1 to the cell at
// position 3.
ProceduresResultAdapter::ProceduresResultAdapter()
    : MappedSchemaResultAdapter(PROCEDURES)
{
}

ProcedureColumnsResultAdapter::ProcedureColumnsResultAdapter()
    : MappedSchemaResultAdapter(PROCEDURE_COLUMNS)
{
}

}
}
