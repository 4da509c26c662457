#include "CInterface/ConnectionControlTasks.h"

#include "Attributes/Attributes.h"
#include "Attributes/ConnectionAttributes.h"
#include "Attributes/ConnectionAttributesInfo.h"
#include "CInterface/CatalogName.h"
#include "CInterface/CatalogText.h"
#include "CInterface/NarrowText.h"
#include "Connection/Connection.h"
#include "Support/DMCharacteristics.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"
#include "Support/SingletonWrapperT.h"
#include "Support/quarn_wstring.h"

#include <sqlext.h>

#include <string>
#include <vector>

namespace Quarn {
namespace ODBC {

namespace {

// The value type of a standard or custom connection attribute; HY092 for any other.
Support::AttributeType GetConnectAttrType(Connection& io_connection, SQLINTEGER in_attribute)
{
    const ConnectionAttributesInfo& info = ConnectionAttributesInfo::Instance();
    if (info.IsConnectionAttribute(in_attribute))
        return info.GetAttributeType(in_attribute);
    ConnectionAttributes* attributes = io_connection.GetAttributes();
    if (attributes && attributes->IsCustomAttribute(in_attribute))
        return attributes->GetCustomAttributeType(in_attribute);
    const std::vector<Support::quarn_wstring> parameters{
        Support::quarn_wstring(std::to_string(in_attribute))};
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_ATTR_OPT_IDENT, Support::ODBC_ERROR,
                                        OdbcErrInvalidAttrIdent, parameters));
}

bool IsDriverManager(const std::string& in_name)
{
    using Support::DMCharacteristics;
    using Support::SingletonWrapperT;
    return SingletonWrapperT<DMCharacteristics>::HasInstance() &&
           (in_name == SingletonWrapperT<DMCharacteristics>::GetInstance()->m_dmName);
}

[[noreturn]] void RefuseWiderUnits()
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_ATTR_VAL, Support::ODBC_ERROR,
                                        L"AttrTextWiderUnits"));
}

void RefuseNull(const void* in_text)
{
    if (nullptr == in_text)
    {
        QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_NULL_PTR, Support::ODBC_ERROR,
                                            L"AttrTextNull"));
    }
}

[[noreturn]] void RefusePartialUnit(SQLINTEGER in_length, std::int32_t in_unit)
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH,
                                        Support::ODBC_ERROR, L"AttrTextPartialUnit",
                                        {Support::quarn_wstring(std::to_string(in_length)),
                                         Support::quarn_wstring(std::to_string(in_unit))}));
}

std::int32_t DriverManagerUnit()
{
    return static_cast<std::int32_t>(Support::EncodingInfo::GetNumBytesInCodeUnit(
        Support::quarn_wstring::s_driverManagerEncoding));
}

// Sets the catalog through in_set and, when unixODBC set it for the application at the connect
// (it passes nothing to the driver before), notes whether it was refused and why: unixODBC drops
// the refusal, so the connect must fail with it.
template <typename TSet>
SQLRETURN SetCatalog(Connection& io_connection, TSet&& in_set)
{
    const bool isReplay = !io_connection.IsConnected() && IsDriverManager(Support::UNIXODBC_NAME);
    SQLRETURN result = SQL_ERROR;
    try
    {
        result = in_set(isReplay);
    }
    catch (const Support::ErrorException& e)
    {
        if (isReplay)
            io_connection.NoteCatalogBeforeConnect(true, &e);
        QUARN_RETHROW();
    }
    catch (...)
    {
        if (isReplay)
            io_connection.NoteCatalogBeforeConnect(true);
        QUARN_RETHROW();
    }
    if (isReplay)
        io_connection.NoteCatalogBeforeConnect(SQL_ERROR == result);
    return result;
}

}

