/*
 * Common ground of the metadata filters: log helpers, the cell that string filters test, and the
 * conversion of filter text to the encoding of that cell. A StringMetadataFilter owns one cell of
 * type VARCHAR or WVARCHAR together with its type metadata. Filter judges whatever the cell holds
 * at that moment, so the cell must be filled before each call.
 */
#include "DSI/DSIMetadataFilters.h"

#include "DSI/DSIMetadataRestrictionGenerator.h"
#include "DSI/IConnection.h"
#include "DSIShared.h"
#include "MetadataFilterLog.h"
#include "Support/AsciiWString.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/ILogger.h"
#include "Support/IWStringConverter.h"
#include "Support/NumberConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <sql.h>
#include <sqlext.h>

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::quarn_wstring;

void LogFilterText(Support::ILogger* in_log, const char* in_class, const std::string& in_text)
{
    QUARN_ASSERT(in_log);
    // A failure to log must not stop the filtering, so exceptions are logged and not passed on.
    try
    {
        if (in_log->GetLogLevel() > Support::LOG_DEBUG)
            in_log->LogTrace(LOG_NAMESPACE, in_class, "LogFilter", "%s", in_text.c_str());
        QUARN_TRACE(4, "%s", in_text.c_str());
    }
    catch (...)
    {
        // Logging the exception can throw in turn; that second failure is caught too and leaves
        // just a trace line.
        try
        {
            QUARN_ERROR_TRACE();
            Support::ErrorException::LogCurrentException(*in_log, LOG_NAMESPACE, in_class,
                                                         "LogFilter");
        }
        catch (...)
        {
            QUARN_TRACE(1, "%s", "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
        }
    }
}

void LogFilterEntrance(Support::ILogger* in_log, const char* in_class)
{
    QUARN_ASSERT(in_log);
    in_log->LogFunctionEntrance(LOG_NAMESPACE, in_class, "LogFilter");
    QUARN_TRACE(4, "%s", "Entering function");
}

// The base cannot copy a derived filter, so a class that is to be cloned must override this; the
// call throws otherwise.
AutoPtr<DSIMetadataFilter> DSIMetadataFilter::Clone() const
{
    QUARN_THROW(Support::InvalidOperationException(
        Support::SupportError(Support::SI_ERR_INVALID_OPR),
        std::vector<quarn_wstring>{Support::MakeAsciiWString("DSIMetadataFilter::Clone"),
                                   Support::MakeAsciiWString(__FILE__),
                                   Support::NumberConverter::ConvertInt32ToWString(__LINE__)}));
}

StringMetadataFilter::StringMetadataFilter(IConnection* in_connection,
                                           DSIOutputMetadataColumnTag in_tag, bool in_isWide)
    : DSIMetadataFilter(in_tag),
      m_type(nullptr),
      m_data(nullptr),
      m_connection(in_connection)
{
    QUARN_ASSERT(in_connection);
    // Both objects stay in AutoPtrs until the last step that can throw. The destructor does not
    // run when a constructor throws, so raw members set earlier would leak.
    AutoPtr<Support::SqlTypeMetadata> type =
        in_connection->GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
            in_isWide ? SQL_WVARCHAR : SQL_VARCHAR, false, Support::TDW_BUFFER_OWNED);
    AutoPtr<Support::SqlData> data =
        in_connection->GetSqlDataFactory()->CreateNewSqlData(type.Get());
    // Read before Detach, while the AutoPtr still holds the metadata.
    m_encoding = type->GetEncoding();
    m_data = data.Detach();
    m_type = type.Detach();
}

StringMetadataFilter::~StringMetadataFilter()
{
    // The cell was created from m_type, so it goes first.
    delete m_data;
    delete m_type;
}

bool StringMetadataFilter::IsWide() const
{
    // Derived from the type instead of a separate flag; Clone uses it to ask for the same width
    // again.
    return SQL_WVARCHAR == m_type->GetSqlType();
}

quarn_wstring StringMetadataFilter::GetCellAsWString() const
{
    if (m_data->IsNull())
        return quarn_wstring();
    // A cell of length zero is answered without reading its buffer, and apart from the null case
    // above.
    if (0 == m_data->GetLength())
        return Support::MakeAsciiWString("");
    return quarn_wstring(m_data->GetBuffer(), static_cast<int>(m_data->GetLength()), m_encoding);
}

void StringMetadataFilter::ConvertToEncoding(const quarn_wstring& in_text,
                                             Support::AutoArrayPtr<unsigned char>& out_bytes,
                                             std::uint32_t& out_length) const
{
    // The outputs are cleared first and set last, so a conversion that throws leaves no old bytes
    // behind. For a null text they stay that way; an empty text gets a buffer with length 0, which
    // lets the caller tell the two apart.
    out_bytes = Support::AutoArrayPtr<unsigned char>();
    out_length = 0;
    if (in_text.IsNull())
        return;
    Support::IWStringConverter* converter = Support::Platform::GetInstance()->GetWStringConverter();
    QUARN_ASSERT(converter);
    const int bound = converter->GetUpperBoundLengthAsEncoding(in_text, m_encoding);
    // One spare byte so that an empty text still has a buffer to point at.
    Support::AutoArrayPtr<unsigned char> bytes(static_cast<std::size_t>(bound) + 1);
    bool isTruncated = false;
    const int converted =
        converter->ConvertFromWString(in_text, bytes.Get(), bound, m_encoding, isTruncated);
    // The buffer was sized by the converter's own upper bound, so truncation would mean that the
    // bound was wrong.
    QUARN_ASSERT(!isTruncated);
    // Capped at the size the converter was given: with a bound of 12, a result of 6 gives 6 and a
    // result of 14 gives 12.
    out_length = static_cast<std::uint32_t>(converted < bound ? converted : bound);
    out_bytes = std::move(bytes);
}

IsNullOrEmptyMetadataFilter::IsNullOrEmptyMetadataFilter(IConnection* in_connection,
                                                         DSIOutputMetadataColumnTag in_tag,
                                                         bool in_isWide)
    : StringMetadataFilter(in_connection, in_tag, in_isWide)
{
}

AutoPtr<DSIMetadataFilter> IsNullOrEmptyMetadataFilter::Clone() const
{
    // The clone gets a fresh cell of its own; the contents of this one are not carried over.
    return AutoPtr<DSIMetadataFilter>(
        new IsNullOrEmptyMetadataFilter(GetConnection(), GetTag(), IsWide()));
}

bool IsNullOrEmptyMetadataFilter::Filter() const
{
    // Null is tested first, so the length of a null cell is never asked for.
    return GetSqlData()->IsNull() || (0 == GetSqlData()->GetLength());
}

void IsNullOrEmptyMetadataFilter::LogFilter(Support::ILogger* in_log) const
{
    // There is no filter value to print, so the entrance line is all that is logged.
    LogFilterEntrance(in_log, "IsNullOrEmptyMetadataFilter");
}

void IsNullOrEmptyMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_generator) const
{
    QUARN_ASSERT(in_generator);
    // The static type of this picks the Visit overload, so each filter class needs its own Accept.
    in_generator->Visit(this);
}

}
}
