/*
 * Keeps a record's verbose type and datetime/interval code in step with its concise type, and
 * refuses combinations that disagree. SetType turns a verbose type into a concise one and hands it
 * to the derived record's SetConciseType; SetTypeAndIntervalCode goes the other way.
 * CheckConsistency judges the finished result and, when given metadata, its precision and scale
 * too. Which general types are legal is left to the derived record.
 */
#include "Descriptor/DescriptorRecord.h"

#include "DSI/IConnection.h"
#include "Descriptor/DescriptorHelper.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/TypeMetadata.h"

#include <sql.h>
#include <sqlext.h>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

namespace {

[[noreturn]] void ThrowInconsistent(const char* in_key)
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_INCONSISTENT_DSCPTR_INFO, Support::ODBC_ERROR,
                                        quarn_wstring(in_key)));
}

}  // namespace

DescriptorRecord::DescriptorRecord(DSI::IConnection& in_connection, std::int16_t in_type,
                                   std::int16_t in_code)
    : m_type(in_type),
      m_intervalCode(in_code),
      m_connection(&in_connection),
      m_sqlTypeUtilities(in_connection.GetSqlDataTypeUtilities()),
      m_cTypeUtilities(in_connection.GetSqlCDataTypeUtilities())
{
}

bool DescriptorRecord::SetType(std::int16_t in_type)
{
    // The code must already be stored, since the concise type is built from it: SQL_DATETIME with
    // code 1 becomes SQL_TYPE_DATE, while code 0 throws HY021 and leaves the record as it was.
    if (SQL_INTERVAL == in_type)
    {
        if (!DescriptorHelper::IsIntervalCode(m_intervalCode))
            ThrowInconsistent("InvalidIntervalCode");
        return SetConciseType(DescriptorHelper::GetConciseTypeForIntervalSubcode(m_intervalCode));
    }
    if (SQL_DATETIME == in_type)
    {
        if (!DescriptorHelper::IsDatetimeCode(m_intervalCode))
            ThrowInconsistent("InvalidDatetimeCodeIdent");
        return SetConciseType(DescriptorHelper::GetConciseTypeForDatetimeSubcode(m_intervalCode));
    }
    // Checked before m_type is written, so a refused type leaves the record unchanged.
    if (!IsLegalGeneralType(in_type))
        ThrowInconsistent("IllegalDescType");
    m_type = in_type;
    return SetConciseType(in_type);
}

void DescriptorRecord::SetTypeAndIntervalCode(std::int16_t in_concise)
{
    // Both fields come from the same concise value, so they match each other; whether that value
    // is legal is not asked here.
    m_type = DescriptorHelper::GetDescTypeFromConciseType(in_concise);
    m_intervalCode = DescriptorHelper::GetIntervalCodeFromConciseType(in_concise);
}

// Wider than the general check: a datetime, interval or custom type may be concise even where the
// record refuses it as a general type.
bool DescriptorRecord::IsLegalConciseType(std::int16_t in_concise) const
{
    return IsLegalGeneralType(in_concise) || m_sqlTypeUtilities->IsDatetimeType(in_concise) ||
           m_sqlTypeUtilities->IsIntervalType(in_concise) ||
           m_cTypeUtilities->IsSupportedCustomType(in_concise) ||
           m_sqlTypeUtilities->IsSupportedCustomType(in_concise);
}

void DescriptorRecord::CheckConsistency(std::int16_t in_concise,
                                        const Support::TypeMetadata* in_metadata) const
{
    const bool isCustom = m_cTypeUtilities->IsSupportedCustomType(m_type) ||
                          m_sqlTypeUtilities->IsSupportedCustomType(m_type);
    // SQL_INTERVAL and SQL_DATETIME can pass on a concise type of their own family. SQL_DATETIME
    // beside an interval type fails here, unless the record accepts SQL_DATETIME as a general or
    // custom type.
    if (!(IsLegalGeneralType(m_type) || isCustom ||
          ((SQL_INTERVAL == m_type) && m_sqlTypeUtilities->IsIntervalType(in_concise)) ||
          ((SQL_DATETIME == m_type) && m_sqlTypeUtilities->IsDatetimeType(in_concise))))
        ThrowInconsistent("IllegalDescType");
    if (!IsLegalConciseType(in_concise))
        ThrowInconsistent("IllegalDescConciseType");
    if ((SQL_INTERVAL == m_type) && !DescriptorHelper::IsIntervalCode(m_intervalCode))
        ThrowInconsistent("InvalidIntervalCode");
    if ((SQL_DATETIME == m_type) && !DescriptorHelper::IsDatetimeCode(m_intervalCode))
        ThrowInconsistent("InvalidDatetimeCodeIdent");
    if (nullptr == in_metadata)
        return;
    try
    {
        // Scale and precision failures become HY104, other metadata failures HY021; each keeps the
        // metadata's own diagnostic.
        in_metadata->CheckValidity();
    }
    catch (const Support::BadScaleException& e)
    {
        QUARN_THROW(
            Support::ErrorException(Support::DIAG_INVALID_PRECISION_OR_SCALE, e.GetDiagnostic()));
    }
    catch (const Support::BadPrecisionException& e)
    {
        QUARN_THROW(
            Support::ErrorException(Support::DIAG_INVALID_PRECISION_OR_SCALE, e.GetDiagnostic()));
    }
    catch (const Support::BadTypeMetadataException& e)
    {
        QUARN_THROW(
            Support::ErrorException(Support::DIAG_INCONSISTENT_DSCPTR_INFO, e.GetDiagnostic()));
    }
}

}
}
