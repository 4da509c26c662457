/*
 * Implements the base statement: a map from property key to an owned value, with the log and the
 * message source taken from the connection. Defaults are cloned from DSIStmtProperties, and
 * questions about allowed values go there together with this statement's own map, so limits
 * changed on one statement affect that statement alone. Custom properties are not supported at
 * this level, and reading or setting one throws.
 */
#include "DSI/DSIStatement.h"

#include "DSI/IConnection.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace DSI {

using Support::AttributeData;

namespace {

std::vector<Support::quarn_wstring> KeyParameter(std::int32_t in_key)
{
    return {Support::NumberConverter::ConvertInt32ToWString(in_key)};
}

// The map holds raw pointers that it owns, so the values must be deleted before the entries are
// cleared.
void FreeValues(DSIStmtPropertyMap& io_map)
{
    for (auto& entry : io_map)
        delete entry.second;
    io_map.clear();
}

}

DSIStatement::DSIStatement(IConnection* in_connection, bool in_setDefaults)
    : m_warningListener(nullptr),
      m_connection(in_connection)
{
    QUARN_ASSERT(in_connection);
    // Without the defaults the map starts empty, and GetProperty throws for a key until it has
    // been set.
    if (in_setDefaults)
        SetDefaultPropertyValuesAndLimitations();
}

DSIStatement::~DSIStatement()
{
    ClearPropertyValues();
}

void DSIStatement::SetDefaultPropertyValuesAndLimitations()
{
    try
    {
        // Cloned because SetProperty takes ownership, while the default objects are shared by all
        // statements.
        for (const auto& entry : DSIStmtProperties::GetDefaultStatementProperties())
            SetProperty(entry.first, entry.second->Clone());
    }
    catch (...)
    {
        // When the constructor throws, the destructor does not run and the map would not free its
        // raw pointers, so they are released here before the exception goes on.
        ClearPropertyValues();
        throw;
    }
}

void DSIStatement::ClearPropertyValues()
{
    FreeValues(m_properties);
}

Support::SharedPtr<Support::IMessageSource> DSIStatement::GetMessageSource()
{
    return m_connection->GetMessageSource();
}

Support::ILogger* DSIStatement::GetLog()
{
    return m_connection->GetLog();
}

// Frees whatever out_map held and fills it with copies, which the caller then has to delete.
void DSIStatement::ClonePropertyMap(DSIStmtPropertyMap& out_map)
{
    FreeValues(out_map);
    for (const auto& entry : m_properties)
    {
        // Holds the copy until the map has an entry for it, since inserting the entry can throw.
        Support::AutoPtr<AttributeData> copy(entry.second->Clone());
        out_map[entry.first] = copy.Get();
        copy.Detach();
    }
}

AttributeData* DSIStatement::GetCustomProperty(std::int32_t in_key)
{
    QUARN_THROW(DSIException(Support::DIAG_INVALID_ATTR_OPT_IDENT, L"CustomPropNotFound",
                             KeyParameter(in_key)));
}

Support::AttributeType DSIStatement::GetCustomPropertyType(std::int32_t in_key)
{
    return GetCustomProperty(in_key)->GetType();
}

void DSIStatement::SetCustomProperty(std::int32_t in_key, AttributeData* in_value)
{
    // Ownership passes in even though the call fails, so the value is deleted before the throw.
    delete in_value;
    QUARN_THROW(
        DSIException(Support::DIAG_GENERAL_ERROR, L"CustomPropNotFound", KeyParameter(in_key)));
}

bool DSIStatement::IsValueSupported(DSIStmtPropertyKey in_key, AttributeData* in_value)
{
    QUARN_ASSERT(in_value);
    return DSIStmtProperties::IsValueSupported(m_properties, in_key, *in_value);
}

AttributeData* DSIStatement::GetNewSimilarValue(DSIStmtPropertyKey in_key, AttributeData* in_value)
{
    QUARN_ASSERT(in_value);
    return DSIStmtProperties::GetNewSimilarValue(m_properties, in_key, *in_value);
}

AttributeData* DSIStatement::GetProperty(DSIStmtPropertyKey in_key)
{
    const auto found = m_properties.find(in_key);
    if (m_properties.end() == found)
    {
        QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"DSIStmtPropNotFound",
                                 KeyParameter(in_key)));
    }
    return found->second;
}

void DSIStatement::SetProperty(DSIStmtPropertyKey in_key, AttributeData* in_value)
{
    QUARN_ASSERT(in_value);
    Support::AutoPtr<AttributeData> value(in_value);
    // For a new key this creates a null slot; if the insertion throws, the AutoPtr above frees
    // in_value. The previous value is deleted on return, so in_value must be a separate object and
    // not the pointer GetProperty returned for this key.
    AttributeData*& slot = m_properties[in_key];
    // The map holds no null: a new slot is filled before anything else can throw.
    Support::AutoPtr<AttributeData> replaced(slot);
    slot = value.Detach();
}

}
}