template <>
SQLRETURN SQLSetConnectAttrTask<true>::DoSynchronously(Connection& io_connection,
                                                       const TaskParameters& in_parameters)
{
    if (SQL_ATTR_CURRENT_CATALOG != in_parameters.m_attribute)
    {
        return io_connection.SQLSetConnectAttr(in_parameters.m_attribute, in_parameters.m_value,
                                               in_parameters.m_stringLength);
    }
    return SetCatalog(io_connection, [&](bool) {
        const auto* text = static_cast<const unsigned char*>(in_parameters.m_value);
        RefuseNull(text);
        SQLINTEGER length = in_parameters.m_stringLength;
        // iODBC's copy of a value set before the connect ends at its NUL; its length says 0.
        if (io_connection.TakeCatalogReplay() && (0 == length))
            length = SQL_NTS;
        const std::int32_t unit = DriverManagerUnit();
        // An odd count of bytes is no wide text: ended at its last whole character it would
        // be another name.
        Attributes::CheckTextLength(length, unit);
        if (length > 0)
        {
            // A C program's wchar_t text given to a 16-bit call: its first character alone
            // would be taken.
            if ((unit < 4) && CatalogText::HoldsWiderUnits(text, length, unit))
                RefuseWiderUnits();
            length = CatalogText::LengthToFirstZero(text, length, unit);
        }
        CatalogName::CheckWide(text, length);
        return io_connection.SQLSetConnectAttr(in_parameters.m_attribute, in_parameters.m_value,
                                               length);
    });
}

template <>
SQLRETURN SQLSetConnectAttrTask<false>::DoSynchronously(Connection& io_connection,
                                                        const TaskParameters& in_parameters)
{
    const Support::AttributeType type =
        GetConnectAttrType(io_connection, in_parameters.m_attribute);
    const bool isCatalog = (SQL_ATTR_CURRENT_CATALOG == in_parameters.m_attribute);
    if ((Support::ATTR_WSTRING != type) || (!in_parameters.m_value && !isCatalog))
    {
        return io_connection.SQLSetConnectAttr(in_parameters.m_attribute, in_parameters.m_value,
                                               in_parameters.m_stringLength);
    }
    if (!isCatalog)
    {
        WideInput value(static_cast<const SQLCHAR*>(in_parameters.m_value),
                        in_parameters.m_stringLength, true);
        return io_connection.SQLSetConnectAttr(in_parameters.m_attribute, value.Get(),
                                               value.GetLength());
    }
    return SetCatalog(io_connection, [&](bool in_isReplay) {
        const auto* text = static_cast<const unsigned char*>(in_parameters.m_value);
        RefuseNull(text);
        SQLINTEGER length = in_parameters.m_stringLength;
        // pyodbc passes the bytes of attrs_before with SQL_IS_POINTER, and unixODBC hands that
        // on at the connect.
        Attributes::CheckTextLength(length, 1);
        if (length > 0)
        {
            // Wide text, of 16 or 32 bits, given to the narrow call: its first character alone
            // would be taken.
            const bool isEven = (0 == length % 2);
            if (isEven && CatalogText::HoldsWiderUnits(text, length, 2))
                RefuseWiderUnits();
            // unixODBC passes a wide value given with its length in bytes as those bytes, in
            // the driver manager's own wide encoding, whatever the length.
            const bool isNarrowUtf8 =
                (Support::ENC_UTF8 == Support::quarn_wstring::s_appCharEncoding);
            if (in_isReplay &&
                (Support::ENC_UTF16_LE == Support::quarn_wstring::s_driverManagerEncoding))
            {
                if ((1 == length % 2) && CatalogText::IsUtf16Bytes(text, length - 1, isNarrowUtf8))
                    RefusePartialUnit(length, 2);
                if (CatalogText::IsUtf16Bytes(text, length, isNarrowUtf8))
                {
                    const SQLINTEGER wideLength = CatalogText::LengthToFirstZero(text, length, 2);
                    CatalogName::CheckWide(text, wideLength);
                    return io_connection.SQLSetConnectAttr(in_parameters.m_attribute,
                                                           in_parameters.m_value, wideLength);
                }
            }
            if (isEven && CatalogText::HoldsWiderUnits(text, length, 1))
                RefuseWiderUnits();
            length = CatalogText::LengthToFirstZero(text, length, 1);
        }
        CatalogName::CheckNarrow(text, length);
        WideInput value(static_cast<const SQLCHAR*>(in_parameters.m_value), length, true);
        return io_connection.SQLSetConnectAttr(in_parameters.m_attribute, value.Get(),
                                               value.GetLength());
    });
}

}
}
